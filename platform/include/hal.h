/* The platform API: one header set for the firmware, one implementation per target
   (platform/host for the simulated board, platform/chip/<family> for the chips).
   Build with PLATFORM_F1 (STM32F103) or PLATFORM_F4 (STM32F407). */
#ifndef PLATFORM_HAL_H
#define PLATFORM_HAL_H

#include "hal_def.h"
#include "core_regs.h"
#include "hal_cortex.h"
#include "hal_rcc.h"
#include "hal_gpio.h"
#include "hal_sram.h"
#include "hal_tim.h"
#include "hal_uart.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The core clock as the platform believes it, in hertz (defined by the board's system module). */
extern uint32_t SystemCoreClock;
void SystemInit(void);

HAL_StatusTypeDef HAL_Init(void);
void HAL_MspInit(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
/* Waits until the tick count has grown by Delay + 1. */
void HAL_Delay(uint32_t Delay);

#ifdef __cplusplus
}
#endif

/* Implementation-specific part: ports and peripheral instances, the core intrinsics,
   counter access, clock enables and the external-memory window. */
#include "platform_impl.h"

#endif
