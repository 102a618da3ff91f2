/* Start-up of the test images: the vector table of the chip's size, the globals, main;
   every handler a test does not define parks in a function of its own name, so that the
   halt names it. */
#include "test_image.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);

#define PARK(name)                                                                                           \
  __attribute__((weak, noreturn)) void name(void)                                                            \
  {                                                                                                          \
    for (;;)                                                                                                 \
      __asm volatile("");                                                                                    \
  }
PARK(NMI_Handler)
PARK(HardFault_Handler)
PARK(MemManage_Handler)
PARK(BusFault_Handler)
PARK(UsageFault_Handler)
PARK(SVC_Handler)
PARK(DebugMon_Handler)
PARK(PendSV_Handler)
PARK(SysTick_Handler)
PARK(Default_Handler)

/* The end of a test: with interrupts masked, so that no interrupt can come and the core
   halts here (a loop that an interrupt could still end is a running program). */
__attribute__((weak, noreturn)) void done(void)
{
  __asm volatile("cpsid i" ::: "memory");
  for (;;)
    __asm volatile("");
}

__attribute__((noreturn)) void Reset_Handler(void)
{
  const uint32_t *src = _sidata;
  for (uint32_t *dst = _sdata; dst < _edata;)
    *dst++ = *src++;
  for (uint32_t *dst = _sbss; dst < _ebss;)
    *dst++ = 0U;
  main();
  done();
}

typedef void (*handler)(void);
__attribute__((section(".isr_vector"), used)) const handler vectors[16 + IRQS] = {
    (handler)_estack,
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    0,
    0,
    0,
    0,
    SVC_Handler,
    DebugMon_Handler,
    0,
    PendSV_Handler,
    SysTick_Handler,
    [16 ... 16 + IRQS - 1] = Default_Handler,
};
