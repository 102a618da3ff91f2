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

} // extern "C"
