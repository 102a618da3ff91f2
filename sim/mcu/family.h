// The two chip families the simulated microcontroller can be.
#pragma once

#include <cstdint>

namespace sim {

enum class Family : std::uint8_t
{
  F1, // STM32F103: 8 MHz internal oscillator, configuration-register pins
  F4, // STM32F407: 16 MHz internal oscillator, mode-register pins, alternate functions
};

} // namespace sim
