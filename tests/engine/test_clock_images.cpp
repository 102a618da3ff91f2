// A table of clock settings on both chips (tests/images/clocks.c, built by the chip
// presets): the PLL, the crystal or the internal oscillator, the bus prescalers, each run
// by the image as its own firmware would, and SysTick periods, TIM6 steps and USART
// character times measured on PB0 against the reference manuals' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/recorder.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

constexpr double kHsiF1 = 8e6, kHsiF4 = 16e6, kHse = 8e6;

// One setting, as a user states it; the register words and the expected clocks follow.
struct Setting
{
  const char *name;
  int source; // SW: 0 HSI, 1 HSE, 2 PLL
  bool pll_from_hse;
  // F1 (RM0008 7.3.2): the PLL input is HSI / 2, or HSE (/ 2 with PLLXTPRE), times PLLMUL.
  bool hse_half;
  unsigned mul;
  // F4 (RM0090 6.3.2): VCO = input x PLLN / PLLM, SYSCLK = VCO / PLLP.
  unsigned m, n, p;
  unsigned ahb, apb1, apb2; // prescalers
  unsigned latency;
  bool systick_core = true; // CLKSOURCE: the core clock, else it divided by 8
};

unsigned hpre(unsigned div)
{
  const unsigned codes[] = {1, 2, 4, 8, 16, 64, 128, 256, 512};
  for (unsigned i = 0; i < 9; ++i)
    if (codes[i] == div)
      return i == 0 ? 0U : 7U + i;
  return 0;
}
unsigned ppre(unsigned div) { return div == 1 ? 0U : 3U + unsigned(std::log2(div)); }

struct Clocks
{
  double sysclk, hclk, pclk1, pclk2, tim6;
};

Clocks expected(const Setting &s, bool f4)
{
  double sysclk = f4 ? kHsiF4 : kHsiF1;
  if (s.source == 1)
    sysclk = kHse;
  if (s.source == 2) {
    if (f4)
      sysclk = (s.pll_from_hse ? kHse : kHsiF4) * s.n / s.m / s.p;
    else
      sysclk = (s.pll_from_hse ? (s.hse_half ? kHse / 2 : kHse) : kHsiF1 / 2) * s.mul;
  }
  Clocks c{sysclk, sysclk / s.ahb, 0, 0, 0};
  c.pclk1 = c.hclk / s.apb1;
  c.pclk2 = c.hclk / s.apb2;
  c.tim6 = s.apb1 == 1 ? c.pclk1 : 2 * c.pclk1; // the APB1 timer clock doubles when divided
  return c;
}

// The image's `setting` (tests/images/clocks.c), word for word.
struct ImageSetting
{
  std::uint32_t magic, hse, pll, cfgr, latency, systick_load, systick_ctrl, tim6_psc, tim6_steps, usart_brr,
      usart_chars;
};
constexpr std::uint32_t kSystickLoad = 9999, kTim6Psc = 99, kTim6Steps = 500, kBrr = 625, kChars = 8;

ImageSetting image_setting(const Setting &s, bool f4)
{
  ImageSetting w{0xC10C5E75U, 0, 0, 0, 0, kSystickLoad, 0, kTim6Psc, kTim6Steps, kBrr, kChars};
  w.hse = s.source == 1 || (s.source == 2 && s.pll_from_hse);
  if (s.source == 2) {
    if (f4)
      w.pll = s.m | s.n << 6 | (s.p / 2 - 1) << 16 | (s.pll_from_hse ? 1U << 22 : 0U) | 7U << 24;
    else
      w.pll = (s.pll_from_hse ? 1U << 16 : 0U) | (s.hse_half ? 1U << 17 : 0U) | (s.mul - 2) << 18;
  }
  w.cfgr = std::uint32_t(s.source) | hpre(s.ahb) << 4 |
           (f4 ? ppre(s.apb1) << 10 | ppre(s.apb2) << 13 : ppre(s.apb1) << 8 | ppre(s.apb2) << 11);
  w.latency = s.latency;
  w.systick_ctrl = s.systick_core ? 4U : 0U;
  return w;
}

// F1: the usual 72 MHz, the other crystal multiples, the crystal halved, the internal
// oscillator alone and through the PLL (52 MHz: not a whole number of reference ticks).
const Setting kF1[] = {
    {"72 MHz", 2, true, false, 9, 0, 0, 0, 1, 2, 1, 2},
    {"56 MHz", 2, true, false, 7, 0, 0, 0, 1, 2, 1, 2},
    {"48 MHz", 2, true, false, 6, 0, 0, 0, 1, 2, 1, 1},
    {"36 MHz, crystal / 2", 2, true, true, 9, 0, 0, 0, 1, 1, 1, 1},
    {"HSI 8 MHz, SysTick / 8", 0, false, false, 0, 0, 0, 0, 1, 1, 1, 0, false},
    {"HSE 8 MHz, APB2 / 2", 1, true, false, 0, 0, 0, 0, 1, 1, 2, 0},
    {"HSI / 2 x 13 = 52 MHz, AHB / 2", 2, false, false, 13, 0, 0, 0, 2, 1, 1, 1},
};
// F4: 72 and 168 MHz, the other PLLP outputs, an AHB prescaler, the internal oscillator
// through PLLM 9, whose 88.9 MHz is not a whole number of hertz, and 143 MHz, whose cycle
// is not a whole number of reference ticks.
const Setting kF4[] = {
    {"72 MHz", 2, true, false, 0, 4, 72, 2, 1, 2, 1, 2},
    {"168 MHz", 2, true, false, 0, 8, 336, 2, 1, 4, 2, 5},
    {"56 MHz", 2, true, false, 0, 8, 224, 4, 1, 2, 1, 1},
    {"84 MHz", 2, true, false, 0, 8, 336, 4, 1, 2, 1, 2},
    {"42 MHz", 2, true, false, 0, 8, 336, 8, 1, 1, 1, 1},
    {"168 MHz, AHB / 4", 2, true, false, 0, 8, 336, 2, 4, 1, 1, 5},
    {"HSI 16 / 9 x 200 / 4 = 88.9 MHz", 2, false, false, 0, 9, 200, 4, 1, 2, 1, 2},
    {"143 MHz", 2, true, false, 0, 8, 286, 2, 1, 4, 2, 4},
    {"HSI 16 MHz, SysTick / 8", 0, false, false, 0, 0, 0, 0, 1, 1, 1, 0, false},
};

class ClockImages : public ::testing::TestWithParam<const char *>
{
protected:
  bool f4() const { return std::string(GetParam()) == "f407"; }
  std::string path() const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/clocks.elf";
  }
};

TEST_P(ClockImages, TimersAndUartFollowEachClockSetting)
{
  if (!std::filesystem::exists(path()))
    GTEST_SKIP() << path() << " is not built (cmake --preset " << GetParam() << " && cmake --build --preset "
                 << GetParam() << ")";
  const std::vector<Setting> table = f4() ? std::vector<Setting>(std::begin(kF4), std::end(kF4))
                                          : std::vector<Setting>(std::begin(kF1), std::end(kF1));
  for (const Setting &s : table) {
    SCOPED_TRACE(s.name);
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path()));
    sim::ImageEngine &e = *engine;
    sim::Board board(sim::BoardConfig{}, std::move(engine));
    const ImageSetting w = image_setting(s, f4());
    e.cpu().write_memory(*e.image().symbol("setting"),
                         std::span(reinterpret_cast<const std::uint8_t *>(&w), sizeof w));
    sim::Recorder rec;
    board.set_observer(&rec);
    const sim::RunResult result = board.run(sim::from_ms(500));
    board.set_observer(nullptr);
    ASSERT_EQ(result.where, "done");
    std::vector<sim::Time> marks;
    for (const sim::PinChange &c : rec.pins)
      if (c.port == 'B' && c.pin == 0)
        marks.push_back(c.t);
    ASSERT_EQ(marks.size(), 6U);

    const Clocks c = expected(s, f4());
    EXPECT_NEAR(board.mcu().rcc.hclk().num() / double(board.mcu().rcc.hclk().den()), c.hclk, 1e-6);
    // Each measurement spans at least 20000 core cycles; its two ends are found by polling
    // loops of a few instructions, so 40 core cycles cover them.
    const double slack = 40 / c.hclk;
    auto span = [&](int i) { return sim::to_seconds(marks[2 * i + 1] - marks[2 * i]); };
    // SysTick (PM0056 4.5): a period of RVR + 1 counts of the core clock or of it / 8.
    EXPECT_NEAR(span(0), 4.0 * (kSystickLoad + 1) * (s.systick_core ? 1 : 8) / c.hclk, slack) << "SysTick";
    // TIM6 (RM0008 15.3, RM0090 20.3): a step each PSC + 1 cycles of the APB1 timer clock.
    EXPECT_NEAR(span(1), double(kTim6Steps) * (kTim6Psc + 1) / c.tim6, slack) << "TIM6";
    // USART1 (RM0008 27.3.4, RM0090 30.3.4): BRR cycles of PCLK2 a bit, ten bits a character.
    EXPECT_NEAR(span(2), double(kChars) * 10 * kBrr / c.pclk2, slack) << "USART1";
  }
}

INSTANTIATE_TEST_SUITE_P(, ClockImages, ::testing::Values("f103", "f407"));

} // namespace
