// The interrupt numbers (NVIC inputs) of the peripherals modelled, for each family, from
// the vector tables of RM0008 (high-density STM32F103) and RM0090 (STM32F407).
#pragma once

#include "sim/mcu/mcu.h"

namespace sim::irq {

struct Numbers
{
  int exti0_4[5]; // EXTI lines 0..4, one each
  int exti9_5, exti15_10;
  int usart[4]; // [1] USART1 .. [3] USART3
  int tim6;
};

inline constexpr Numbers kF1{{6, 7, 8, 9, 10}, 23, 40, {-1, 37, 38, 39}, 54};
inline constexpr Numbers kF4{{6, 7, 8, 9, 10}, 23, 40, {-1, 37, 38, 39}, 54}; // TIM6_DAC

inline const Numbers &numbers(Family family) { return family == Family::F1 ? kF1 : kF4; }

// The interrupt of EXTI line 0..15.
inline int exti(Family family, int line)
{
  const Numbers &n = numbers(family);
  return line < 5 ? n.exti0_4[line] : line < 10 ? n.exti9_5 : n.exti15_10;
}

} // namespace sim::irq
