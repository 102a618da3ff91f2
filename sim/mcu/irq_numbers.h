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
  int dma1[8], dma2[8]; // F1 channels 1..7 from [0], F4 streams 0..7
  int tim2_5[4], tim7;
  int spi[4]; // [1] SPI1 .. [3] SPI3
  int wwdg;
  int rtc; // F1: the RTC's second, alarm and overflow; F4: its wake-up timer
};

// F1: PVD, RTC alarm, USB wake-up. F4: PVD, RTC alarm, OTG FS and Ethernet and OTG HS
// wake-up, tamper and time stamp, RTC wake-up. The F1's DMA2 channels 4 and 5 share one
// interrupt.
inline constexpr Numbers kF1{{6, 7, 8, 9, 10},
                             23,
                             40,
                             {{16, 1}, {17, 41}, {18, 42}},
                             {-1, 37, 38, 39},
                             54,
                             {11, 12, 13, 14, 15, 16, 17, -1},
                             {56, 57, 58, 59, 59, -1, -1, -1},
                             {28, 29, 30, 50},
                             55,
                             {-1, 35, 36, 51},
                             0,
                             3};
inline constexpr Numbers kF4{{6, 7, 8, 9, 10},
                             23,
                             40,
                             {{16, 1}, {17, 41}, {18, 42}, {19, 62}, {20, 76}, {21, 2}, {22, 3}},
                             {-1, 37, 38, 39},
                             54, // TIM6_DAC
                             {11, 12, 13, 14, 15, 16, 17, 47},
                             {56, 57, 58, 59, 60, 68, 69, 70},
                             {28, 29, 30, 50},
                             55,
                             {-1, 35, 36, 51},
                             0,
                             3};

const Numbers &numbers(Family family);

// The interrupt of EXTI line 0..15.
int exti(Family family, int line);

} // namespace sim::irq
