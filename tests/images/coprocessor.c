/* A floating-point instruction before the coprocessor access is granted: a NOCP
   UsageFault, on the M4 (whose FPU CPACR has not granted) and on the M3 (which has none)
   alike. UsageFault is enabled so that its own handler runs, which keeps the fault
   status. */
#include "test_image.h"

volatile uint32_t cfsr_seen;

void UsageFault_Handler(void)
{
  cfsr_seen = SCB_CFSR;
  for (;;)
    __asm volatile("");
}

int main(void)
{
  SCB_SHCSR |= 1U << 18;                             /* USGFAULTENA */
  __asm volatile(".inst.w 0xEE300A00" ::: "memory"); /* vadd.f32 s0, s0, s0 */
  return 0;
}
