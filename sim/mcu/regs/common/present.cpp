/*
 * Stands in for peripherals that have registers but no behaviour: words that can be read, written
 * under a mask and counted. Parts of constant layout tables are merged into one list sorted by
 * offset; find() turns an offset into an index, and value(), store() and count() work on that
 * index. Storing does not count, so the caller reports each access through count() itself. The
 * tables at the end describe the shared layouts, and make_can() assembles a controller from three
 * of them.
 */
#include "present.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "sim/mcu/mcu.h"

namespace sim::regs {

PresentBlock::PresentBlock(Mcu &mcu, std::string_view name, std::uint32_t base, std::uint32_t size,
                           std::uint32_t clock_enable, std::initializer_list<PlainPart> parts)
    : Block(name, base, size), mcu_(mcu), clock_enable_(clock_enable)
{
  for (const PlainPart &part : parts)
    add(part);
}

// Adding re-sorts the whole list, so indices from an earlier find() and names from full_name() may
// no longer hold. Add the parts before the block is in use.
void PresentBlock::add(const PlainPart &part)
{
  // The name joins block, prefix and register: block "CAN1", prefix "F3" and "R1" give
  // "CAN1.F3R1". The current word starts at the reset value, so the block is readable before the
  // first reset().
  for (const PlainReg &r : part.regs)
    regs_.push_back({std::string(name()) + "." + part.prefix + std::string(r.name), part.offset + r.offset,
                     r.reset, r.writable, r.reset});
  std::sort(regs_.begin(), regs_.end(), [](const Entry &a, const Entry &b) { return a.offset < b.offset; });
  // After the sort equal offsets are neighbours, so comparing with the previous entry finds a
  // duplicate even between two parts. A misaligned offset or one past the block's size throws as
  // well, which stops a faulty table at construction.
  for (std::size_t i = 0; i < regs_.size(); ++i)
    if ((regs_[i].offset & 3U) || regs_[i].offset >= size() || (i && regs_[i].offset == regs_[i - 1].offset))
      throw std::logic_error("register table of " + std::string(name()) + ": a bad entry");
}

// Returns -1 unless the offset matches exactly. Entries are multiples of 4, so an offset such as
// 0x02 is not found, and the caller has to align a byte or halfword access first.
int PresentBlock::find(std::uint32_t offset) const
{
  auto it = std::lower_bound(regs_.begin(), regs_.end(), offset,
                             [](const Entry &e, std::uint32_t o) { return e.offset < o; });
  return it != regs_.end() && it->offset == offset ? int(it - regs_.begin()) : -1;
}

void PresentBlock::store(int reg, std::uint32_t value)
{
  Entry &e = regs_[std::size_t(reg)];
  // Bits outside the mask keep their value. For the SPI SR (reset 0x0002, mask 0x0010) storing
  // 0xFFFF gives 0x0012.
  e.word = (e.word & ~e.writable) | (value & e.writable);
}

// The access counts survive a reset, so accesses() reports totals over the block's whole life.
void PresentBlock::reset()
{
  for (Entry &e : regs_)
    e.word = e.reset;
}

bool PresentBlock::clocked() const
{
  // The marker is tested first because it is no real enable value and must not reach the clock
  // tree.
  return clock_enable_ == kAlwaysClocked || mcu_.rcc.enabled(clock_enable_);
}

void PresentBlock::count(int reg, bool write)
{
  Entry &e = regs_[std::size_t(reg)];
  ++(write ? e.writes : e.reads);
}

void PresentBlock::accesses(std::vector<Access> &out) const
{
  for (const Entry &e : regs_)
    if (e.reads != 0 || e.writes != 0)
      out.push_back({e.name, e.reads, e.writes});
}

// ---- the layouts both families share ------------------------------------------------------

namespace {

// TIMx_CCMR and CCR registers of channels 1..4 and the rest of a general-purpose timer.
constexpr PlainReg kAdvancedTimerRegs[] = {
    {"CR1", 0x00, 0, 0x03FF},
    {"CR2", 0x04, 0, 0x7FFD},
    {"SMCR", 0x08, 0, 0xFFF7},
    {"DIER", 0x0C, 0, 0x7FFF},
    {"SR", 0x10, 0, 0x1EFF},
    {"EGR", 0x14, 0, 0x00FF},
    {"CCMR1", 0x18},
    {"CCMR2", 0x1C},
    {"CCER", 0x20, 0, 0x3FFF},
    {"CNT", 0x24},
    {"PSC", 0x28},
    {"ARR", 0x2C, 0xFFFF},
    {"RCR", 0x30, 0, 0x00FF},
    {"CCR1", 0x34},
    {"CCR2", 0x38},
    {"CCR3", 0x3C},
    {"CCR4", 0x40},
    {"BDTR", 0x44},
    {"DCR", 0x48, 0, 0x1F1F},
    {"DMAR", 0x4C},
};
// Offsets match the larger timer's; registers left out here, such as CR2 at 0x04, make find()
// return -1.
constexpr PlainReg kTwoChannelTimerRegs[] = {
    {"CR1", 0x00, 0, 0x038F},
    {"SMCR", 0x08, 0, 0x00F7},
    {"DIER", 0x0C, 0, 0x0047},
    {"SR", 0x10, 0, 0x0647},
    {"EGR", 0x14, 0, 0x0047},
    {"CCMR1", 0x18},
    {"CCER", 0x20, 0, 0x00BB},
    {"CNT", 0x24},
    {"PSC", 0x28},
    {"ARR", 0x2C, 0xFFFF},
    {"CCR1", 0x34},
    {"CCR2", 0x38},
};
constexpr PlainReg kOneChannelTimerRegs[] = {
    {"CR1", 0x00, 0, 0x038F},
    {"DIER", 0x0C, 0, 0x0003},
    {"SR", 0x10, 0, 0x0203},
    {"EGR", 0x14, 0, 0x0003},
    {"CCMR1", 0x18, 0, 0x00FF},
    {"CCER", 0x20, 0, 0x000B},
    {"CNT", 0x24},
    {"PSC", 0x28},
    {"ARR", 0x2C, 0xFFFF},
    {"CCR1", 0x34},
    {"OR", 0x50, 0, 0x0003},
};
// A mask of 0, as for RXCRCR, makes a register read-only: store() leaves its word at the reset
// value.
constexpr PlainReg kSpiRegs[] = {
    {"CR1", 0x00},          {"CR2", 0x04, 0, 0x00F7},     {"SR", 0x08, 0x0002, 0x0010},
    {"DR", 0x0C},           {"CRCPR", 0x10, 0x0007},      {"RXCRCR", 0x14, 0, 0},
    {"TXCRCR", 0x18, 0, 0}, {"I2SCFGR", 0x1C, 0, 0x0FBF}, {"I2SPR", 0x20, 0x0002, 0x03FF},
};
constexpr PlainReg kI2cRegs[] = {
    {"CR1", 0x00, 0, 0xBFFB},  {"CR2", 0x04, 0, 0x1F3F}, {"OAR1", 0x08, 0, 0x83FF},
    {"OAR2", 0x0C, 0, 0x00FF}, {"DR", 0x10, 0, 0x00FF},  {"SR1", 0x14, 0, 0xDF00},
    {"SR2", 0x18, 0, 0},       {"CCR", 0x1C, 0, 0xCFFF}, {"TRISE", 0x20, 0x0002, 0x003F},
};
// SR starts with TXE (bit 7) and TC (bit 6) set. The mask leaves out bit 7, so firmware polling
// TXE goes on at once; storing 0 leaves 0x0080.
constexpr PlainReg kUsartRegs[] = {
    {"SR", 0x00, 0x00C0, 0x0360}, {"DR", 0x04, 0, 0x01FF},  {"BRR", 0x08},  {"CR1", 0x0C, 0, 0xBFFF},
    {"CR2", 0x10, 0, 0x7F7F},     {"CR3", 0x14, 0, 0x0FFF}, {"GTPR", 0x18},
};
// DOR1 and DOR2 stay at 0, since nothing copies the holding registers into them.
constexpr PlainReg kDacRegs[] = {
    {"CR", 0x00, 0, 0x3FFF3FFF},
    {"SWTRIGR", 0x04, 0, 0x0003},
    {"DHR12R1", 0x08, 0, 0x0FFF},
    {"DHR12L1", 0x0C, 0, 0xFFF0},
    {"DHR8R1", 0x10, 0, 0x00FF},
    {"DHR12R2", 0x14, 0, 0x0FFF},
    {"DHR12L2", 0x18, 0, 0xFFF0},
    {"DHR8R2", 0x1C, 0, 0x00FF},
    {"DHR12RD", 0x20, 0, 0x0FFF0FFF},
    {"DHR12LD", 0x24, 0, 0xFFF0FFF0},
    {"DHR8RD", 0x28, 0, 0xFFFF},
    {"DOR1", 0x2C, 0, 0},
    {"DOR2", 0x30, 0, 0},
};
// Status words do not follow the control words: a write to MCR leaves MSR as it was.
constexpr PlainReg kCanRegs[] = {
    {"MCR", 0x000, 0x00010002, 0x000180FF}, {"MSR", 0x004, 0x00000C02, 0x0000001C},
    {"TSR", 0x008, 0x1C000000, 0x008F8F8F}, {"RF0R", 0x00C, 0, 0x00000038},
    {"RF1R", 0x010, 0, 0x00000038},         {"IER", 0x014, 0, 0x00038F7F},
    {"ESR", 0x018, 0, 0x00000070},          {"BTR", 0x01C, 0x01230000, 0xC37F03FF},
    {"FMR", 0x200, 0x2A1C0E01, 0x00003F01}, {"FM1R", 0x204, 0, 0x0FFFFFFF},
    {"FS1R", 0x20C, 0, 0x0FFFFFFF},         {"FFA1R", 0x214, 0, 0x0FFFFFFF},
    {"FA1R", 0x21C, 0, 0x0FFFFFFF},
};
// The transmit mailboxes keep what is written to them; the receive mailboxes have mask 0 and read
// as 0.
constexpr PlainReg kCanMailboxRegs[] = {
    {"TI0R", 0x180, 0, 0xFFFFFFFF},  {"TDT0R", 0x184, 0, 0xFFFF010F}, {"TDL0R", 0x188, 0, 0xFFFFFFFF},
    {"TDH0R", 0x18C, 0, 0xFFFFFFFF}, {"TI1R", 0x190, 0, 0xFFFFFFFF},  {"TDT1R", 0x194, 0, 0xFFFF010F},
    {"TDL1R", 0x198, 0, 0xFFFFFFFF}, {"TDH1R", 0x19C, 0, 0xFFFFFFFF}, {"TI2R", 0x1A0, 0, 0xFFFFFFFF},
    {"TDT2R", 0x1A4, 0, 0xFFFF010F}, {"TDL2R", 0x1A8, 0, 0xFFFFFFFF}, {"TDH2R", 0x1AC, 0, 0xFFFFFFFF},
    {"RI0R", 0x1B0, 0, 0},           {"RDT0R", 0x1B4, 0, 0},          {"RDL0R", 0x1B8, 0, 0},
    {"RDH0R", 0x1BC, 0, 0},          {"RI1R", 0x1C0, 0, 0},           {"RDT1R", 0x1C4, 0, 0},
    {"RDL1R", 0x1C8, 0, 0},          {"RDH1R", 0x1CC, 0, 0},
};
// Offsets count from the start of one bank; make_can() supplies the bank's place and its prefix.
constexpr PlainReg kCanFilterBankRegs[] = {{"R1", 0x0, 0, 0xFFFFFFFF}, {"R2", 0x4, 0, 0xFFFFFFFF}};
// FIFO is a single word, not a queue: a read returns the last value stored. ICR has mask 0, so
// writing it clears nothing.
constexpr PlainReg kSdioRegs[] = {
    {"POWER", 0x00, 0, 0x0003},      {"CLKCR", 0x04, 0, 0x7FFF},    {"ARG", 0x08, 0, 0xFFFFFFFF},
    {"CMD", 0x0C, 0, 0x7FFF},        {"RESPCMD", 0x10, 0, 0},       {"RESP1", 0x14, 0, 0},
    {"RESP2", 0x18, 0, 0},           {"RESP3", 0x1C, 0, 0},         {"RESP4", 0x20, 0, 0},
    {"DTIMER", 0x24, 0, 0xFFFFFFFF}, {"DLEN", 0x28, 0, 0x01FFFFFF}, {"DCTRL", 0x2C, 0, 0x0FFF},
    {"DCOUNT", 0x30, 0, 0},          {"STA", 0x34, 0, 0},           {"ICR", 0x38, 0, 0},
    {"MASK", 0x3C, 0, 0x00FFFFFF},   {"FIFOCNT", 0x48, 0, 0},       {"FIFO", 0x80, 0, 0xFFFFFFFF},
};

} // namespace

namespace layout {
// The spans own nothing; they view the arrays above, which live as long as the program. Both are
// constant-initialised, so other static objects may use them during start-up.
const std::span<const PlainReg> kAdvancedTimer = kAdvancedTimerRegs;
const std::span<const PlainReg> kTwoChannelTimer = kTwoChannelTimerRegs;
const std::span<const PlainReg> kOneChannelTimer = kOneChannelTimerRegs;
const std::span<const PlainReg> kSpi = kSpiRegs;
const std::span<const PlainReg> kI2c = kI2cRegs;
const std::span<const PlainReg> kUsart = kUsartRegs;
const std::span<const PlainReg> kDac = kDacRegs;
const std::span<const PlainReg> kCan = kCanRegs;
const std::span<const PlainReg> kCanMailboxes = kCanMailboxRegs;
const std::span<const PlainReg> kCanFilterBank = kCanFilterBankRegs;
const std::span<const PlainReg> kSdio = kSdioRegs;
} // namespace layout

std::unique_ptr<Block> make_can(Mcu &mcu, std::string_view name, std::uint32_t base,
                                std::uint32_t clock_enable, int filter_banks)
{
  // The prefixes are built once, on the first call. There are 28 of them, so filter_banks must not
  // exceed 28.
  static const std::array<std::string, 28> kBanks = [] {
    std::array<std::string, 28> b;
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = "F" + std::to_string(i);
    return b;
  }();
  // make_unique cannot deduce a type from a braced list, hence the spelled-out initializer_list.
  auto block = std::make_unique<PresentBlock>(
      mcu, name, base, 0x400, clock_enable,
      std::initializer_list<PlainPart>{{layout::kCan}, {layout::kCanMailboxes}});
  // Each bank takes 8 bytes from 0x240: bank 3 puts F3R1 at 0x258 and F3R2 at 0x25C.
  for (int i = 0; i < filter_banks; ++i)
    block->add({layout::kCanFilterBank, 0x240 + 8U * std::uint32_t(i), kBanks[std::size_t(i)]});
  return block;
}

} // namespace sim::regs
