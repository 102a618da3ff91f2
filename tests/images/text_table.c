/* main of the image whose vector table starts .text (startup_text.S). */
#include <stdint.h>

volatile uint32_t counted = 5U;

__attribute__((noreturn, noinline)) void done(void)
{
  for (;;)
    __asm volatile("");
}

int main(void)
{
  for (uint32_t i = 0; i < 1000U; ++i)
    counted = counted + 1U;
  return 0;
}
