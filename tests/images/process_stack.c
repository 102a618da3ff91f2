/* Thread mode on the process stack with interrupts masked, as an RTOS's first task runs:
   PSP set, CONTROL.SPSEL on, PRIMASK and BASEPRI set, then a call the debugger stops at
   to read the system registers; after it, everything back and a return from main. */
#include "test_image.h"

static uint32_t process_stack[64] __attribute__((aligned(8)));

__attribute__((noinline)) void checkpoint(void) { __asm volatile("nop"); }

int main(void)
{
  __asm volatile("msr psp, %0" ::"r"(&process_stack[64]));
  __asm volatile("msr control, %0\n\tisb" ::"r"(2U) : "memory");
  __asm volatile("cpsid i\n\tmsr basepri, %0" ::"r"(0x40U) : "memory");
  checkpoint();
  __asm volatile("msr basepri, %0\n\tcpsie i" ::"r"(0U) : "memory");
  __asm volatile("msr control, %0\n\tisb" ::"r"(0U) : "memory");
  return 0;
}
