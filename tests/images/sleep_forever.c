/* WFI with nothing that could ever wake the core: no interrupt enabled, SysTick off. */
#include "test_image.h"

int main(void)
{
  __asm volatile("wfi" ::: "memory");
  return 0;
}
