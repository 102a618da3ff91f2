// The STM32F103's peripheral blocks.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs {

void add_f1_blocks(Mcu &mcu, Blocks &out)
{
  out.push_back(f1::make_rcc(mcu));
  out.push_back(f1::make_flash(mcu));
  out.push_back(f1::make_afio(mcu));
  for (int port = 0; port < 7; ++port) // A..G
    out.push_back(f1::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
}

} // namespace sim::regs
