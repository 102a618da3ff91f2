// Flash interface of the STM32F407: wait states, prefetch and the two caches. KEYR, SR and CR
// are the programming side's, sim::FlashController; the option bytes are read-only.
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
    mcu_.check_clock_rules(); // fewer wait states than the clock of now needs
  }

  void key(std::uint32_t, std::uint32_t, std::uint32_t written) { mcu_.flash.key(written); }
  std::uint32_t sr(std::uint32_t) const { return mcu_.flash.sr(); }
  void set_sr(std::uint32_t, std::uint32_t, std::uint32_t written) { mcu_.flash.write_sr(written); }
  Time sr_next() const
  {
    const Time t = mcu_.flash.busy_until();
    return t > mcu_.clock().now() ? t : kNever;
  }
  std::uint32_t cr(std::uint32_t) const { return mcu_.flash.cr(); }
  void set_cr(std::uint32_t, std::uint32_t, std::uint32_t written) { mcu_.flash.write_cr(written); }
  void set_ar(std::uint32_t, std::uint32_t, std::uint32_t written) { mcu_.flash.write_ar(written); }

private:
  Mcu &mcu_;
};

using F = Flash;
const Reg<F> kFlash[] = {
    {.name = "ACR", .offset = 0x00, .writable = 0x00001F07, .get = &F::acr, .put = &F::set_acr},
    {.name = "KEYR", .offset = 0x04, .writable = 0xFFFFFFFF, .put = &F::key, .write_only = true},
    {.name = "OPTKEYR", .offset = 0x08, .write_only = true},
    // EOP, OPERR, WRPERR, PGAERR, PGPERR, PGSERR, BSY [16]
    {.name = "SR",
     .offset = 0x0C,
     .writable = 0xFFFFFFFF,
     .get = &F::sr,
     .put = &F::set_sr,
     .next = &F::sr_next},
    {.name = "CR",
     .offset = 0x10,
     .reset = 0x80000000,
     .writable = 0xFFFFFFFF,
     .get = &F::cr,
     .put = &F::set_cr},
    {.name = "OPTCR", .offset = 0x14, .reset = 0x0FFFAAED},
};

Flash::Flash(Mcu &mcu) : TableBlock<Flash>("FLASH", 0x40023C00, 0x400, kFlash), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_flash(Mcu &mcu) { return std::make_unique<Flash>(mcu); }

} // namespace sim::regs::f4
