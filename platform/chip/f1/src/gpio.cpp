// Pins of the STM32F103: configuration registers CRL/CRH, the pull of inputs through the
// output register, atomic set/reset writes.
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

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
  return (GPIOx->IDR & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
  GPIOx->BSRR = PinState != GPIO_PIN_RESET ? uint32_t(GPIO_Pin) : uint32_t(GPIO_Pin) << 16;
}

void HAL_GPIO_TogglePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
  const uint32_t odr = GPIOx->ODR;
  GPIOx->BSRR = ((odr & GPIO_Pin) << 16) | (~odr & GPIO_Pin);
}

} // extern "C"
