// Power controller of the STM32F407, held in sim::CoreRegs::pwr: the regulator's voltage
// scale and its ready flag. The selected scale is in force once the PLL runs, so VOSRDY
// follows the PLL's lock.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

constexpr std::uint32_t kVosRdy = 1U << 14;

class Pwr final : public TableBlock<Pwr>
{
public:
  explicit Pwr(Mcu &mcu);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled((0x40U << 8) | 28U); } // APB1ENR.PWREN

  std::uint32_t cr(std::uint32_t) const { return mcu_.core.pwr[0]; }
  void set_cr(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    mcu_.core.pwr[0] = now;
    mcu_.check_clock_rules(); // VOS: the maximum HCLK
  }
  std::uint32_t csr(std::uint32_t) const
  {
    return mcu_.core.pwr[1] | (mcu_.rcc.pll_ready(mcu_.clock().now()) ? kVosRdy : 0U);
  }
  void set_csr(std::uint32_t now, std::uint32_t, std::uint32_t) { mcu_.core.pwr[1] = now & ~kVosRdy; }
  Time csr_next() const
  {
    const Time lock = mcu_.rcc.pll_lock_time();
    return lock > mcu_.clock().now() ? lock : kNever;
  }

private:
  Mcu &mcu_;
};

using P = Pwr;
const Reg<P> kPwr[] = {
    // LPDS [0], PDDS [1], CWUF [2] and CSBF [3] (write 1 to clear the flags; read 0), PVDE [4],
    // PLS [7:5], DBP [8], FPDS [9], VOS [14]
    {.name = "CR",
     .offset = 0x00,
     .reset = 0x00004000,
     .writable = 0x000043F3,
     .get = &P::cr,
     .put = &P::set_cr},
    // WUF [0], SBF [1], PVDO [2], BRR [3] read-only; EWUP [8], BRE [9]; VOSRDY [14] read-only
    {.name = "CSR",
     .offset = 0x04,
     .writable = 0x00000300,
     .get = &P::csr,
     .put = &P::set_csr,
     .next = &P::csr_next},
};

Pwr::Pwr(Mcu &mcu) : TableBlock<Pwr>("PWR", 0x40007000, 0x400, kPwr), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_pwr(Mcu &mcu) { return std::make_unique<Pwr>(mcu); }

} // namespace sim::regs::f4
