// The calibration end to end through the board's own touch models: the controller at pin
// level and the touch layer under a noise-free stylus, so that the raw values are exact.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"
#include "touch.h"

namespace test {
namespace {

// Taps the given glass points one after the other, in virtual time: press, hold, lift.
class Tapper final : private sim::TimedEvent
{
public:
  Tapper(sim::Board &board, std::vector<sim::GlassPoint> points)
      : board_(board), points_(std::move(points)), slot_(board.clock().attach(*this))
  {
    board_.clock().schedule(slot_, board_.clock().now() + kGap);
  }
  ~Tapper() { board_.clock().detach(slot_); }
  Tapper(const Tapper &) = delete;
  Tapper &operator=(const Tapper &) = delete;

private:
  static constexpr sim::Time kGap = sim::from_ms(150);
  void on_time(sim::Time when) override
  {
    if (next_ >= points_.size())
      return;
    if (!board_.touch_layer().held()) {
      board_.touch_layer().press(points_[next_].x, points_[next_].y);
    } else {
      board_.touch_layer().lift();
      ++next_;
    }
    board_.clock().schedule(slot_, when + kGap);
  }

  sim::Board &board_;
  std::vector<sim::GlassPoint> points_;
  std::size_t next_ = 0;
  sim::VirtualClock::Slot slot_;
};

sim::BoardConfig exact_touch()
{
  sim::BoardConfig config;
  config.touch_controller = true;
  config.touch.noise = 0;
  config.touch.wild_one_in = 0;
  config.touch.bounce = false;
  return config;
}

class TouchModels : public ::testing::Test
{
protected:
  TouchModels() : board(exact_touch()) { start_up(); }
  sim::Board board;
};

TEST_F(TouchModels, CalibratesOnTheCrossesAndMapsCornersBack)
{
  // The touch layer's map puts the four crosses at raw (3700, 3800), (400, 3800),
  // (3700, 250) and (400, 250).
  Tapper user(board, {{20, 20}, {460, 20}, {20, 780}, {460, 780}});
  const sim::Time start = board.clock().now();
  EXPECT_EQ(tp_init(), 1);
  EXPECT_LT(board.clock().now() - start, sim::from_ms(3000)) << "calibrated, not timed out";
  EXPECT_FLOAT_EQ(tp_dev.xfac, -0.13333334f);
  EXPECT_FLOAT_EQ(tp_dev.yfac, -0.21408451f);
  EXPECT_EQ(tp_dev.xoff, 513);
  EXPECT_EQ(tp_dev.yoff, 833);
  EXPECT_EQ(tp_dev.touchtype, 0);
  ASSERT_NE(board.touch_controller(), nullptr);
  EXPECT_EQ(board.touch_controller()->state().malformed, 0u);

  const struct
  {
    double x, y;
    std::uint16_t px, py;
  } corners[] = {{20, 20, 19, 19}, {460, 780, 459, 779}};
  for (const auto &c : corners) {
    board.touch_layer().press(c.x, c.y);
    board.clock().advance(sim::from_ms(1));
    EXPECT_EQ(tp_scan(0), TP_PRES_DOWN);
    EXPECT_EQ(tp_dev.x, c.px);
    EXPECT_EQ(tp_dev.y, c.py);
    board.touch_layer().lift();
    board.clock().advance(sim::from_ms(1));
    tp_scan(0);
  }
}

TEST_F(TouchModels, ARatioOfExactly095DependsOnTheBoard)
{
  // Top edge 2850 raw counts long, bottom edge 3000.
  Tapper user(board, {{20, 20}, {400, 20}, {20, 780}, {420, 780}});
  const sim::Time start = board.clock().now();
  tp_init();
  const sim::Time took = board.clock().now() - start;
  if constexpr (kF407) {
    EXPECT_LT(took, sim::from_ms(3000)) << "accepted at once";
    EXPECT_NE(tp_dev.xfac, 0.0f);
  } else {
    EXPECT_GT(took, sim::from_ms(10'000)) << "rejected, then nobody tapped again: the time-out";
    EXPECT_EQ(tp_dev.xfac, 0.0f);
  }
}

} // namespace
} // namespace test
