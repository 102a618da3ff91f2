/* The DWT's cycle counter as firmware uses it: its registers before and after DEMCR.TRCENA,
   a loop of known cycles measured with it (PB0 high around it, for the board's clock to
   see), a write read back, a count across the wrap, the counter stopped by CYCCNTENA and
   by TRCENA. */
#include "test_image.h"

#define DEMCR REG(0xE000EDFC)
#define TRCENA (1U << 24)
#define DWT_CTRL REG(0xE0001000)
#define DWT_CYCCNT REG(0xE0001004)
#define CYCCNTENA 1U

volatile uint32_t ctrl_off, cyccnt_off, ctrl_on, cyccnt_lost;
volatile uint32_t loop_cycles, written_read, wrap_from, wrap_to, stopped, off_reads, held_gap;

/* From the first read of CYCCNT to the second: the read itself, the MOV, n SUBS, n - 1
   taken branches and the last not taken. */
static void measure(uint32_t n, uint32_t *from, uint32_t *to)
{
  uint32_t t0, t1;
  __asm volatile("nop\n"
                 "ldr %0, [%2]\n"
                 "mov r0, %3\n"
                 "1: subs r0, #1\n"
                 "bne 1b\n"
                 "ldr %1, [%2]\n"
                 : "=&r"(t0), "=&r"(t1)
                 : "r"(&DWT_CYCCNT), "r"(n)
                 : "r0", "cc", "memory");
  *from = t0;
  *to = t1;
}

static uint32_t loop(uint32_t n)
{
  uint32_t t0, t1;
  measure(n, &t0, &t1);
  return t1 - t0;
}

/* A store of `value` and a read straight after it. */
static uint32_t write_and_read(uint32_t value)
{
  uint32_t v;
  __asm volatile("nop\n"
                 "str %1, [%2]\n"
                 "ldr %0, [%2]\n"
                 : "=&r"(v)
                 : "r"(value), "r"(&DWT_CYCCNT)
                 : "memory");
  return v;
}

int main(void)
{
  pb0_output();
  ctrl_off = DWT_CTRL;
  DWT_CYCCNT = 1234U; /* lost: the unit is off */
  DWT_CTRL = CYCCNTENA;
  cyccnt_off = DWT_CYCCNT;
  DEMCR |= TRCENA;
  ctrl_on = DWT_CTRL;
  cyccnt_lost = DWT_CYCCNT;

  DWT_CTRL = ctrl_on | CYCCNTENA;
  pb0(1);
  loop_cycles = loop(1000);
  pb0(0);
  written_read = write_and_read(0x12345678U);

  DWT_CYCCNT = 0xFFFFFF00U;
  uint32_t from, to;
  measure(100, &from, &to);
  wrap_from = from;
  wrap_to = to;

  DWT_CTRL = ctrl_on;
  stopped = loop(100);
  DWT_CTRL = ctrl_on | CYCCNTENA;

  const uint32_t before = DWT_CYCCNT;
  DEMCR &= ~TRCENA;
  off_reads = DWT_CYCCNT | DWT_CTRL;
  (void)loop(100);
  DEMCR |= TRCENA;
  held_gap = DWT_CYCCNT - before;
  return 0;
}
