/* Processor exception handlers. Faults stop the core where it is: nothing is saved or
   reported; only a reset or a debugger gets it out. */
#include "stm32f1xx_it.h"

#include "main.h"

void NMI_Handler(void) { platform_park("NMI_Handler"); }

void HardFault_Handler(void) { platform_park("HardFault_Handler"); }

void MemManage_Handler(void) { platform_park("MemManage_Handler"); }

void BusFault_Handler(void) { platform_park("BusFault_Handler"); }

void UsageFault_Handler(void) { platform_park("UsageFault_Handler"); }

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void SysTick_Handler(void) { HAL_IncTick(); }
