/* General-purpose pins. Ports are GPIOA..GPIOH (platform_impl.h), pins OR-able masks. */
#ifndef PLATFORM_HAL_GPIO_H
#define PLATFORM_HAL_GPIO_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pin n is the mask 1 << n: pin 5 is 0x0020, and pins 5 and 6 together are 0x0060. A bare pin
   number is not a valid argument. */
#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
#define GPIO_PIN_All ((uint16_t)0xFFFF)

/* Mode: bits 1:0 the kind (0 input, 1 output, 2 alternate function, 3 analog),
   bit 4 open drain. */
#define GPIO_MODE_INPUT 0x00000000U
#define GPIO_MODE_OUTPUT_PP 0x00000001U
/* 0x11 is kind 1 (output) plus the open-drain bit 0x10; the push-pull form leaves that bit clear. */
#define GPIO_MODE_OUTPUT_OD 0x00000011U
#define GPIO_MODE_AF_PP 0x00000002U
#define GPIO_MODE_AF_OD 0x00000012U
#define GPIO_MODE_ANALOG 0x00000003U
/* Drops the open-drain bit, so GPIO_MODE_AF_PP (0x02) and GPIO_MODE_AF_OD (0x12) both give kind 2. */
#define GPIO_MODE_KIND(mode) ((mode)&0x3U)
#define GPIO_MODE_IS_OD(mode) (((mode)&0x10U) != 0U)

#define GPIO_NOPULL 0x00000000U
#define GPIO_PULLUP 0x00000001U
#define GPIO_PULLDOWN 0x00000002U

#if defined(PLATFORM_F1)
/* The MODE bits of a configuration-register nibble: 10 = 2 MHz, 01 = 10 MHz, 11 = 50 MHz. */
#define GPIO_SPEED_FREQ_LOW 0x00000002U
/* These codes do not rise with speed: medium (1) is below low (2), so they must not be compared by
   size. */
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000003U
#else
/* OSPEEDR values. */
#define GPIO_SPEED_FREQ_LOW 0x00000000U
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000002U
/* Defined for the F4 alone. GPIO_SPEED_FREQ_HIGH exists on both families but is 3 on the F1 and 2
   here, so use the names, not the numbers. */
#define GPIO_SPEED_FREQ_VERY_HIGH 0x00000003U
/* Alternate functions used by the boards. */
#define GPIO_AF7_USART3 ((uint8_t)0x07)
#define GPIO_AF12_FSMC ((uint8_t)0x0C)
#endif

typedef struct
{
  uint32_t Pin;
  uint32_t Mode;
  uint32_t Pull;
  uint32_t Speed;
#if defined(PLATFORM_F4)
  /* The F1 build has no such member, so board code that sets it must be conditional on the family
     too. */
  uint32_t Alternate;
#endif
} GPIO_InitTypeDef;

typedef enum
{
  GPIO_PIN_RESET = 0U,
  GPIO_PIN_SET
} GPIO_PinState;

/* Left incomplete here: code that sees only this header can pass port pointers around but cannot
   reach the registers. */
typedef struct GPIO_TypeDef GPIO_TypeDef;

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin);
void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
void HAL_GPIO_TogglePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin);

#ifdef __cplusplus
}
#endif

#endif
