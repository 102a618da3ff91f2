// The interrupt numbers (NVIC inputs) of the peripherals modelled, for each family, from
// the vector tables of RM0008 (high-density STM32F103) and RM0090 (STM32F407).
#pragma once

#include <cstdint>

namespace sim {
enum class Family : std::uint8_t;
}

namespace sim::irq {

// An EXTI line of another peripheral (above the pins' 0..15) and its interrupt.
struct ExtiOther
{
  int line, irq;
};

struct Numbers
{
  int exti0_4[5]; // EXTI lines 0..4, one each
  int exti9_5, exti15_10;
  ExtiOther exti_other[7]; // line 0: none
  int usart[4];            // [1] USART1 .. [3] USART3
  int tim6;
};

// F1: PVD, RTC alarm, USB wake-up. F4: PVD, RTC alarm, OTG FS and Ethernet and OTG HS
// wake-up, tamper and time stamp, RTC wake-up.
inline constexpr Numbers kF1{{6, 7, 8, 9, 10}, 23, 40, {{16, 1}, {17, 41}, {18, 42}}, {-1, 37, 38, 39}, 54};
inline constexpr Numbers kF4{
    {6, 7, 8, 9, 10}, 23, 40, {{16, 1}, {17, 41}, {18, 42}, {19, 62}, {20, 76}, {21, 2}, {22, 3}},
    {-1, 37, 38, 39}, 54}; // TIM6_DAC

const Numbers &numbers(Family family);

// The interrupt of EXTI line 0..15.
int exti(Family family, int line);

} // namespace sim::irq
