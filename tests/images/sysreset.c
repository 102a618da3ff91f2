/* A system reset through AIRCR: the SRAM keeps its contents, the peripherals come back at
   their reset values. The first boot programs PB0 as an output and requests the reset;
   the second records what the port's configuration register reads, then stops. */
#include "test_image.h"

__attribute__((section(".noinit"))) volatile uint32_t boots;
__attribute__((section(".noinit"))) volatile uint32_t port_config_after_reset;

int main(void)
{
  boots = boots + 1;
  if (boots == 1) {
    pb0_output();
    SCB_AIRCR = 0x05FA0004U; /* VECTKEY, SYSRESETREQ */
    for (;;)
      __asm volatile("nop");
  }
  /* The port's clock is off again too: on, to read its configuration. */
#if defined(PLATFORM_F1)
  REG(0x40021018) |= 1U << 3;
  port_config_after_reset = REG(0x40010C00);
#else
  REG(0x40023830) |= 1U << 1;
  port_config_after_reset = REG(0x40020400);
#endif
  return 0;
}
