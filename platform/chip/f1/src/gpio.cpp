// Pins of the STM32F103: configuration registers CRL/CRH, the pull of inputs through the
// output register.
#include "hal.h"
#include "regs_calc.h"

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init)
{
  const gpio_f1_words w = gpio_f1_config(GPIOx->CRL, GPIOx->CRH, GPIO_Init);
  // The pull first, so that an input never floats between the two writes.
  if (w.bsrr != 0U)
    GPIOx->BSRR = w.bsrr;
  GPIOx->CRL = w.crl;
  GPIOx->CRH = w.crh;
}

} // extern "C"
