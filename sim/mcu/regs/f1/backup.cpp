// The STM32F103's backup domain and power control: PWR (DBP opens the backup domain to
// writes) and the backup registers BKP_DR1..DR42, which a system reset leaves as they are
// (only a power-on or RCC's BDRST clears them). The RTC is in rtc.cpp.
#include <array>

#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

constexpr std::uint32_t apb1(unsigned bit) { return (0x1CU << 8) | bit; } // APB1ENR

class Pwr final : public TableBlock<Pwr>
{
public:
  explicit Pwr(Mcu &mcu);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled(apb1(28)); }
  // CR: LPDS [0], PDDS [1], CWUF [2] and CSBF [3] (write 1 to clear the flags; read 0),
  // PVDE [4], PLS [7:5], DBP [8]; held in sim::CoreRegs::pwr with the F407's.
  std::uint32_t cr(std::uint32_t) const { return mcu_.core.pwr[0] & 0x1F3U; }
  void set_cr(std::uint32_t now, std::uint32_t, std::uint32_t) { mcu_.core.pwr[0] = now & 0x1F3U; }

private:
  Mcu &mcu_;
};

const Reg<Pwr> kPwr[] = {
    {.name = "CR", .offset = 0x00, .writable = 0x1FF, .get = &Pwr::cr, .put = &Pwr::set_cr},
    {.name = "CSR", .offset = 0x04, .writable = 0x100}, // WUF, SBF, PVDO read-only; EWUP [8]
};

Pwr::Pwr(Mcu &mcu) : TableBlock<Pwr>("PWR", 0x40007000, 0x400, kPwr), mcu_(mcu) {}

// A block of the backup domain: written only with DBP, kept across a system reset.
template <class M> class BackupBlock : public TableBlock<M>
{
public:
  BackupBlock(Mcu &mcu, std::string_view name, std::uint32_t base, std::span<const Reg<M>> regs,
              std::uint32_t clock_enable)
      : TableBlock<M>(name, base, 0x400, regs), mcu_(mcu), clock_enable_(clock_enable),
        resets_(mcu.backup.resets)
  {
  }
  void reset() override {}
  void power_on() override { clear(); }
  void sync() override
  {
    if (resets_ != mcu_.backup.resets)
      clear(); // a backup-domain reset since
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  void store(int reg, std::uint32_t value) override
  {
    if (mcu_.backup_writable())
      TableBlock<M>::store(reg, value);
  }

protected:
  Mcu &mcu_;

private:
  void clear()
  {
    this->reset_words();
    resets_ = mcu_.backup.resets;
  }
  std::uint32_t clock_enable_;
  std::uint32_t resets_;
};

class Bkp final : public BackupBlock<Bkp>
{
public:
  explicit Bkp(Mcu &mcu);
};

const Reg<Bkp> kBkp[] = {
    {.name = "DR1", .offset = 0x04, .writable = 0xFFFF},
    {.name = "DR2", .offset = 0x08, .writable = 0xFFFF},
    {.name = "DR3", .offset = 0x0C, .writable = 0xFFFF},
    {.name = "DR4", .offset = 0x10, .writable = 0xFFFF},
    {.name = "DR5", .offset = 0x14, .writable = 0xFFFF},
    {.name = "DR6", .offset = 0x18, .writable = 0xFFFF},
    {.name = "DR7", .offset = 0x1C, .writable = 0xFFFF},
    {.name = "DR8", .offset = 0x20, .writable = 0xFFFF},
    {.name = "DR9", .offset = 0x24, .writable = 0xFFFF},
    {.name = "DR10", .offset = 0x28, .writable = 0xFFFF},
    {.name = "DR11", .offset = 0x40, .writable = 0xFFFF},
    {.name = "DR12", .offset = 0x44, .writable = 0xFFFF},
    {.name = "DR13", .offset = 0x48, .writable = 0xFFFF},
    {.name = "DR14", .offset = 0x4C, .writable = 0xFFFF},
    {.name = "DR15", .offset = 0x50, .writable = 0xFFFF},
    {.name = "DR16", .offset = 0x54, .writable = 0xFFFF},
    {.name = "DR17", .offset = 0x58, .writable = 0xFFFF},
    {.name = "DR18", .offset = 0x5C, .writable = 0xFFFF},
    {.name = "DR19", .offset = 0x60, .writable = 0xFFFF},
    {.name = "DR20", .offset = 0x64, .writable = 0xFFFF},
    {.name = "DR21", .offset = 0x68, .writable = 0xFFFF},
    {.name = "DR22", .offset = 0x6C, .writable = 0xFFFF},
    {.name = "DR23", .offset = 0x70, .writable = 0xFFFF},
    {.name = "DR24", .offset = 0x74, .writable = 0xFFFF},
    {.name = "DR25", .offset = 0x78, .writable = 0xFFFF},
    {.name = "DR26", .offset = 0x7C, .writable = 0xFFFF},
    {.name = "DR27", .offset = 0x80, .writable = 0xFFFF},
    {.name = "DR28", .offset = 0x84, .writable = 0xFFFF},
    {.name = "DR29", .offset = 0x88, .writable = 0xFFFF},
    {.name = "DR30", .offset = 0x8C, .writable = 0xFFFF},
    {.name = "DR31", .offset = 0x90, .writable = 0xFFFF},
    {.name = "DR32", .offset = 0x94, .writable = 0xFFFF},
    {.name = "DR33", .offset = 0x98, .writable = 0xFFFF},
    {.name = "DR34", .offset = 0x9C, .writable = 0xFFFF},
    {.name = "DR35", .offset = 0xA0, .writable = 0xFFFF},
    {.name = "DR36", .offset = 0xA4, .writable = 0xFFFF},
    {.name = "DR37", .offset = 0xA8, .writable = 0xFFFF},
    {.name = "DR38", .offset = 0xAC, .writable = 0xFFFF},
    {.name = "DR39", .offset = 0xB0, .writable = 0xFFFF},
    {.name = "DR40", .offset = 0xB4, .writable = 0xFFFF},
    {.name = "DR41", .offset = 0xB8, .writable = 0xFFFF},
    {.name = "DR42", .offset = 0xBC, .writable = 0xFFFF},
    {.name = "RTCCR", .offset = 0x2C, .writable = 0x03FF},
    {.name = "CR", .offset = 0x30, .writable = 0x0003},
    {.name = "CSR", .offset = 0x34, .writable = 0x0007}, // CTE, CTI write 1; TPIE
};

Bkp::Bkp(Mcu &mcu) : BackupBlock<Bkp>(mcu, "BKP", 0x40006C00, kBkp, apb1(27)) {}

} // namespace

std::unique_ptr<Block> make_pwr(Mcu &mcu) { return std::make_unique<Pwr>(mcu); }
std::unique_ptr<Block> make_bkp(Mcu &mcu) { return std::make_unique<Bkp>(mcu); }

} // namespace sim::regs::f1
