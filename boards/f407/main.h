/* STM32F407ZE board: platform, pin roles and the set-up trap. */
#ifndef MAIN_H
#define MAIN_H

#include "hal.h"

#ifdef __cplusplus
extern "C"
{
#endif

  void Error_Handler(void);
  void SystemClock_Config(void);

#ifdef __cplusplus
}
#endif

/* Touch controller link. */
#define TP_CS_Pin GPIO_PIN_4
#define TP_CS_GPIO_Port GPIOC
#define TP_IRQ_Pin GPIO_PIN_5
#define TP_IRQ_GPIO_Port GPIOC
#define TP_SCK_Pin GPIO_PIN_13
#define TP_SCK_GPIO_Port GPIOB
#define TP_MISO_Pin GPIO_PIN_14
#define TP_MISO_GPIO_Port GPIOB
#define TP_MOSI_Pin GPIO_PIN_15
#define TP_MOSI_GPIO_Port GPIOB

/* Panel backlight. This board does not wire the panel's reset line. */
#define LCD_BL_Pin GPIO_PIN_0
#define LCD_BL_GPIO_Port GPIOB

/* Calibration: the range of a plausible ratio of opposite edges and of the diagonals,
   compared in single precision on this board: 0.95f and 1.05f themselves pass. */
#define TP_RATIO_LOW 0.95f
#define TP_RATIO_HIGH 1.05f

#endif
