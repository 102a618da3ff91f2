// Reset and clock control of the STM32F103 (high density).
#include "sim/mcu/regs/common/rcc.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

using R = Rcc;

const Reg<R> kRcc[] = {
    {.name = "CR",
     .offset = 0x00,
     .reset = 0x00000083,
     .writable = 0x010D00F9,
     .get = &R::cr,
     .put = &R::set_cr,
     .next = &R::cr_next},
    // SW [1:0], SWS [3:2] (read-only), HPRE [7:4], PPRE1 [10:8], PPRE2 [13:11], ADCPRE [15:14],
    // PLLSRC [16], PLLXTPRE [17], PLLMUL [21:18], USBPRE [22], MCO [26:24]
    {.name = "CFGR",
     .offset = 0x04,
     .writable = 0x07FFFFF3,
     .get = &R::cfgr,
     .put = &R::set_f1_cfgr,
     .next = &R::cfgr_next},
    {.name = "CIR", .offset = 0x08, .writable = 0x00001F00}, // ready interrupts: never raised here
    {.name = "APB2RSTR", .offset = 0x0C, .writable = 0x0038FFFD},
    {.name = "APB1RSTR", .offset = 0x10, .writable = 0x3AFEC9FF},
    // DMA1 [0], DMA2 [1], SRAM [2], FLITF [4], CRC [6], FSMC [8], SDIO [10]
    {.name = "AHBENR",
     .offset = 0x14,
     .reset = 0x00000014,
     .writable = 0x00000557,
     .get = &R::enables<0x14>,
     .put = &R::set_enables<0x14>},
    // AFIO [0], IOPA..IOPG [8:2], ADC1..3, TIM1, SPI1, TIM8, USART1 [14], TIM9..11
    {.name = "APB2ENR",
     .offset = 0x18,
     .writable = 0x0038FFFD,
     .get = &R::enables<0x18>,
     .put = &R::set_enables<0x18>},
    // TIM2..7 [5:0], ..., USART2 [17], USART3 [18], ..., PWR [28], DAC [29]
    {.name = "APB1ENR",
     .offset = 0x1C,
     .writable = 0x3AFEC9FF,
     .get = &R::enables<0x1C>,
     .put = &R::set_enables<0x1C>},
    {.name = "BDCR",
     .offset = 0x20,
     .writable = 0x00018305,
     .get = &R::bdcr,
     .put = &R::set_bdcr,
     .next = &R::bdcr_next},
    // LSION [0], LSIRDY [1], RMVF [24], PINRSTF [26], PORRSTF [27], SFTRSTF [28], IWDGRSTF [29],
    // WWDGRSTF [30], LPWRRSTF [31]
    {.name = "CSR",
     .offset = 0x24,
     .reset = 0x0C000000,
     .writable = 0x00000001,
     .get = &R::csr,
     .put = &R::set_csr,
     .next = &R::csr_next},
};

} // namespace

std::unique_ptr<Block> make_rcc(Mcu &mcu) { return std::make_unique<Rcc>(mcu, 0x40021000, kRcc); }

} // namespace sim::regs::f1
