/* A wild function pointer: main calls whatever address `runaway_target` holds (kept in
   .noinit, so a test sets it before the run), or one in the peripheral region when it holds
   nothing. */
#include "test_image.h"

__attribute__((section(".noinit"))) volatile uint32_t runaway_target;

int main(void)
{
  const uint32_t target = runaway_target != 0U ? runaway_target : 0x40021001U;
  ((void (*)(void))target)();
  return 0;
}
