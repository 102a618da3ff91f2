/* Register words that follow from the set-up records, shared by the chip implementations
   (which write them) and the host implementation (which derives the simulated timing
   from them), so that both agree and a host test can check them. */
#ifndef PLATFORM_REGS_CALC_H
#define PLATFORM_REGS_CALC_H

#include "hal.h"

/* Memory bank enable, bit 0 of BCRx. */
#define FSMC_BCR_MBKEN 0x00000001U

/* BCRx from the bank settings: the settings are already in their bit positions. */
static inline uint32_t fsmc_bcr_word(const FSMC_NORSRAM_InitTypeDef *init)
{
  uint32_t w = init->DataAddressMux | init->MemoryType | init->MemoryDataWidth | init->BurstAccessMode |
               init->WaitSignalPolarity | init->WrapMode | init->WaitSignalActive | init->WriteOperation |
               init->WaitSignal | init->ExtendedMode | init->AsynchronousWait | init->WriteBurst |
               init->PageSize;
#if defined(PLATFORM_F4)
  w |= init->ContinuousClock | init->WriteFifo;
#endif
  if (init->MemoryType == FSMC_MEMORY_TYPE_NOR)
    w |= 0x00000040U; /* FACCEN: flash access, NOR only */
  return w;
}

/* BTRx: ADDSET[3:0] ADDHLD[7:4] DATAST[15:8] BUSTURN[19:16] CLKDIV[23:20] (value - 1)
   DATLAT[27:24] (value - 2) ACCMOD[29:28]. */
static inline uint32_t fsmc_btr_word(const FSMC_NORSRAM_TimingTypeDef *t)
{
  return (t->AddressSetupTime & 0xFU) | ((t->AddressHoldTime & 0xFU) << 4) |
         ((t->DataSetupTime & 0xFFU) << 8) | ((t->BusTurnAroundDuration & 0xFU) << 16) |
         (((t->CLKDivision - 1U) & 0xFU) << 20) | (((t->DataLatency - 2U) & 0xFU) << 24) |
         (t->AccessMode & 0x30000000U);
}

/* BWTRx: the write timing of extended mode; only the asynchronous fields. */
static inline uint32_t fsmc_bwtr_word(const FSMC_NORSRAM_TimingTypeDef *t)
{
  return (t->AddressSetupTime & 0xFU) | ((t->AddressHoldTime & 0xFU) << 4) |
         ((t->DataSetupTime & 0xFFU) << 8) | ((t->BusTurnAroundDuration & 0xFU) << 16) |
         (t->AccessMode & 0x30000000U);
}

/* USART divisor with 16-fold oversampling: mantissa in bits 15:4, the fraction in
   sixteenths, rounded to nearest, in bits 3:0. */
static inline uint32_t usart_brr_word(uint32_t kernel_hz, uint32_t baud)
{
  const uint32_t div100 = (uint32_t)((25ULL * kernel_hz) / (4ULL * baud)); /* 100 x divisor */
  uint32_t mantissa = div100 / 100U;
  uint32_t fraction = ((div100 - mantissa * 100U) * 16U + 50U) / 100U;
  mantissa += fraction >> 4;
  fraction &= 0xFU;
  return (mantissa << 4) | fraction;
}

/* SysTick reload for `rate_hz` interrupts from a core clock of `core_hz`; 0 when the
   24-bit counter cannot hold it. */
static inline uint32_t systick_reload_value(uint32_t core_hz, uint32_t rate_hz)
{
  const uint32_t ticks = core_hz / rate_hz;
  return (ticks == 0U || ticks - 1U > 0x00FFFFFFU) ? 0U : ticks - 1U;
}

#endif
