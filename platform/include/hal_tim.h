/* Basic timers. Counter access through __HAL_TIM_SET_COUNTER / __HAL_TIM_GET_COUNTER
   (platform_impl.h). */
#ifndef PLATFORM_HAL_TIM_H
#define PLATFORM_HAL_TIM_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TIM_COUNTERMODE_UP 0x00000000U
#define TIM_CLOCKDIVISION_DIV1 0x00000000U
#define TIM_AUTORELOAD_PRELOAD_DISABLE 0x00000000U
#define TIM_AUTORELOAD_PRELOAD_ENABLE 0x00000080U /* ARPE, bit 7 of CR1 */
#define TIM_TRGO_RESET 0x00000000U                /* MMS[6:4] of CR2 */
/* MMS is a three-bit selection, not a set of flags: ENABLE is 1 and UPDATE is 2 in that field, so
   combining them into 0x30 would select a different trigger. */
#define TIM_TRGO_ENABLE 0x00000010U
#define TIM_TRGO_UPDATE 0x00000020U
#define TIM_MASTERSLAVEMODE_DISABLE 0x00000000U
/* Equal in value to TIM_AUTORELOAD_PRELOAD_ENABLE, but this one is MSM, bit 7 of SMCR, so the two
   constants must not be swapped. */
#define TIM_MASTERSLAVEMODE_ENABLE 0x00000080U

typedef struct
{
  /* The hardware divides by this value plus one and counts Period plus one ticks: 83 and 999 with
     an 84 MHz timer clock give 1 kHz. */
  uint32_t Prescaler;
  uint32_t CounterMode;
  uint32_t Period;
  uint32_t ClockDivision;
  uint32_t RepetitionCounter;
  uint32_t AutoReloadPreload;
} TIM_Base_InitTypeDef;

typedef struct
{
  uint32_t MasterOutputTrigger;
  uint32_t MasterSlaveMode;
} TIM_MasterConfigTypeDef;

typedef enum
{
  HAL_TIM_STATE_RESET = 0x00U,
  HAL_TIM_STATE_READY = 0x01U,
  HAL_TIM_STATE_BUSY = 0x02U,
  HAL_TIM_STATE_TIMEOUT = 0x03U,
  HAL_TIM_STATE_ERROR = 0x04U
} HAL_TIM_StateTypeDef;

/* Left incomplete: with this header alone, code can pass the pointer around but cannot reach a
   register. */
typedef struct TIM_TypeDef TIM_TypeDef;

typedef struct
{
  TIM_TypeDef *Instance;
  TIM_Base_InitTypeDef Init;
  HAL_LockTypeDef Lock;
  __IO HAL_TIM_StateTypeDef State;
} TIM_HandleTypeDef;

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim);
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef *htim);
HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef *htim);
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig);
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim);

#ifdef __cplusplus
}
#endif

#endif
