// Core services of the platform on the chips: start-up of the platform, the 1 ms tick,
// busy waits, priority grouping and the reset request.
#include "hal.h"
#include "regs_calc.h"

namespace {

// Advanced by SysTick_Handler through HAL_IncTick; one writer, read by the foreground.
volatile uint32_t g_ticks = 0;

// SysTick at 1 kHz from SystemCoreClock, with the given priority.
HAL_StatusTypeDef init_tick(uint32_t priority)
{
  const uint32_t reload = systick_reload_value(SystemCoreClock, 1000U);
  if (reload == 0U)
    return HAL_ERROR;
  CHIP_SYSTICK->CTRL = 0U;
  CHIP_SYSTICK->LOAD = reload;
  CHIP_SYSTICK->VAL = 0U;
  SCB->SHP[CHIP_SHP_SYSTICK] = nvic_priority_byte(priority);
  CHIP_SYSTICK->CTRL = CHIP_SYSTICK_CORECLK | CHIP_SYSTICK_TICKINT | CHIP_SYSTICK_ENABLE;
  return HAL_OK;
}

} // namespace

// Used by the clock set-up, which restarts the tick from the new core clock.
HAL_StatusTypeDef chip_init_tick(void) { return init_tick(TICK_INT_PRIORITY); }

extern "C" {

HAL_StatusTypeDef HAL_Init(void)
{
  CHIP_FLASH->ACR |= FLASH_ACR_ACCELERATORS;
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (init_tick(TICK_INT_PRIORITY) != HAL_OK)
    return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

void HAL_IncTick(void) { g_ticks = g_ticks + 1U; }

uint32_t HAL_GetTick(void) { return g_ticks; }

void HAL_Delay(uint32_t Delay)
{
  const uint32_t tickstart = HAL_GetTick();
  uint32_t wait = Delay;
  if (wait < HAL_MAX_DELAY)
    wait += 1U;
  while ((HAL_GetTick() - tickstart) < wait) {
  }
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
  SCB->AIRCR = scb_aircr_prigroup(SCB->AIRCR, PriorityGroup);
}

uint32_t HAL_NVIC_GetPriorityGrouping(void) { return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_MASK) >> 8; }

void NVIC_SystemReset(void)
{
  __DSB();
  SCB->AIRCR = scb_aircr_reset(SCB->AIRCR);
  __DSB();
  for (;;)
    __NOP();
}

} // extern "C"
