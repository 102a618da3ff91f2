/* Processor-core services.
 *
 * Provided by the implementation header (platform_impl.h), inline on the chip and as
 * calls into the simulated core on the host:
 *   __disable_irq(), __enable_irq(), __get_PRIMASK()  interrupt masking
 *   __set_FAULTMASK(x), __get_FAULTMASK()             mask everything but NMI
 *   NVIC_SystemReset()                                system reset request, never returns
 *   __NOP()
 *   platform_park(where)                              stay here for ever; `where` names the
 *                                                     handler so a simulated run can say so
 *   SCB->CPACR                                        coprocessor access control
 */
#ifndef PLATFORM_HAL_CORTEX_H
#define PLATFORM_HAL_CORTEX_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Priority grouping: 4 bits of pre-emption priority, none of sub-priority. */
#define NVIC_PRIORITYGROUP_4 0x00000003U
#define TICK_INT_PRIORITY 15U

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
uint32_t HAL_NVIC_GetPriorityGrouping(void);

#ifdef __cplusplus
}
#endif

#endif
