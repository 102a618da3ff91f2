/* A fixed amount of work for timing the MPU's checks: unprivileged code summing and
   rewriting a buffer through calls, loads and stores, with the MPU on (MPU_ON=1: the
   flash, the SRAM and a read-only table, PRIVDEFENA set) or never set up (MPU_ON=0). It
   ends in done() with `sum` written. */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define MPU_CTRL REG(0xE000ED94)
#define MPU_RBAR REG(0xE000ED9C)
#define MPU_RASR REG(0xE000EDA0)

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];

uint32_t buffer[256];
const uint32_t table[64] __attribute__((aligned(256))) = {1, 2, 3, 5, 8, 13, 21, 34};
volatile uint32_t sum;

__attribute__((noreturn, noinline)) void done(void)
{
  __asm volatile("cpsid i" ::: "memory");
  for (;;)
    __asm volatile("");
}

__attribute__((noinline)) static uint32_t step(uint32_t *p, uint32_t i)
{
  const uint32_t v = p[i & 255U] + table[i & 63U];
  p[(i * 7U) & 255U] = v ^ i;
  return v;
}

__attribute__((naked)) void SVC_Handler(void)
{
  __asm volatile("movs r0, #0\n msr control, r0\n isb\n bx lr\n");
}

__attribute__((noreturn)) static void work(void)
{
#if MPU_ON
  MPU_RBAR = 0x08000000U | 0x10U | 0U;
  MPU_RASR = (6U << 24) | (18U << 1) | 1U; /* the flash: read-only, executable */
  MPU_RBAR = 0x20000000U | 0x10U | 1U;
  MPU_RASR = (1U << 28) | (3U << 24) | (16U << 1) | 1U; /* the SRAM: full access, execute-never */
  MPU_RBAR = (uint32_t)table | 0x10U | 2U;
  MPU_RASR = (1U << 28) | (6U << 24) | (7U << 1) | 1U; /* the table's 256 bytes: read-only */
  MPU_CTRL = 5U;                                       /* ENABLE, PRIVDEFENA */
  __asm volatile("dsb\n isb" ::: "memory");
#endif
  __asm volatile("movs r0, #1\n msr control, r0\n isb" ::: "r0", "memory"); /* unprivileged */
  uint32_t s = 0;
  for (uint32_t i = 0; i < 400000U; ++i)
    s += step(buffer, i);
  sum = s;
  __asm volatile("svc #0" ::: "memory");
  done();
}

__attribute__((noreturn)) void Reset_Handler(void)
{
  const uint32_t *src = _sidata;
  for (uint32_t *dst = _sdata; dst < _edata;)
    *dst++ = *src++;
  for (uint32_t *dst = _sbss; dst < _ebss;)
    *dst++ = 0U;
  work();
}

__attribute__((noreturn)) static void unexpected(void)
{
  for (;;)
    __asm volatile("");
}

typedef void (*vector)(void);
__attribute__((section(".isr_vector"), used)) const vector vector_table[16] = {
    (vector)_estack, Reset_Handler, unexpected, unexpected, unexpected, unexpected, unexpected, 0, 0, 0, 0,
    SVC_Handler,     unexpected,    0,          unexpected, unexpected,
};
