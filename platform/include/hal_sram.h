/* External-memory controller, NOR/SRAM banks, as used for an SRAM-like device. */
#ifndef PLATFORM_HAL_SRAM_H
#define PLATFORM_HAL_SRAM_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bank region index into the control/timing register pairs. */
#define FSMC_NORSRAM_BANK1 0x00000000U
/* The index steps by two because each bank owns a control and a timing register side by side: bank
   3 has index 4, so its pair is entries 4 and 5. */
#define FSMC_NORSRAM_BANK2 0x00000002U
#define FSMC_NORSRAM_BANK3 0x00000004U
#define FSMC_NORSRAM_BANK4 0x00000006U

/* Control register (BCRx) fields. */
#define FSMC_DATA_ADDRESS_MUX_DISABLE 0x00000000U
/* The field values from here on are already shifted to their place in the register, so they
   combine by OR without further shifting. The zero-valued choices set nothing: they take effect
   only where the field's old bits have been cleared. */
#define FSMC_DATA_ADDRESS_MUX_ENABLE 0x00000002U /* MUXEN, bit 1 */
#define FSMC_MEMORY_TYPE_SRAM 0x00000000U        /* MTYP[3:2] */
#define FSMC_MEMORY_TYPE_PSRAM 0x00000004U
#define FSMC_MEMORY_TYPE_NOR 0x00000008U
#define FSMC_NORSRAM_MEM_BUS_WIDTH_8 0x00000000U /* MWID[5:4] */
#define FSMC_NORSRAM_MEM_BUS_WIDTH_16 0x00000010U
#define FSMC_BURST_ACCESS_MODE_DISABLE 0x00000000U /* BURSTEN, bit 8 */
#define FSMC_WAIT_SIGNAL_POLARITY_LOW 0x00000000U  /* WAITPOL, bit 9 */
#define FSMC_WRAP_MODE_DISABLE 0x00000000U         /* WRAPMOD, bit 10 */
#define FSMC_WAIT_TIMING_BEFORE_WS 0x00000000U     /* WAITCFG, bit 11 */
#define FSMC_WRITE_OPERATION_DISABLE 0x00000000U
#define FSMC_WRITE_OPERATION_ENABLE 0x00001000U /* WREN, bit 12 */
#define FSMC_WAIT_SIGNAL_DISABLE 0x00000000U    /* WAITEN, bit 13 */
#define FSMC_EXTENDED_MODE_DISABLE 0x00000000U
#define FSMC_EXTENDED_MODE_ENABLE 0x00004000U      /* EXTMOD, bit 14 */
#define FSMC_ASYNCHRONOUS_WAIT_DISABLE 0x00000000U /* ASYNCWAIT, bit 15 */
#define FSMC_PAGE_SIZE_NONE 0x00000000U            /* CPSIZE[18:16] */
#define FSMC_WRITE_BURST_DISABLE 0x00000000U       /* CBURSTRW, bit 19 */
#define FSMC_CONTINUOUS_CLOCK_SYNC_ONLY 0x00000000U
#define FSMC_WRITE_FIFO_ENABLE 0x00000000U

/* Access mode, ACCMOD[29:28] of the timing registers. */
#define FSMC_ACCESS_MODE_A 0x00000000U
/* The mode code sits at bit 28, so B is 1 << 28 and D is 3 << 28. */
#define FSMC_ACCESS_MODE_B 0x10000000U
#define FSMC_ACCESS_MODE_C 0x20000000U
#define FSMC_ACCESS_MODE_D 0x30000000U

typedef struct
{
  /* Takes one of the FSMC_NORSRAM_BANKx indices, unlike the mux, type, width and mode members
     below, which take register field values. */
  uint32_t NSBank;
  uint32_t DataAddressMux;
  uint32_t MemoryType;
  uint32_t MemoryDataWidth;
  uint32_t BurstAccessMode;
  uint32_t WaitSignalPolarity;
  uint32_t WrapMode;
  uint32_t WaitSignalActive;
  uint32_t WriteOperation;
  uint32_t WaitSignal;
  uint32_t ExtendedMode;
  uint32_t AsynchronousWait;
  uint32_t WriteBurst;
  uint32_t PageSize;
#if defined(PLATFORM_F4)
  /* Present on the F4 only, although the matching constants above are defined for both families;
     shared code must guard its use of these two members. */
  uint32_t ContinuousClock;
  uint32_t WriteFifo;
#endif
} FSMC_NORSRAM_InitTypeDef;

/* Timings in HCLK cycles. */
typedef struct
{
  uint32_t AddressSetupTime;      /* 0..15 */
  uint32_t AddressHoldTime;       /* 1..15 */
  uint32_t DataSetupTime;         /* 1..255 */
  uint32_t BusTurnAroundDuration; /* 0..15 */
  uint32_t CLKDivision;           /* 2..16 */
  uint32_t DataLatency;           /* 2..17 */
  /* Not a cycle count like the members above but an FSMC_ACCESS_MODE_x value, already in place at
     bits 29:28. */
  uint32_t AccessMode;
} FSMC_NORSRAM_TimingTypeDef;

typedef enum
{
  /* Zero is the reset state, so a handle with static storage starts out as not yet initialised,
     and its Lock likewise starts as HAL_UNLOCKED. */
  HAL_SRAM_STATE_RESET = 0x00U,
  HAL_SRAM_STATE_READY = 0x01U,
  HAL_SRAM_STATE_BUSY = 0x02U,
  HAL_SRAM_STATE_ERROR = 0x03U,
  HAL_SRAM_STATE_PROTECTED = 0x04U
} HAL_SRAM_StateTypeDef;

typedef struct FSMC_NORSRAM_TypeDef FSMC_NORSRAM_TypeDef;
typedef struct FSMC_NORSRAM_EXTENDED_TypeDef FSMC_NORSRAM_EXTENDED_TypeDef;

typedef struct
{
  FSMC_NORSRAM_TypeDef *Instance;
  FSMC_NORSRAM_EXTENDED_TypeDef *Extended;
  FSMC_NORSRAM_InitTypeDef Init;
  HAL_LockTypeDef Lock;
  /* Volatile, so each read fetches the current value, even if an interrupt handler has changed it. */
  __IO HAL_SRAM_StateTypeDef State;
} SRAM_HandleTypeDef;

/* With extended mode enabled the controller times reads and writes separately: Timing then serves
   reads and ExtTiming writes. */
HAL_StatusTypeDef HAL_SRAM_Init(SRAM_HandleTypeDef *hsram, FSMC_NORSRAM_TimingTypeDef *Timing,
                                FSMC_NORSRAM_TimingTypeDef *ExtTiming);
void HAL_SRAM_MspInit(SRAM_HandleTypeDef *hsram);

#ifdef __cplusplus
}
#endif

#endif
