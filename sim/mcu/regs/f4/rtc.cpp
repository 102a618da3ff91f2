// The STM32F407's real-time clock block, in the backup domain: its registers and the
// backup registers RTC_BKP0R..BKP19R are written only with PWR's DBP (the RTC's own ones
// also only after the write-protection keys 0xCA, 0x53 into WPR) and kept across a system
// reset; only a power-on or RCC's BDRST clears them. The calendar does not count; the
// initialisation mode and the shadow registers are ready at once.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

constexpr std::uint32_t kWpr = 0x24, kFirstBackup = 0x50;

class Rtc final : public TableBlock<Rtc>
{
public:
  explicit Rtc(Mcu &mcu);
  void reset() override { unlock_ = 0; }
  void power_on() override { clear(); }
  void sync() override
  {
    if (resets_ != mcu_.backup.resets)
      clear();
  }
  void store(int reg, std::uint32_t value) override
  {
    if (!mcu_.backup_writable())
      return;
    if (offset_of(reg) == kWpr) {
      const std::uint32_t key = value & 0xFFU;
      unlock_ = key == 0xCA ? 1 : (key == 0x53 && unlock_ == 1) ? 2 : 0;
      return;
    }
    if (unlock_ != 2 && offset_of(reg) < kFirstBackup)
      return; // write-protected
    TableBlock<Rtc>::store(reg, value);
  }
  // ISR: ALRAWF, ALRBWF, WUTWF [2:0] and RSF [5] read 1, INITS [4] once a year is set,
  // INITF [6] follows INIT [7].
  std::uint32_t isr(std::uint32_t stored) const
  {
    const bool year = (word_at(0x04) >> 16) & 0xFFU;
    return (stored & 0x0001FF80U) | 0x27U | (year ? 0x10U : 0U) | ((stored & 0x80U) ? 0x40U : 0U);
  }

private:
  std::uint32_t offset_of(int reg) const;
  void clear()
  {
    reset_words();
    unlock_ = 0;
    resets_ = mcu_.backup.resets;
  }
  Mcu &mcu_;
  int unlock_ = 0; // the write-protection keys seen
  std::uint32_t resets_;
};

const Reg<Rtc> kRtc[] = {
    {.name = "TR", .offset = 0x00, .writable = 0x007F7F7F},
    {.name = "DR", .offset = 0x04, .reset = 0x00002101, .writable = 0x00FFFF3F},
    {.name = "CR", .offset = 0x08, .writable = 0x00FFFF7F},
    {.name = "ISR",
     .offset = 0x0C,
     .reset = 0x00000007,
     .writable = 0x00000080,
     .clear0 = 0x00003F00,
     .get = &Rtc::isr},
    {.name = "PRER", .offset = 0x10, .reset = 0x007F00FF, .writable = 0x007F7FFF},
    {.name = "WUTR", .offset = 0x14, .reset = 0x0000FFFF, .writable = 0x0000FFFF},
    {.name = "CALIBR", .offset = 0x18, .writable = 0x000000BF},
    {.name = "ALRMAR", .offset = 0x1C, .writable = 0xFFFFFFFF},
    {.name = "ALRMBR", .offset = 0x20, .writable = 0xFFFFFFFF},
    {.name = "WPR", .offset = 0x24, .write_only = true},
    {.name = "SSR", .offset = 0x28},
    {.name = "SHIFTR", .offset = 0x2C, .write_only = true},
    {.name = "TSTR", .offset = 0x30},
    {.name = "TSDR", .offset = 0x34},
    {.name = "TSSSR", .offset = 0x38},
    {.name = "CALR", .offset = 0x3C, .writable = 0x0000E1FF},
    {.name = "TAFCR", .offset = 0x40, .writable = 0x00FEFF7F},
    {.name = "ALRMASSR", .offset = 0x44, .writable = 0x0F007FFF},
    {.name = "ALRMBSSR", .offset = 0x48, .writable = 0x0F007FFF},
    {.name = "BKP0R", .offset = 0x50, .writable = 0xFFFFFFFF},
    {.name = "BKP1R", .offset = 0x54, .writable = 0xFFFFFFFF},
    {.name = "BKP2R", .offset = 0x58, .writable = 0xFFFFFFFF},
    {.name = "BKP3R", .offset = 0x5C, .writable = 0xFFFFFFFF},
    {.name = "BKP4R", .offset = 0x60, .writable = 0xFFFFFFFF},
    {.name = "BKP5R", .offset = 0x64, .writable = 0xFFFFFFFF},
    {.name = "BKP6R", .offset = 0x68, .writable = 0xFFFFFFFF},
    {.name = "BKP7R", .offset = 0x6C, .writable = 0xFFFFFFFF},
    {.name = "BKP8R", .offset = 0x70, .writable = 0xFFFFFFFF},
    {.name = "BKP9R", .offset = 0x74, .writable = 0xFFFFFFFF},
    {.name = "BKP10R", .offset = 0x78, .writable = 0xFFFFFFFF},
    {.name = "BKP11R", .offset = 0x7C, .writable = 0xFFFFFFFF},
    {.name = "BKP12R", .offset = 0x80, .writable = 0xFFFFFFFF},
    {.name = "BKP13R", .offset = 0x84, .writable = 0xFFFFFFFF},
    {.name = "BKP14R", .offset = 0x88, .writable = 0xFFFFFFFF},
    {.name = "BKP15R", .offset = 0x8C, .writable = 0xFFFFFFFF},
    {.name = "BKP16R", .offset = 0x90, .writable = 0xFFFFFFFF},
    {.name = "BKP17R", .offset = 0x94, .writable = 0xFFFFFFFF},
    {.name = "BKP18R", .offset = 0x98, .writable = 0xFFFFFFFF},
    {.name = "BKP19R", .offset = 0x9C, .writable = 0xFFFFFFFF},
};

Rtc::Rtc(Mcu &mcu) : TableBlock<Rtc>("RTC", 0x40002800, 0x400, kRtc), mcu_(mcu), resets_(mcu.backup.resets) {}

std::uint32_t Rtc::offset_of(int reg) const { return kRtc[std::size_t(reg)].offset; }

} // namespace

std::unique_ptr<Block> make_rtc(Mcu &mcu) { return std::make_unique<Rtc>(mcu); }

} // namespace sim::regs::f4
