/*
 * Derives the value, direction and update events of an up, down or center-aligned counter from
 * elapsed virtual time rather than by ticking. The state is a position (count_, down_) valid at
 * origin_; queries count whole steps since then and leave it alone. Setters rebase to the present
 * first, so past steps keep the old settings. Rebasing also drops passed events from the event
 * count, so a caller must collect them with events_until and fold beforehand.
 */
#include "timer_counter.h"

#include <algorithm>

namespace sim {

void TimerCounter::reset(Time now)
{
  const Rate clock = clock_;
  *this = TimerCounter(max_);
  clock_ = clock;
  arr_ = max_;
  set_step();
  origin_ = now;
}

// One step lasts psc_ + 1 clock cycles: a prescaler of 71 gives 72. The sum is widened so that it
// cannot wrap to zero.
void TimerCounter::set_step() { step_ = Period::of(clock_) * (std::uint64_t(psc_) + 1); }

std::uint64_t TimerCounter::steps(Time now) const
{
  return running_ && !step_.stopped() && now > origin_ ? step_.cycles_in(now - origin_) : 0;
}

// Steps from count_ to the first event, the wrap or reload included: counting up from 5 with arr 9
// takes 5, counting down from 3 takes 4.
std::uint64_t TimerCounter::first_event() const
{
  const std::uint64_t c = count_, arr = arr_;
  switch (mode_) {
  case Mode::Up:
    return c <= arr ? arr - c + 1 : std::uint64_t(max_) - c + 1; // above ARR: on to the top
  case Mode::Down:
    return c + 1;
  case Mode::Center:
    break;
  }
  // At either end the position overrides down_: 0 must go up, and arr or above must go down.
  const bool up = c == 0 || (c < arr && !down_);
  return up ? arr - c : c;
}

// Before the first event the path is linear; after it, periodic. Centered with arr 4, rising from
// 1, the first event is at step 3, so step 5 gives 2, falling.
TimerCounter::Position TimerCounter::at(std::uint64_t n) const
{
  const std::uint64_t c = count_, arr = arr_, first = first_event();
  if (mode_ == Mode::Center) {
    const bool up = c == 0 || (c < arr && !down_);
    if (n < first)
      return up ? Position{c + n, false} : Position{c - n, true};
    const std::uint64_t p = (n - first) % (2 * arr);
    if (up) // the first event at the top
      return p < arr ? Position{arr - p, true} : Position{p - arr, false};
    return p < arr ? Position{p, false} : Position{2 * arr - p, true};
  }
  const bool down = mode_ == Mode::Down;
  if (n < first)
    return down ? Position{c - n, true} : Position{c + n, false};
  const std::uint64_t k = (n - first) % (arr + 1);
  return down ? Position{arr - k, true} : Position{k, false};
}

void TimerCounter::rebase(Time now)
{
  if (!running_ || step_.stopped())
    return; // nothing moves: the counter and the prescaler's progress are as kept
  if (blocked()) {
    origin_ = now;
    phase_ = 0;
    return;
  }
  const std::uint64_t n = steps(now);
  const Position p = at(n);
  const Time step_start = now > origin_ ? origin_ + step_.ticks(n) : now;
  // Time already spent in the current step is kept, so a register write does not restart the
  // prescaler: 37 ticks at 10 per step leave 7.
  phase_ = now - std::min(step_start, now);
  count_ = p.value;
  down_ = p.down;
  origin_ = now - phase_;
}

void TimerCounter::set_clock(Time now, Rate clock)
{
  if (clock == clock_)
    return;
  rebase(now);
  clock_ = clock;
  set_step();
  if (!step_.stopped() && step_.cycles_in(phase_) != 0)
    phase_ = 0; // a step of the new clock is shorter than what the old one had done
  origin_ = now - std::min(phase_, now);
}

void TimerCounter::start(Time now)
{
  if (running_)
    return;
  running_ = true;
  // Backdating the origin lets the partial step kept by stop count towards the next one.
  origin_ = now - std::min(phase_, now);
}

void TimerCounter::stop(Time now)
{
  if (!running_)
    return;
  rebase(now);
  running_ = false;
}

void TimerCounter::set_counter(Time now, std::uint32_t value)
{
  rebase(now);
  count_ = value & max_;
}

void TimerCounter::set_mode(Time now, Mode mode, bool down)
{
  rebase(now);
  mode_ = mode;
  if (mode != Mode::Center)
    down_ = down;
}

void TimerCounter::set_period(Time now, std::uint32_t arr)
{
  rebase(now);
  arr_ = arr & max_;
}

void TimerCounter::restart(Time now, std::uint32_t psc, std::uint32_t arr)
{
  psc_ = psc;
  arr_ = arr & max_;
  set_step();
  const bool down = mode_ == Mode::Down;
  count_ = down ? arr_ : 0;
  down_ = down;
  phase_ = 0;
  origin_ = now;
}

std::uint32_t TimerCounter::counter(Time now) const
{
  if (!running_ || blocked())
    return std::uint32_t(count_);
  return std::uint32_t(at(steps(now)).value);
}

bool TimerCounter::counting_down(Time now) const
{
  if (!running_ || blocked())
    return mode_ == Mode::Down || (mode_ == Mode::Center && down_);
  return at(steps(now)).down;
}

Time TimerCounter::next_step(Time now) const
{
  if (!running_ || blocked())
    return kNever;
  // Compared before adding, so that origin_ + t cannot overflow.
  const Time t = step_.ticks(steps(now) + 1);
  return t >= kNever - origin_ ? kNever : origin_ + t;
}

std::uint64_t TimerCounter::events_until(Time now) const
{
  if (!running_ || blocked())
    return 0;
  const std::uint64_t n = steps(now), first = first_event();
  return n < first ? 0 : 1 + (n - first) / between();
}

Time TimerCounter::event_time(std::uint64_t k) const
{
  if (!running_ || blocked())
    return kNever;
  const Time t = step_.ticks(first_event() + k * between());
  return t >= kNever - origin_ ? kNever : origin_ + t;
}

Time TimerCounter::next_event() const { return event_time(0); }

void TimerCounter::fold(std::uint64_t k, std::uint32_t psc, std::uint32_t arr)
{
  // Needs a running counter with an event k, numbered from 0. Step, time and position are taken
  // before psc_ and arr_ change, since they depend on the old values.
  const std::uint64_t n = first_event() + k * between();
  const Time t = event_time(k);
  const Position p = at(n);
  const bool top = p.down && p.value == arr_; // a center-aligned overflow, or a down-counter's reload
  psc_ = psc;
  arr_ = arr & max_;
  set_step();
  // At the top the count follows the new reload value: arr going from 100 to 50 leaves 50.
  count_ = top || mode_ == Mode::Down ? arr_ : p.value;
  down_ = p.down;
  origin_ = t;
  phase_ = 0;
}

void TimerCounter::stop_at_event(std::uint32_t psc, std::uint32_t arr)
{
  fold(0, psc, arr);
  running_ = false;
}

} // namespace sim
