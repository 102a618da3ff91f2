/*
 * Carries out a source's stylus actions on the touch layer in virtual time. on_time takes an
 * action from the source and calls advance on it until that reports the action done; holding_ and
 * wake_ carry a timed action from its first call to its last. Actions that depend on the glass are
 * polled every kPoll through the screen watch. start must be called to set the first wake-up, and
 * the source ends the work by returning no action.
 */
#include "stylus_runner.h"

#include <algorithm>

namespace simapp {

StylusRunner::StylusRunner(sim::VirtualClock &clock, sim::TouchLayer &layer, const sim::Nt35510 &panel,
                           ActionSource &source)
    : clock_(clock), layer_(layer), watch_(panel), source_(source), slot_(clock.attach(*this))
{
}

StylusRunner::~StylusRunner() { clock_.detach(slot_); }

void StylusRunner::start()
{
  finished_ = false;
  clock_.schedule(slot_, clock_.now());
}

void StylusRunner::on_time(sim::Time now)
{
  // Actions that take no time follow one another at once.
  for (;;) {
    if (!current_) {
      current_ = source_.next(watch_);
      if (!current_) {
        finished_ = true;
        return;
      }
      holding_ = false;
      // Marked as the action starts, so kScreenChange matches only a change later than this one,
      // not what is already on the glass.
      change_before_ = watch_.last_change();
      ++started_;
      if (on_action)
        on_action(now, *current_);
    }
    if (!advance(now)) {
      clock_.schedule(slot_, holding_ ? wake_ : now + kPoll);
      return;
    }
    current_.reset();
  }
}

void StylusRunner::press(int x, int y)
{
  layer_.press(std::clamp(x, 0, sim::TouchLayer::kWidth - 1), std::clamp(y, 0, sim::TouchLayer::kHeight - 1));
}

bool StylusRunner::advance(sim::Time now)
{
  const Action &a = *current_;
  if (holding_ && now < wake_)
    return false;
  switch (a.kind) {
  case Action::Kind::Wait:
    if (!holding_) {
      holding_ = true;
      wake_ = now + a.duration;
      return a.duration == 0;
    }
    return true;
  case Action::Kind::WaitFor:
    return screen_matches(a, now);
  case Action::Kind::WaitWhile:
    return !screen_matches(a, now);
  case Action::Kind::Press:
    press(a.x, a.y);
    return true;
  case Action::Kind::Move:
    if (!holding_) {
      layer_.move(a.x, a.y, a.duration);
      holding_ = true;
      wake_ = now + a.duration;
      return a.duration == 0;
    }
    return true;
  case Action::Kind::Lift:
    layer_.lift();
    return true;
  case Action::Kind::Tap:
    if (!holding_) {
      press(a.x, a.y);
      holding_ = true;
      wake_ = now + a.duration;
      // False even for a zero duration, unlike Wait and Move, so the lift comes in a later on_time
      // call than the press.
      return false;
    }
    layer_.lift();
    return true;
  case Action::Kind::TapCross:
    if (!holding_) {
      const std::optional<GlassSpot> cross = new_cross(now);
      if (!cross)
        return false; // look again in a millisecond
      last_tapped_ = cross;
      press(cross->x + a.x, cross->y + a.y);
      holding_ = true;
      wake_ = now + a.duration;
      return false;
    }
    layer_.lift();
    return true;
  }
  return true;
}

std::optional<GlassSpot> StylusRunner::new_cross(sim::Time now)
{
  const sim::Time changed = watch_.last_change();
  if (now - changed < kStill)
    return std::nullopt;
  // The search for a cross runs once per glass change; its result, even an empty one, serves the
  // polls until the glass changes again.
  if (changed != searched_at_change_) {
    searched_ = watch_.find_cross();
    searched_at_change_ = changed;
  }
  // A cross equal to the last one tapped does not count as new, so it is not tapped again while it
  // stays up.
  if (searched_ && searched_ == last_tapped_)
    return std::nullopt;
  return searched_;
}

bool StylusRunner::screen_matches(const Action &a, sim::Time now)
{
  if ((a.screens & kScreenCross) && new_cross(now))
    return true;
  if ((a.screens & kScreenChange) && watch_.last_change() > change_before_)
    return true;
  if ((a.screens & kScreenAdjustOk) && watch_.shows_adjust_ok())
    return true;
  if ((a.screens & (kScreenDrawingPage | kScreenPen)) && watch_.shows_drawing_page()) {
    if (a.screens & kScreenDrawingPage)
      return true;
    if (watch_.pen_colour() == a.pen)
      return true;
  }
  return false;
}

} // namespace simapp
