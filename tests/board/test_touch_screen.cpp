// The touch drawing screen: calibration first, then the page with "RST" and the colour
// box, dots in the pen colour, at most 17 passes and the system reset; and the 2 x 2 dot.
#include <cmath>

#include "board_fixture.h"
#include "bus_decode.h"
#include "gui.h"
#include "scripted_touch.h"
#include "test.h"
#include "touch.h"

namespace test {
namespace {

using Steps = std::vector<ScriptedTouch::Step>;

constexpr std::uint16_t kTitleBar = BLUE;

struct Point
{
  int x, y;
};

// The raw value that the calibration of the usual layer maps to `target`.
std::uint16_t raw_for(float fac, short off, int target)
{
  for (int raw = 0; raw < 4096; ++raw) {
    const float product = fac * float(raw);
    const float sum = product + float(off);
    if (sum >= 0.0f && int(sum) == target)
      return std::uint16_t(raw);
  }
  ADD_FAILURE() << "no raw value maps to " << target;
  return 0;
}

// Raw points at the crosses: the calibration maps x with -0.13333334 and 513, y with
// -0.21408451 and 833.
const std::vector<Plates> kCalibrationTaps = {{3700, 3800}, {400, 3800}, {3700, 250}, {400, 250}};

Plates at(Point p) { return {raw_for(-0.13333334f, 513, p.x), raw_for(-0.21408451f, 833, p.y)}; }

class TouchScreen : public BoardTest
{
protected:
  TouchScreen() { start(); }

  void start()
  {
    board.power_on();
    bring_up_panel();
    touch.reset();
    rec.clear();
  }

  // Calibrates with the four taps, then holds the stylus through one pass per point.
  Steps calibrate_then(const std::vector<Point> &points)
  {
    Steps steps{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200))};
    append(steps, tap_steps(kCalibrationTaps));
    steps.push_back(ScriptedTouch::wait(sim::from_ms(300))); // inside the 1 s pause
    steps.push_back(ScriptedTouch::call([this] { page_base = touch.conversions(); }));
    std::vector<Plates> scans;
    for (const Point &p : points)
      scans.push_back(at(p));
    steps.push_back(ScriptedTouch::scans(scans));
    return steps;
  }

  // Runs the screen to its end: interrupts masked, then the reset request.
  void run_screen(Steps steps)
  {
    touch.run_script(std::move(steps));
    EXPECT_THROW(touch_test(), sim::SystemResetRequest);
    EXPECT_TRUE(board.mcu().core.faultmask) << "masked before the reset request";
  }

  std::uint16_t px(int x, int y) const { return board.panel().pixel(x, y); }
  bool box_is(std::uint16_t colour) const
  {
    for (int y = 2; y <= 18; ++y)
      for (int x = 430; x <= 452; ++x)
        if (px(x, y) != colour)
          return false;
    return px(429, 4) == kTitleBar && px(453, 4) == kTitleBar && px(440, 1) == kTitleBar &&
           px(440, 19) == kTitleBar;
  }
  // The 2 x 2 dot with its top-left pixel at p, clipped to the panel.
  bool dot_is(Point p, std::uint16_t colour) const
  {
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        if (p.x + dx < 480 && p.y + dy < 800 && px(p.x + dx, p.y + dy) != colour)
          return false;
    return true;
  }
  bool rst_label_shown()
  {
    std::vector<std::uint16_t> shown;
    for (int y = 0; y < 16; ++y)
      for (int x = 456; x < 480; ++x)
        shown.push_back(px(x, y));
    lcd_fill(456, 0, 479, 15, kTitleBar);
    POINT_COLOR = WHITE;
    lcd_showstring(456, 0, 16, (uint8_t *)"RST", 1);
    std::size_t i = 0;
    bool same = true;
    for (int y = 0; y < 16; ++y)
      for (int x = 456; x < 480; ++x)
        same = same && px(x, y) == shown[i++];
    return same;
  }

  // Conversions on the page, that is 20 for each pass with the pen down.
  int page_conversions() const { return touch.conversions() - page_base; }

  ScriptedTouch touch{board};
  int page_base = 0;
};

TEST_F(TouchScreen, CalibratesThenShowsThePage)
{
  std::uint16_t cross_at_first_tap = 0;
  int ok_pixels = 0;
  sim::Time ok_seen = 0;
  Steps steps{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200)),
              ScriptedTouch::call([&] { cross_at_first_tap = px(20, 20); })};
  append(steps, tap_steps(kCalibrationTaps));
  steps.push_back(ScriptedTouch::wait(sim::from_ms(300)));
  steps.push_back(ScriptedTouch::call([&] {
    ok_seen = rec.bus.empty() ? 0 : rec.bus.back().t; // the text, the last thing drawn
    for (int y = 110; y < 126; ++y)
      for (int x = 35; x < 35 + 23 * 8; ++x)
        ok_pixels += px(x, y) == BLUE;
  }));
  run_screen(std::move(steps));

  std::vector<std::uint8_t> first(5, 0xD0);
  first.resize(10, 0x90);
  ASSERT_GE(touch.conversions(), 10);
  EXPECT_EQ(std::vector<std::uint8_t>(touch.commands().begin(), touch.commands().begin() + 10), first)
      << "tp_init's reading";
  EXPECT_EQ(cross_at_first_tap, RED) << "the first cross";
  EXPECT_GT(ok_pixels, 100) << "\"Touch Screen Adjust OK!\"";
  // The page came after the one-second pause.
  ASSERT_FALSE(rec.bus.empty());
  sim::Time page_start = 0;
  for (const sim::BusAccess &a : rec.bus)
    if (a.t > ok_seen && page_start == 0 && a.op == sim::BusOp::WriteRam && a.value == BLUE)
      page_start = a.t;
  EXPECT_GE(page_start, ok_seen + sim::from_ms(1000));

  EXPECT_TRUE(box_is(RED)) << "pen and box start red";
  EXPECT_EQ(POINT_COLOR, RED);
  EXPECT_TRUE(rst_label_shown());
  EXPECT_EQ(px(5, 5), kTitleBar);
  EXPECT_EQ(px(5, 795), kTitleBar);
  EXPECT_EQ(px(240, 400), WHITE);
}

TEST_F(TouchScreen, TouchAreas)
{
  enum Kind
  {
    Dot,
    Box,
    Reset,
  };
  struct Case
  {
    Point p;
    Kind kind;
  };
  const Case cases[] = {
      {{470, 5}, Reset}, {{457, 15}, Reset}, {{479, 0}, Reset}, {{456, 15}, Dot}, {{457, 16}, Dot},
      {{470, 17}, Dot},  {{440, 10}, Box},   {{431, 10}, Box},  {{451, 19}, Box}, {{430, 10}, Dot},
      {{452, 10}, Dot},  {{440, 20}, Dot},   {{479, 799}, Dot}, {{0, 0}, Dot},    {{300, 500}, Dot},
  };
  const Point marker{100, 300}, box{440, 10}, probe{200, 400};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
    start();
    // A red dot, the pen stepped to green, the touch, a probe dot in the pen colour.
    run_screen(calibrate_then({marker, box, box, c.p, probe}));
    EXPECT_EQ(page_conversions(), 5 * 20) << "five passes with the pen down";
    switch (c.kind) {
    case Dot:
      EXPECT_TRUE(dot_is(c.p, GREEN));
      EXPECT_TRUE(box_is(GREEN));
      EXPECT_TRUE(dot_is(probe, GREEN));
      EXPECT_TRUE(dot_is(marker, RED));
      break;
    case Box:
      EXPECT_TRUE(box_is(BLUE)) << "the next colour";
      EXPECT_TRUE(dot_is(probe, BLUE));
      EXPECT_TRUE(dot_is(marker, RED));
      break;
    case Reset:
      EXPECT_TRUE(dot_is(marker, WHITE)) << "the page is wiped";
      EXPECT_TRUE(box_is(GREEN)) << "back to the colour last chosen";
      EXPECT_TRUE(dot_is(probe, GREEN));
      EXPECT_TRUE(rst_label_shown());
      break;
    }
  }
}

TEST_F(TouchScreen, DotIsTwoByTwoInThePenColour)
{
  run_screen(calibrate_then({{100, 300}}));
  EXPECT_TRUE(dot_is({100, 300}, RED));
  for (const Point n :
       {Point{99, 300}, Point{102, 300}, Point{100, 299}, Point{100, 302}, Point{99, 299}, Point{102, 302}})
    EXPECT_EQ(px(n.x, n.y), WHITE) << n.x << "," << n.y;
}

TEST_F(TouchScreen, ResetBeforeAnyColourTapTurnsThePenBlack)
{
  run_screen(calibrate_then({{100, 300}, {470, 5}, {200, 400}}));
  EXPECT_TRUE(dot_is({100, 300}, WHITE));
  EXPECT_TRUE(box_is(BLACK));
  EXPECT_TRUE(dot_is({200, 400}, BLACK));
  EXPECT_TRUE(rst_label_shown());
}

TEST_F(TouchScreen, ColourBoxStepsThroughFiveColours)
{
  const std::uint16_t want[] = {RED, GREEN, BLUE, YELLOW, MAGENTA, RED, GREEN};
  std::vector<Point> points;
  for (int k = 0; k < 7; ++k) {
    points.push_back({440, 10});
    points.push_back({100 + 10 * k, 400});
  }
  run_screen(calibrate_then(points));
  for (int k = 0; k < 7; ++k)
    EXPECT_TRUE(dot_is({100 + 10 * k, 400}, want[k])) << "after tap " << k + 1;
  EXPECT_TRUE(box_is(GREEN));
}

// A tap on the colour box steps the pen once and then the page waits 10 ms, so that a
// stylus held on the box steps it once a pause, not once a scan; a dot has no pause.
TEST_F(TouchScreen, ColourBoxTapIsFollowedByATenMsPause)
{
  const Point box{440, 10};
  run_screen(calibrate_then({box, box, {100, 400}, {110, 400}}));
  ASSERT_EQ(page_conversions(), 4 * 20);
  // The box's fills on the page: its first red, then one for each tap.
  std::vector<Stream> fills;
  for (const Stream &s : drawn(rec.bus))
    if (s.window == Window{430, 2, 452, 18} && s.start > touch.conversion_ends()[std::size_t(page_base) - 1])
      fills.push_back(s);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[1].words.front(), RED) << "the first colour of the table";
  EXPECT_EQ(fills[2].words.front(), GREEN);
  auto pass_end = [&](int pass) { return touch.conversion_ends()[std::size_t(page_base + 20 * pass + 19)]; };
  auto pass_start = [&](int pass) { return touch.conversion_ends()[std::size_t(page_base + 20 * pass)]; };

  // The first tap's readings, at once its fill, then the pause before the next scan.
  EXPECT_LT(fills[1].start - pass_end(0), sim::from_ms(1));
  EXPECT_GE(pass_start(1) - fills[1].end, sim::from_ms(10));
  EXPECT_LT(pass_start(1) - fills[1].end, sim::from_us(11'500));
  EXPECT_GE(fills[2].start - pass_end(0), sim::from_ms(10)) << "the next pen-box change";
  // After a dot the next scan follows straight away.
  EXPECT_LT(pass_start(3) - pass_end(2), sim::from_ms(1));
}

TEST_F(TouchScreen, SeventeenPassesAtMost)
{
  std::vector<Point> points;
  for (int k = 0; k < 20; ++k)
    points.push_back({10 + 5 * k, 500});
  run_screen(calibrate_then(points));
  EXPECT_EQ(page_conversions(), 17 * 20);
  for (int k = 0; k < 20; ++k)
    EXPECT_TRUE(dot_is({10 + 5 * k, 500}, k < 17 ? RED : WHITE)) << "pass " << k + 1;
}

TEST_F(TouchScreen, TimedOutCalibrationSendsTouchesToTheOrigin)
{
  // Pressed late in the calibration and held: nothing is collected, the calibration
  // times out uncalibrated, and the page sees the pen down at every pass.
  run_screen({ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(10'500)),
              ScriptedTouch::press_at({2000, 2000})});
  EXPECT_EQ(tp_dev.xfac, 0.0f);
  EXPECT_TRUE(dot_is({0, 0}, RED));
  EXPECT_TRUE(box_is(RED));
  EXPECT_EQ((touch.conversions() - 10) % 20, 0);
}

// The dot at the panel's last column and row keeps to the panel.
TEST_F(TouchScreen, DotAtTheEdgesKeepsToThePanel)
{
  struct Case
  {
    Point p;
    int pixels;
  };
  for (const Case c : {Case{{100, 300}, 4}, Case{{479, 300}, 2}, Case{{100, 799}, 2}, Case{{479, 799}, 1}}) {
    SCOPED_TRACE(::testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
    lcd_clear(WHITE);
    rec.clear();
    tp_draw_big_point(std::uint16_t(c.p.x), std::uint16_t(c.p.y), RED);
    int memory_writes = 0, red_words = 0;
    for (const sim::BusAccess &a : rec.bus) {
      memory_writes += a.op == sim::BusOp::WriteReg && a.value == 0x2C00;
      red_words += a.op == sim::BusOp::WriteRam && a.value == RED;
    }
    EXPECT_EQ(memory_writes, c.pixels);
    EXPECT_EQ(red_words, c.pixels);
    EXPECT_TRUE(dot_is(c.p, RED));
    EXPECT_EQ(POINT_COLOR, RED);
    int red = 0;
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 480; ++x)
        red += px(x, y) == RED;
    EXPECT_EQ(red, c.pixels) << "nothing wraps to another place";
  }
}

// The reset at the end of the screen starts the firmware again, with the touch record and
// the command bytes at their initial values, so the next cycle calibrates from scratch.
TEST_F(TouchScreen, ResetStartsTheNextCycleWithANewCalibration)
{
  // First cycle: a layer with crossed axes, calibrated after one exchange.
  const std::vector<Plates> crossed = {{3800, 3700}, {3800, 400}, {250, 3700}, {250, 400}};
  Steps first{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200))};
  append(first, tap_steps(crossed));
  append(first, tap_steps(crossed));
  touch.run_script(std::move(first));
  board.power_on();
  rec.clear();
  const sim::RunResult r1 = board.run(now() + sim::from_ms(120'000));
  ASSERT_EQ(r1.stop, sim::RunResult::Stop::SystemReset);
  EXPECT_TRUE(touch.script_done());
  EXPECT_EQ(tp_dev.touchtype, 1);
  EXPECT_EQ(CMD_RDX, 0x90);
  EXPECT_EQ(CMD_RDY, 0xD0);
  EXPECT_EQ(tp_dev.xfac, -0.13333334f);

  board.system_reset();
  EXPECT_EQ(tp_dev.init, &tp_init);
  EXPECT_EQ(tp_dev.scan, &tp_scan);
  EXPECT_EQ(tp_dev.adjust, &tp_adjust);
  EXPECT_EQ(tp_dev.sta, 0);
  EXPECT_EQ(tp_dev.x | tp_dev.y | tp_dev.x0 | tp_dev.y0, 0);
  EXPECT_EQ(tp_dev.xfac, 0.0f);
  EXPECT_EQ(tp_dev.yfac, 0.0f);
  EXPECT_EQ(tp_dev.xoff | tp_dev.yoff, 0);
  EXPECT_EQ(tp_dev.touchtype, 0);
  EXPECT_EQ(CMD_RDX, 0xD0);
  EXPECT_EQ(CMD_RDY, 0x90);

  // Second cycle: the usual layer calibrates at the first attempt.
  touch.reset();
  Steps second{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200))};
  append(second, tap_steps(kCalibrationTaps));
  touch.run_script(std::move(second));
  const sim::RunResult r2 = board.run(now() + sim::from_ms(120'000));
  ASSERT_EQ(r2.stop, sim::RunResult::Stop::SystemReset);
  EXPECT_TRUE(touch.script_done());
  ASSERT_GE(touch.conversions(), 10);
  EXPECT_EQ(touch.commands()[0], 0xD0) << "the first reading of the cycle uses the initial bytes";
  EXPECT_EQ(tp_dev.touchtype, 0);
  EXPECT_EQ(tp_dev.xfac, -0.13333334f);
  EXPECT_EQ(tp_dev.yoff, 833);
}

} // namespace
} // namespace test
