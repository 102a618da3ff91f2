// The board in the page: the firmware linked into this module running on the simulated
// board, with the same camera, touch layer and virtual user as the command line, in
// slices of virtual time. At the end of each slice the run gives the page its turn
// (pd_web_yield, which unwinds the stack until the page resumes it), so that the page
// never blocks; the page's stylus, reset button and virtual-user switch reach the board
// at the next millisecond tick of virtual time, as the live window's do.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/app/stylus/screen_watch.h"
#include "sim/app/stylus/stylus_runner.h"
#include "sim/app/stylus/virtual_user.h"
#include "sim/board/board.h"
#include "sim/board/glass_camera.h"

namespace web {

struct SessionConfig
{
  std::uint64_t seed = 1; // the touch layer's and the virtual user's, as --seed
  bool virtual_user = true;
};

// The stylus's actions: the virtual user's while it is on, none while it is off.
class UserSwitch final : public simapp::ActionSource
{
public:
  static constexpr sim::Time kIdle = sim::from_ms(5);
  UserSwitch(std::uint64_t seed, bool on) : seed_(seed) { set(on); }
  // A user switched on starts afresh from what the glass shows.
  void set(bool on);
  bool on() const { return user_.has_value(); }
  std::optional<simapp::Action> next(const simapp::ScreenWatch &watch) override;

private:
  std::uint64_t seed_;
  std::optional<simapp::VirtualUser> user_;
};

// A picture the camera took, in RGBA for the page's canvas.
struct PagePicture
{
  int index = 0;
  int cycle = 0;
  sim::Time time = 0;
  std::string reason;
  std::string screen;
  std::vector<std::uint8_t> rgba;
};

class Session final : private sim::TimedEvent, private sim::PictureSink
{
public:
  static constexpr sim::Time kTick = sim::from_ms(1);
  static constexpr unsigned kWallEvery = 4; // ticks between two looks at the wall clock
  // Pictures kept for the page between two of its looks; older ones give way.
  static constexpr std::size_t kPictureQueue = 16;
  static constexpr int kRgbaBytes = sim::GlassImage::kWidth * sim::GlassImage::kHeight * 4;

  explicit Session(SessionConfig config);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Runs the firmware's cycles, one after the other; returns only if the core halts.
  void run();

  // The next slice: until virtual time `end`, or until the wall clock (milliseconds, as
  // emscripten_get_now) reaches `deadline`, whichever comes first.
  void set_slice(sim::Time end, double deadline)
  {
    slice_end_ = end;
    deadline_ = deadline;
  }
  void pen_down(int x, int y) { queue({Pen::Down, x, y}); }
  void pen_move(int x, int y) { queue({Pen::Move, x, y}); }
  void pen_up() { queue({Pen::Up, 0, 0}); }
  void press_reset() { reset_ = true; }
  void set_virtual_user(bool on) { user_wanted_ = on; }
  bool virtual_user() const { return user_.on(); }

  sim::Board &board() { return board_; }
  int cycle() const { return cycle_; }
  bool halted() const { return halted_; }
  // The screen on the glass last rendered by the scenarios' names, else "test N" as its
  // title numbers it, else "screen N" (counted while the glass is lit) or "dark".
  std::string screen_name() const;
  std::string screen_name(const sim::GlassImage &glass) const;
  // The glass in RGBA; false when it has not changed since the last call.
  bool render(bool force);
  const std::uint8_t *glass() const { return rgba_.data(); }

  std::size_t pictures_waiting() const { return pictures_.size(); }
  const PagePicture &next_picture() const { return pictures_.front(); }
  void picture_taken();

private:
  struct Pen
  {
    enum Kind : std::uint8_t
    {
      Down,
      Move,
      Up
    } kind;
    int x, y;
  };
  void on_time(sim::Time when) override;
  void on_picture(const sim::Picture &p) override;
  void queue(Pen pen);
  void follow_pages();

  SessionConfig config_;
  sim::Board board_;
  sim::GlassCamera camera_;
  UserSwitch user_;
  simapp::StylusRunner stylus_;
  simapp::ScreenWatch watch_;
  sim::VirtualClock::Slot slot_;
  sim::Time slice_end_ = 0;
  double deadline_ = 0;
  unsigned ticks_ = 0;
  std::array<Pen, 64> pens_{};
  std::size_t pen_count_ = 0;
  bool reset_ = false;
  bool user_wanted_;
  int cycle_ = 1;
  bool halted_ = false;
  int page_ = 0;
  sim::Time last_change_seen_ = 0;
  sim::GlassImage image_;
  std::vector<std::uint8_t> rgba_ = std::vector<std::uint8_t>(kRgbaBytes);
  sim::Time shown_change_ = sim::kNever;
  bool shown_lit_ = false;
  // The pictures not yet taken by the page, and the buffers of those it took.
  std::deque<PagePicture> pictures_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

} // namespace web
