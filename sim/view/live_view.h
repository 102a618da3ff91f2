// The board live in a window: virtual time paced to the wall clock, the glass shown as it
// changes, the mouse as the stylus on the touch layer, the board's reset button, pause,
// a picture on request, and the console's bytes on the terminal as they are sent.
//
// It runs as an event of the board's virtual clock (every kTick of virtual time), so that
// it works the same whatever runs the firmware; the reset button and quitting end the
// firmware's run from there, as the firmware's own reset and the time limit do.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "glass_window.h"
#include "sim/board/board.h"
#include "sim/core/bus.h"

namespace sim {

// A pen action of the mouse, in glass pixels.
struct PenEvent
{
  enum class Kind : std::uint8_t
  {
    Down,
    Move,
    Up,
  };
  Kind kind;
  int x = 0, y = 0;
};

struct LiveViewConfig
{
  double speed = 1;            // virtual seconds per wall second; 0: as fast as it can
  std::FILE *console = stdout; // where the console's bytes go (nullptr: nowhere)
};

class LiveView final : private TimedEvent, private WindowInput, private BoardObserver
{
public:
  static constexpr Time kTick = from_ms(1);
  // At most this many frames a wall second, and only when the glass changed.
  static constexpr int kFramesPerSecond = 60;
  // The glass still this long after a change shows the next screen.
  static constexpr Time kPageStill = from_ms(100);

  LiveView(Board &board, GlassWindow &window, LiveViewConfig config);
  ~LiveView();
  LiveView(const LiveView &) = delete;
  LiveView &operator=(const LiveView &) = delete;

  // S: a picture of the glass, named and kept as the run's others.
  std::function<void()> on_snapshot;
  // Each pen action of the mouse as it reaches the touch layer.
  std::function<void(Time, const PenEvent &)> on_pen;
  // The screen's name for the title, from the glass as last shown ("": none it knows).
  std::function<std::string(const GlassImage &)> screen_name;

  // A system reset of the firmware: the count of the unnamed screens starts again.
  void system_reset();

  bool paused() const { return paused_; }
  int page() const { return page_; }
  // The title as it is now: board, virtual time, the screen, the speed.
  std::string title() const;

private:
  using WallClock = std::chrono::steady_clock;

  void on_time(Time when) override;
  void pen_down(int x, int y) override;
  void pen_move(int x, int y) override;
  void pen_up() override;
  void key(WindowKey key) override;
  void closed() override;
  void on_bus(Time, BusOp, std::uint16_t) override {}
  void on_pin(Time, char, int, bool) override {}
  void on_uart(Time t, int usart, std::uint8_t byte) override;

  void pace(Time now);
  void follow_pages(Time now);
  void refresh(bool force);
  void wait_while_paused();
  void end_console_line();

  Board &board_;
  GlassWindow &window_;
  LiveViewConfig config_;
  VirtualClock::Slot slot_;
  GlassImage image_;
  // Pacing: the wall time that corresponds to a virtual time.
  WallClock::time_point wall_origin_;
  Time virtual_origin_ = 0;
  WallClock::time_point last_frame_{}, last_title_{};
  Time shown_change_ = kNever;
  bool shown_lit_ = false;
  bool paused_ = false;
  // Screens since the last reset, for the title of one the glass does not name.
  int page_ = 0;
  Time last_change_seen_ = 0;
  bool counted_ = false; // the glass as it is now has been counted
  GlassImage counted_image_;
  // The console line coming, printed whole when it ends (a newline, or a pause), so that
  // no other line of the program lands inside it.
  bool console_open_ = false;
  Time console_last_ = 0;
  std::string console_line_;
  Interruption quit_ = Interruption::None;
  bool reset_ = false;
};

} // namespace sim
