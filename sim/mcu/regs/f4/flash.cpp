// Flash interface of the STM32F407: wait states, prefetch and the two caches. Programming
// and the option bytes are not modelled: the controller stays locked.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

class Flash final : public TableBlock<Flash>
{
public:
  explicit Flash(Mcu &mcu);
  void reset() override { reset_words(); }

  // ACR: LATENCY [2:0], PRFTEN [8], ICEN [9], DCEN [10], ICRST [11], DCRST [12].
  std::uint32_t acr(std::uint32_t stored) const
  {
    const ClockTree &r = mcu_.rcc;
    return (stored & 0x1800U) | (r.flash_latency & 7U) | (r.prefetch ? 1U << 8 : 0U) |
           (r.icache ? 1U << 9 : 0U) | (r.dcache ? 1U << 10 : 0U);
  }
  void set_acr(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    ClockTree &r = mcu_.rcc;
    r.flash_latency = now & 7U;
    r.prefetch = (now >> 8) & 1U;
    r.icache = (now >> 9) & 1U;
    r.dcache = (now >> 10) & 1U;
  }

private:
  Mcu &mcu_;
};

using F = Flash;
const Reg<F> kFlash[] = {
    {.name = "ACR", .offset = 0x00, .writable = 0x00001F07, .get = &F::acr, .put = &F::set_acr},
    {.name = "KEYR", .offset = 0x04, .write_only = true},
    {.name = "OPTKEYR", .offset = 0x08, .write_only = true},
    {.name = "SR", .offset = 0x0C, .clear1 = 0x000000F3}, // EOP, OPERR, WRPERR, PGAERR, PGPERR, PGSERR
    {.name = "CR", .offset = 0x10, .reset = 0x80000000},  // LOCK [31]: never unlocked here
    {.name = "OPTCR", .offset = 0x14, .reset = 0x0FFFAAED},
};

Flash::Flash(Mcu &mcu) : TableBlock<Flash>("FLASH", 0x40023C00, 0x400, kFlash), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_flash(Mcu &mcu) { return std::make_unique<Flash>(mcu); }

} // namespace sim::regs::f4
