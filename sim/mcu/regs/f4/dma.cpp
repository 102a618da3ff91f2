// The STM32F407's DMA controllers (RM0090): DMA1 and DMA2 with streams 0..7, each
// stream's CR, NDTR, PAR, M0AR, M1AR and FCR, the flags in LISR and HISR cleared through
// LIFCR and HIFCR.
//
// A stream in memory-to-memory mode (DIR 10) moves its NDTR items of PSIZE from PAR (PINC,
// with PINCOS steps of four) to M0AR (MSIZE, MINC) as soon as EN is set, the bytes packed
// through its FIFO (sim/mcu/regs/common/dma_transfers.h). Half of them moved sets HTIF;
// all of them, or EN cleared by the firmware during the transfer, TCIF with EN cleared
// (NDTR reads what is left); an access no slave takes TEIF with EN cleared. Only DMA2
// does memory-to-memory: DMA1's peripheral port reaches the APB1 peripherals alone, so
// any other source is a transfer error at once. A stream's interrupt is requested while
// one of its flags is set with its enable. A stream in a peripheral mode waits for its
// peripheral's request, which no model makes; circular and double-buffer modes, the FIFO
// and direct-mode errors and the bursts are not modelled. While EN is set only the
// interrupt enables and EN of CR take writes, and NDTR, PAR, M0AR and M1AR none.
#include <array>
#include <string_view>

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/common/dma_transfers.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

constexpr std::uint32_t kEn = 1U << 0, kInterruptEnables = 0x1EU, kPinc = 1U << 9, kMinc = 1U << 10,
                        kPincos = 1U << 15, kFeie = 1U << 7;
constexpr std::uint32_t kFeif = 1U << 0, kTeif = 1U << 3, kHtif = 1U << 4, kTcif = 1U << 5;
constexpr int kStreams = 8;
enum Kind : int
{
  kCr,
  kNdtr,
  kPar,
  kM0ar,
  kM1ar,
  kFcr,
};
constexpr int kFirstStreamReg = 4; // after LISR, HISR, LIFCR, HIFCR
constexpr unsigned kShift[4] = {0, 6, 16, 22};
constexpr std::uint32_t kApb1 = 0x40000000, kApb1End = 0x40008000;
constexpr std::uint32_t offset(int s, int k)
{
  return 0x10U + 0x18U * std::uint32_t(s) + 4U * std::uint32_t(k);
}

class Dma final : public TableBlock<Dma>, private DmaTransfers::Listener
{
public:
  Dma(Mcu &mcu, int index);
  void reset() override
  {
    reset_words();
    transfers_.reset();
    for (int s = 0; s < kStreams; ++s)
      mcu_.irq.set(irq_[std::size_t(s)], false);
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  void sync() override { transfers_.sync(); }

  std::uint32_t value(int reg) const override
  {
    if (reg >= kFirstStreamReg && kind(reg) == kNdtr && transfers_.active(stream(reg)))
      return transfers_.remaining(stream(reg));
    return TableBlock<Dma>::value(reg);
  }
  Time next_change(int reg) const override
  {
    if (reg < 2) // LISR, HISR
      return transfers_.next_flag();
    if (reg >= kFirstStreamReg && kind(reg) == kNdtr)
      return transfers_.next_item(stream(reg));
    return kNever;
  }
  void store(int reg, std::uint32_t written) override;

private:
  static int stream(int reg) { return (reg - kFirstStreamReg) / 6; }
  static int kind(int reg) { return (reg - kFirstStreamReg) % 6; }
  std::uint32_t &word(int s, int k) { return word_at(offset(s, k)); }
  std::uint32_t word(int s, int k) const { return word_at(offset(s, k)); }
  // The stream's six flags in LISR (streams 0..3) or HISR (4..7).
  std::uint32_t &status(int s) { return word_at(s < 4 ? 0x00 : 0x04); }
  std::uint32_t flags(int s) const { return (word_at(s < 4 ? 0x00 : 0x04) >> kShift[s % 4]) & 0x3DU; }
  void raise(int s, std::uint32_t flag) { status(s) |= flag << kShift[s % 4]; }
  void begin(int s);
  void on_transfer(int s, DmaTransfers::Event event) override;
  void update_line(int s);

  Mcu &mcu_;
  int index_;
  std::uint32_t clock_enable_;
  std::array<int, kStreams> irq_{};
  DmaTransfers transfers_;
};

void Dma::store(int reg, std::uint32_t written)
{
  if (reg == 2 || reg == 3) { // LIFCR, HIFCR: a one clears the flag
    status(reg == 2 ? 0 : 4) &= ~(written & 0x0F7D0F7DU);
    for (int s = reg == 2 ? 0 : 4, end = s + 4; s < end; ++s)
      update_line(s);
    return;
  }
  if (reg < kFirstStreamReg) { // LISR, HISR: read-only
    TableBlock<Dma>::store(reg, written);
    return;
  }
  const int s = stream(reg);
  const std::uint32_t old = word(s, kCr);
  const bool enabled = old & kEn;
  switch (kind(reg)) {
  case kCr:
    TableBlock<Dma>::store(
        reg, enabled ? (old & ~(kEn | kInterruptEnables)) | (written & (kEn | kInterruptEnables)) : written);
    if (!enabled && (word(s, kCr) & kEn)) {
      begin(s);
    } else if (enabled && !(word(s, kCr) & kEn) && transfers_.active(s)) {
      word(s, kNdtr) = transfers_.remaining(s); // frozen where it stopped, with TCIF
      transfers_.stop(s);
      raise(s, kTcif);
    }
    break;
  case kFcr:
    // FTH and DMDIS only while disabled; FEIE always; FS is the FIFO's state.
    TableBlock<Dma>::store(reg, enabled ? (word(s, kFcr) & ~kFeie) | (written & kFeie) : written);
    break;
  default:
    if (!enabled)
      TableBlock<Dma>::store(reg, written);
    break;
  }
  update_line(s);
}

void Dma::begin(int s)
{
  const std::uint32_t cr = word(s, kCr);
  if (((cr >> 6) & 3U) != 2U)
    return; // a peripheral's stream waits for its request
  const std::uint32_t par = word(s, kPar);
  if (index_ == 1 && (par < kApb1 || par >= kApb1End)) {
    raise(s, kTeif); // beyond DMA1's peripheral port
    word(s, kCr) &= ~kEn;
    return;
  }
  // PSIZE and MSIZE: 8, 16, 32 bits (the reserved code as 32).
  const std::uint8_t psize = std::uint8_t(1U << std::min(2U, (cr >> 11) & 3U));
  const std::uint8_t msize = std::uint8_t(1U << std::min(2U, (cr >> 13) & 3U));
  DmaTransfers::Setup setup;
  setup.source = par;
  setup.source_size = psize;
  setup.source_step = (cr & kPinc) ? ((cr & kPincos) ? 4 : psize) : 0;
  setup.destination = word(s, kM0ar);
  setup.destination_size = msize;
  setup.destination_step = (cr & kMinc) ? msize : 0;
  setup.count = word(s, kNdtr) & 0xFFFFU;
  setup.priority = int((cr >> 16) & 3U);
  setup.pack = true;
  transfers_.start(s, setup);
}

void Dma::on_transfer(int s, DmaTransfers::Event event)
{
  switch (event) {
  case DmaTransfers::Event::Half:
    raise(s, kHtif);
    break;
  case DmaTransfers::Event::Complete:
    raise(s, kTcif);
    word(s, kNdtr) = 0;
    word(s, kCr) &= ~kEn;
    break;
  case DmaTransfers::Event::Error:
    raise(s, kTeif);
    word(s, kNdtr) = transfers_.remaining(s);
    word(s, kCr) &= ~kEn;
    break;
  }
  update_line(s);
}

// High while a flag is set with its enable: TCIF, HTIF, TEIF, DMEIF one place above TCIE,
// HTIE, TEIE, DMEIE; FEIF with FCR's FEIE.
void Dma::update_line(int s)
{
  const std::uint32_t f = flags(s);
  const bool high =
      (((f >> 1) & word(s, kCr) & kInterruptEnables) != 0) || ((f & kFeif) && (word(s, kFcr) & kFeie));
  mcu_.irq.set(irq_[std::size_t(s)], high);
}

// ---- the registers ----------------------------------------------------------------------

constexpr std::string_view kNames[6][kStreams] = {
    {"S0CR", "S1CR", "S2CR", "S3CR", "S4CR", "S5CR", "S6CR", "S7CR"},
    {"S0NDTR", "S1NDTR", "S2NDTR", "S3NDTR", "S4NDTR", "S5NDTR", "S6NDTR", "S7NDTR"},
    {"S0PAR", "S1PAR", "S2PAR", "S3PAR", "S4PAR", "S5PAR", "S6PAR", "S7PAR"},
    {"S0M0AR", "S1M0AR", "S2M0AR", "S3M0AR", "S4M0AR", "S5M0AR", "S6M0AR", "S7M0AR"},
    {"S0M1AR", "S1M1AR", "S2M1AR", "S3M1AR", "S4M1AR", "S5M1AR", "S6M1AR", "S7M1AR"},
    {"S0FCR", "S1FCR", "S2FCR", "S3FCR", "S4FCR", "S5FCR", "S6FCR", "S7FCR"},
};

// SxCR: EN [0], DMEIE [1], TEIE [2], HTIE [3], TCIE [4], PFCTRL [5], DIR [7:6], CIRC [8],
// PINC [9], MINC [10], PSIZE [12:11], MSIZE [14:13], PINCOS [15], PL [17:16], DBM [18],
// CT [19], PBURST [22:21], MBURST [24:23], CHSEL [27:25]. SxFCR: FTH [1:0], DMDIS [2],
// FS [5:3] (100: empty), FEIE [7]. The status words: FEIF [0], DMEIF [2], TEIF [3],
// HTIF [4], TCIF [5] of streams 0 (4), 1 (5), 2 (6), 3 (7) from bits 0, 6, 16, 22.
constexpr std::array<Reg<Dma>, kFirstStreamReg + 6 *kStreams> kTable = [] {
  std::array<Reg<Dma>, kFirstStreamReg + 6 * kStreams> t{};
  t[0] = {.name = "LISR", .offset = 0x00};
  t[1] = {.name = "HISR", .offset = 0x04};
  t[2] = {.name = "LIFCR", .offset = 0x08, .write_only = true};
  t[3] = {.name = "HIFCR", .offset = 0x0C, .write_only = true};
  for (int s = 0; s < kStreams; ++s) {
    const auto at = [s](int k) { return std::uint16_t(offset(s, k)); };
    Reg<Dma> *r = &t[std::size_t(kFirstStreamReg + 6 * s)];
    r[kCr] = {.name = kNames[kCr][s], .offset = at(kCr), .writable = 0x0FEFFFFF};
    r[kNdtr] = {.name = kNames[kNdtr][s], .offset = at(kNdtr), .writable = 0x0000FFFF};
    r[kPar] = {.name = kNames[kPar][s], .offset = at(kPar), .writable = 0xFFFFFFFF};
    r[kM0ar] = {.name = kNames[kM0ar][s], .offset = at(kM0ar), .writable = 0xFFFFFFFF};
    r[kM1ar] = {.name = kNames[kM1ar][s], .offset = at(kM1ar), .writable = 0xFFFFFFFF};
    r[kFcr] = {.name = kNames[kFcr][s], .offset = at(kFcr), .reset = 0x00000021, .writable = 0x00000087};
  }
  return t;
}();

Dma::Dma(Mcu &mcu, int index)
    : TableBlock<Dma>(index == 1 ? "DMA1" : "DMA2", index == 1 ? 0x40026000 : 0x40026400, 0x400, kTable),
      mcu_(mcu), index_(index),
      clock_enable_((0x30U << 8) | std::uint32_t(20 + index)), // AHB1ENR.DMA1EN [21], DMA2EN [22]
      transfers_(mcu, *this)
{
  const irq::Numbers &n = irq::numbers(mcu.family());
  for (int s = 0; s < kStreams; ++s)
    irq_[std::size_t(s)] = index == 1 ? n.dma1[s] : n.dma2[s];
}

} // namespace

std::unique_ptr<Block> make_dma(Mcu &mcu, int index) { return std::make_unique<Dma>(mcu, index); }

} // namespace sim::regs::f4
