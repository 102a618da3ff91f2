/* An F407 image built without the hard-float calling convention (soft or softfp): the
   core is the M4 all the same. With softfp the arithmetic runs on the FPU, granted first. */
#include "test_image.h"

volatile uint32_t counted;

int main(void)
{
#if defined(__ARM_FP)
  SCB_CPACR |= 0xFU << 20;
  __asm volatile("dsb\n isb" ::: "memory");
  volatile float x = 1.5F;
  counted = (uint32_t)(x * 1000.0F);
#else
  counted = 1500U;
#endif
  return 0;
}
