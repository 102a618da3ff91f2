/* Reset and clock control: oscillators, PLL, bus dividers, peripheral clock enables. */
#ifndef PLATFORM_HAL_RCC_H
#define PLATFORM_HAL_RCC_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Oscillator types (OR-able). */
#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

/* HSE state: the HSEON / HSEBYP bits of the clock control register (bits 16, 18). */
#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON 0x00010000U
#define RCC_HSE_BYPASS 0x00050000U

#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U

#define RCC_LSE_OFF 0x00000000U
#define RCC_LSI_OFF 0x00000000U

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U

#if defined(PLATFORM_F1)
/* PLLSRC (bit 16) and PLLXTPRE (bit 17) of the clock configuration register. */
#define RCC_PLLSOURCE_HSI_DIV2 0x00000000U
#define RCC_PLLSOURCE_HSE 0x00010000U
#define RCC_HSE_PREDIV_DIV1 0x00000000U
#define RCC_HSE_PREDIV_DIV2 0x00020000U
/* PLLMUL[21:18]: multiplier n is coded n - 2. */
#define RCC_PLL_MUL(n) ((uint32_t)((n)-2U) << 18)
#define RCC_PLL_MUL2 RCC_PLL_MUL(2)
#define RCC_PLL_MUL4 RCC_PLL_MUL(4)
#define RCC_PLL_MUL6 RCC_PLL_MUL(6)
#define RCC_PLL_MUL8 RCC_PLL_MUL(8)
#define RCC_PLL_MUL9 RCC_PLL_MUL(9)
#define RCC_PLL_MUL12 RCC_PLL_MUL(12)
#define RCC_PLL_MUL16 RCC_PLL_MUL(16)
#else
/* PLLSRC, bit 22 of the PLL configuration register. */
#define RCC_PLLSOURCE_HSI 0x00000000U
#define RCC_PLLSOURCE_HSE 0x00400000U
/* PLLP as the division factor itself. */
#define RCC_PLLP_DIV2 2U
#define RCC_PLLP_DIV4 4U
#define RCC_PLLP_DIV6 6U
#define RCC_PLLP_DIV8 8U
#endif

typedef struct
{
  uint32_t PLLState;
  uint32_t PLLSource;
#if defined(PLATFORM_F1)
  uint32_t PLLMUL;
#else
  uint32_t PLLM; /* 2..63 */
  uint32_t PLLN; /* 50..432 */
  uint32_t PLLP; /* RCC_PLLP_DIVx */
  uint32_t PLLQ; /* 2..15 */
#endif
} RCC_PLLInitTypeDef;

typedef struct
{
  uint32_t OscillatorType;
  uint32_t HSEState;
#if defined(PLATFORM_F1)
  uint32_t HSEPredivValue;
#endif
  uint32_t LSEState;
  uint32_t HSIState;
  uint32_t HSICalibrationValue;
  uint32_t LSIState;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

/* Clock types (OR-able). */
#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

/* SW field values. */
#define RCC_SYSCLKSOURCE_HSI 0x00000000U
#define RCC_SYSCLKSOURCE_HSE 0x00000001U
#define RCC_SYSCLKSOURCE_PLLCLK 0x00000002U

/* HPRE field values, placed at bits 7:4 on both families. */
#define RCC_SYSCLK_DIV1 0x00000000U
#define RCC_SYSCLK_DIV2 0x00000080U
#define RCC_SYSCLK_DIV4 0x00000090U
#define RCC_SYSCLK_DIV8 0x000000A0U
#define RCC_SYSCLK_DIV16 0x000000B0U

/* PPRE field values (3 bits; each family places them itself). */
#define RCC_HCLK_DIV1 0x00000000U
#define RCC_HCLK_DIV2 0x00000004U
#define RCC_HCLK_DIV4 0x00000005U
#define RCC_HCLK_DIV8 0x00000006U
#define RCC_HCLK_DIV16 0x00000007U

#define FLASH_LATENCY_0 0x00000000U
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U
#define FLASH_LATENCY_3 0x00000003U
#define FLASH_LATENCY_4 0x00000004U
#define FLASH_LATENCY_5 0x00000005U

typedef struct
{
  uint32_t ClockType;
  uint32_t SYSCLKSource;
  uint32_t AHBCLKDivider;
  uint32_t APB1CLKDivider;
  uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

/* Oscillator and PLL start-up limits of this platform, in milliseconds. */
#define HSE_STARTUP_TIMEOUT 100U
#define PLL_LOCK_TIMEOUT 2U
#define CLOCKSWITCH_TIMEOUT 5000U

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency);
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

/* Peripheral clock enables: (enable-register offset << 8) | bit, turned on by the
   implementation's PLATFORM_RCC_ENABLE. Offsets and bits from the reference manuals. */
#define RCC_EN(offset, bit) ((uint32_t)(((offset) << 8) | (bit)))
#define RCC_EN_OFFSET(en) ((en) >> 8)
#define RCC_EN_BIT(en) ((en)&0x1FU)

#if defined(PLATFORM_F1)
#define RCC_EN_FSMC RCC_EN(0x14U, 8U)  /* AHBENR.FSMCEN */
#define RCC_EN_AFIO RCC_EN(0x18U, 0U)  /* APB2ENR.AFIOEN */
#define RCC_EN_GPIOA RCC_EN(0x18U, 2U) /* APB2ENR.IOPAEN .. IOPGEN at 2..8 */
#define RCC_EN_GPIOB RCC_EN(0x18U, 3U)
#define RCC_EN_GPIOC RCC_EN(0x18U, 4U)
#define RCC_EN_GPIOD RCC_EN(0x18U, 5U)
#define RCC_EN_GPIOE RCC_EN(0x18U, 6U)
#define RCC_EN_GPIOF RCC_EN(0x18U, 7U)
#define RCC_EN_GPIOG RCC_EN(0x18U, 8U)
#define RCC_EN_USART1 RCC_EN(0x18U, 14U) /* APB2ENR.USART1EN */
#define RCC_EN_TIM6 RCC_EN(0x1CU, 4U)    /* APB1ENR.TIM6EN */
#define RCC_EN_USART3 RCC_EN(0x1CU, 18U) /* APB1ENR.USART3EN */
#define RCC_EN_PWR RCC_EN(0x1CU, 28U)    /* APB1ENR.PWREN */
#else
#define RCC_EN_GPIOA RCC_EN(0x30U, 0U) /* AHB1ENR.GPIOAEN .. GPIOHEN at 0..7 */
#define RCC_EN_GPIOB RCC_EN(0x30U, 1U)
#define RCC_EN_GPIOC RCC_EN(0x30U, 2U)
#define RCC_EN_GPIOD RCC_EN(0x30U, 3U)
#define RCC_EN_GPIOE RCC_EN(0x30U, 4U)
#define RCC_EN_GPIOF RCC_EN(0x30U, 5U)
#define RCC_EN_GPIOG RCC_EN(0x30U, 6U)
#define RCC_EN_GPIOH RCC_EN(0x30U, 7U)
#define RCC_EN_FSMC RCC_EN(0x38U, 0U)    /* AHB3ENR.FSMCEN */
#define RCC_EN_TIM6 RCC_EN(0x40U, 4U)    /* APB1ENR.TIM6EN */
#define RCC_EN_USART3 RCC_EN(0x40U, 18U) /* APB1ENR.USART3EN */
#define RCC_EN_PWR RCC_EN(0x40U, 28U)    /* APB1ENR.PWREN */
#define RCC_EN_USART1 RCC_EN(0x44U, 4U)  /* APB2ENR.USART1EN */
#define RCC_EN_SYSCFG RCC_EN(0x44U, 14U) /* APB2ENR.SYSCFGEN */
#endif

#define __HAL_RCC_GPIOA_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOA)
#define __HAL_RCC_GPIOB_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOB)
#define __HAL_RCC_GPIOC_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOC)
#define __HAL_RCC_GPIOD_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOD)
#define __HAL_RCC_GPIOE_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOE)
#define __HAL_RCC_GPIOF_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOF)
#define __HAL_RCC_GPIOG_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOG)
#define __HAL_RCC_FSMC_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_FSMC)
#define __HAL_RCC_TIM6_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_TIM6)
#define __HAL_RCC_USART1_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_USART1)
#define __HAL_RCC_USART3_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_USART3)
#define __HAL_RCC_PWR_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_PWR)
#if defined(PLATFORM_F1)
#define __HAL_RCC_AFIO_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_AFIO)
#else
#define __HAL_RCC_GPIOH_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_GPIOH)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() PLATFORM_RCC_ENABLE(RCC_EN_SYSCFG)
#endif

#ifdef __cplusplus
}
#endif

#endif
