// The CRC calculation unit of both families: each word written to DR goes into the CRC-32
// of polynomial 0x04C11DB7, most significant bit first, from 0xFFFFFFFF, without
// reflection or a final XOR; DR reads the CRC so far. CR.RESET starts it again from
// 0xFFFFFFFF. IDR is a byte of storage that RESET leaves alone. The four AHB cycles of a
// calculation are not charged: a read right after a write sees its result.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7, kInitial = 0xFFFFFFFF;

class Crc final : public TableBlock<Crc>
{
public:
  Crc(Mcu &mcu, std::uint32_t clock_enable);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }

  void set_dr(std::uint32_t, std::uint32_t old, std::uint32_t written)
  {
    std::uint32_t crc = old ^ written;
    for (int bit = 0; bit < 32; ++bit)
      crc = (crc & 0x80000000U) ? (crc << 1) ^ kPolynomial : crc << 1;
    word_at(0x00) = crc;
  }
  void set_cr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    if (written & 1U) // RESET
      word_at(0x00) = kInitial;
  }

private:
  Mcu &mcu_;
  std::uint32_t clock_enable_;
};

using C = Crc;
const Reg<C> kCrc[] = {
    {.name = "DR", .offset = 0x00, .reset = kInitial, .put = &C::set_dr},
    {.name = "IDR", .offset = 0x04, .writable = 0x000000FF},
    {.name = "CR", .offset = 0x08, .put = &C::set_cr, .write_only = true}, // RESET [0]
};

Crc::Crc(Mcu &mcu, std::uint32_t clock_enable)
    : TableBlock<Crc>("CRC", 0x40023000, 0x400, kCrc), mcu_(mcu), clock_enable_(clock_enable)
{
}

} // namespace

std::unique_ptr<Block> make_crc(Mcu &mcu, std::uint32_t clock_enable)
{
  return std::make_unique<Crc>(mcu, clock_enable);
}

} // namespace sim::regs
