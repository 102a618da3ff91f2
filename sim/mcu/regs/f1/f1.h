// The STM32F103's own blocks (the ones alike on both families are in blocks.h).
#pragma once

#include <memory>
#include <vector>

#include "sim/mcu/regs/block.h"

namespace sim::regs::f1 {

std::unique_ptr<Block> make_rcc(Mcu &mcu);
std::unique_ptr<Block> make_flash(Mcu &mcu);
std::unique_ptr<Block> make_afio(Mcu &mcu);
std::unique_ptr<Block> make_gpio(Mcu &mcu, int port);
std::unique_ptr<Block> make_pwr(Mcu &mcu);
std::unique_ptr<Block> make_bkp(Mcu &mcu);
std::unique_ptr<Block> make_rtc(Mcu &mcu);
std::unique_ptr<Block> make_dma(Mcu &mcu, int index); // DMA1, DMA2
// The blocks that are only present (present.cpp).
void add_present_blocks(Mcu &mcu, std::vector<std::unique_ptr<Block>> &out);

} // namespace sim::regs::f1
