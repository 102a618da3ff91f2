// The STM32F407's peripheral blocks.
#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs {
namespace {

// TIM2..TIM5 (TIM2 and TIM5 of 32 bits) and TIM7, their clock enables in APB1ENR.
void add_timers(Mcu &mcu, Blocks &out)
{
  const irq::Numbers &n = irq::numbers(mcu.family());
  static constexpr std::string_view kNames[] = {"TIM2", "TIM3", "TIM4", "TIM5"};
  // The index sets the name, the address, the APB1ENR bit and the interrupt together, so the names
  // must stay in this order: i = 3 gives TIM5 at 0x40000C00, enable bit 3, 32 bits wide.
  for (std::uint32_t i = 0; i < 4; ++i)
    out.push_back(make_timer(
        mcu, {kNames[i], 0x40000000 + 0x400 * i, (0x40U << 8) | i, n.tim2_5[i], false, i == 0 || i == 3}));
  // Outside the loop because its address and enable bit do not follow on from TIM5's; bit 4
  // between them is TIM6's, which add_f4_blocks() makes separately.
  out.push_back(make_timer(mcu, {"TIM7", 0x40001400, (0x40U << 8) | 5U, n.tim7, true}));
}

} // namespace

// Clock enables are packed as on the F103 but with this family's RCC offsets: 0x30 for AHB1ENR,
// 0x40 for APB1ENR, 0x44 for APB2ENR.
void add_f4_blocks(Mcu &mcu, Blocks &out)
{
  out.push_back(f4::make_rcc(mcu));
  out.push_back(f4::make_flash(mcu));
  out.push_back(f4::make_pwr(mcu));
  out.push_back(f4::make_syscfg(mcu));
  // The base is the F407's own; on the F103 the same address holds ADC3.
  out.push_back(make_exti(mcu, 0x40013C00));
  for (int port = 0; port < GpioBank::kPorts; ++port) // A..H
    out.push_back(f4::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
  out.push_back(make_tim6(mcu, (0x40U << 8) | 4U)); // APB1ENR.TIM6EN
  add_timers(mcu, out);
  out.push_back(make_usart(mcu, 1, 0x40011000, (0x44U << 8) | 4U));  // APB2ENR.USART1EN
  out.push_back(make_usart(mcu, 2, 0x40004400, (0x40U << 8) | 17U)); // APB1ENR.USART2EN
  out.push_back(make_usart(mcu, 3, 0x40004800, (0x40U << 8) | 18U)); // APB1ENR.USART3EN
  out.push_back(make_iwdg(mcu));
  out.push_back(make_wwdg(mcu, (0x40U << 8) | 11U));                         // APB1ENR.WWDGEN
  out.push_back(make_spi(mcu, {"SPI1", 0x40013000, (0x44U << 8) | 12U, 1})); // APB2ENR.SPI1EN
  out.push_back(make_spi(mcu, {"SPI2", 0x40003800, (0x40U << 8) | 14U, 2})); // APB1ENR.SPI2EN
  out.push_back(make_spi(mcu, {"SPI3", 0x40003C00, (0x40U << 8) | 15U, 3})); // APB1ENR.SPI3EN
  out.push_back(f4::make_rtc(mcu));
  // The index counts from 1 and selects the base, enable bit and interrupts; 1 also limits
  // memory-to-memory sources to the APB1 range.
  out.push_back(f4::make_dma(mcu, 1));
  out.push_back(f4::make_dma(mcu, 2));
  out.push_back(make_crc(mcu, (0x30U << 8) | 12U)); // AHB1ENR.CRCEN
  f4::add_present_blocks(mcu, out);
}

} // namespace sim::regs
