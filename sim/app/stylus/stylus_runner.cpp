/*
 * Plays stylus actions against a simulated touch layer as a state machine driven by one clock
 * slot. Each wake-up fetches an action if none is current, advances it, then either carries on
 * with the next in the same event or schedules another look. Between wake-ups, holding_ and wake_
 * remember the timed part of an action, while failure_ takes a check's result back to the loop. A
 * failure leaves current_ in place and schedules nothing more. Presses and lifts also compare the
 * layer's conversion count, to find strokes that were never read.
 */
#include "stylus_runner.h"

#include <algorithm>
#include <cstdio>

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

void StylusRunner::system_reset(sim::Time now)
{
  if (finished_ || failed_ || !current_ || current_->kind != Action::Kind::WaitWhile)
    return;
  reset_seen_ = true;
  // The pending look is dropped because on_time runs directly here and schedules its own next one.
  clock_.cancel(slot_);
  on_time(now);
}

std::vector<std::string> StylusRunner::unseen_strokes() const
{
  std::vector<Stroke> all = unseen_;
  // An unchanged conversion count means no position has been read since the press.
  if (stroke_ && layer_.state().conversions == stroke_->conversions)
    all.push_back(*stroke_); // still down at the end
  std::vector<std::string> out;
  for (const Stroke &s : all) {
    char up[40] = "the end of the run";
    if (s.up != sim::kNever)
      std::snprintf(up, sizeof up, "%.3f s", sim::to_seconds(s.up));
    char text[160];
    std::snprintf(text, sizeof text,
                  "line %d: the stylus was down from %.3f s to %s and no scan read its position", s.line,
                  sim::to_seconds(s.down), up);
    out.push_back(text);
  }
  return out;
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
      reset_seen_ = false;
      change_before_ = watch_.last_change();
      began_ = now;
      ++started_;
      if (on_action)
        on_action(now, *current_);
    }
    // This reference into current_ is valid only until the reset at the end of the loop, so the
    // check is reported before that.
    const Action &a = *current_;
    const bool complete = advance(now);
    // Tested before completeness, because run_check returns true for a failed check as well.
    if (!failure_.empty()) {
      failed_ = true;
      end_check(now, failure_);
      return; // stays where it failed
    }
    if (!complete) {
      // Reached only when the action is incomplete, so a wait fulfilled exactly at its limit still
      // passes.
      if (a.within != 0 && !holding_ && now - began_ >= a.within) {
        failed_ = true;
        end_check(now, "not over after " + describe(Action::wait(a.within)).substr(5));
        return;
      }
      sim::Time next = holding_ ? wake_ : now + kPoll;
      // Wakes at the limit itself if that comes before the next poll: with "within 300us" the wait
      // fails after 300 us, not after 1 ms.
      if (a.within != 0 && !holding_)
        next = std::min(next, began_ + a.within);
      clock_.schedule(slot_, next);
      return;
    }
    if (a.is_check())
      end_check(now, "");
    ++done_;
    current_.reset();
  }
}

void StylusRunner::end_check(sim::Time now, const std::string &failure)
{
  if (on_check)
    on_check(now, *current_, failure);
}

bool StylusRunner::run_check(const Action &a, sim::Time now)
{
  if (a.kind == Action::Kind::ExpectScreen) {
    if (!screen_matches(a, now))
      failure_ = "the glass does not show it";
    return true;
  }
  if (!checks_) {
    failure_ = "this run cannot make the check";
    return true;
  }
  const std::optional<std::string> result = checks_->check(a, now);
  // Still waiting: on_time asks again at the next poll, or at the time limit if that is sooner.
  if (!result)
    return false;
  failure_ = *result;
  return true;
}

void StylusRunner::press(int x, int y)
{
  // A press during a stroke keeps the first press's line, time and conversion count.
  if (!stroke_)
    stroke_ = Stroke{current_ ? current_->line : 0, clock_.now(), sim::kNever, layer_.state().conversions};
  // A tap's offset can lead off the glass: a cross centre at x = 2 with offset -5 gives -3, which
  // becomes 0.
  layer_.press(std::clamp(x, 0, sim::TouchLayer::kWidth - 1), std::clamp(y, 0, sim::TouchLayer::kHeight - 1));
}

void StylusRunner::lift(sim::Time now)
{
  layer_.lift();
  if (!stroke_)
    return;
  if (layer_.state().conversions == stroke_->conversions) {
    stroke_->up = now;
    unseen_.push_back(*stroke_);
  }
  stroke_.reset();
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
      // A zero wait completes in this same call, so the next action follows without another event.
      return a.duration == 0;
    }
    return true;
  case Action::Kind::WaitFor:
    return screen_matches(a, now);
  case Action::Kind::WaitWhile:
    return reset_seen_ || !screen_matches(a, now);
  case Action::Kind::Press:
    press(a.x, a.y);
    return true;
  case Action::Kind::Move:
    if (!holding_) {
      // The layer is given the whole move at once; the runner only waits out its duration.
      layer_.move(a.x, a.y, a.duration);
      holding_ = true;
      wake_ = now + a.duration;
      return a.duration == 0;
    }
    return true;
  case Action::Kind::Lift:
    lift(now);
    return true;
  case Action::Kind::Tap:
    if (!holding_) {
      press(a.x, a.y);
      holding_ = true;
      wake_ = now + a.duration;
      // Even a zero hold returns false, so the lift comes in a later clock event than the press.
      return false;
    }
    lift(now);
    return true;
  case Action::Kind::Type:
    if (on_type)
      on_type(a.text);
    return true;
  case Action::Kind::WaitSerial:
  case Action::Kind::ExpectSerial:
  case Action::Kind::ExpectPin:
  case Action::Kind::ExpectScreen:
  case Action::Kind::Screenshot:
  case Action::Kind::CompareScreen:
    return run_check(a, now);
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
    lift(now);
    return true;
  }
  return true;
}

std::optional<GlassSpot> StylusRunner::new_cross(sim::Time now)
{
  const sim::Time changed = watch_.last_change();
  // With a change at 5.0 ms, a look at 5.4 ms finds nothing yet, and one at 6.4 ms may search.
  if (now - changed < kStill)
    return std::nullopt;
  // The search walks the frame memory, so its result, even an empty one, is reused until the glass
  // changes.
  if (changed != searched_at_change_) {
    searched_ = watch_.find_cross();
    searched_at_change_ = changed;
  }
  // Crosses are told apart by centre alone: one redrawn at the last tapped spot counts as already
  // tapped.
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
  // The pen box is read only once the drawing page is recognised, since its pixel means nothing on
  // other screens.
  if ((a.screens & (kScreenDrawingPage | kScreenPen)) && watch_.shows_drawing_page()) {
    if (a.screens & kScreenDrawingPage)
      return true;
    if (watch_.pen_colour() == a.pen)
      return true;
  }
  return false;
}

} // namespace simapp
