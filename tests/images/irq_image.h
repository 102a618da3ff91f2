/* What the interrupt test images share: the reset clock, the NVIC, the clock enables and
   the registers of TIM6, the USARTs and EXTI on each chip. */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define HSI_HZ 8000000U
#define RCC_APB2ENR REG(0x40021018)
#define RCC_APB1ENR REG(0x4002101C)
#define USART1_BASE 0x40013800U
#define EXTI_BASE 0x40010400U
#else
#define HSI_HZ 16000000U
#define RCC_AHB1ENR REG(0x40023830)
#define RCC_APB1ENR REG(0x40023840)
#define RCC_APB2ENR REG(0x40023844)
#define USART1_BASE 0x40011000U
#define EXTI_BASE 0x40013C00U
#define SYSCFG_EXTICR(n) REG(0x40013808U + 4U * ((n)-1U))
#endif

#define NVIC_ISER(n) REG(0xE000E100U + 4U * (n))
#define NVIC_ISPR(n) REG(0xE000E200U + 4U * (n))
#define NVIC_IPR(n) (*(volatile uint8_t *)(0xE000E400U + (n)))
static inline void irq_enable(unsigned irq) { NVIC_ISER(irq / 32U) = 1U << (irq % 32U); }

#define TIM6_CR1 REG(0x40001000)
#define TIM6_DIER REG(0x4000100C)
#define TIM6_SR REG(0x40001010)
#define TIM6_EGR REG(0x40001014)
#define TIM6_CNT REG(0x40001024)
#define TIM6_PSC REG(0x40001028)
#define TIM6_ARR REG(0x4000102C)

#define USART_SR(base) REG((base) + 0x00U)
#define USART_DR(base) REG((base) + 0x04U)
#define USART_BRR(base) REG((base) + 0x08U)
#define USART_CR1(base) REG((base) + 0x0CU)

#define EXTI_IMR REG(EXTI_BASE + 0x00U)
#define EXTI_RTSR REG(EXTI_BASE + 0x08U)
#define EXTI_FTSR REG(EXTI_BASE + 0x0CU)
#define EXTI_SWIER REG(EXTI_BASE + 0x10U)
#define EXTI_PR REG(EXTI_BASE + 0x14U)

/* The board's console port with its pins: F1 USART1 on PA9 (transmit) and PA10, F4 USART3
   on PB10 and PB11; 115200 baud at the reset clock, 8N1. */
#define USART_RXNE (1U << 5)
#define USART_TC (1U << 6)
#define USART_TXE (1U << 7)
#define USART_ORE (1U << 3)
#define USART_IDLE (1U << 4)
#define USART_CR1_UE (1U << 13)
#define USART_CR1_TE (1U << 3)
#define USART_CR1_RE (1U << 2)
#define USART_CR1_IDLEIE (1U << 4)
#define USART_CR1_RXNEIE (1U << 5)
#define USART_CR1_TCIE (1U << 6)
#define USART_CR1_TXEIE (1U << 7)
#if defined(PLATFORM_F1)
#define CONSOLE 0x40013800U
#define CONSOLE_IRQ 37U
static inline void console_pins(void)
{
  RCC_APB2ENR |= (1U << 14) | (1U << 2);                  /* USART1EN, IOPAEN */
  REG(0x40010804) = (REG(0x40010804) & ~0xFF0U) | 0x4B0U; /* PA9 alternate push-pull, PA10 input */
  USART_BRR(CONSOLE) = (HSI_HZ + 57600U) / 115200U;
}
#else
#define CONSOLE 0x40004800U
#define CONSOLE_IRQ 39U
static inline void console_pins(void)
{
  RCC_AHB1ENR |= 1U << 1;                                             /* GPIOBEN */
  RCC_APB1ENR |= 1U << 18;                                            /* USART3EN */
  REG(0x40020424) = (REG(0x40020424) & ~0xFF00U) | 0x7700U;           /* AFRH: PB10, PB11 AF7 */
  REG(0x40020400) = (REG(0x40020400) & ~(0xFU << 20)) | (0xAU << 20); /* MODER: alternate */
  USART_BRR(CONSOLE) = (HSI_HZ + 57600U) / 115200U;
}
#endif

/* SysTick every millisecond at the reset clock, with its interrupt. */
static inline void systick_1ms(void)
{
  SYST_RVR = HSI_HZ / 1000U - 1U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
}
