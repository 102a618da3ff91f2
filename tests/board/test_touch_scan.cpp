// Scanning: the pen state kept in tp_dev, raw and panel coordinates.
#include <cmath>
#include <limits>

#include "board_fixture.h"
#include "scripted_touch.h"
#include "touch.h"

namespace test {
namespace {

class TouchScan : public BoardTest
{
protected:
  TouchScan() { board_setup(); }
  ScriptedTouch touch{board};
};

TEST_F(TouchScan, RecordStartsUncalibrated)
{
  EXPECT_EQ(tp_dev.init, &tp_init);
  EXPECT_EQ(tp_dev.scan, &tp_scan);
  EXPECT_EQ(tp_dev.adjust, &tp_adjust);
  EXPECT_EQ(tp_dev.sta, 0);
  EXPECT_EQ(tp_dev.x, 0);
  EXPECT_EQ(tp_dev.y, 0);
  EXPECT_EQ(tp_dev.x0, 0);
  EXPECT_EQ(tp_dev.y0, 0);
  EXPECT_EQ(tp_dev.xfac, 0.0f);
  EXPECT_EQ(tp_dev.yfac, 0.0f);
  EXPECT_EQ(tp_dev.xoff, 0);
  EXPECT_EQ(tp_dev.yoff, 0);
  EXPECT_EQ(tp_dev.touchtype, 0);
  EXPECT_EQ(CMD_RDX, 0xD0);
  EXPECT_EQ(CMD_RDY, 0x90);
  // Uncalibrated, a press in panel mode lands at (0, 0).
  touch.set_plates({3500, 600});
  touch.press();
  EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
  EXPECT_EQ(tp_dev.x, 0);
  EXPECT_EQ(tp_dev.y, 0);
}

// The pen state table in raw mode: any non-zero argument is raw mode.
TEST_F(TouchScan, StateTableInRawMode)
{
  enum Pen
  {
    Up,
    Down,
    Disagreeing, // down, with two readings 1000 counts apart
    Collect,     // no scan: the calibration clears TP_CATH_PRES
  };
  struct Step
  {
    Pen pen;
    Plates at;
    std::uint8_t result, sta;
    std::uint16_t x, y, x0, y0;
  };
  const Step steps[] = {
      {Up, {0, 0}, 0x00, 0x00, 0xFFFF, 0xFFFF, 0, 0},                    // idle
      {Down, {3500, 600}, 0x80, 0xC0, 3500, 600, 3500, 600},             // press starts
      {Down, {3400, 700}, 0x80, 0xC0, 3400, 700, 3500, 600},             // x0, y0 stay
      {Disagreeing, {0, 0}, 0x80, 0xC0, 3400, 700, 3500, 600},           // reading dropped
      {Up, {0, 0}, 0x00, 0x40, 3400, 700, 3500, 600},                    // released: last reading stays
      {Up, {0, 0}, 0x00, 0x40, 0xFFFF, 0xFFFF, 0, 0},                    // released, idle scan
      {Down, {1000, 1100}, 0x80, 0xC0, 1000, 1100, 1000, 1100},          // pressed again
      {Up, {0, 0}, 0x00, 0x40, 1000, 1100, 1000, 1100},                  //
      {Collect, {0, 0}, 0x00, 0x00, 1000, 1100, 1000, 1100},             // collected
      {Up, {0, 0}, 0x00, 0x00, 0xFFFF, 0xFFFF, 0, 0},                    // idle again
      {Disagreeing, {0, 0}, 0x80, 0xC0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, // a press never read
  };
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{0xFF}}) {
    board.power_on();
    board_setup();
    tp_dev.xfac = 0.5f; // raw mode does not use the factors
    tp_dev.xoff = 100;
    int n = 0;
    for (const Step &s : steps) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << ", step " << n++);
      touch.reset();
      touch.set_plates(s.at);
      if (s.pen == Disagreeing) {
        touch.queue(0xD0, std::vector<std::uint16_t>(5, 1000));
        touch.queue(0x90, std::vector<std::uint16_t>(5, 1000));
        touch.queue(0xD0, std::vector<std::uint16_t>(5, 2000));
        touch.queue(0x90, std::vector<std::uint16_t>(5, 2000));
      }
      if (s.pen == Collect) {
        tp_dev.sta &= std::uint8_t(~TP_CATH_PRES);
      } else {
        if (s.pen == Up)
          touch.release();
        else
          touch.press();
        EXPECT_EQ(tp_scan(mode), s.result);
        EXPECT_EQ(touch.conversions(), s.pen == Up ? 0 : 20) << "pen up costs no conversion";
      }
      EXPECT_EQ(tp_dev.sta, s.sta);
      EXPECT_EQ(tp_dev.x, s.x);
      EXPECT_EQ(tp_dev.y, s.y);
      EXPECT_EQ(tp_dev.x0, s.x0);
      EXPECT_EQ(tp_dev.y0, s.y0);
    }
  }
}

TEST_F(TouchScan, PanelModeConversion)
{
  const float inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    float xfac;
    short xoff;
    std::uint16_t raw;
    std::uint16_t x;
  };
  const Case cases[] = {
      {0.125f, -10, 1000, 115},
      {0.125f, -10, 50, 0}, // -3.75: off the edge, stored as 0
      {0.125f, -10, 80, 0}, // exactly 0
      {0.125f, -10, 87, 0}, // 0.875
      {0.125f, -10, 88, 1}, //
      {-0.13333334f, 513, 3700, 19},
      {-0.13333334f, 513, 400, 459},
      {-0.13333334f, 513, 4095, 0}, // -33: just off the left edge
      {0.7f, -6, 10, 1},            // two roundings: a fused multiply-add would give 0
      {32.0f, 0, 2047, 65504},
      {32.0f, -1, 2048, 65535},
      {32.0f, 0, 2048, 0xFFFF}, // 65536: too far out to keep its low bits
      {100.0f, 0, 1000, 0xFFFF},
      {inf, 0, 1, 0xFFFF},
      {-inf, 0, 1, 0},
      {0.0f, 300, 1234, 300},
      {0.0f, -300, 1234, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.xfac << " x " << c.raw << " + " << c.xoff);
    // Both axes take the same rule: y uses the case, x the same with a swap.
    board.power_on();
    board_setup();
    touch.reset();
    tp_dev.xfac = c.xfac;
    tp_dev.xoff = c.xoff;
    tp_dev.yfac = 0.25f;
    tp_dev.yoff = 7;
    touch.set_plates({c.raw, 400});
    touch.press();
    EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
    EXPECT_EQ(tp_dev.x, c.x);
    EXPECT_EQ(tp_dev.y, 107);
    EXPECT_EQ(tp_dev.x0, c.x) << "the first point of the press, converted";

    tp_dev.yfac = c.xfac;
    tp_dev.yoff = c.xoff;
    touch.set_plates({400, c.raw});
    tp_scan(0);
    EXPECT_EQ(tp_dev.y, c.x);
  }
}

TEST_F(TouchScan, PanelModeKeepsADisagreeingReadingUnconverted)
{
  tp_dev.xfac = 0.125f;
  tp_dev.xoff = -10;
  tp_dev.yfac = 0.125f;
  tp_dev.yoff = -10;
  EXPECT_EQ(tp_scan(0), 0);
  ASSERT_EQ(tp_dev.x, 0xFFFF);
  touch.queue(0xD0, std::vector<std::uint16_t>(5, 1000));
  touch.queue(0x90, std::vector<std::uint16_t>(5, 1000));
  touch.queue(0xD0, std::vector<std::uint16_t>(5, 1100));
  touch.queue(0x90, std::vector<std::uint16_t>(5, 1100));
  touch.press();
  EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
  EXPECT_EQ(tp_dev.x, 0xFFFF);
  EXPECT_EQ(tp_dev.y, 0xFFFF);
  // The next agreeing reading replaces them.
  touch.set_plates({1000, 2000});
  EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
  EXPECT_EQ(tp_dev.x, 115);
  EXPECT_EQ(tp_dev.y, 240);
  EXPECT_EQ(tp_dev.x0, 0xFFFF) << "the press started with the dropped reading";
}

} // namespace
} // namespace test
