/* STM32F103 (high density) implementation of the platform: register blocks and addresses
   from the family's reference manual, the core from chip_core.h. */
#ifndef PLATFORM_CHIP_F1_IMPL_H
#define PLATFORM_CHIP_F1_IMPL_H

#if !defined(PLATFORM_F1)
#error "platform/chip/f1 is the STM32F1 implementation: build it with PLATFORM_F1"
#endif

#define PLATFORM_RCC_BASE 0x40021000UL

#include "chip_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reset and clock control. */
typedef struct
{
  volatile uint32_t CR;       /* 0x00: HSION [0], HSIRDY [1], HSITRIM [7:3], HSEON [16], HSERDY [17],
                                 HSEBYP [18], CSSON [19], PLLON [24], PLLRDY [25] */
  volatile uint32_t CFGR;     /* 0x04: SW [1:0], SWS [3:2], HPRE [7:4], PPRE1 [10:8], PPRE2 [13:11],
                                 PLLSRC [16], PLLXTPRE [17], PLLMUL [21:18] */
  volatile uint32_t CIR;      /* 0x08 */
  volatile uint32_t APB2RSTR; /* 0x0C */
  volatile uint32_t APB1RSTR; /* 0x10 */
  volatile uint32_t AHBENR;   /* 0x14 */
  volatile uint32_t APB2ENR;  /* 0x18 */
  volatile uint32_t APB1ENR;  /* 0x1C */
  volatile uint32_t BDCR;     /* 0x20 */
  volatile uint32_t CSR;      /* 0x24 */
} chip_rcc_regs;
#define CHIP_RCC ((chip_rcc_regs *)PLATFORM_RCC_BASE)

/* Flash interface: ACR LATENCY [2:0], HLFCYA [3], PRFTBE [4], PRFTBS [5]. */
typedef struct
{
  volatile uint32_t ACR; /* 0x00 */
} chip_flash_regs;
#define CHIP_FLASH ((chip_flash_regs *)0x40022000UL)

/* General-purpose I/O port. */
struct GPIO_TypeDef
{
  volatile uint32_t CRL;  /* 0x00: pins 0..7, MODE [1:0] and CNF [3:2] a pin */
  volatile uint32_t CRH;  /* 0x04: pins 8..15 */
  volatile uint32_t IDR;  /* 0x08 */
  volatile uint32_t ODR;  /* 0x0C: also the pull of input pins (1 up, 0 down) */
  volatile uint32_t BSRR; /* 0x10: set [15:0], reset [31:16] */
  volatile uint32_t BRR;  /* 0x14 */
  volatile uint32_t LCKR; /* 0x18 */
};
#define GPIOA ((GPIO_TypeDef *)0x40010800UL)
#define GPIOB ((GPIO_TypeDef *)0x40010C00UL)
#define GPIOC ((GPIO_TypeDef *)0x40011000UL)
#define GPIOD ((GPIO_TypeDef *)0x40011400UL)
#define GPIOE ((GPIO_TypeDef *)0x40011800UL)
#define GPIOF ((GPIO_TypeDef *)0x40011C00UL)
#define GPIOG ((GPIO_TypeDef *)0x40012000UL)

#define USART1 ((USART_TypeDef *)0x40013800UL)
#define AFIO ((AFIO_TypeDef *)0x40010000UL)

/* Internal oscillator: 8 MHz. */
#define PLATFORM_HSI_HZ 8000000U

#ifdef __cplusplus
}
#endif

/* The most flash wait states the family has. */
#define CHIP_FLASH_LATENCY_MAX FLASH_LATENCY_2

#endif
