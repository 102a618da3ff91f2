// Reset and clock control of the STM32F407.
#include "sim/mcu/regs/common/rcc.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

using R = Rcc;

const Reg<R> kRcc[] = {
    {.name = "CR",
     .offset = 0x00,
     .reset = 0x00000083,
     .writable = 0x050D00F9,
     .get = &R::cr,
     .put = &R::set_cr,
     .next = &R::cr_next},
    // PLLM [5:0], PLLN [14:6], PLLP [17:16], PLLSRC [22], PLLQ [27:24]; bit 29 reads 1
    {.name = "PLLCFGR",
     .offset = 0x04,
     .reset = 0x24003010,
     .writable = 0x0F437FFF,
     .put = &R::set_f4_pllcfgr},
    // SW [1:0], SWS [3:2] (read-only), HPRE [7:4], PPRE1 [12:10], PPRE2 [15:13], RTCPRE [20:16],
    // MCO1 [22:21], I2SSRC [23], MCO1PRE [26:24], MCO2PRE [29:27], MCO2 [31:30]
    {.name = "CFGR",
     .offset = 0x08,
     .writable = 0xFFFFFCF3,
     .get = &R::cfgr,
     .put = &R::set_f4_cfgr,
     .next = &R::cfgr_next},
    {.name = "CIR", .offset = 0x0C, .writable = 0x00003F00}, // ready interrupts: never raised here
    {.name = "AHB1RSTR", .offset = 0x10, .writable = 0x22E011FF},
    {.name = "AHB2RSTR", .offset = 0x14, .writable = 0x000000F1},
    {.name = "AHB3RSTR", .offset = 0x18, .writable = 0x00000001},
    {.name = "APB1RSTR", .offset = 0x20, .writable = 0x36FEC9FF},
    {.name = "APB2RSTR", .offset = 0x24, .writable = 0x00075933},
    // GPIOA..GPIOI [8:0], CRC [12], BKPSRAM [18], CCMDATARAM [20], DMA1 [21], DMA2 [22], ETHMAC, OTGHS
    {.name = "AHB1ENR",
     .offset = 0x30,
     .reset = 0x00100000,
     .writable = 0x7E7411FF,
     .get = &R::enables<0x30>,
     .put = &R::set_enables<0x30>},
    {.name = "AHB2ENR",
     .offset = 0x34,
     .writable = 0x000000F1,
     .get = &R::enables<0x34>,
     .put = &R::set_enables<0x34>},
    // FSMC [0]
    {.name = "AHB3ENR",
     .offset = 0x38,
     .writable = 0x00000001,
     .get = &R::enables<0x38>,
     .put = &R::set_enables<0x38>},
    // TIM2..7 [5:0], ..., USART2 [17], USART3 [18], ..., PWR [28], DAC [29]
    {.name = "APB1ENR",
     .offset = 0x40,
     .writable = 0x36FEC9FF,
     .get = &R::enables<0x40>,
     .put = &R::set_enables<0x40>},
    // TIM1 [0], TIM8 [1], USART1 [4], USART6 [5], ADC1..3, SDIO, SPI1, SYSCFG [14], TIM9..11
    {.name = "APB2ENR",
     .offset = 0x44,
     .writable = 0x00075F33,
     .get = &R::enables<0x44>,
     .put = &R::set_enables<0x44>},
    {.name = "AHB1LPENR", .offset = 0x50, .reset = 0x7E6791FF, .writable = 0x7E6791FF},
    {.name = "AHB2LPENR", .offset = 0x54, .reset = 0x000000F1, .writable = 0x000000F1},
    {.name = "AHB3LPENR", .offset = 0x58, .reset = 0x00000001, .writable = 0x00000001},
    {.name = "APB1LPENR", .offset = 0x60, .reset = 0x36FEC9FF, .writable = 0x36FEC9FF},
    {.name = "APB2LPENR", .offset = 0x64, .reset = 0x00075F33, .writable = 0x00075F33},
    {.name = "BDCR",
     .offset = 0x70,
     .writable = 0x00018305,
     .get = &R::bdcr,
     .put = &R::set_bdcr,
     .next = &R::bdcr_next},
    // LSION [0], LSIRDY [1], RMVF [24], BORRSTF [25], PINRSTF [26], PORRSTF [27], SFTRSTF [28],
    // IWDGRSTF [29], WWDGRSTF [30], LPWRRSTF [31]
    {.name = "CSR",
     .offset = 0x74,
     .reset = 0x0E000000,
     .writable = 0x00000001,
     .get = &R::csr,
     .put = &R::set_csr,
     .next = &R::csr_next},
    {.name = "SSCGR", .offset = 0x80, .writable = 0xCFFFFFFF},
    {.name = "PLLI2SCFGR", .offset = 0x84, .reset = 0x20003000, .writable = 0x70007FC0},
};

} // namespace

std::unique_ptr<Block> make_rcc(Mcu &mcu) { return std::make_unique<Rcc>(mcu, 0x40023800, kRcc); }

} // namespace sim::regs::f4
