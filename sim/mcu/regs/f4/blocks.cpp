// The STM32F407's peripheral blocks.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs {

void add_f4_blocks(Mcu &mcu, Blocks &out)
{
  out.push_back(f4::make_rcc(mcu));
  out.push_back(f4::make_flash(mcu));
  out.push_back(f4::make_pwr(mcu));
  for (int port = 0; port < GpioBank::kPorts; ++port) // A..H
    out.push_back(f4::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
}

} // namespace sim::regs
