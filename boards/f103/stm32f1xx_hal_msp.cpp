/* Start-up callback of the platform on the STM32F103ZE board. */
#include "main.h"

void HAL_MspInit(void)
{
  __HAL_RCC_AFIO_CLK_ENABLE();
  __HAL_RCC_PWR_CLK_ENABLE();
  /* JTAG off, serial-wire debug kept: frees PB3, PB4 and PA15. */
  __HAL_AFIO_REMAP_SWJ_NOJTAG();
}
