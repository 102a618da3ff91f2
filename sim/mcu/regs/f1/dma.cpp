// The STM32F103's DMA controllers (RM0008): DMA1 with channels 1..7, DMA2 with 1..5, each
// channel's CCR, CNDTR, CPAR and CMAR, the flags in ISR cleared through IFCR.
//
// A channel with MEM2MEM moves its CNDTR items as soon as EN is set (sim/mcu/regs/common/
// dma_transfers.h): DIR selects which of CPAR (PSIZE, PINC) and CMAR (MSIZE, MINC) is read,
// an item wider than the destination is cut, a narrower one zero-extended. Half of them
// moved sets HTIF, all of them TCIF (EN stays set; CNDTR reads 0), an access that no slave
// takes TEIF (EN cleared); each with GIF, which only CGIF clears. A channel's interrupt
// is requested while one of its flags is set with its enable (TCIE, HTIE, TEIE). A
// channel without MEM2MEM waits for its peripheral's request, which no model makes, and
// circular mode is not available to a memory-to-memory channel. CNDTR, CPAR and CMAR take
// writes only while the channel is disabled.
#include <array>
#include <string_view>

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/common/dma_transfers.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

constexpr std::uint32_t kEn = 1U << 0, kDir = 1U << 4, kPinc = 1U << 6, kMinc = 1U << 7, kMem2mem = 1U << 14;
constexpr std::uint32_t kGif = 1U << 0, kTcif = 1U << 1, kHtif = 1U << 2, kTeif = 1U << 3;
constexpr int kChannels = 7;
enum Kind : int
{
  kCcr,
  kCndtr,
  kCpar,
  kCmar,
};
constexpr int kFirstChannelReg = 2; // after ISR and IFCR

class Dma final : public TableBlock<Dma>, private DmaTransfers::Listener
{
public:
  Dma(Mcu &mcu, int index, std::span<const Reg<Dma>> table);
  void reset() override
  {
    reset_words();
    transfers_.reset();
    for (int c = 0; c < channels_; ++c)
      mcu_.irq.set(irq_[std::size_t(c)], false);
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  void sync() override { transfers_.sync(); }

  std::uint32_t value(int reg) const override
  {
    if (reg >= kFirstChannelReg && kind(reg) == kCndtr && transfers_.active(channel(reg)))
      return transfers_.remaining(channel(reg));
    return TableBlock<Dma>::value(reg);
  }
  Time next_change(int reg) const override
  {
    if (reg == 0) // ISR
      return transfers_.next_flag();
    if (reg >= kFirstChannelReg && kind(reg) == kCndtr)
      return transfers_.next_item(channel(reg));
    return kNever;
  }
  void store(int reg, std::uint32_t written) override;

private:
  static int channel(int reg) { return (reg - kFirstChannelReg) / 4; }
  static int kind(int reg) { return (reg - kFirstChannelReg) % 4; }
  std::uint32_t &word(int c, int k)
  {
    return word_at(0x08U + 20U * std::uint32_t(c) + 4U * std::uint32_t(k));
  }
  std::uint32_t word(int c, int k) const
  {
    return word_at(0x08U + 20U * std::uint32_t(c) + 4U * std::uint32_t(k));
  }
  void begin(int c);
  void clear_flags(std::uint32_t written);
  void on_transfer(int c, DmaTransfers::Event event) override;
  void update_line(int c);

  Mcu &mcu_;
  int channels_;
  std::uint32_t clock_enable_;
  std::array<int, kChannels> irq_{};
  DmaTransfers transfers_;
};

void Dma::store(int reg, std::uint32_t written)
{
  if (reg == 1) { // IFCR
    clear_flags(written);
    return;
  }
  if (reg < kFirstChannelReg) { // ISR: read-only
    TableBlock<Dma>::store(reg, written);
    return;
  }
  const int c = channel(reg);
  const std::uint32_t old = word(c, kCcr);
  if (kind(reg) != kCcr) {
    if (!(old & kEn))
      TableBlock<Dma>::store(reg, written);
    return;
  }
  TableBlock<Dma>::store(reg, written);
  const std::uint32_t now = word(c, kCcr);
  if (!(old & kEn) && (now & kEn)) {
    begin(c);
  } else if ((old & kEn) && !(now & kEn) && transfers_.active(c)) {
    word(c, kCndtr) = transfers_.remaining(c); // stopped where it is
    transfers_.stop(c);
  }
  update_line(c);
}

void Dma::begin(int c)
{
  const std::uint32_t ccr = word(c, kCcr);
  if (!(ccr & kMem2mem))
    return; // waits for its peripheral's request
  // PSIZE and MSIZE: 8, 16, 32 bits (the reserved code as 32).
  const std::uint8_t psize = std::uint8_t(1U << std::min(2U, (ccr >> 8) & 3U));
  const std::uint8_t msize = std::uint8_t(1U << std::min(2U, (ccr >> 10) & 3U));
  const std::uint32_t cpar = word(c, kCpar), cmar = word(c, kCmar);
  const std::uint8_t pstep = (ccr & kPinc) ? psize : 0, mstep = (ccr & kMinc) ? msize : 0;
  DmaTransfers::Setup s;
  if (ccr & kDir) { // memory to peripheral: CMAR is read
    s.source = cmar, s.source_size = msize, s.source_step = mstep;
    s.destination = cpar, s.destination_size = psize, s.destination_step = pstep;
  } else {
    s.source = cpar, s.source_size = psize, s.source_step = pstep;
    s.destination = cmar, s.destination_size = msize, s.destination_step = mstep;
  }
  s.count = word(c, kCndtr) & 0xFFFFU;
  s.priority = int((ccr >> 12) & 3U);
  transfers_.start(c, s);
}

void Dma::clear_flags(std::uint32_t written)
{
  std::uint32_t &isr = word_at(0x00);
  for (int c = 0; c < channels_; ++c) {
    std::uint32_t bits = (written >> (4 * c)) & 0xFU;
    if (bits & kGif) // CGIF clears all four
      bits = 0xFU;
    isr &= ~(bits << (4 * c));
    update_line(c);
  }
}

void Dma::on_transfer(int c, DmaTransfers::Event event)
{
  std::uint32_t &isr = word_at(0x00);
  switch (event) {
  case DmaTransfers::Event::Half:
    isr |= (kGif | kHtif) << (4 * c);
    break;
  case DmaTransfers::Event::Complete:
    isr |= (kGif | kTcif) << (4 * c);
    word(c, kCndtr) = 0;
    break;
  case DmaTransfers::Event::Error:
    isr |= (kGif | kTeif) << (4 * c);
    word(c, kCndtr) = transfers_.remaining(c);
    word(c, kCcr) &= ~kEn;
    break;
  }
  update_line(c);
}

// High while a channel on the line has a flag set with its enable (TCIF, HTIF, TEIF line
// up with TCIE, HTIE, TEIE).
void Dma::update_line(int c)
{
  const int line = irq_[std::size_t(c)];
  bool high = false;
  for (int k = 0; k < channels_; ++k)
    if (irq_[std::size_t(k)] == line)
      high = high || (((word_at(0x00) >> (4 * k)) & word(k, kCcr) & (kTcif | kHtif | kTeif)) != 0);
  mcu_.irq.set(line, high);
}

// ---- the registers ----------------------------------------------------------------------

constexpr std::string_view kNames[4][kChannels] = {
    {"CCR1", "CCR2", "CCR3", "CCR4", "CCR5", "CCR6", "CCR7"},
    {"CNDTR1", "CNDTR2", "CNDTR3", "CNDTR4", "CNDTR5", "CNDTR6", "CNDTR7"},
    {"CPAR1", "CPAR2", "CPAR3", "CPAR4", "CPAR5", "CPAR6", "CPAR7"},
    {"CMAR1", "CMAR2", "CMAR3", "CMAR4", "CMAR5", "CMAR6", "CMAR7"},
};

// CCRx: EN [0], TCIE [1], HTIE [2], TEIE [3], DIR [4], CIRC [5], PINC [6], MINC [7],
// PSIZE [9:8], MSIZE [11:10], PL [13:12], MEM2MEM [14]. ISR and IFCR: four bits a channel
// (GIF, TCIF, HTIF, TEIF; CGIF, CTCIF, CHTIF, CTEIF) from bit 4 × (x - 1).
constexpr std::array<Reg<Dma>, kFirstChannelReg + 4 *kChannels> kTable = [] {
  std::array<Reg<Dma>, kFirstChannelReg + 4 * kChannels> t{};
  t[0] = {.name = "ISR", .offset = 0x00};
  t[1] = {.name = "IFCR", .offset = 0x04, .write_only = true};
  for (int c = 0; c < kChannels; ++c) {
    const auto at = [c](int k) { return std::uint16_t(0x08 + 20 * c + 4 * k); };
    Reg<Dma> *r = &t[std::size_t(kFirstChannelReg + 4 * c)];
    r[kCcr] = {.name = kNames[kCcr][c], .offset = at(kCcr), .writable = 0x00007FFF};
    r[kCndtr] = {.name = kNames[kCndtr][c], .offset = at(kCndtr), .writable = 0x0000FFFF};
    r[kCpar] = {.name = kNames[kCpar][c], .offset = at(kCpar), .writable = 0xFFFFFFFF};
    r[kCmar] = {.name = kNames[kCmar][c], .offset = at(kCmar), .writable = 0xFFFFFFFF};
  }
  return t;
}();

Dma::Dma(Mcu &mcu, int index, std::span<const Reg<Dma>> table)
    : TableBlock<Dma>(index == 1 ? "DMA1" : "DMA2", index == 1 ? 0x40020000 : 0x40020400, 0x400, table),
      mcu_(mcu), channels_(int(table.size() - kFirstChannelReg) / 4),
      clock_enable_((0x14U << 8) | std::uint32_t(index - 1)), // AHBENR.DMA1EN [0], DMA2EN [1]
      transfers_(mcu, *this)
{
  const irq::Numbers &n = irq::numbers(mcu.family());
  for (int c = 0; c < channels_; ++c)
    irq_[std::size_t(c)] = index == 1 ? n.dma1[c] : n.dma2[c];
}

} // namespace

std::unique_ptr<Block> make_dma(Mcu &mcu, int index)
{
  const std::size_t channels = index == 1 ? 7 : 5;
  return std::make_unique<Dma>(mcu, index,
                               std::span<const Reg<Dma>>(kTable).first(kFirstChannelReg + 4 * channels));
}

} // namespace sim::regs::f1
