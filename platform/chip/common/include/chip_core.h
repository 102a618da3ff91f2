/* What both chip families share: the ARMv7-M core (intrinsics, SysTick, reset request,
   endless loops) and the peripheral blocks whose layout is the same on the F1 and the F4
   (basic timer, USART, external-memory controller). Included by each family's
   platform_impl.h, after the platform API headers. */
#ifndef PLATFORM_CHIP_CORE_H
#define PLATFORM_CHIP_CORE_H

#include <stdint.h>

#define PLATFORM_CHIP 1

#ifdef __cplusplus
extern "C" {
#endif

/* ---- core ---- */

static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline uint32_t __get_PRIMASK(void)
{
  uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v)::"memory");
  return v;
}
static inline void __set_FAULTMASK(uint32_t faultMask)
{
  __asm volatile("msr faultmask, %0" ::"r"(faultMask) : "memory");
}
static inline uint32_t __get_FAULTMASK(void)
{
  uint32_t v;
  __asm volatile("mrs %0, faultmask" : "=r"(v)::"memory");
  return v;
}
static inline void __NOP(void) { __asm volatile("nop"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }

/* Requests a system reset through AIRCR.SYSRESETREQ and waits for it. */
__attribute__((noreturn)) void NVIC_SystemReset(void);

/* Stays here for ever; `where` only names the place for a reader of the source. */
__attribute__((noreturn)) static inline void platform_park(const char *where)
{
  (void)where;
  for (;;)
    __asm volatile("");
}

/* System timer, 0xE000E010 (ARMv7-M architecture manual, B3.3). */
typedef struct
{
  volatile uint32_t CTRL;  /* 0x00: ENABLE [0], TICKINT [1], CLKSOURCE [2] (core clock), COUNTFLAG [16] */
  volatile uint32_t LOAD;  /* 0x04: RELOAD [23:0] */
  volatile uint32_t VAL;   /* 0x08: CURRENT [23:0]; any write clears it */
  volatile uint32_t CALIB; /* 0x0C */
} chip_systick_regs;
#define CHIP_SYSTICK ((chip_systick_regs *)0xE000E010UL)
#define CHIP_SYSTICK_ENABLE 0x1U
#define CHIP_SYSTICK_TICKINT 0x2U
#define CHIP_SYSTICK_CORECLK 0x4U

#define SCB ((SCB_Type *)0xE000ED00UL)
/* SHPR3 byte of SysTick, exception 15: SHP[15 - 4]. */
#define CHIP_SHP_SYSTICK 11U

/* ---- peripherals with the same layout on both families ---- */

/* Basic timer TIM6 (and TIM7). */
struct TIM_TypeDef
{
  volatile uint32_t CR1;  /* 0x00: CEN [0], UDIS [1], URS [2], OPM [3], ARPE [7] */
  volatile uint32_t CR2;  /* 0x04: MMS [6:4] */
  uint32_t RESERVED0;     /* 0x08 */
  volatile uint32_t DIER; /* 0x0C: UIE [0] */
  volatile uint32_t SR;   /* 0x10: UIF [0] */
  volatile uint32_t EGR;  /* 0x14: UG [0] */
  uint32_t RESERVED1[3];  /* 0x18..0x20 */
  volatile uint32_t CNT;  /* 0x24 */
  volatile uint32_t PSC;  /* 0x28 */
  volatile uint32_t ARR;  /* 0x2C */
};
#define CHIP_TIM_CR1_CEN 0x0001U
#define CHIP_TIM_CR1_ARPE 0x0080U
#define CHIP_TIM_CR2_MMS 0x0070U
#define CHIP_TIM_EGR_UG 0x0001U

#define __HAL_TIM_SET_COUNTER(h, v) ((h)->Instance->CNT = (v))
#define __HAL_TIM_GET_COUNTER(h) ((h)->Instance->CNT)

/* USART. */
struct USART_TypeDef
{
  volatile uint32_t SR;   /* 0x00: TC [6], TXE [7] */
  volatile uint32_t DR;   /* 0x04: DR [8:0] */
  volatile uint32_t BRR;  /* 0x08: DIV_Mantissa [15:4], DIV_Fraction [3:0] */
  volatile uint32_t CR1;  /* 0x0C */
  volatile uint32_t CR2;  /* 0x10 */
  volatile uint32_t CR3;  /* 0x14: IREN [1], HDSEL [3], SCEN [5], RTSE [8], CTSE [9] */
  volatile uint32_t GTPR; /* 0x18 */
};
#define CHIP_USART_SR_TC 0x0040U
#define CHIP_USART_SR_TXE 0x0080U
#define CHIP_USART_CR3_ASYNC_MASK 0x032AU /* IREN, HDSEL, SCEN, RTSE, CTSE */

/* External-memory controller, NOR/SRAM bank 1 at 0xA0000000: BCRx / BTRx pairs, region
   index 0, 2, 4, 6 (the record's NSBank); the write timings BWTRx from 0xA0000104. */
struct FSMC_NORSRAM_TypeDef
{
  volatile uint32_t BTCR[8];
};
struct FSMC_NORSRAM_EXTENDED_TypeDef
{
  volatile uint32_t BWTR[7];
};
#define FSMC_NORSRAM_DEVICE ((FSMC_NORSRAM_TypeDef *)0xA0000000UL)
#define FSMC_NORSRAM_EXTENDED_DEVICE ((FSMC_NORSRAM_EXTENDED_TypeDef *)0xA0000104UL)
#define CHIP_FSMC_BWTR_RESET 0x0FFFFFFFU

/* The external-memory window: plain volatile 16-bit locations at their bus addresses. */
#define FSMC_U16 volatile unsigned short
#define FSMC_WINDOW(type, base) ((type *)(base))

#define TIM6 ((TIM_TypeDef *)0x40001000UL)
#define USART3 ((USART_TypeDef *)0x40004800UL)

/* The 8 MHz crystal of both boards and the internal oscillator of the family. */
#define PLATFORM_HSE_HZ 8000000U

/* Peripheral clock enable: one bit of the enable register at RCC + offset, read back so
   that the clock runs before the next access. */
static inline void chip_rcc_enable(uint32_t en)
{
  volatile uint32_t *reg = (volatile uint32_t *)(PLATFORM_RCC_BASE + RCC_EN_OFFSET(en));
  *reg |= 1UL << RCC_EN_BIT(en);
  (void)*reg;
}
#define PLATFORM_RCC_ENABLE(en) chip_rcc_enable(en)

#ifdef __cplusplus
}
#endif

#endif
