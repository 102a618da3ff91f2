// The STM32F103's peripheral blocks.
#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs {
namespace {

// TIM2..TIM5 and TIM7 (16 bits), their clock enables in APB1ENR at `apb1enr`.
void add_timers(Mcu &mcu, std::uint32_t apb1enr, Blocks &out)
{
  const irq::Numbers &n = irq::numbers(mcu.family());
  static constexpr std::string_view kNames[] = {"TIM2", "TIM3", "TIM4", "TIM5"};
  // The name, base address, enable bit and interrupt share one index, so kNames must stay in
  // hardware order: i = 3 gives TIM5 at 0x40000C00, bit 3.
  for (std::uint32_t i = 0; i < 4; ++i)
    out.push_back(make_timer(mcu, {kNames[i], 0x40000000 + 0x400 * i, (apb1enr << 8) | i, n.tim2_5[i]}));
  out.push_back(make_timer(mcu, {"TIM7", 0x40001400, (apb1enr << 8) | 5U, n.tim7, true}));
}

} // namespace

// Appends to `out`, which owns the blocks. A clock enable packs the RCC register's offset above
// bit 8 and the bit number below: (0x18 << 8) | 14 is 0x180E, bit 14 of APB2ENR.
void add_f1_blocks(Mcu &mcu, Blocks &out)
{
  out.push_back(f1::make_rcc(mcu));
  out.push_back(f1::make_flash(mcu));
  out.push_back(f1::make_afio(mcu));
  out.push_back(make_exti(mcu, 0x40010400));
  for (int port = 0; port < 7; ++port) // A..G
    out.push_back(f1::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
  out.push_back(make_tim6(mcu, (0x1CU << 8) | 4U)); // APB1ENR.TIM6EN
  add_timers(mcu, 0x1C, out);
  // The index also selects the port state in mcu.usart and the interrupt number, so it must agree
  // with the base address.
  out.push_back(make_usart(mcu, 1, 0x40013800, (0x18U << 8) | 14U)); // APB2ENR.USART1EN
  out.push_back(make_usart(mcu, 2, 0x40004400, (0x1CU << 8) | 17U)); // APB1ENR.USART2EN
  out.push_back(make_usart(mcu, 3, 0x40004800, (0x1CU << 8) | 18U)); // APB1ENR.USART3EN
  // The independent watchdog runs from its own LSI oscillator, hence no clock enable.
  out.push_back(make_iwdg(mcu));
  out.push_back(make_wwdg(mcu, (0x1CU << 8) | 11U));                         // APB1ENR.WWDGEN
  out.push_back(make_spi(mcu, {"SPI1", 0x40013000, (0x18U << 8) | 12U, 1})); // APB2ENR.SPI1EN
  out.push_back(make_spi(mcu, {"SPI2", 0x40003800, (0x1CU << 8) | 14U, 2})); // APB1ENR.SPI2EN
  out.push_back(make_spi(mcu, {"SPI3", 0x40003C00, (0x1CU << 8) | 15U, 3})); // APB1ENR.SPI3EN
  out.push_back(f1::make_pwr(mcu));
  out.push_back(f1::make_bkp(mcu));
  out.push_back(f1::make_rtc(mcu));
  // The index sets base, enable bit and channel count: seven for 1, five for 2.
  out.push_back(f1::make_dma(mcu, 1));
  out.push_back(f1::make_dma(mcu, 2));
  out.push_back(make_crc(mcu, (0x14U << 8) | 6U)); // AHBENR.CRCEN
  f1::add_present_blocks(mcu, out);
}

} // namespace sim::regs
