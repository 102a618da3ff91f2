// The firmware from its reset entry: the start-up order of main, seen on the bus, the
// pins and the console, up to the first white clear of the demo cycle.
#include "board_fixture.h"

#include <algorithm>

namespace test {
namespace {

constexpr std::size_t kPanelPixels = std::size_t(LCD_W) * LCD_H;

// Keeps every pin change and console byte, and the bus accesses up to `cap`: the demo
// cycle clears the panel again and again, and only the first clear matters here.
class CappedRecorder final : public sim::BoardObserver
{
public:
  CappedRecorder(sim::Recorder &rec, std::size_t cap) : rec_(rec), cap_(cap) {}
  void on_bus(sim::Time t, sim::BusOp op, std::uint16_t value) override
  {
    if (rec_.bus.size() < cap_)
      rec_.on_bus(t, op, value);
  }
  void on_pin(sim::Time t, char port, int pin, bool level) override { rec_.on_pin(t, port, pin, level); }
  void on_uart(sim::Time t, int usart, std::uint8_t byte) override { rec_.on_uart(t, usart, byte); }

private:
  sim::Recorder &rec_;
  std::size_t cap_;
};

class StartUp : public BoardTest
{
protected:
  void SetUp() override
  {
    board.set_observer(&capped);
    result = board.run(sim::from_ms(400));
  }

  std::vector<sim::PinChange> changes_of(char port, int pin) const
  {
    std::vector<sim::PinChange> out;
    for (const sim::PinChange &c : rec.pins)
      if (c.port == port && c.pin == pin)
        out.push_back(c);
    return out;
  }
  // Index of the first access equal to `a`, or the size of the recording.
  std::size_t first(const sim::BusAccess &a) const
  {
    return std::size_t(std::find(rec.bus.begin(), rec.bus.end(), a) - rec.bus.begin());
  }

  CappedRecorder capped{rec, 2 * kPanelPixels};
  sim::RunResult result{};
};

TEST_F(StartUp, RunsIntoTheDemoCycleWithTheIdOnTheConsole)
{
  EXPECT_EQ(result.stop, sim::RunResult::Stop::TimeLimit) << result.where;
  EXPECT_EQ(board.console(), "id is 80");
  ASSERT_FALSE(rec.serial.empty());
  for (const sim::SerialByte &b : rec.serial)
    EXPECT_EQ(b.usart, kF103 ? 1 : 3) << "console bytes leave on the board's own port only";
}

TEST_F(StartUp, FirstBusAccessIsTheIdentificationRead)
{
  ASSERT_GE(rec.bus.size(), 3u);
  EXPECT_EQ(rec.bus[0], reg(0xDA00));
  EXPECT_EQ(rec.bus[1], rd(0x0080));
  EXPECT_EQ(rec.bus[2], reg(0xF000)) << "the register table follows the read";
}

TEST_F(StartUp, PinsAreSetUpBeforeThePanelIsTouched)
{
  ASSERT_FALSE(rec.bus.empty());
  const sim::Time first_bus = rec.bus.front().t;
  const std::vector<sim::PinChange> backlight = changes_of('B', 0);
  ASSERT_EQ(backlight.size(), 1u) << "the backlight goes high once and stays high";
  EXPECT_TRUE(backlight[0].level);
  EXPECT_LT(backlight[0].t, first_bus);
  // Nothing but the panel reset pulse moves a pin after the pin set-up.
  for (const sim::PinChange &c : rec.pins)
    if (!(c.port == 'B' && c.pin == 1)) {
      EXPECT_LE(c.t, first_bus) << c.port << c.pin;
    }
}

TEST_F(StartUp, PanelResetPulseOnlyOnTheBoardThatWiresIt)
{
  ASSERT_FALSE(rec.bus.empty());
  const sim::Time first_bus = rec.bus.front().t;
  const std::vector<sim::PinChange> reset = changes_of('B', 1);
  if constexpr (kF103) {
    ASSERT_EQ(reset.size(), 2u);
    EXPECT_FALSE(reset[0].level);
    EXPECT_TRUE(reset[1].level);
    const sim::Time low = reset[1].t - reset[0].t;
    EXPECT_GE(low, sim::from_ms(50));
    EXPECT_LE(low, sim::from_ms(51));
    ASSERT_LT(reset[1].t, first_bus);
    const sim::Time settle = first_bus - reset[1].t; // with the work before the first access
    EXPECT_GE(settle, sim::from_ms(50));
    EXPECT_LE(settle, sim::from_ms(52));
  } else {
    EXPECT_TRUE(reset.empty());
    // No wait between the board set-up and the identification read.
    EXPECT_LT(first_bus - changes_of('B', 0).at(0).t, sim::from_ms(1));
  }
}

TEST_F(StartUp, ConsoleLineComesBetweenTheReadAndTheTable)
{
  ASSERT_GE(rec.bus.size(), 3u);
  ASSERT_EQ(rec.serial.size(), 8u);
  for (const sim::SerialByte &b : rec.serial) {
    EXPECT_GT(b.t, rec.bus[1].t);
    EXPECT_LT(b.t, rec.bus[2].t);
  }
  // The read is followed by the 100 us pause on the timer, then eight characters.
  EXPECT_GE(rec.bus[2].t - rec.bus[1].t, sim::from_us(99 + 8 * 86));
}

TEST_F(StartUp, FirstPixelDataIsTheWhiteClear)
{
  // The first memory-write command that data follows opens the stream of pixels.
  std::size_t i = 0;
  for (; i + 1 < rec.bus.size(); ++i)
    if (rec.bus[i] == reg(0x2C00) && rec.bus[i + 1].op == sim::BusOp::WriteRam)
      break;
  ASSERT_GE(i, 16u);
  ASSERT_GE(rec.bus.size(), i + 1 + kPanelPixels);
  const std::vector<sim::BusAccess> window(rec.bus.begin() + std::ptrdiff_t(i - 16),
                                           rec.bus.begin() + std::ptrdiff_t(i));
  const std::vector<sim::BusAccess> whole_panel = {
      reg(0x2A00), ram(0x00), reg(0x2A01), ram(0x00), reg(0x2A02), ram(0x01), reg(0x2A03), ram(0xDF),
      reg(0x2B00), ram(0x00), reg(0x2B01), ram(0x00), reg(0x2B02), ram(0x03), reg(0x2B03), ram(0x1F)};
  EXPECT_EQ(window, whole_panel);
  for (std::size_t k = 0; k < kPanelPixels; ++k)
    ASSERT_EQ(rec.bus[i + 1 + k], ram(WHITE)) << "pixel " << k;
  // Before it, the panel was only programmed: the only memory-write command was lcd_init's.
  EXPECT_EQ(std::count(rec.bus.begin(), rec.bus.begin() + std::ptrdiff_t(i), reg(0x2C00)), 1);
  EXPECT_LT(first(reg(0x2900)), i) << "display on comes before any pixel";
}

TEST_F(StartUp, GlassShowsTheTitleScreenOnTheWhitePage)
{
  // By now the cycle has cleared the panel white and the title screen has drawn its frame.
  ASSERT_TRUE(board.glass_lit());
  sim::GlassImage glass;
  board.render_glass(glass);
  auto at = [&](int x, int y) {
    return &glass.rgb[(std::size_t(y) * sim::GlassImage::kWidth + std::size_t(x)) * 3];
  };
  for (int y = 150; y < 780; ++y)
    for (int x = 0; x < sim::GlassImage::kWidth; ++x)
      ASSERT_EQ(at(x, y)[0] & at(x, y)[1] & at(x, y)[2], 0xFF) << "page pixel (" << x << ", " << y << ")";
  EXPECT_EQ(at(2, 5)[2], 0xFF) << "title bar";
  EXPECT_EQ(at(2, 5)[0], 0x00) << "title bar";
}

} // namespace
} // namespace test
