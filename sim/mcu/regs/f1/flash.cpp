// Flash interface of the STM32F103: wait states and the prefetch buffer. Programming and
// the option bytes are not modelled: the controller stays locked.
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
  }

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
    {.name = "KEYR", .offset = 0x04, .write_only = true},
    {.name = "OPTKEYR", .offset = 0x08, .write_only = true},
    {.name = "SR", .offset = 0x0C, .clear1 = 0x00000034}, // EOP [5], WRPRTERR [4], PGERR [2]
    {.name = "CR", .offset = 0x10, .reset = 0x00000080},  // LOCK [7]: never unlocked here
    {.name = "AR", .offset = 0x14, .write_only = true},
    {.name = "OBR", .offset = 0x1C, .reset = 0x03FFFFFC},
    {.name = "WRPR", .offset = 0x20, .reset = 0xFFFFFFFF},
};

Flash::Flash(Mcu &mcu) : TableBlock<Flash>("FLASH", 0x40022000, 0x400, kFlash), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_flash(Mcu &mcu) { return std::make_unique<Flash>(mcu); }

} // namespace sim::regs::f1
