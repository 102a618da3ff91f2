#include "live_view.h"

#include <thread>

#include "sim/core/run_control.h"

namespace sim {
namespace {

constexpr auto kFrame = std::chrono::microseconds(1'000'000 / LiveView::kFramesPerSecond);
constexpr auto kTitleEvery = std::chrono::milliseconds(250);
constexpr auto kPausedPoll = std::chrono::milliseconds(10);
// Further behind the wall clock than this, pacing starts again from now instead of
// hurrying to catch up.
constexpr auto kBehind = std::chrono::milliseconds(200);
// A pause of the console this long ends its line on the terminal.
constexpr Time kConsoleGap = from_ms(2);
constexpr const char *kKeys = "R reset, Space pause, S picture, Q quit";

} // namespace

LiveView::LiveView(Board &board, GlassWindow &window, LiveViewConfig config)
    : board_(board), window_(window), config_(config), slot_(board.clock().attach(*this)),
      wall_origin_(WallClock::now()), virtual_origin_(board.clock().now())
{
  board_.add_observer(*this, ObserverSet::kUart);
  board_.clock().schedule(slot_, board_.clock().now());
}

LiveView::~LiveView()
{
  end_console_line();
  board_.remove_observer(*this);
  board_.clock().detach(slot_);
}

std::string LiveView::title() const
{
  char when[32];
  std::snprintf(when, sizeof when, "%.3f s", to_seconds(board_.clock().now()));
  std::string screen = screen_name && board_.glass_lit() ? screen_name(image_) : std::string();
  if (screen.empty())
    screen = page_ > 0 ? "screen " + std::to_string(page_) : "dark";
  char speed[32];
  if (config_.speed > 0)
    std::snprintf(speed, sizeof speed, "speed %gx", config_.speed);
  else
    std::snprintf(speed, sizeof speed, "speed max");
  return std::string("paneldemo ") + board_name(board_.kind()) + " | " + when + " | " + screen + " | " +
         speed + (paused_ ? " | paused" : "") + " | " + kKeys;
}

void LiveView::on_time(Time when)
{
  board_.clock().schedule(slot_, when + kTick);
  // Every tick, whatever the speed: an event reaches the board within a tick of virtual
  // time, the same on every host.
  window_.poll(*this);
  if (paused_)
    wait_while_paused();
  if (quit_ != Interruption::None) {
    const Interruption why = quit_;
    quit_ = Interruption::None;
    board_.request_stop(why); // stays, should anything run on
    throw Interrupted{why};
  }
  if (reset_) {
    reset_ = false;
    throw SystemResetRequest{}; // the reset button: the core restarts as from the firmware's reset
  }
  follow_pages(when);
  if (console_open_ && when - console_last_ > kConsoleGap)
    end_console_line();
  pace(when);
  refresh(false);
}

void LiveView::system_reset()
{
  page_ = 0;
  last_change_seen_ = board_.last_glass_change();
  counted_ = true; // the screen the reset left behind is not one of the new cycle
  board_.render_glass(counted_image_);
}

void LiveView::pace(Time now)
{
  if (config_.speed <= 0)
    return;
  const auto wall = WallClock::now();
  const auto target =
      wall_origin_ + std::chrono::duration_cast<WallClock::duration>(
                         std::chrono::duration<double>(to_seconds(now - virtual_origin_) / config_.speed));
  if (wall > target + kBehind) {
    wall_origin_ = wall;
    virtual_origin_ = now;
  } else if (target > wall) {
    std::this_thread::sleep_until(target);
  }
}

void LiveView::follow_pages(Time now)
{
  if (!board_.glass_lit()) {
    page_ = 0;
    counted_ = false;
    return;
  }
  // A screen counts once the glass has been still for kPageStill after it changed.
  const Time change = board_.last_glass_change();
  if (change != last_change_seen_) {
    last_change_seen_ = change;
    counted_ = false;
  }
  if (!counted_ && now - change >= kPageStill) {
    // A glass of one colour (the panel cleared as the firmware starts) is no screen, nor
    // is the one counted last, come back.
    board_.render_glass(image_);
    const std::vector<std::uint8_t> &rgb = image_.rgb;
    bool flat = true;
    for (std::size_t i = 3; i < rgb.size() && flat; i += 3)
      flat = rgb[i] == rgb[0] && rgb[i + 1] == rgb[1] && rgb[i + 2] == rgb[2];
    if (!flat && rgb != counted_image_.rgb) {
      ++page_;
      counted_image_.rgb = rgb;
    }
    counted_ = true;
  }
}

void LiveView::refresh(bool force)
{
  const auto wall = WallClock::now();
  if (!force && wall - last_frame_ < kFrame)
    return;
  const Time change = board_.last_glass_change();
  const bool lit = board_.glass_lit();
  if (force || change != shown_change_ || lit != shown_lit_) {
    board_.render_glass(image_);
    window_.show(image_);
    shown_change_ = change;
    shown_lit_ = lit;
    last_frame_ = wall;
  }
  if (force || wall - last_title_ >= kTitleEvery) {
    window_.set_title(title());
    last_title_ = wall;
  }
}

void LiveView::wait_while_paused()
{
  refresh(true);
  while (paused_ && quit_ == Interruption::None && !reset_) {
    std::this_thread::sleep_for(kPausedPoll);
    window_.poll(*this);
    refresh(false);
  }
  refresh(true);
  // Virtual time goes on from here at the wall clock's pace.
  wall_origin_ = WallClock::now();
  virtual_origin_ = board_.clock().now();
}

void LiveView::pen_down(int x, int y)
{
  board_.touch_layer().press(x, y);
  if (on_pen)
    on_pen(board_.clock().now(), {PenEvent::Kind::Down, x, y});
}

void LiveView::pen_move(int x, int y)
{
  board_.touch_layer().move(x, y);
  if (on_pen)
    on_pen(board_.clock().now(), {PenEvent::Kind::Move, x, y});
}

void LiveView::pen_up()
{
  board_.touch_layer().lift();
  if (on_pen)
    on_pen(board_.clock().now(), {PenEvent::Kind::Up, 0, 0});
}

void LiveView::key(WindowKey key)
{
  switch (key) {
  case WindowKey::Reset:
    reset_ = true;
    break;
  case WindowKey::Pause:
    paused_ = !paused_;
    break;
  case WindowKey::Snapshot:
    refresh(true); // the window shows what the picture holds
    if (on_snapshot)
      on_snapshot();
    break;
  case WindowKey::Quit:
    quit_ = Interruption::QuitKey;
    break;
  }
}

void LiveView::closed() { quit_ = Interruption::WindowClosed; }

void LiveView::on_uart(Time t, int usart, std::uint8_t byte)
{
  if (!config_.console || (usart != board_.console_usart() && usart != Mcu::kTracePort))
    return;
  if (byte == '\n' || byte == '\r') {
    if (console_open_)
      end_console_line();
    return;
  }
  console_open_ = true;
  console_last_ = t;
  if (byte >= 0x20 && byte < 0x7F) {
    console_line_ += char(byte);
  } else {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    console_line_ += text;
  }
}

void LiveView::end_console_line()
{
  if (!console_open_)
    return;
  std::fprintf(config_.console, "[%s] console: %s\n", board_name(board_.kind()), console_line_.c_str());
  std::fflush(config_.console);
  console_line_.clear();
  console_open_ = false;
}

} // namespace sim
