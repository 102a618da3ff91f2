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
  out.push_back(f4::make_syscfg(mcu));
  out.push_back(make_exti(mcu, 0x40013C00));
  for (int port = 0; port < GpioBank::kPorts; ++port) // A..H
    out.push_back(f4::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
  out.push_back(make_tim6(mcu, (0x40U << 8) | 4U));                  // APB1ENR.TIM6EN
  out.push_back(make_usart(mcu, 1, 0x40011000, (0x44U << 8) | 4U));  // APB2ENR.USART1EN
  out.push_back(make_usart(mcu, 2, 0x40004400, (0x40U << 8) | 17U)); // APB1ENR.USART2EN
  out.push_back(make_usart(mcu, 3, 0x40004800, (0x40U << 8) | 18U)); // APB1ENR.USART3EN
  out.push_back(make_iwdg(mcu));
  out.push_back(f4::make_rtc(mcu));
  out.push_back(f4::make_dma(mcu, 1));
  out.push_back(f4::make_dma(mcu, 2));
  out.push_back(make_crc(mcu, (0x30U << 8) | 12U)); // AHB1ENR.CRCEN
  f4::add_present_blocks(mcu, out);
}

} // namespace sim::regs
