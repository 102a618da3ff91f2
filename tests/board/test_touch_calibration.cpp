// The four-point calibration, run through tp_init with scripted taps on the crosses.
#include <bit>
#include <cmath>
#include <set>

#include "board_fixture.h"
#include "bus_decode.h"
#include "gui.h"
#include "scripted_touch.h"
#include "touch.h"

namespace test {
namespace {

using Steps = std::vector<ScriptedTouch::Step>;
using Points = std::array<Plates, 4>;

// The raw points of the usual layer at the four crosses (20, 20), (460, 20), (20, 780),
// (460, 780) of orientation 0.
constexpr Points kExample = {{{3700, 3800}, {400, 3800}, {3700, 250}, {400, 250}}};
constexpr int kTargets[4][2] = {{20, 20}, {460, 20}, {20, 780}, {460, 780}};

Plates swapped(Plates p) { return {p.y, p.x}; }

struct Rect
{
  int x0, y0, x1, y1;
};

class TouchCalibration : public BoardTest
{
protected:
  TouchCalibration() { start(); }

  void start()
  {
    board.power_on();
    bring_up_panel();
    touch.reset();
    rec.clear();
  }

  // The firmware's first reading starts the script; the crosses are tapped once the
  // calibration screen is up.
  static Steps taps(const Points &points, Plates (*layer)(Plates) = nullptr)
  {
    std::vector<Plates> list;
    for (const Plates &p : points)
      list.push_back(layer ? layer(p) : p);
    Steps steps{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200))};
    append(steps, tap_steps(list));
    return steps;
  }

  std::vector<std::uint16_t> pixels(const Rect &r) const
  {
    std::vector<std::uint16_t> out;
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x)
        out.push_back(board.panel().pixel(x, y));
    return out;
  }
  // What the panel shows in `r` against `draw` on a white scratch of the same place.
  int differing_pixels(const Rect &r, const std::vector<std::uint16_t> &shown,
                       const std::function<void()> &draw)
  {
    lcd_fill(std::uint16_t(r.x0), std::uint16_t(r.y0), std::uint16_t(r.x1), std::uint16_t(r.y1), WHITE);
    draw();
    const std::vector<std::uint16_t> want = pixels(r);
    int n = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      n += want[i] != shown[i];
    return n;
  }
  std::uint16_t centre(int target) const
  {
    return board.panel().pixel(kTargets[target][0], kTargets[target][1]);
  }
  bool panel_all(std::uint16_t colour) const
  {
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 480; ++x)
        if (board.panel().pixel(x, y) != colour)
          return false;
    return true;
  }

  ScriptedTouch touch{board};
};

constexpr Rect kInfoBlock{40, 140, 175, 235};
constexpr Rect kReadjust{40, 26, 175, 39}; // above the first instruction line
constexpr Rect kAdjustOk{35, 110, 218, 125};

void draw_info(const Points &p, unsigned percent)
{
  POINT_COLOR = RED;
  BACK_COLOR = WHITE;
  const char *labels[4][2] = {{"x1:", "y1:"}, {"x2:", "y2:"}, {"x3:", "y3:"}, {"x4:", "y4:"}};
  for (int i = 0; i < 4; ++i) {
    const std::uint16_t y = std::uint16_t(140 + 20 * i);
    lcd_showstring(40, y, 16, (uint8_t *)labels[i][0], 1);
    lcd_showstring(120, y, 16, (uint8_t *)labels[i][1], 1);
    lcd_shownum(64, y, p[i].x, 4, 16);
    lcd_shownum(144, y, p[i].y, 4, 16);
  }
  lcd_showstring(40, 220, 16, (uint8_t *)"fac is:", 1);
  lcd_shownum(96, 220, percent, 3, 16);
}

TEST_F(TouchCalibration, AcceptedExample)
{
  std::vector<std::array<std::uint16_t, 4>> crosses; // the four centres at each tap
  std::vector<std::uint16_t> ok_text;
  Steps steps{ScriptedTouch::first_conversion(), ScriptedTouch::wait(sim::from_ms(200))};
  for (const Plates &p : kExample) {
    steps.push_back(ScriptedTouch::call([&] {
      crosses.push_back({centre(0), centre(1), centre(2), centre(3)});
    }));
    append(steps, tap_steps({p}));
  }
  steps.push_back(ScriptedTouch::wait(sim::from_ms(300)));
  steps.push_back(ScriptedTouch::call([&] { ok_text = pixels(kAdjustOk); }));
  touch.run_script(std::move(steps));

  EXPECT_EQ(tp_init(), 1);
  ASSERT_TRUE(touch.script_done());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(tp_dev.xfac), std::bit_cast<std::uint32_t>(-0.13333334f));
  EXPECT_EQ(tp_dev.xoff, 513);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(tp_dev.yfac), std::bit_cast<std::uint32_t>(-0.21408451f));
  EXPECT_EQ(tp_dev.yoff, 833);
  EXPECT_EQ(tp_dev.touchtype, 0);
  EXPECT_EQ(CMD_RDX, 0xD0);
  EXPECT_EQ(CMD_RDY, 0x90);
  EXPECT_EQ(tp_dev.sta, 0) << "the last press was collected";

  // The cross waited at each target in turn.
  ASSERT_EQ(crosses.size(), 4u);
  for (int n = 0; n < 4; ++n)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(crosses[n][c], c == n ? RED : WHITE) << "tap " << n + 1 << ", target " << c + 1;

  // "Touch Screen Adjust OK!" in blue during the pause, then a white panel, pen blue.
  EXPECT_TRUE(panel_all(WHITE));
  EXPECT_EQ(POINT_COLOR, BLUE);
  ASSERT_FALSE(ok_text.empty());
  EXPECT_EQ(differing_pixels(kAdjustOk, ok_text,
                             [] { lcd_showstring(35, 110, 16, (uint8_t *)"Touch Screen Adjust OK!", 1); }),
            0);

  // The mapping puts the corner readings just inside the crosses.
  struct Case
  {
    Plates raw;
    std::uint16_t x, y;
  };
  for (const Case c : {Case{{3700, 3800}, 19, 19}, Case{{400, 250}, 459, 779}}) {
    touch.set_plates(c.raw);
    touch.press();
    EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
    EXPECT_EQ(tp_dev.x, c.x);
    EXPECT_EQ(tp_dev.y, c.y);
    touch.release();
    tp_scan(0);
  }
}

// The offsets become integers by truncation toward zero: a layer whose raw values rise
// with the column and the row has negative fractional offsets (-33.3 and -33.5), which must
// not round down to -34, or every touch lands a pixel up and left.
TEST_F(TouchCalibration, FractionalOffsetsTruncateTowardZero)
{
  struct Corner
  {
    Plates raw;
    std::uint16_t x, y;
  };
  struct Case
  {
    const char *what;
    Points points;
    short xoff, yoff;
    Corner first, last; // a raw reading and where it lands
  };
  const Case cases[] = {
      {"falling plates: 513.3 and 833.5", kExample, 513, 833, {{3700, 3800}, 19, 19}, {{400, 250}, 459, 779}},
      {"rising plates: -33.3 and -33.5",
       {{{400, 250}, {3700, 250}, {400, 3800}, {3700, 3800}}},
       -33,
       -33,
       {{400, 250}, 20, 20},
       {{3700, 3800}, 460, 780}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start();
    touch.run_script(taps(c.points));
    EXPECT_EQ(tp_init(), 1);
    ASSERT_TRUE(touch.script_done());
    EXPECT_EQ(tp_dev.xoff, c.xoff);
    EXPECT_EQ(tp_dev.yoff, c.yoff);
    for (const Corner &k : {c.first, c.last}) {
      touch.set_plates(k.raw);
      touch.press();
      EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
      EXPECT_EQ(tp_dev.x, k.x) << "raw " << k.raw.x;
      EXPECT_EQ(tp_dev.y, k.y) << "raw " << k.raw.y;
      touch.release();
      tp_scan(0);
    }
  }
}

// The calibration screen as it is built on the bus: tp_init's clear, then two more, then
// the five instruction lines in black, then the first cross in red.
TEST_F(TouchCalibration, OpensWithTwoClearsTheTextThenACross)
{
  touch.run_script(taps(kExample));
  tp_init();
  const std::vector<Stream> s = drawn(rec.bus);
  ASSERT_GT(s.size(), 4u);
  const Window whole{0, 0, 479, 799};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].window, whole);
    EXPECT_EQ(s[i].words.size(), 480u * 800u);
    EXPECT_EQ(std::count(s[i].words.begin(), s[i].words.end(), WHITE), 480 * 800);
  }
  std::size_t i = 3;
  int text_pixels = 0;
  for (; i < s.size() && s[i].words.front() == BLACK; ++i, ++text_pixels) {
    EXPECT_GE(s[i].window.y0, 40u);
    EXPECT_LT(s[i].window.y0, 40u + 5 * 16);
  }
  EXPECT_GT(text_pixels, 500) << "the instructions come before anything else";
  ASSERT_LT(i, s.size());
  EXPECT_EQ(s[i].words.front(), RED) << "then the first cross";
  EXPECT_LE(s[i].window.x0, 40u);
  EXPECT_LE(s[i].window.y0, 40u);
}

// The cross on the bus: the bars, the four points about the centre in their order, the ring.
TEST_F(TouchCalibration, CrossIsBarsThenFourPointsThenTheRing)
{
  tp_drow_touch_point(100, 200, RED);
  const std::vector<Plot> p = plots(rec.bus);
  // Each bar is one line of 26 pixels, 27 plots (the line's first pixel comes twice).
  constexpr std::size_t kBar = 27;
  ASSERT_GT(p.size(), 2 * kBar + 4);
  std::set<unsigned> across, down;
  for (std::size_t k = 0; k < kBar; ++k) {
    EXPECT_EQ(p[k].y, 200u) << "horizontal bar, plot " << k;
    EXPECT_EQ(p[kBar + k].x, 100u) << "vertical bar, plot " << k;
    across.insert(p[k].x);
    down.insert(p[kBar + k].y);
  }
  EXPECT_EQ(across.size(), 26u);
  EXPECT_EQ(*across.begin(), 88u);
  EXPECT_EQ(*across.rbegin(), 113u);
  EXPECT_EQ(down.size(), 26u);
  EXPECT_EQ(*down.begin(), 188u);
  EXPECT_EQ(*down.rbegin(), 213u);
  const std::vector<Plot> square(p.begin() + 2 * kBar, p.begin() + 2 * kBar + 4);
  EXPECT_EQ(square, (std::vector<Plot>{{101, 201, RED}, {99, 201, RED}, {101, 199, RED}, {99, 199, RED}}));
  for (std::size_t k = 2 * kBar + 4; k < p.size(); ++k) {
    const int dx = int(p[k].x) - 100, dy = int(p[k].y) - 200;
    EXPECT_NEAR(std::sqrt(double(dx * dx + dy * dy)), 6.0, 1.0) << "ring pixel " << p[k];
  }
}

// The information screen of a failed check on the bus: the nine labels, in order, then the
// nine numbers, in the same order.
TEST_F(TouchCalibration, InfoScreenDrawsTheLabelsThenTheNumbers)
{
  BACK_COLOR = WHITE;
  tp_adj_info_show(1111, 2222, 3333, 4444, 555, 666, 777, 888, 95);
  // Label i sits at (40 or 120, 140 + 20 k); number i right after it, 4 cells (3 for the
  // ratio at (96, 220)).
  struct Field
  {
    unsigned x0, x1, y;
  };
  const Field labels[9] = {{40, 63, 140},   {120, 143, 140}, {40, 63, 160},   {120, 143, 160}, {40, 63, 180},
                           {120, 143, 180}, {40, 63, 200},   {120, 143, 200}, {40, 95, 220}};
  const Field numbers[9] = {{64, 95, 140},   {144, 175, 140}, {64, 95, 160},   {144, 175, 160}, {64, 95, 180},
                            {144, 175, 180}, {64, 95, 200},   {144, 175, 200}, {96, 119, 220}};
  auto field_of = [](const Field(&fields)[9], const Window &w) {
    for (int f = 0; f < 9; ++f)
      if (w.x0 >= fields[f].x0 && w.x1 <= fields[f].x1 && w.y0 >= fields[f].y && w.y1 < fields[f].y + 16)
        return f;
    return -1;
  };
  std::vector<int> order; // label k as k, number k as 10 + k, each run once
  for (const Stream &s : drawn(rec.bus)) {
    const bool cell = s.window.width() == 8 && s.window.height() == 16;
    const int f = cell ? field_of(numbers, s.window) : field_of(labels, s.window);
    ASSERT_GE(f, 0) << "drawn outside the fields: " << s.window;
    const int tag = cell ? 10 + f : f;
    if (order.empty() || order.back() != tag)
      order.push_back(tag);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

TEST_F(TouchCalibration, RatioAndFactorChecks)
{
  enum Outcome
  {
    Accepted,
    RatioFails,
    Crossed,
  };
  struct Case
  {
    const char *what;
    Points points;
    Outcome f103, f407;
    unsigned percent; // shown for a ratio failure
  };
  const Case cases[] = {
      {"top 2850, bottom 3000",
       {{{3700, 3800}, {850, 3800}, {3700, 250}, {700, 250}}},
       RatioFails,
       Accepted,
       95},
      {"top 3150, bottom 3000",
       {{{3700, 3800}, {550, 3800}, {3700, 250}, {700, 250}}},
       Accepted,
       Accepted,
       0},
      {"top 1000, bottom 1053",
       {{{3700, 3800}, {2700, 3800}, {3700, 250}, {2647, 250}}},
       RatioFails,
       RatioFails,
       94},
      {"top 2400, bottom 3000",
       {{{3700, 3800}, {1300, 3800}, {3700, 250}, {700, 250}}},
       RatioFails,
       RatioFails,
       80},
      {"top 3600, bottom 3000",
       {{{3700, 3800}, {100, 3800}, {3700, 250}, {700, 250}}},
       RatioFails,
       RatioFails,
       120},
      {"left 3550, right 2800",
       {{{3700, 3800}, {400, 3800}, {3700, 250}, {400, 1000}}},
       RatioFails,
       RatioFails,
       126},
      {"diagonals 4400, 4915",
       {{{3700, 3800}, {700, 3800}, {3300, 250}, {300, 250}}},
       RatioFails,
       RatioFails,
       89},
      {"bottom edge of length 0",
       {{{3700, 3800}, {400, 3800}, {3700, 250}, {3700, 250}}},
       RatioFails,
       RatioFails,
       0},
      {"all four at one place",
       {{{2000, 2000}, {2000, 2000}, {2000, 2000}, {2000, 2000}}},
       RatioFails,
       RatioFails,
       0},
      {"x factor -2.99", {{{3700, 3800}, {3553, 3800}, {3700, 250}, {3553, 250}}}, Accepted, Accepted, 0},
      {"x factor -3.01", {{{3700, 3800}, {3554, 3800}, {3700, 250}, {3554, 250}}}, Crossed, Crossed, 0},
      {"y factor 2.99", {{{3700, 400}, {400, 400}, {3700, 654}, {400, 654}}}, Accepted, Accepted, 0},
      {"y factor 3.01", {{{3700, 400}, {400, 400}, {3700, 652}, {400, 652}}}, Crossed, Crossed, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start();
    tp_dev.yfac = 0.5f; // kept unless an attempt computes the mapping
    touch.run_script(taps(c.points));
    EXPECT_EQ(tp_init(), 1);
    EXPECT_TRUE(touch.script_done());
    const Points &p = c.points;
    const Outcome want = kF103 ? c.f103 : c.f407;
    const float xfac = float(440) / float(int(p[1].x) - int(p[0].x));
    const float yfac = float(760) / float(int(p[2].y) - int(p[0].y));
    switch (want) {
    case Accepted:
      EXPECT_EQ(tp_dev.xfac, xfac);
      EXPECT_EQ(tp_dev.yfac, yfac);
      EXPECT_EQ(tp_dev.touchtype, 0);
      EXPECT_TRUE(panel_all(WHITE));
      break;
    case RatioFails: {
      // The time-out follows; the screen still shows the attempt.
      EXPECT_EQ(tp_dev.xfac, 0.0f) << "not computed";
      EXPECT_EQ(tp_dev.yfac, 0.5f);
      EXPECT_EQ(centre(0), RED) << "back to the first cross";
      EXPECT_EQ(centre(3), WHITE);
      const std::vector<std::uint16_t> shown = pixels(kInfoBlock);
      EXPECT_EQ(differing_pixels(kInfoBlock, shown, [&] { draw_info(p, c.percent); }), 0)
          << "the raw points and " << c.percent << " percent";
      break;
    }
    case Crossed:
      EXPECT_EQ(tp_dev.xfac, xfac) << "the rejected factors stay";
      EXPECT_EQ(tp_dev.yfac, yfac);
      EXPECT_EQ(tp_dev.touchtype, 1);
      EXPECT_EQ(CMD_RDX, 0x90);
      EXPECT_EQ(CMD_RDY, 0xD0);
      break;
    }
  }
}

TEST_F(TouchCalibration, CrossedAxesSwapTheCommandBytesBothWays)
{
  // Top corners 10 apart in x: an x factor of -44.
  const Points points = {{{3800, 3800}, {3790, 3800}, {3800, 250}, {3790, 250}}};
  std::uint8_t rdx = 0, rdy = 0, type = 0;
  int exchanged_at = 0;
  Steps steps = taps(points);
  steps.push_back(ScriptedTouch::call([&] {
    rdx = CMD_RDX;
    rdy = CMD_RDY;
    type = tp_dev.touchtype;
    exchanged_at = touch.conversions();
  }));
  // The same points again, as the firmware now reads them through the exchanged bytes.
  append(steps, tap_steps({swapped(points[0]), swapped(points[1]), swapped(points[2]), swapped(points[3])}));
  touch.run_script(std::move(steps));
  EXPECT_EQ(tp_init(), 1);
  EXPECT_TRUE(touch.script_done());

  EXPECT_EQ(rdx, 0x90);
  EXPECT_EQ(rdy, 0xD0);
  EXPECT_EQ(type, 1);
  // The next reading after the exchange: x through 0x90, y through 0xD0.
  const std::vector<std::uint8_t> &cmds = touch.commands();
  ASSERT_GE(cmds.size(), std::size_t(exchanged_at + 20));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(cmds[std::size_t(exchanged_at + i)], (i / 5) % 2 == 0 ? 0x90 : 0xD0) << i;
  // The second failure restores the bytes.
  EXPECT_EQ(CMD_RDX, 0xD0);
  EXPECT_EQ(CMD_RDY, 0x90);
  EXPECT_EQ(tp_dev.touchtype, 0);
  EXPECT_EQ(tp_dev.xfac, -44.0f);
  EXPECT_EQ(centre(0), RED);
  EXPECT_EQ(centre(3), WHITE);
  const std::vector<std::uint16_t> shown = pixels(kReadjust);
  EXPECT_EQ(differing_pixels(kReadjust, shown,
                             [] {
                               POINT_COLOR = RED;
                               lcd_showstring(40, 26, 16, (uint8_t *)"TP Need readjust!", 1);
                             }),
            0);
}

// A layer whose X plate runs along the panel's rows: the first attempt reads equal x at
// the two top crosses, an infinite factor, taken for crossed axes; after the exchange the
// same taps calibrate.
TEST_F(TouchCalibration, CrossedLayerCalibratesAfterTheExchange)
{
  const Points physical = {{{3800, 3700}, {3800, 400}, {250, 3700}, {250, 400}}}; // (0xD0, 0x90)
  float xfac = 0, yfac = 0;
  short xoff = 1, yoff = 1;
  std::uint8_t type = 0;
  Steps steps = taps(physical);
  steps.push_back(ScriptedTouch::call([&] {
    xfac = tp_dev.xfac;
    yfac = tp_dev.yfac;
    xoff = tp_dev.xoff;
    yoff = tp_dev.yoff;
    type = tp_dev.touchtype;
  }));
  append(steps, tap_steps(std::vector<Plates>(physical.begin(), physical.end())));
  touch.run_script(std::move(steps));
  EXPECT_EQ(tp_init(), 1);
  EXPECT_TRUE(touch.script_done());

  EXPECT_TRUE(std::isinf(xfac)) << xfac;
  EXPECT_TRUE(std::isinf(yfac)) << yfac;
  EXPECT_EQ(xoff, 0) << "an infinite offset saturates";
  EXPECT_EQ(yoff, 0);
  EXPECT_EQ(type, 1);

  EXPECT_EQ(tp_dev.xfac, -0.13333334f);
  EXPECT_EQ(tp_dev.xoff, 513);
  EXPECT_EQ(tp_dev.yfac, -0.21408451f);
  EXPECT_EQ(tp_dev.yoff, 833);
  EXPECT_EQ(tp_dev.touchtype, 1);
  EXPECT_EQ(CMD_RDX, 0x90);
  EXPECT_EQ(CMD_RDY, 0xD0);
  EXPECT_TRUE(panel_all(WHITE));
}

TEST_F(TouchCalibration, TimesOutAfter1001PollsWithoutATouch)
{
  tp_dev.xfac = 2.0f;
  tp_dev.yfac = 0.5f;
  tp_dev.xoff = 12;
  EXPECT_EQ(tp_init(), 1);
  const sim::Time returned = now();
  ASSERT_FALSE(rec.bus.empty());
  // The first cross is the last thing drawn; then 1001 polls, each a pin read and an
  // 11-tick wait that starts within a tick.
  const sim::Time waited = returned - rec.bus.back().t;
  EXPECT_GT(waited, sim::from_ms(1001 * 11 - 1));
  EXPECT_LT(waited, sim::from_ms(1001 * 11 + 1));
  EXPECT_EQ(touch.conversions(), 10) << "only the first reading of tp_init";
  EXPECT_EQ(tp_dev.xfac, 0.0f);
  EXPECT_EQ(tp_dev.yfac, 0.5f);
  EXPECT_EQ(tp_dev.xoff, 12);
  EXPECT_EQ(tp_dev.x, 0xFFFF);
  EXPECT_EQ(centre(0), RED);
}

TEST_F(TouchCalibration, HeldStylusCollectsNothing)
{
  touch.run_script({ScriptedTouch::first_conversion(), ScriptedTouch::press_at({2000, 2000})});
  EXPECT_EQ(tp_init(), 1);
  // tp_init's reading, then 1001 polls with the pen down, 20 conversions each.
  EXPECT_EQ(touch.conversions(), 10 + 1001 * 20);
  EXPECT_EQ(tp_dev.sta, TP_PRES_DOWN | TP_CATH_PRES);
  EXPECT_EQ(tp_dev.xfac, 0.0f);
  EXPECT_EQ(centre(0), RED) << "the cross never moved";
  EXPECT_EQ(centre(1), WHITE);
}

} // namespace
} // namespace test
