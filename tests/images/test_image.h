/* What the test images share: register addresses of the core and of pin PB0. */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define SYST_CSR REG(0xE000E010)
#define SYST_RVR REG(0xE000E014)
#define SYST_CVR REG(0xE000E018)
#define SCB_ICSR REG(0xE000ED04)
#define SCB_VTOR REG(0xE000ED08)
#define SCB_CCR REG(0xE000ED14)
#define SCB_SHCSR REG(0xE000ED24)
#define SCB_CFSR REG(0xE000ED28)
#define SCB_HFSR REG(0xE000ED2C)
#define SCB_DFSR REG(0xE000ED30)
#define SCB_MMFAR REG(0xE000ED34)
#define SCB_BFAR REG(0xE000ED38)
#define SCB_AIRCR REG(0xE000ED0C)
#define SCB_CPACR REG(0xE000ED88)

void done(void);

/* PB0 as an output, and its level. */
static inline void pb0_output(void)
{
#if defined(PLATFORM_F1)
  REG(0x40021018) |= 1U << 3;                         /* RCC APB2ENR: IOPBEN */
  REG(0x40010C00) = (REG(0x40010C00) & ~0xFU) | 0x3U; /* GPIOB CRL: PB0 push-pull 50 MHz */
#else
  REG(0x40023830) |= 1U << 1;                         /* RCC AHB1ENR: GPIOBEN */
  REG(0x40020400) = (REG(0x40020400) & ~0x3U) | 0x1U; /* GPIOB MODER: PB0 output */
#endif
}
static inline void pb0(int high)
{
#if defined(PLATFORM_F1)
  REG(0x40010C10) = high ? 1U : 1U << 16;
#else
  REG(0x40020418) = high ? 1U : 1U << 16;
#endif
}
