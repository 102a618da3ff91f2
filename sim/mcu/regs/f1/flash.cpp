// Flash interface of the STM32F103: wait states and the prefetch buffer. KEYR, SR, CR
// and AR are the programming side's, sim::FlashController; the option bytes are read-only.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

class Flash final : public TableBlock<Flash>
{
public:
  explicit Flash(Mcu &mcu);
  void reset() override { reset_words(); }

  // ACR: LATENCY [2:0], HLFCYA [3], PRFTBE [4], PRFTBS [5] (read-only, follows PRFTBE).
  std::uint32_t acr(std::uint32_t stored) const
  {
    const ClockTree &r = mcu_.rcc;
    return (stored & 0x8U) | (r.flash_latency & 7U) | (r.prefetch ? 0x30U : 0U);
  }
  void set_acr(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    mcu_.rcc.flash_latency = now & 7U;
    mcu_.rcc.prefetch = (now >> 4) & 1U;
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
    {.name = "ACR",
     .offset = 0x00,
     .reset = 0x00000030,
     .writable = 0x0000001F,
     .get = &F::acr,
     .put = &F::set_acr},
    {.name = "KEYR", .offset = 0x04, .writable = 0xFFFFFFFF, .put = &F::key, .write_only = true},
    {.name = "OPTKEYR", .offset = 0x08, .write_only = true},
    // BSY [0], PGERR [2], WRPRTERR [4], EOP [5]
    {.name = "SR",
     .offset = 0x0C,
     .writable = 0xFFFFFFFF,
     .get = &F::sr,
     .put = &F::set_sr,
     .next = &F::sr_next},
    {.name = "CR",
     .offset = 0x10,
     .reset = 0x00000080,
     .writable = 0xFFFFFFFF,
     .get = &F::cr,
     .put = &F::set_cr},
    {.name = "AR", .offset = 0x14, .writable = 0xFFFFFFFF, .put = &F::set_ar, .write_only = true},
    {.name = "OBR", .offset = 0x1C, .reset = 0x03FFFFFC},
    {.name = "WRPR", .offset = 0x20, .reset = 0xFFFFFFFF},
};

Flash::Flash(Mcu &mcu) : TableBlock<Flash>("FLASH", 0x40022000, 0x400, kFlash), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_flash(Mcu &mcu) { return std::make_unique<Flash>(mcu); }

} // namespace sim::regs::f1
