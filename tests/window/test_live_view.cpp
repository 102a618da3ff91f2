// The live window on a display of its own (Xvfb, started by the test's command): the
// window shows what the camera takes at the same moment, the mouse pressed at a glass
// pixel reaches the touch controller as that pixel's plate values at either scale, the
// reset button resets, Q and closing the window interrupt the run, and the pacing keeps
// virtual time behind the wall clock. Events go through SDL's own queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/glass_camera.h"
#include "sim/core/run_control.h"
#include "sim/view/glass_window.h"
#include "sim/view/live_view.h"

namespace {

using sim::Time;

// Calls `action` once at a virtual time, on a clock slot of its own.
class At final : private sim::TimedEvent
{
public:
  At(sim::VirtualClock &clock, Time when, std::function<void()> action)
      : clock_(clock), slot_(clock.attach(*this)), action_(std::move(action))
  {
    clock_.schedule(slot_, when);
  }
  ~At() { clock_.detach(slot_); }

private:
  void on_time(Time) override { action_(); }
  sim::VirtualClock &clock_;
  sim::VirtualClock::Slot slot_;
  std::function<void()> action_;
};

void push_key(SDL_Keycode key)
{
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void push_button(Uint32 type, int x, int y)
{
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

class KeptPicture final : public sim::PictureSink
{
public:
  void on_picture(const sim::Picture &p) override
  {
    if (p.reason == "snapshot")
      image = *p.image;
  }
  std::optional<sim::GlassImage> image;
};

class ConversionLog final : public sim::ConversionListener
{
public:
  void on_conversion(Time t, std::uint8_t control, std::uint16_t result) override
  {
    conversions.push_back({t, control, result});
  }
  struct Entry
  {
    Time t;
    std::uint8_t control;
    std::uint16_t result;
  };
  std::vector<Entry> conversions;
};

// A board with a noise-free touch layer, in a window at `scale`, as fast as it can.
class LiveWindow : public ::testing::Test
{
protected:
  explicit LiveWindow(double scale = 1, double speed = 0)
      : board(config()), window(scale, "paneldemo test"), view(board, window, {speed, nullptr})
  {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  static sim::BoardConfig config()
  {
    sim::BoardConfig c;
    c.touch_controller = true;
    c.touch.noise = 0;
    c.touch.wild_one_in = 0;
    c.touch.bounce = false;
    return c;
  }
  sim::Board board;
  sim::GlassWindow window;
  sim::LiveView view;
};

TEST_F(LiveWindow, ShowsWhatTheCameraTakesAtTheSameMoment)
{
  KeptPicture kept;
  sim::GlassCamera camera(board, kept);
  std::vector<std::uint8_t> shown;
  view.on_snapshot = [&] {
    camera.capture("snapshot");
    shown = window.read_back();
  };
  // The identification screen, and the colours page after it.
  At s1(board.clock(), sim::from_ms(1'800), [] { push_key(SDLK_s); });
  ASSERT_EQ(board.run(sim::from_ms(2'500)).stop, sim::RunResult::Stop::TimeLimit);
  ASSERT_TRUE(kept.image) << "S took no picture";
  ASSERT_EQ(shown.size(), kept.image->rgb.size());
  std::size_t differ = 0, lit = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    differ += shown[i] != kept.image->rgb[i];
    lit += kept.image->rgb[i] != 0;
  }
  EXPECT_EQ(differ, 0U) << "of " << shown.size() << " bytes";
  EXPECT_GT(lit, shown.size() / 10) << "the picture is dark: nothing was compared";
  EXPECT_NE(window.title().find("f103"), std::string::npos) << window.title();
  EXPECT_NE(window.title().find("speed max"), std::string::npos) << window.title();
}

TEST_F(LiveWindow, ResetButtonRestartsTheFirmware)
{
  At r(board.clock(), sim::from_ms(1'000), [] { push_key(SDLK_r); });
  const sim::RunResult result = board.run(sim::from_ms(60'000));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::SystemReset);
  EXPECT_LT(board.clock().now(), sim::from_ms(1'100)); // long before the cycle's own reset
}

TEST_F(LiveWindow, QuitKeyAndClosingInterruptTheRun)
{
  const struct
  {
    std::function<void()> act;
    sim::Interruption why;
  } cases[] = {
      {[] { push_key(SDLK_q); }, sim::Interruption::QuitKey},
      {[] { push_key(SDLK_ESCAPE); }, sim::Interruption::QuitKey},
      {[] {
         SDL_Event e{};
         e.type = SDL_QUIT;
         SDL_PushEvent(&e);
       },
       sim::Interruption::WindowClosed},
  };
  for (const auto &c : cases) {
    At at(board.clock(), board.clock().now() + sim::from_ms(200), c.act);
    const sim::RunResult result = board.run(board.clock().now() + sim::from_ms(5'000));
    EXPECT_EQ(result.stop, sim::RunResult::Stop::Interrupted);
    EXPECT_EQ(result.why, c.why);
    board.request_stop(sim::Interruption::None);
  }
}

class LiveWindowAtScale : public LiveWindow, public ::testing::WithParamInterface<double>
{
protected:
  LiveWindowAtScale() : LiveWindow(GetParam()) {}
};

TEST_P(LiveWindowAtScale, MousePressReachesTheControllerAsThatPixelsPlateValues)
{
  const double scale = GetParam();
  const int gx = 20, gy = 20; // the first calibration cross
  ConversionLog log;
  board.touch_controller()->set_conversion_listener(&log);
  // Pressed once the calibration is under way, held 150 ms, then lifted.
  Time down_at = 0, up_at = 0;
  std::optional<At> lift;
  At press(board.clock(), sim::from_ms(32'900), [&] {
    push_button(SDL_MOUSEBUTTONDOWN, int(gx * scale), int(gy * scale));
    down_at = board.clock().now();
    lift.emplace(board.clock(), down_at + sim::from_ms(150), [&] {
      push_button(SDL_MOUSEBUTTONUP, int(gx * scale), int(gy * scale));
      up_at = board.clock().now();
    });
  });
  board.run(sim::from_ms(33'300));
  board.touch_controller()->set_conversion_listener(nullptr);
  ASSERT_GT(up_at, 0U);
  const sim::TouchLayer &layer = board.touch_layer();
  const std::uint16_t want_x = layer.ideal(sim::TouchChannel::XPosition, {double(gx), double(gy)});
  const std::uint16_t want_y = layer.ideal(sim::TouchChannel::YPosition, {double(gx), double(gy)});
  int held = 0;
  for (const auto &c : log.conversions) {
    // Between the press reaching the layer (within a few ticks) and the lift.
    if (c.t < down_at + sim::from_ms(10) || c.t > up_at)
      continue;
    ++held;
    if (c.control == 0xD0) {
      EXPECT_EQ(c.result, want_x) << "X at " << sim::to_seconds(c.t) << " s";
    } else if (c.control == 0x90) {
      EXPECT_EQ(c.result, want_y) << "Y at " << sim::to_seconds(c.t) << " s";
    }
  }
  EXPECT_GT(held, 10) << "the firmware did not read the layer while the mouse was down";
  EXPECT_FALSE(layer.held()) << "the mouse's release did not lift the stylus";
}

INSTANTIATE_TEST_SUITE_P(Scales, LiveWindowAtScale, ::testing::Values(1.0, 0.5),
                         [](const auto &info) { return info.param == 1.0 ? "Whole" : "Half"; });

class PacedWindow : public LiveWindow
{
protected:
  PacedWindow() : LiveWindow(0.5, 4) {}
};

TEST_F(PacedWindow, VirtualTimeNeverRunsAheadOfTheWallClock)
{
  const auto start = std::chrono::steady_clock::now();
  board.run(sim::from_ms(400)); // 0.4 virtual seconds at four times the board's pace
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(wall, 0.095);
}

} // namespace
