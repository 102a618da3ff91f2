// Pins of the STM32F407: mode, output type, speed, pull and alternate-function registers,
// atomic set/reset writes.
#include "hal.h"
#include "regs_calc.h"

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init)
{
  gpio_f4_words w = {
      GPIOx->MODER, GPIOx->OTYPER, GPIOx->OSPEEDR, GPIOx->PUPDR, {GPIOx->AFR[0], GPIOx->AFR[1]}};
  w = gpio_f4_config(w, GPIO_Init);
  // Function, type, speed and pull before the mode, so that a pin changes its kind last.
  GPIOx->AFR[0] = w.afr[0];
  GPIOx->AFR[1] = w.afr[1];
  GPIOx->OTYPER = w.otyper;
  GPIOx->OSPEEDR = w.ospeedr;
  GPIOx->PUPDR = w.pupdr;
  GPIOx->MODER = w.moder;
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
