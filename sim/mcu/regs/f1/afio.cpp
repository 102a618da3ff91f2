// Alternate-function I/O of the STM32F103: event output, the remaps and the external
// interrupt line sources, held in sim::CoreRegs::afio (index = offset / 4).
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

// MAPR.SWJ_CFG [26:24] is write-only: it reads 0.
constexpr std::uint32_t kSwjCfg = 0x07000000U;

class Afio final : public TableBlock<Afio>
{
public:
  explicit Afio(Mcu &mcu);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled((0x18U << 8) | 0U); } // APB2ENR.AFIOEN

  template <std::uint32_t Offset> std::uint32_t get(std::uint32_t) const
  {
    const std::uint32_t v = mcu_.core.afio[Offset / 4];
    return Offset == 0x04 ? v & ~kSwjCfg : v;
  }
  template <std::uint32_t Offset> void put(std::uint32_t now, std::uint32_t, std::uint32_t written)
  {
    // The stored SWJ_CFG is the one written last (the read-back value knows nothing of it).
    mcu_.core.afio[Offset / 4] = Offset == 0x04 ? (now & ~kSwjCfg) | (written & kSwjCfg) : now;
  }

private:
  Mcu &mcu_;
};

using A = Afio;
const Reg<A> kAfio[] = {
    // PIN [3:0], PORT [6:4], EVOE [7]
    {.name = "EVCR", .offset = 0x00, .writable = 0x000000FF, .get = &A::get<0x00>, .put = &A::put<0x00>},
    // SPI1 [0], I2C1 [1], USART1 [2], USART2 [3], USART3 [5:4], TIM1..TIM5, CAN, PD01, ADC
    // triggers [20:0]; SWJ_CFG [26:24]
    {.name = "MAPR", .offset = 0x04, .writable = 0x071FFFFF, .get = &A::get<0x04>, .put = &A::put<0x04>},
    {.name = "EXTICR1", .offset = 0x08, .writable = 0x0000FFFF, .get = &A::get<0x08>, .put = &A::put<0x08>},
    {.name = "EXTICR2", .offset = 0x0C, .writable = 0x0000FFFF, .get = &A::get<0x0C>, .put = &A::put<0x0C>},
    {.name = "EXTICR3", .offset = 0x10, .writable = 0x0000FFFF, .get = &A::get<0x10>, .put = &A::put<0x10>},
    {.name = "EXTICR4", .offset = 0x14, .writable = 0x0000FFFF, .get = &A::get<0x14>, .put = &A::put<0x14>},
    // TIM9..TIM11 [7:5], TIM13 [8], TIM14 [9], FSMC_NADV [10]
    {.name = "MAPR2", .offset = 0x1C, .writable = 0x000007E0, .get = &A::get<0x1C>, .put = &A::put<0x1C>},
};

Afio::Afio(Mcu &mcu) : TableBlock<Afio>("AFIO", 0x40010000, 0x400, kAfio), mcu_(mcu) {}

} // namespace

std::unique_ptr<Block> make_afio(Mcu &mcu) { return std::make_unique<Afio>(mcu); }

} // namespace sim::regs::f1
