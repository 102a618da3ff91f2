/* A fault in the HardFault handler: nothing can take it, the core locks up. */
#include "test_image.h"

__attribute__((naked)) void HardFault_Handler(void)
{
  __asm volatile(".global at_second\nat_second: udf #2\n");
}

int main(void)
{
  __asm volatile("udf #1" ::: "memory"); /* UsageFault disabled: HardFault */
  return 0;
}
