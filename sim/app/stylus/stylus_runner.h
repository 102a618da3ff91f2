// Runs stylus actions on the touch layer in virtual time, one after the other, on one
// event slot of the virtual clock. Waits for the screen look at the glass every
// millisecond of virtual time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "scenario.h"
#include "screen_watch.h"
#include "sim/core/virtual_clock.h"
#include "sim/devices/nt35510.h"
#include "sim/devices/touch_layer.h"

namespace simapp {

// Where the actions come from: a scenario file, or a user who looks at the screen first.
class ActionSource
{
public:
  // The next action, or nullopt when there are no more; the glass as it is now.
  virtual std::optional<Action> next(const ScreenWatch &watch) = 0;
  virtual ~ActionSource() = default;
};

class ScriptSource final : public ActionSource
{
public:
  explicit ScriptSource(std::vector<Action> actions) : actions_(std::move(actions)) {}
  std::optional<Action> next(const ScreenWatch &) override
  {
    if (next_ >= actions_.size())
      return std::nullopt;
    return actions_[next_++];
  }

private:
  std::vector<Action> actions_;
  std::size_t next_ = 0;
};

// The checks of a scenario that look beyond the glass: the console, the pins, pictures
// written and compared. The runner itself checks the screens and the waits' time limits.
class CheckHost
{
public:
  // Carries `a` out at `now`: nullopt while a wait-serial is still waiting; otherwise ""
  // when it passed, or one line saying why it failed.
  virtual std::optional<std::string> check(const Action &a, sim::Time now) = 0;

protected:
  ~CheckHost() = default;
};

class StylusRunner final : private sim::TimedEvent
{
public:
  static constexpr sim::Time kPoll = sim::from_ms(1);
  // A cross counts as shown once the glass has been still this long.
  static constexpr sim::Time kStill = sim::from_ms(1);

  StylusRunner(sim::VirtualClock &clock, sim::TouchLayer &layer, const sim::Nt35510 &panel,
               ActionSource &source);
  ~StylusRunner();
  StylusRunner(const StylusRunner &) = delete;
  StylusRunner &operator=(const StylusRunner &) = delete;

  // Starts with the first action at the present virtual time.
  void start();
  // The firmware was reset: what it showed is gone, so a wait-while on the screen is over,
  // and the actions after it follow at once.
  void system_reset(sim::Time now);
  // Strokes no scan saw: the stylus went down and up (or the run ended) with no position
  // read by the firmware in between. One line each, naming the line of the press.
  std::vector<std::string> unseen_strokes() const;
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }
  std::size_t actions_started() const { return started_; }
  std::size_t actions_done() const { return done_; }
  // The action under way (or the one that failed); nullopt before the first and at the end.
  const std::optional<Action> &current() const { return current_; }
  // Called as each action starts.
  std::function<void(sim::Time, const Action &)> on_action;
  // A "type": the text for the console port's receive line (without it, dropped).
  std::function<void(const std::string &)> on_type;
  // Where the checks beyond the glass go (without it they fail).
  void set_check_host(CheckHost *host) { checks_ = host; }
  // Called as each check ends: `failure` is empty when it passed. After a failure the
  // runner stops where it is.
  std::function<void(sim::Time, const Action &, const std::string &failure)> on_check;

private:
  void on_time(sim::Time now) override;
  // Carries the current action on; true when it is complete.
  bool advance(sim::Time now);
  bool screen_matches(const Action &a, sim::Time now);
  // A check carried out now: true when complete; sets failure_ when it failed.
  bool run_check(const Action &a, sim::Time now);
  void end_check(sim::Time now, const std::string &failure);
  std::optional<GlassSpot> new_cross(sim::Time now);
  void press(int x, int y);
  void lift(sim::Time now);

  sim::VirtualClock &clock_;
  sim::TouchLayer &layer_;
  ScreenWatch watch_;
  ActionSource &source_;
  sim::VirtualClock::Slot slot_;
  std::optional<Action> current_;
  bool holding_ = false; // a timed part of the current action is under way
  sim::Time wake_ = 0;
  sim::Time change_before_ = 0; // the glass's last change when the action began
  std::optional<GlassSpot> last_tapped_;
  // The last cross search, kept while the glass does not change.
  sim::Time searched_at_change_ = sim::kNever;
  std::optional<GlassSpot> searched_;
  bool finished_ = false;
  bool failed_ = false;
  std::size_t started_ = 0, done_ = 0;
  sim::Time began_ = 0; // when the current action started
  CheckHost *checks_ = nullptr;
  std::string failure_;
  bool reset_seen_ = false; // a system reset came during the current action
  // The stroke under way: where and when the stylus went down, the conversions then.
  struct Stroke
  {
    int line = 0;
    sim::Time down = 0, up = sim::kNever;
    std::uint64_t conversions = 0;
  };
  std::optional<Stroke> stroke_;
  std::vector<Stroke> unseen_;
};

} // namespace simapp
