/* STM32F407 implementation of the platform: register blocks and addresses from the
   family's reference manual, the core from chip_core.h. */
#ifndef PLATFORM_CHIP_F4_IMPL_H
#define PLATFORM_CHIP_F4_IMPL_H

#if !defined(PLATFORM_F4)
#error "platform/chip/f4 is the STM32F4 implementation: build it with PLATFORM_F4"
#endif

#define PLATFORM_RCC_BASE 0x40023800UL

#include "chip_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reset and clock control. */
typedef struct
{
  volatile uint32_t CR;       /* 0x00: HSION [0], HSIRDY [1], HSITRIM [7:3], HSEON [16], HSERDY [17],
                                 HSEBYP [18], CSSON [19], PLLON [24], PLLRDY [25] */
  volatile uint32_t PLLCFGR;  /* 0x04: PLLM [5:0], PLLN [14:6], PLLP [17:16], PLLSRC [22], PLLQ [27:24] */
  volatile uint32_t CFGR;     /* 0x08: SW [1:0], SWS [3:2], HPRE [7:4], PPRE1 [12:10], PPRE2 [15:13] */
  volatile uint32_t CIR;      /* 0x0C */
  volatile uint32_t AHB1RSTR; /* 0x10 */
  volatile uint32_t AHB2RSTR; /* 0x14 */
  volatile uint32_t AHB3RSTR; /* 0x18 */
  uint32_t RESERVED0;         /* 0x1C */
  volatile uint32_t APB1RSTR; /* 0x20 */
  volatile uint32_t APB2RSTR; /* 0x24 */
  uint32_t RESERVED1[2];      /* 0x28 */
  volatile uint32_t AHB1ENR;  /* 0x30 */
  volatile uint32_t AHB2ENR;  /* 0x34 */
  volatile uint32_t AHB3ENR;  /* 0x38 */
  uint32_t RESERVED2;         /* 0x3C */
  volatile uint32_t APB1ENR;  /* 0x40 */
  volatile uint32_t APB2ENR;  /* 0x44 */
} chip_rcc_regs;
#define CHIP_RCC ((chip_rcc_regs *)PLATFORM_RCC_BASE)

/* Flash interface: ACR LATENCY [2:0], PRFTEN [8], ICEN [9], DCEN [10], ICRST [11], DCRST [12]. */
typedef struct
{
  volatile uint32_t ACR; /* 0x00 */
} chip_flash_regs;
#define CHIP_FLASH ((chip_flash_regs *)0x40023C00UL)

/* General-purpose I/O port. */
struct GPIO_TypeDef
{
  volatile uint32_t MODER;   /* 0x00: 2 bits a pin */
  volatile uint32_t OTYPER;  /* 0x04: 1 bit a pin */
  volatile uint32_t OSPEEDR; /* 0x08: 2 bits a pin */
  volatile uint32_t PUPDR;   /* 0x0C: 2 bits a pin */
  volatile uint32_t IDR;     /* 0x10 */
  volatile uint32_t ODR;     /* 0x14 */
  volatile uint32_t BSRR;    /* 0x18: set [15:0], reset [31:16] */
  volatile uint32_t LCKR;    /* 0x1C */
  volatile uint32_t AFR[2];  /* 0x20 AFRL, 0x24 AFRH: 4 bits a pin */
};
#define GPIOA ((GPIO_TypeDef *)0x40020000UL)
#define GPIOB ((GPIO_TypeDef *)0x40020400UL)
#define GPIOC ((GPIO_TypeDef *)0x40020800UL)
#define GPIOD ((GPIO_TypeDef *)0x40020C00UL)
#define GPIOE ((GPIO_TypeDef *)0x40021000UL)
#define GPIOF ((GPIO_TypeDef *)0x40021400UL)
#define GPIOG ((GPIO_TypeDef *)0x40021800UL)
#define GPIOH ((GPIO_TypeDef *)0x40021C00UL)

#define USART1 ((USART_TypeDef *)0x40011000UL)
#define PWR ((PWR_TypeDef *)0x40007000UL)

/* Internal oscillator: 16 MHz. */
#define PLATFORM_HSI_HZ 16000000U

#ifdef __cplusplus
}
#endif

/* The most flash wait states the family has. */
#define CHIP_FLASH_LATENCY_MAX FLASH_LATENCY_5

#endif
