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
  out.push_back(make_exti(mcu, 0x40010400));
  for (int port = 0; port < 7; ++port) // A..G
    out.push_back(f1::make_gpio(mcu, port));
  out.push_back(make_fsmc(mcu));
  out.push_back(make_tim6(mcu, (0x1CU << 8) | 4U));                  // APB1ENR.TIM6EN
  out.push_back(make_usart(mcu, 1, 0x40013800, (0x18U << 8) | 14U)); // APB2ENR.USART1EN
  out.push_back(make_usart(mcu, 2, 0x40004400, (0x1CU << 8) | 17U)); // APB1ENR.USART2EN
  out.push_back(make_usart(mcu, 3, 0x40004800, (0x1CU << 8) | 18U)); // APB1ENR.USART3EN
  out.push_back(make_iwdg(mcu));
  out.push_back(f1::make_pwr(mcu));
  out.push_back(f1::make_bkp(mcu));
  out.push_back(f1::make_rtc(mcu));
  out.push_back(f1::make_dma(mcu, 1));
  out.push_back(f1::make_dma(mcu, 2));
  out.push_back(make_crc(mcu, (0x14U << 8) | 6U)); // AHBENR.CRCEN
  f1::add_present_blocks(mcu, out);
}

} // namespace sim::regs
