// SPI1..SPI3 of both families as masters with nothing on the bus: a write of DR fills the
// transmit buffer (TXE low), which moves into the shift register two APB cycles later, or
// when the frame before it ends; a frame of 8 or 16 bits (DFF) takes that many cycles of
// SCK, the APB clock (PCLK2 for SPI1, PCLK1 for the others) divided by 2^(BR + 1). At its end
// RXNE rises with what the receiver sampled: nothing drives MISO, and the line reads high
// as the FSMC's undriven data lines do, so every frame received is all ones (0xFF, 0xFFFF).
// A frame that ends while RXNE is still set is lost and sets OVR (cleared by a read of DR
// and then of SR). BSY is high while a frame is on the line. A master whose software slave
// select is low (SSM set, SSI clear) has a mode fault: MODF, SPE and MSTR cleared. TXEIE,
// RXNEIE and ERRIE (OVR, MODF) drive the block's interrupt line. The CRC unit and the I2S
// mode only keep their registers (counted and named as not modelled); the receive-only
// modes, which clock without a write, and the slave mode do not shift.
#include <array>

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kMstr = 1U << 2, kSpe = 1U << 6, kSsi = 1U << 8, kSsm = 1U << 9, kDff = 1U << 11;
constexpr std::uint32_t kErrie = 1U << 5, kRxneie = 1U << 6, kTxeie = 1U << 7;
constexpr std::uint32_t kRxne = 1U << 0, kTxe = 1U << 1, kCrcErr = 1U << 4, kModf = 1U << 5, kOvr = 1U << 6,
                        kBsy = 1U << 7;
constexpr std::uint32_t kCr1 = 0x00, kCr2 = 0x04, kSr = 0x08;

class Spi final : public TableBlock<Spi>
{
public:
  Spi(Mcu &mcu, const SpiSpec &spec);
  void reset() override
  {
    reset_words();
    frames_ = 0;
    rxne_ = ovr_ = modf_ = false;
    ovr_read_ = modf_read_ = false;
    waiting_ = received_ = false;
    update_line();
  }
  bool clocked() const override { return mcu_.rcc.enabled(spec_.clock_enable); }
  void sync() override
  {
    const Flags f = flags(now());
    while (frames_ != 0 && frame_[0].end <= now()) {
      pop();
      received_ = true;
    }
    rxne_ = f.rxne;
    ovr_ = f.ovr;
    update_line();
  }

  void set_cr1(std::uint32_t w, std::uint32_t, std::uint32_t)
  {
    if (modf_read_) { // a read of SR with MODF, then this write: MODF cleared
      modf_ = modf_read_ = false;
    }
    if ((w & kMstr) && (w & kSsm) && !(w & kSsi)) { // the master's own slave select low
      modf_ = true;
      word_at(kCr1) = w & ~(kSpe | kMstr);
    }
    if (waiting_ && shifting())
      send(now());
    update_line();
  }
  void set_cr2(std::uint32_t, std::uint32_t, std::uint32_t) { update_line(); }
  std::uint32_t sr(std::uint32_t stored) const
  {
    const Flags f = flags(now());
    return (stored & kCrcErr) | (f.rxne ? kRxne : 0U) | (f.txe ? kTxe : 0U) | (modf_ ? kModf : 0U) |
           (f.ovr ? kOvr : 0U) | (f.bsy ? kBsy : 0U);
  }
  void read_sr()
  {
    if (ovr_read_) { // a read of DR, then of SR: OVR cleared
      ovr_ = ovr_read_ = false;
      update_line();
    }
    modf_read_ = modf_;
  }
  Time sr_next() const
  {
    const Time t = now();
    Time next = kNever;
    for (std::uint32_t i = 0; i < frames_; ++i)
      for (Time e : {frame_[i].start, frame_[i].end})
        if (e > t)
          next = std::min(next, e);
    return next;
  }
  std::uint32_t dr(std::uint32_t) const
  {
    if (!received_)
      return 0;
    return (word_at(kCr1) & kDff) ? 0xFFFFU : 0x00FFU;
  }
  void read_dr()
  {
    rxne_ = false;
    ovr_read_ = ovr_;
    update_line();
  }
  void write_dr(std::uint32_t, std::uint32_t, std::uint32_t)
  {
    if (waiting_ || (frames_ != 0 && frame_[frames_ - 1].start > now()))
      return; // the transmit buffer is full: the word written replaces the one waiting
    waiting_ = true;
    if (shifting())
      send(now());
    update_line();
  }

  void count(int reg, bool write) override
  {
    if (reg >= kFirstKept)
      ++(write ? writes_ : reads_)[std::size_t(reg - kFirstKept)];
  }
  void accesses(std::vector<Access> &out) const override
  {
    for (std::size_t i = 0; i < reads_.size(); ++i)
      if (reads_[i] != 0 || writes_[i] != 0)
        out.push_back({full_name(int(i) + kFirstKept), reads_[i], writes_[i]});
  }

  static constexpr int kFirstKept = 4; // CRCPR and after: the table's order

private:
  struct Frame
  {
    Time start, end;
  };
  struct Flags
  {
    bool rxne, ovr, txe, bsy;
  };
  Time now() const { return mcu_.clock().now(); }
  bool shifting() const { return (word_at(kCr1) & (kSpe | kMstr)) == (kSpe | kMstr); }
  // The frames that have ended by `t` set RXNE, or OVR when it is still set.
  Flags flags(Time t) const
  {
    Flags f{rxne_, ovr_, !waiting_, false};
    for (std::uint32_t i = 0; i < frames_; ++i) {
      if (frame_[i].end <= t) {
        f.ovr = f.ovr || f.rxne;
        f.rxne = true;
      } else {
        f.bsy = true;
      }
      if (frame_[i].start > t)
        f.txe = false;
    }
    return f;
  }
  void pop()
  {
    frame_[0] = frame_[1];
    --frames_;
  }
  // The word waiting moves into the shift register: now and two APB cycles, or when the
  // frame on the line ends.
  void send(Time t)
  {
    const Rate pclk = spec_.index == 1 ? mcu_.rcc.pclk2() : mcu_.rcc.pclk1();
    const Period cycle = Period::of(pclk);
    const std::uint32_t cr1 = word_at(kCr1);
    const std::uint64_t bits = (cr1 & kDff) ? 16 : 8, divider = 2ULL << ((cr1 >> 3) & 7U);
    const Time start = frames_ != 0 ? frame_[frames_ - 1].end : t + cycle.ticks(2);
    const Time length = (cycle * (bits * divider)).ticks(1);
    if (frames_ == frame_.size() || length == kNever)
      return;
    frame_[frames_++] = {start, start + length};
    waiting_ = false;
  }
  bool wants(std::uint32_t cr2, const Flags &f) const
  {
    return ((cr2 & kTxeie) && f.txe) || ((cr2 & kRxneie) && f.rxne) || ((cr2 & kErrie) && (f.ovr || modf_));
  }
  // High while an enabled flag is set; else its next rise told (the first moment a frame
  // starts or ends at which an enabled flag is set).
  void update_line()
  {
    const std::uint32_t cr2 = word_at(kCr2);
    const Time t = now();
    if (wants(cr2, flags(t))) {
      mcu_.irq.set(irq_, true);
      return;
    }
    mcu_.irq.set(irq_, false);
    Time next = kNever;
    for (std::uint32_t i = 0; i < frames_; ++i)
      for (Time e : {frame_[i].start, frame_[i].end})
        if (e > t && e < next && wants(cr2, flags(e)))
          next = e;
    if (next != kNever)
      mcu_.irq.raise_at(irq_, next);
  }

  Mcu &mcu_;
  SpiSpec spec_;
  int irq_;
  std::array<Frame, 2> frame_{}; // on the line, and the one after it
  std::uint32_t frames_ = 0;
  bool received_ = false; // the receive buffer holds a frame (all ones)
  bool waiting_ = false;  // a word in the transmit buffer that has no frame yet
  bool rxne_ = false, ovr_ = false, modf_ = false;
  bool ovr_read_ = false, modf_read_ = false; // the first halves of the flags' clearing sequences
  std::array<std::uint64_t, 5> reads_{}, writes_{};
};

using S = Spi;
const Reg<S> kSpi[] = {
    // CPHA [0], CPOL [1], MSTR [2], BR [5:3], SPE [6], LSBFIRST [7], SSI [8], SSM [9], RXONLY [10],
    // DFF [11], CRCNEXT [12], CRCEN [13], BIDIOE [14], BIDIMODE [15]
    {.name = "CR1", .offset = kCr1, .writable = 0xFFFF, .put = &S::set_cr1},
    // RXDMAEN [0], TXDMAEN [1], SSOE [2], FRF [4] (F4), ERRIE [5], RXNEIE [6], TXEIE [7]
    {.name = "CR2", .offset = kCr2, .writable = 0x00F7, .put = &S::set_cr2},
    {.name = "SR",
     .offset = kSr,
     .reset = kTxe,
     .clear0 = kCrcErr,
     .get = &S::sr,
     .next = &S::sr_next,
     .on_read = &S::read_sr},
    {.name = "DR",
     .offset = 0x0C,
     .writable = 0xFFFF,
     .get = &S::dr,
     .put = &S::write_dr,
     .on_read = &S::read_dr},
    {.name = "CRCPR", .offset = 0x10, .reset = 0x0007, .writable = 0xFFFF},
    {.name = "RXCRCR", .offset = 0x14},
    {.name = "TXCRCR", .offset = 0x18},
    {.name = "I2SCFGR", .offset = 0x1C, .writable = 0x0FBF},
    {.name = "I2SPR", .offset = 0x20, .reset = 0x0002, .writable = 0x03FF},
};

Spi::Spi(Mcu &mcu, const SpiSpec &spec)
    : TableBlock<Spi>(spec.name, spec.base, 0x400, kSpi), mcu_(mcu), spec_(spec),
      irq_(irq::numbers(mcu.family()).spi[spec.index])
{
}

} // namespace

std::unique_ptr<Block> make_spi(Mcu &mcu, const SpiSpec &spec) { return std::make_unique<Spi>(mcu, spec); }

} // namespace sim::regs
