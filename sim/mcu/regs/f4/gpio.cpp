// General-purpose I/O ports of the STM32F407: mode, output type, speed, pull and
// alternate-function registers.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/common/gpio.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

using G = GpioPort;
// Reset values of ports A and B (the debug pins) come from the bank; the table's are those
// of the other ports and are not used.
const Reg<G> kGpio[] = {
    {.name = "MODER",
     .offset = 0x00,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kModer>,
     .put = &G::set_config<GpioBank::kModer, 2>},
    {.name = "OTYPER",
     .offset = 0x04,
     .writable = 0x0000FFFF,
     .get = &G::config<GpioBank::kOtyper>,
     .put = &G::set_config<GpioBank::kOtyper, 1>},
    {.name = "OSPEEDR",
     .offset = 0x08,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kOspeedr>,
     .put = &G::set_config<GpioBank::kOspeedr, 2>},
    {.name = "PUPDR",
     .offset = 0x0C,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kPupdr>,
     .put = &G::set_config<GpioBank::kPupdr, 2>},
    {.name = "IDR", .offset = 0x10, .get = &G::idr, .next = &G::idr_next},
    {.name = "ODR", .offset = 0x14, .writable = 0x0000FFFF, .get = &G::odr, .put = &G::set_odr},
    {.name = "BSRR", .offset = 0x18, .put = &G::set_bsrr, .write_only = true}, // set [15:0], reset [31:16]
    {.name = "LCKR", .offset = 0x1C, .writable = 0x0001FFFF, .get = &G::lckr, .put = &G::set_lckr},
    {.name = "AFRL",
     .offset = 0x20,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kAfrl>,
     .put = &G::set_config<GpioBank::kAfrl, 4>},
    {.name = "AFRH",
     .offset = 0x24,
     .writable = 0xFFFFFFFF,
     .get = &G::config<GpioBank::kAfrh>,
     .put = &G::set_config<GpioBank::kAfrh, 4>},
};

} // namespace

// Ports A..H from 0x40020000, clocked by AHB1ENR GPIOAEN..GPIOHEN [7:0].
std::unique_ptr<Block> make_gpio(Mcu &mcu, int port)
{
  return std::make_unique<GpioPort>(mcu, port, 0x40020000U + 0x400U * std::uint32_t(port),
                                    (0x30U << 8) | std::uint32_t(port), kGpio);
}

} // namespace sim::regs::f4
