// USART of both families over sim::Usart. Transmitter: a byte written to DR goes out when
// the line is free, one character time (from BRR and the kernel clock) each; TXE and TC
// follow from those times, and the byte reaches the board's serial line only through a
// transmit pin on the port. Setting TE sends an idle frame first. Receiver: the far end's
// bytes arrive one character time each while RE is on; a byte that arrives while RXNE is
// still set is lost and sets ORE; IDLE rises one idle frame after the last byte. The
// interrupt line is high while an enabled flag is set (TXE, TC, RXNE or ORE, IDLE), its
// rise at the next of those times scheduled in advance. No parity, framing or noise
// errors; the fractional stop lengths (0.5, 1.5) count as 1 and 2 bits; oversampling by 8
// is not modelled.
#include <algorithm>

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kOre = 1U << 3, kIdle = 1U << 4, kRxne = 1U << 5, kTc = 1U << 6, kTxe = 1U << 7;
constexpr std::uint32_t kRe = 1U << 2, kTe = 1U << 3, kIdleie = 1U << 4, kRxneie = 1U << 5, kTcie = 1U << 6,
                        kTxeie = 1U << 7, kM = 1U << 12, kUe = 1U << 13;

class UsartRegs final : public TableBlock<UsartRegs>
{
public:
  UsartRegs(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable,
            std::span<const Reg<UsartRegs>> table);
  ~UsartRegs() override { port().far_end_told = nullptr; }
  void reset() override
  {
    reset_words();
    stuck_ = false;
    tc_cleared_ = false;
    rxne_ = ore_ = idle_ = sr_read_ = false;
    rdr_ = 0;
    idle_at_ = kNever;
    mcu_.irq.set(irq_, false);
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  void sync() override
  {
    receive();
    update_line();
  }

  std::uint32_t sr(std::uint32_t stored) const
  {
    const Time now = mcu_.clock().now();
    std::uint32_t v = stored & ~(kTc | kTxe | kRxne | kOre | kIdle);
    if (txe(now))
      v |= kTxe;
    if (tc(now))
      v |= kTc;
    v |= (rxne_ ? kRxne : 0U) | (ore_ ? kOre : 0U) | (idle_ ? kIdle : 0U);
    return v;
  }
  void sr_read() { sr_read_ = true; }
  void set_sr(std::uint32_t, std::uint32_t old, std::uint32_t written)
  {
    // rc_w0: a zero clears a flag that is set; over a flag not yet set (a read-modify-write
    // during a character) it does nothing.
    if ((old & kTc) && !(written & kTc))
      tc_cleared_ = true; // until the next transmission ends
    if (!(written & kRxne))
      rxne_ = false;
    update_line();
  }
  Time sr_next() const
  {
    const Time now = mcu_.clock().now();
    const Usart &u = port();
    Time next = kNever;
    if (!stuck_ && u.shift_start > now)
      next = u.shift_start;
    if (!stuck_ && !tc_cleared_ && u.line_free_at > now)
      next = std::min(next, u.line_free_at);
    return std::min({next, u.rx_end, idle_at_});
  }
  std::uint32_t dr(std::uint32_t) const { return rdr_; }
  // Reading DR takes the byte; after a read of SR it also clears ORE and IDLE.
  void dr_read()
  {
    rxne_ = false;
    if (sr_read_)
      ore_ = idle_ = false;
    sr_read_ = false;
    update_line();
  }
  Time dr_next() const { return port().rx_end; }
  void set_dr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    Usart &u = port();
    const Period f = frame();
    if (f.stopped()) { // the byte stays in the data register
      stuck_ = true;
      update_line();
      return;
    }
    tc_cleared_ = false;
    u.send(mcu_.clock().now(), f);
    if (mcu_.usart_tx_connected(index_) && mcu_.serial_out)
      mcu_.serial_out(index_, std::uint8_t(written));
    update_line();
  }
  std::uint32_t brr(std::uint32_t) const { return port().brr; }
  void set_brr(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    port().brr = now;
    start_receiving();
  }
  void set_cr1(std::uint32_t now, std::uint32_t old, std::uint32_t)
  {
    Usart &u = port();
    u.cr1 = now;
    u.enabled = now & kUe;
    u.transmitter = now & kTe;
    u.receiver = now & kRe;
    u.data_bits = (now & kM) ? 9 : 8;
    // The transmitter's first frame is an idle frame.
    const bool te_on = (now & (kUe | kTe)) == (kUe | kTe) && (old & (kUe | kTe)) != (kUe | kTe);
    if (te_on) {
      u.start_transmitter(mcu_.clock().now(), frame());
      stuck_ = false;
    }
    start_receiving();
    update_line();
  }
  void set_cr2(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    const std::uint32_t stop = (now >> 12) & 3U; // 00: 1, 01: 0.5, 10: 2, 11: 1.5
    port().stop_bits = stop >= 2 ? 2 : 1;
  }

private:
  Usart &port() { return mcu_.usart[std::size_t(index_)]; }
  const Usart &port() const { return mcu_.usart[std::size_t(index_)]; }
  Period frame() const { return port().frame(mcu_.usart_kernel(index_)); }
  Time rx_time() const { return port().rx_char_time(mcu_.usart_kernel(index_)); }
  bool txe(Time now) const { return !stuck_ && now >= port().shift_start; }
  bool tc(Time now) const { return !stuck_ && !tc_cleared_ && now >= port().line_free_at; }

  // The far end's bytes that have arrived by now.
  void receive()
  {
    Usart &u = port();
    const Time now = mcu_.clock().now();
    while (u.rx_end <= now) {
      const Time end = u.rx_end;
      const std::uint8_t byte = u.far_end[u.far_next++];
      if (rxne_) {
        ore_ = true; // the data register keeps the byte before
      } else {
        rdr_ = byte;
        rxne_ = true;
      }
      const Time t = rx_time();
      const bool more = u.far_next < u.far_end.size() && t != kNever;
      u.rx_end = more ? end + t : kNever;
      idle_at_ = more || t == kNever ? kNever : end + t;
    }
    if (u.far_next == u.far_end.size() && u.far_next != 0) {
      u.far_end.clear();
      u.far_next = 0;
    }
    if (idle_at_ <= now) {
      idle_ = true;
      idle_at_ = kNever;
    }
  }
  // After the receiver, its clock or the far end changed: the next byte starts now, or
  // waits while the receiver is off (the byte on the line then goes again).
  void start_receiving()
  {
    Usart &u = port();
    receive();
    const Time t = rx_time();
    if (t == kNever) {
      u.rx_end = kNever;
      idle_at_ = kNever;
    } else if (u.rx_end == kNever && u.far_next < u.far_end.size()) {
      u.rx_end = mcu_.clock().now() + t;
      idle_at_ = kNever;
    }
  }
  void far_end_told()
  {
    start_receiving();
    update_line();
  }
  // High while an enabled flag is set; else its rise at the next flag's time told.
  void update_line()
  {
    const Time now = mcu_.clock().now();
    const Usart &u = port();
    const std::uint32_t cr1 = u.cr1;
    bool high = false;
    Time rise = kNever;
    const auto flag = [&](std::uint32_t enable, bool set, Time at) {
      if (!(cr1 & enable))
        return;
      high = high || set;
      if (!set && at > now)
        rise = std::min(rise, at);
    };
    flag(kTxeie, txe(now), stuck_ ? kNever : u.shift_start);
    flag(kTcie, tc(now), stuck_ || tc_cleared_ ? kNever : u.line_free_at);
    flag(kRxneie, rxne_ || ore_, u.rx_end);
    flag(kIdleie, idle_, idle_at_);
    InterruptLines &lines = mcu_.irq;
    if (high) {
      lines.set(irq_, true);
      return;
    }
    if (lines.high(irq_))
      lines.set(irq_, false);
    if (lines.rise_time(irq_) != rise)
      lines.raise_at(irq_, rise);
  }

  Mcu &mcu_;
  int index_;
  std::uint32_t clock_enable_;
  int irq_;
  bool stuck_ = false;      // a byte written while the transmitter cannot send
  bool tc_cleared_ = false; // TC written 0 since the last transmission ended
  // Receiver.
  bool rxne_ = false, ore_ = false, idle_ = false;
  bool sr_read_ = false; // SR read since DR was: the next DR read clears ORE and IDLE
  std::uint32_t rdr_ = 0;
  Time idle_at_ = kNever; // when IDLE rises: an idle frame after the last byte
};

using U = UsartRegs;
// SR: PE [0], FE [1], NE [2], ORE [3], IDLE [4], RXNE [5], TC [6], TXE [7], LBD [8], CTS [9].
// CR1: SBK [0], RWU [1], RE [2], TE [3], the interrupt enables [8:4], PS [9], PCE [10], WAKE [11],
// M [12], UE [13] (F4: OVER8 [15]). CR2: ADD [3:0], LBD and clock settings, STOP [13:12], LINEN [14].
constexpr std::array<Reg<U>, 7> usart_table(std::uint32_t cr1, std::uint32_t cr3)
{
  return {{
      {.name = "SR",
       .offset = 0x00,
       .reset = 0x000000C0,
       .clear0 = 0x00000360,
       .get = &U::sr,
       .put = &U::set_sr,
       .next = &U::sr_next,
       .on_read = &U::sr_read},
      {.name = "DR",
       .offset = 0x04,
       .get = &U::dr,
       .put = &U::set_dr,
       .next = &U::dr_next,
       .on_read = &U::dr_read},
      {.name = "BRR", .offset = 0x08, .writable = 0x0000FFFF, .get = &U::brr, .put = &U::set_brr},
      {.name = "CR1", .offset = 0x0C, .writable = cr1, .put = &U::set_cr1},
      {.name = "CR2", .offset = 0x10, .writable = 0x00007F6F, .put = &U::set_cr2},
      {.name = "CR3", .offset = 0x14, .writable = cr3},
      {.name = "GTPR", .offset = 0x18, .writable = 0x0000FFFF},
  }};
}
constexpr auto kF1Usart = usart_table(0x00003FFF, 0x000007FF);
constexpr auto kF4Usart = usart_table(0x0000BFFF, 0x00000FFF);

UsartRegs::UsartRegs(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable,
                     std::span<const Reg<UsartRegs>> table)
    : TableBlock<UsartRegs>("USART" + std::to_string(index), base, 0x400, table), mcu_(mcu), index_(index),
      clock_enable_(clock_enable), irq_(irq::numbers(mcu.family()).usart[index])
{
  port().far_end_told = [this] { far_end_told(); };
}

} // namespace

std::unique_ptr<Block> make_usart(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable)
{
  const std::span<const Reg<U>> table =
      mcu.family() == Family::F1 ? std::span<const Reg<U>>(kF1Usart) : std::span<const Reg<U>>(kF4Usart);
  return std::make_unique<UsartRegs>(mcu, index, base, clock_enable, table);
}

} // namespace sim::regs
