/* An image with a start-up of its own and the shortest vector table a program that takes
   no interrupt needs: the core's sixteen entries and four of the chip's, in a section of
   their own. main counts to a known value and parks in done(). */
#include <stdint.h>

extern uint32_t _estack[];
volatile uint32_t counted;

__attribute__((noreturn, noinline)) void done(void)
{
  for (;;)
    __asm volatile("");
}

__attribute__((noreturn)) static void fault(void)
{
  for (;;)
    __asm volatile("");
}

__attribute__((noreturn)) void Reset_Handler(void)
{
  for (uint32_t i = 0; i < 1000U; ++i)
    counted = counted + 1U;
  done();
}

typedef void (*entry)(void);
__attribute__((section(".isr_vector"), used)) const entry table[16 + 4] = {
    (entry)_estack, Reset_Handler, fault, fault, fault, fault, fault, [11] = fault, [14] = fault, [15] = fault,
};
