// System configuration controller of the STM32F407, held in sim::CoreRegs::syscfg (index
// = offset / 4): the external interrupt lines' ports (EXTICR1..4, read by sim::Exti), the
// memory remap and the Ethernet interface selection (stored; the remap does not move the
// memory map), and the I/O compensation cell, ready as soon as it is powered.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

constexpr std::uint32_t kCmpPd = 1U << 0, kReady = 1U << 8;

class Syscfg final : public TableBlock<Syscfg>
{
public:
  explicit Syscfg(Mcu &mcu);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled((0x44U << 8) | 14U); } // APB2ENR.SYSCFGEN

  template <std::uint32_t Offset> std::uint32_t get(std::uint32_t) const
  {
    return mcu_.core.syscfg[Offset / 4];
  }
  template <std::uint32_t Offset> void put(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    mcu_.core.syscfg[Offset / 4] = now;
  }
  std::uint32_t cmpcr(std::uint32_t stored) const { return (stored & kCmpPd) ? stored | kReady : stored; }

private:
  Mcu &mcu_;
};

using S = Syscfg;
const Reg<S> kSyscfg[] = {
    // MEM_MODE [1:0] (0: the main flash at 0, booting from it)
    {.name = "MEMRMP", .offset = 0x00, .writable = 0x00000003, .get = &S::get<0x00>, .put = &S::put<0x00>},
    // MII_RMII_SEL [23]
    {.name = "PMC", .offset = 0x04, .writable = 0x00800000, .get = &S::get<0x04>, .put = &S::put<0x04>},
    // EXTIx [3:0] for four lines each: the port, 0 = A .. 8 = I
    {.name = "EXTICR1", .offset = 0x08, .writable = 0x0000FFFF, .get = &S::get<0x08>, .put = &S::put<0x08>},
    {.name = "EXTICR2", .offset = 0x0C, .writable = 0x0000FFFF, .get = &S::get<0x0C>, .put = &S::put<0x0C>},
    {.name = "EXTICR3", .offset = 0x10, .writable = 0x0000FFFF, .get = &S::get<0x10>, .put = &S::put<0x10>},
    {.name = "EXTICR4", .offset = 0x14, .writable = 0x0000FFFF, .get = &S::get<0x14>, .put = &S::put<0x14>},
    // CMP_PD [0], READY [8] (read-only)
    {.name = "CMPCR", .offset = 0x20, .writable = kCmpPd, .get = &S::cmpcr},
};

Syscfg::Syscfg(Mcu &mcu) : TableBlock<Syscfg>("SYSCFG", 0x40013800, 0x400, kSyscfg), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_syscfg(Mcu &mcu) { return std::make_unique<Syscfg>(mcu); }

} // namespace sim::regs::f4
