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
PARK(SysTick_Handler)
PARK(Default_Handler)
PARK(done)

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
    Default_Handler,
    Default_Handler,
    0,
    Default_Handler,
    SysTick_Handler,
    [16 ... 16 + IRQS - 1] = Default_Handler,
};
