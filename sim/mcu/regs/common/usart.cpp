// USART of both families, the transmitter over sim::Usart: a byte written to DR goes out
// when the line is free, one character time (from BRR and the kernel clock) each; TXE and
// TC follow from those times, and the byte reaches the board's serial line only through a
// transmit pin on the port. Setting TE sends an idle frame first. Nothing is ever received;
// the fractional stop lengths (0.5, 1.5) count as 1 and 2 bits; oversampling by 8 is not
// modelled.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kTc = 1U << 6, kTxe = 1U << 7;
constexpr std::uint32_t kTe = 1U << 3, kM = 1U << 12, kUe = 1U << 13;

class UsartRegs final : public TableBlock<UsartRegs>
{
public:
  UsartRegs(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable,
            std::span<const Reg<UsartRegs>> table);
  void reset() override
  {
    reset_words();
    stuck_ = false;
    tc_cleared_ = false;
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }

  std::uint32_t sr(std::uint32_t stored) const
  {
    const Time now = mcu_.clock().now();
    std::uint32_t v = stored & ~(kTc | kTxe);
    if (!stuck_ && now >= port().shift_start)
      v |= kTxe;
    if (!stuck_ && !tc_cleared_ && now >= port().line_free_at)
      v |= kTc;
    return v;
  }
  void set_sr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    if (!(written & kTc))
      tc_cleared_ = true; // until the next transmission ends
  }
  Time sr_next() const
  {
    const Time now = mcu_.clock().now();
    if (stuck_)
      return kNever;
    const Usart &u = port();
    Time next = kNever;
    if (u.shift_start > now)
      next = u.shift_start;
    if (!tc_cleared_ && u.line_free_at > now)
      next = std::min(next, u.line_free_at);
    return next;
  }
  void set_dr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    Usart &u = port();
    const Time t = char_time();
    if (t == kNever) { // the byte stays in the data register
      stuck_ = true;
      return;
    }
    tc_cleared_ = false;
    u.send(mcu_.clock().now(), t);
    if (mcu_.usart_tx_connected(index_) && mcu_.serial_out)
      mcu_.serial_out(index_, std::uint8_t(written));
  }
  std::uint32_t brr(std::uint32_t) const { return port().brr; }
  void set_brr(std::uint32_t now, std::uint32_t, std::uint32_t) { port().brr = now; }
  void set_cr1(std::uint32_t now, std::uint32_t old, std::uint32_t)
  {
    Usart &u = port();
    u.cr1 = now;
    u.enabled = now & kUe;
    u.transmitter = now & kTe;
    u.data_bits = (now & kM) ? 9 : 8;
    // The transmitter's first frame is an idle frame.
    const bool te_on = (now & (kUe | kTe)) == (kUe | kTe) && (old & (kUe | kTe)) != (kUe | kTe);
    if (te_on) {
      u.start_transmitter(mcu_.clock().now(), char_time());
      stuck_ = false;
    }
  }
  void set_cr2(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    const std::uint32_t stop = (now >> 12) & 3U; // 00: 1, 01: 0.5, 10: 2, 11: 1.5
    port().stop_bits = stop >= 2 ? 2 : 1;
  }

private:
  Usart &port() { return mcu_.usart[std::size_t(index_)]; }
  const Usart &port() const { return mcu_.usart[std::size_t(index_)]; }
  Time char_time() const { return port().char_time(mcu_.usart_kernel_hz(index_)); }

  Mcu &mcu_;
  int index_;
  std::uint32_t clock_enable_;
  bool stuck_ = false;      // a byte written while the transmitter cannot send
  bool tc_cleared_ = false; // TC written 0 since the last transmission ended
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
       .next = &U::sr_next},
      {.name = "DR", .offset = 0x04, .put = &U::set_dr, .write_only = true}, // reads: nothing received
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
      clock_enable_(clock_enable)
{
}

} // namespace

std::unique_ptr<Block> make_usart(Mcu &mcu, int index, std::uint32_t base, std::uint32_t clock_enable)
{
  const std::span<const Reg<U>> table =
      mcu.family() == Family::F1 ? std::span<const Reg<U>>(kF1Usart) : std::span<const Reg<U>>(kF4Usart);
  return std::make_unique<UsartRegs>(mcu, index, base, clock_enable, table);
}

} // namespace sim::regs
