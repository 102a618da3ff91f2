/* The ARM semihosting calls a test framework built for the chip makes: text through
   SYS_WRITE0, SYS_WRITEC and SYS_WRITE on the console opened as ":tt", the virtual clock,
   then SYS_EXIT_EXTENDED with status 3, as a failed test run ends. */
#include "test_image.h"

enum
{
  SYS_OPEN = 0x01,
  SYS_WRITEC = 0x03,
  SYS_WRITE0 = 0x04,
  SYS_WRITE = 0x05,
  SYS_CLOCK = 0x10,
  SYS_EXIT_EXTENDED = 0x20,
};

static int semihost(int operation, const void *argument)
{
  register int r0 __asm("r0") = operation;
  register const void *r1 __asm("r1") = argument;
  __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

volatile uint32_t greeting_count = 1; /* in .data, for the debugger's checks */

int main(void)
{
  semihost(SYS_WRITE0, "semihosting: hello from the image\n");
  const char bang = '!';
  semihost(SYS_WRITEC, &bang);
  const uint32_t open_args[3] = {(uint32_t)":tt", 4 /* "w" */, 3};
  const int console = semihost(SYS_OPEN, open_args);
  const uint32_t write_args[3] = {(uint32_t)console, (uint32_t)"\nwritten to :tt\n", 16};
  semihost(SYS_WRITE, write_args);
  /* SysTick counts 10 ms; SYS_CLOCK counts centiseconds of the same virtual time. */
  SYST_RVR = 80000U - 1U;
  SYST_CVR = 0U;
  SYST_CSR = 5U;
  const int before = semihost(SYS_CLOCK, 0);
  for (int ticks = 0; ticks < 3;)
    if (SYST_CSR & (1U << 16))
      ++ticks;
  const int after = semihost(SYS_CLOCK, 0);
  if (after > before)
    semihost(SYS_WRITE0, "clock advanced\n");
  for (uint32_t i = 0; i < greeting_count; ++i)
    semihost(SYS_WRITE0, "greeting\n");
  const uint32_t exit_args[2] = {0x20026 /* ADP_Stopped_ApplicationExit */, 3};
  semihost(SYS_EXIT_EXTENDED, exit_args);
  return 0;
}
