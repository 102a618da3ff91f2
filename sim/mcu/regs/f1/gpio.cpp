// General-purpose I/O ports of the STM32F103: the configuration registers CRL and CRH
// (MODE [1:0] and CNF [3:2] a pin); the pull of an input through the output register.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/common/gpio.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

using G = GpioPort;
const Reg<G> kGpio[] = {
    {.name = "CRL",
     .offset = 0x00,
     .reset = 0x44444444,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kCrl>,
     .put = &G::set_config<GpioBank::kCrl, 4>},
    {.name = "CRH",
     .offset = 0x04,
     .reset = 0x44444444,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kCrh>,
     .put = &G::set_config<GpioBank::kCrh, 4>},
    {.name = "IDR", .offset = 0x08, .get = &G::idr, .next = &G::idr_next},
    {.name = "ODR", .offset = 0x0C, .writable = 0x0000FFFF, .get = &G::odr, .put = &G::set_odr},
    {.name = "BSRR", .offset = 0x10, .put = &G::set_bsrr, .write_only = true}, // set [15:0], reset [31:16]
    {.name = "BRR", .offset = 0x14, .put = &G::set_brr, .write_only = true},   // reset [15:0]
    {.name = "LCKR", .offset = 0x18, .writable = 0x0001FFFF, .get = &G::lckr, .put = &G::set_lckr},
};

} // namespace

// Ports A..G from 0x40010800, clocked by APB2ENR IOPAEN..IOPGEN [8:2].
std::unique_ptr<Block> make_gpio(Mcu &mcu, int port)
{
  return std::make_unique<GpioPort>(mcu, port, 0x40010800U + 0x400U * std::uint32_t(port),
                                    (0x18U << 8) | std::uint32_t(2 + port), kGpio);
}

} // namespace sim::regs::f1
