/* Register blocks that the board sources touch directly: the system control block's
   coprocessor access, the F1 alternate-function remaps and the F4 power control.
   Layouts from the reference manuals; the blocks themselves come from platform_impl.h. */
#ifndef PLATFORM_CORE_REGS_H
#define PLATFORM_CORE_REGS_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
  volatile uint32_t CPUID; /* 0x00 */
  volatile uint32_t ICSR;  /* 0x04 */
  volatile uint32_t VTOR;  /* 0x08 */
  volatile uint32_t AIRCR; /* 0x0C */
  volatile uint32_t SCR;   /* 0x10 */
  volatile uint32_t CCR;   /* 0x14 */
  volatile uint8_t SHP[12];
  volatile uint32_t SHCSR; /* 0x24 */
  volatile uint32_t CFSR;  /* 0x28 */
  volatile uint32_t HFSR;  /* 0x2C */
  volatile uint32_t DFSR;  /* 0x30 */
  volatile uint32_t MMFAR; /* 0x34 */
  volatile uint32_t BFAR;  /* 0x38 */
  volatile uint32_t AFSR;  /* 0x3C */
  volatile uint32_t PFR[2];
  volatile uint32_t DFR;
  volatile uint32_t ADR;
  volatile uint32_t MMFR[4];
  volatile uint32_t ISAR[5];
  uint32_t RESERVED0[5];
  volatile uint32_t CPACR; /* 0x88: coprocessor access control */
} SCB_Type;

/* CPACR: CP10 at bits 21:20, CP11 at bits 23:22; 11b is full access. */
#define SCB_CPACR_CP10_FULL (3UL << (10U * 2U))
#define SCB_CPACR_CP11_FULL (3UL << (11U * 2U))

#if defined(PLATFORM_F1)
typedef struct
{
  volatile uint32_t EVCR;      /* 0x00 */
  volatile uint32_t MAPR;      /* 0x04 */
  volatile uint32_t EXTICR[4]; /* 0x08 */
  uint32_t RESERVED0;          /* 0x18 */
  volatile uint32_t MAPR2;     /* 0x1C */
} AFIO_TypeDef;

/* MAPR.SWJ_CFG[26:24]: 010 = JTAG-DP off, SW-DP on. Write-only on the chip. */
#define AFIO_MAPR_SWJ_CFG (7UL << 24)
#define AFIO_MAPR_SWJ_CFG_JTAGDISABLE (2UL << 24)
/* MAPR2.FSMC_NADV, bit 10: NADV not connected to its pin. */
#define AFIO_MAPR2_FSMC_NADV_REMAP (1UL << 10)

#define __HAL_AFIO_REMAP_SWJ_NOJTAG()                                                                        \
  (AFIO->MAPR = (AFIO->MAPR & ~AFIO_MAPR_SWJ_CFG) | AFIO_MAPR_SWJ_CFG_JTAGDISABLE)
#define __HAL_AFIO_FSMCNADV_DISCONNECTED() (AFIO->MAPR2 |= AFIO_MAPR2_FSMC_NADV_REMAP)
#else
typedef struct
{
  volatile uint32_t CR;  /* 0x00 */
  volatile uint32_t CSR; /* 0x04 */
} PWR_TypeDef;

/* CR.VOS, bit 14: regulator voltage scale 1. */
#define PWR_CR_VOS (1UL << 14)
#define PWR_REGULATOR_VOLTAGE_SCALE1 PWR_CR_VOS

#define __HAL_PWR_VOLTAGESCALING_CONFIG(scale) (PWR->CR = (PWR->CR & ~PWR_CR_VOS) | (scale))
#endif

#ifdef __cplusplus
}
#endif

#endif
