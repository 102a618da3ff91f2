// A peripheral block that is present but not modelled: its registers (names, offsets,
// reset values, writable bits) read and write as plain words without any function, and
// every access is counted by register, so that the closing lines and the summary can say
// which of them the firmware used ("SPI2.CR1 written 3 times, not modelled").
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/mcu/regs/block.h"

namespace sim::regs {

// A register of a block that is only present.
struct PlainReg
{
  std::string_view name;
  std::uint16_t offset;
  std::uint32_t reset = 0;
  std::uint32_t writable = 0xFFFF; // the peripherals' registers are 16 bits wide unless told
};

// A group of registers at an offset of the block: a whole layout, or one instance of a
// repeated one ("F3" of a CAN controller's filter banks), its names prefixed.
struct PlainPart
{
  std::span<const PlainReg> regs;
  std::uint32_t offset = 0;
  std::string prefix = {}; // "F3" or empty
};

// The clock enable of a block whose bus clock no enable bit gates.
inline constexpr std::uint32_t kAlwaysClocked = 0xFFFFFFFF;

class PresentBlock final : public Block
{
public:
  PresentBlock(Mcu &mcu, std::string_view name, std::uint32_t base, std::uint32_t size,
               std::uint32_t clock_enable, std::initializer_list<PlainPart> parts);

  void add(const PlainPart &part);

  bool modelled() const override { return false; }
  int find(std::uint32_t offset) const override;
  std::string_view full_name(int reg) const override { return regs_[std::size_t(reg)].name; }
  std::uint32_t value(int reg) const override { return regs_[std::size_t(reg)].word; }
  void store(int reg, std::uint32_t value) override;
  Time next_change(int) const override { return kNever; }
  void reset() override;
  bool clocked() const override;
  void count(int reg, bool write) override;
  void accesses(std::vector<Access> &out) const override;

private:
  struct Entry
  {
    std::string name;
    std::uint32_t offset, reset, writable, word;
    std::uint64_t reads = 0, writes = 0;
  };
  Mcu &mcu_;
  std::uint32_t clock_enable_;
  std::vector<Entry> regs_; // by offset
};

// The layouts of the blocks both families have alike (present.cpp).
namespace layout {
extern const std::span<const PlainReg> kAdvancedTimer;   // TIM1, TIM8
extern const std::span<const PlainReg> kTwoChannelTimer; // F4 TIM9, TIM12
extern const std::span<const PlainReg> kOneChannelTimer; // F4 TIM10, TIM11, TIM13, TIM14
extern const std::span<const PlainReg> kSpi;             // SPIx and the I2S extensions
extern const std::span<const PlainReg> kI2c;
extern const std::span<const PlainReg> kUsart;
extern const std::span<const PlainReg> kDac;
extern const std::span<const PlainReg> kCan;
extern const std::span<const PlainReg> kCanMailboxes;
extern const std::span<const PlainReg> kCanFilterBank; // one bank: F<n>R1, F<n>R2
extern const std::span<const PlainReg> kSdio;
} // namespace layout

// CAN controller with its mailboxes and 14 (F1) or 28 (F4) filter banks.
std::unique_ptr<Block> make_can(Mcu &mcu, std::string_view name, std::uint32_t base,
                                std::uint32_t clock_enable, int filter_banks);

} // namespace sim::regs
