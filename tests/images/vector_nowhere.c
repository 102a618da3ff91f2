/* The vector table moved to where nothing answers, then an exception: the vector read
   fails, and so does HardFault's own (a lockup). */
#include "test_image.h"

int main(void)
{
  SCB_VTOR = 0x30000000U;
  SCB_ICSR = 1U << 28; /* PENDSVSET */
  __asm volatile("dsb\n isb" ::: "memory");
  return 0;
}
