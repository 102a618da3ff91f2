// Test-only hook of the host platform: makes a named set-up call of the platform fail,
// so that the firmware's path from a failed set-up step to Error_Handler can be run.
#pragma once

#include <string_view>

namespace host {

enum class SetupCall : unsigned char
{
  SramInit,        // HAL_SRAM_Init
  TimBaseInit,     // HAL_TIM_Base_Init
  TimMasterConfig, // HAL_TIMEx_MasterConfigSynchronization
  UartInit,        // HAL_UART_Init
};

// From now on every call of the platform function `name` (one of the four above, by its
// C name) returns HAL_ERROR at once, before it touches the handle or the peripheral.
// Throws std::invalid_argument for any other name. Attaching or detaching a board clears it.
void fail_setup_call(std::string_view name);
void clear_setup_failures();

// For the platform calls: does this call fail now?
bool setup_call_fails(SetupCall call);

} // namespace host
