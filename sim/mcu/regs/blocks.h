// The peripheral blocks of each family, as RegisterSpace maps them.
#pragma once

#include <memory>
#include <vector>

#include "sim/mcu/regs/block.h"

namespace sim::regs {

using Blocks = std::vector<std::unique_ptr<Block>>;

void add_f1_blocks(Mcu &mcu, Blocks &out);
void add_f4_blocks(Mcu &mcu, Blocks &out);

// Blocks alike on both families, at the family's addresses and clock enables.
std::unique_ptr<Block> make_fsmc(Mcu &mcu);
std::unique_ptr<Block> make_iwdg(Mcu &mcu);
std::unique_ptr<Block> make_wwdg(Mcu &mcu, std::uint32_t clock_enable);
std::unique_ptr<Block> make_tim6(Mcu &mcu, std::uint32_t clock_enable);
std::unique_ptr<Block> make_usart(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable);
std::unique_ptr<Block> make_exti(Mcu &mcu, std::uint32_t base);
std::unique_ptr<Block> make_crc(Mcu &mcu, std::uint32_t clock_enable);

// A general-purpose timer (`wide`: a 32-bit counter) or a basic one, on the APB1 timer clock.
struct TimerSpec
{
  std::string_view name;
  std::uint32_t base, clock_enable;
  int irq;
  bool basic = false, wide = false;
};
std::unique_ptr<Block> make_timer(Mcu &mcu, const TimerSpec &spec);

// SPI1..SPI3 (`index`), on PCLK2 (SPI1) or PCLK1.
struct SpiSpec
{
  std::string_view name;
  std::uint32_t base, clock_enable;
  int index;
};
std::unique_ptr<Block> make_spi(Mcu &mcu, const SpiSpec &spec);

} // namespace sim::regs
