/*
 * Simulates a stylus on a resistive layer: where it is, whether the plates touch and what a
 * conversion reads. Press, move and lift store a motion and, when contact changes, a list of
 * toggle times; position() and touched() answer for a given moment from those. One clock slot
 * walks the toggle list, giving notice at each and then booking the next. Bounce and coordinate
 * conversions draw from one seeded random source, so a repeat needs the same calls in the same
 * order.
 */
#include "touch_layer.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// Inputs other than the plates: fixed, plausible readings.
constexpr std::uint16_t kTemperature0 = 0x2F0;
constexpr std::uint16_t kTemperature1 = 0x3A0;
constexpr std::uint16_t kBattery = 0x7D0;
constexpr std::uint16_t kAuxiliary = 0x000;
// Touch pressure readings while the plates touch.
constexpr double kZ1Touched = 700;
constexpr double kZ2Touched = 2900;

std::uint16_t to_raw(double v) { return std::uint16_t(std::clamp(std::lround(v), 0L, 4095L)); }

} // namespace

TouchLayer::TouchLayer(VirtualClock &clock, TouchLayerConfig config)
    : clock_(clock), config_(config), slot_(clock.attach(*this)), random_(config.seed)
{
}

TouchLayer::~TouchLayer() { clock_.detach(slot_); }

GlassPoint TouchLayer::position(Time now) const
{
  const State &s = state_;
  // The second test also keeps the division below from a zero length, as after a press or an
  // instant move.
  if (now >= s.move_end || s.move_end <= s.move_start)
    return s.to;
  if (now <= s.move_start)
    return s.from;
  const double f = double(now - s.move_start) / double(s.move_end - s.move_start);
  return {s.from.x + (s.to.x - s.from.x) * f, s.from.y + (s.to.y - s.from.y) * f};
}

bool TouchLayer::bouncing(Time now) const
{
  return state_.toggle_count > 0 && now < state_.toggles[std::size_t(state_.toggle_count - 1)];
}

bool TouchLayer::touched(Time now) const
{
  const State &s = state_;
  int passed = 0;
  // Counts the toggles already due, so the list must be in ascending order. A press with toggles
  // at 0, 100 and 250 us touches from 0, parts from 100 and touches for good from 250.
  while (passed < s.toggle_count && s.toggles[std::size_t(passed)] <= now)
    ++passed;
  if (s.toggle_count == 0 || passed == s.toggle_count)
    return s.held;
  // Before the first toggle the contact is the opposite of the settled one.
  return (passed % 2 == 1) == s.held;
}

void TouchLayer::press(double x, double y)
{
  const Time now = clock_.now();
  if (state_.held) {
    move(x, y);
    return;
  }
  state_.from = state_.to = {x, y};
  state_.move_start = state_.move_end = now;
  state_.held = true;
  start_bounce();
}

void TouchLayer::move(double x, double y, Time over)
{
  const Time now = clock_.now();
  // Must come before the other fields change: position() still reads the old motion, so a move
  // begun halfway through another starts from the point reached.
  state_.from = position(now);
  state_.to = {x, y};
  state_.move_start = now;
  state_.move_end = now + over;
}

void TouchLayer::lift()
{
  if (!state_.held)
    return;
  // Freezes the stylus where it is, as the plates may still touch during the bounce and be
  // converted.
  state_.from = state_.to = position(clock_.now());
  state_.move_start = state_.move_end = clock_.now();
  state_.held = false;
  start_bounce();
}

// The contact changes now; with bounce it flips back and forth an even number of times
// more, each flip 40 to 400 us after the previous one.
void TouchLayer::start_bounce()
{
  State &s = state_;
  const Time now = clock_.now();
  s.toggle_count = 1;
  s.toggles[0] = now;
  if (config_.bounce) {
    // An even number of extra flips makes the total odd, so the last one lands on the settled
    // contact; toggles needs room for 7.
    const int extra = 2 * int(1 + random_.below(3)); // 2, 4 or 6
    Time t = now;
    for (int i = 0; i < extra; ++i) {
      t += kShortestBounce +
           kBounceStep * random_.below(std::uint32_t((kLongestBounce - kShortestBounce) / kBounceStep));
      s.toggles[std::size_t(s.toggle_count++)] = t;
    }
  }
  // The first toggle is now, and only later ones are booked, so it is announced here.
  notify();
  schedule_next_toggle(now);
}

void TouchLayer::schedule_next_toggle(Time after)
{
  for (int i = 0; i < state_.toggle_count; ++i) {
    if (state_.toggles[std::size_t(i)] > after) {
      clock_.schedule(slot_, state_.toggles[std::size_t(i)]);
      return;
    }
  }
  clock_.cancel(slot_);
}

void TouchLayer::on_time(Time when)
{
  notify();
  schedule_next_toggle(when);
}

double TouchLayer::plate(TouchChannel channel, GlassPoint at) const
{
  const bool along_columns = (channel == TouchChannel::XPosition) != config_.crossed;
  return along_columns ? config_.x.raw(at.x) : config_.y.raw(at.y);
}

std::uint16_t TouchLayer::ideal(TouchChannel channel, GlassPoint at) const
{
  return to_raw(plate(channel, at));
}

std::uint16_t TouchLayer::convert(TouchChannel channel, bool, Time now)
{
  State &s = state_;
  const bool contact = touched(now);
  switch (channel) {
  case TouchChannel::XPosition:
  case TouchChannel::YPosition: {
    ++s.conversions;
    // Drawn in the same order whatever happens, so that a seed gives one sequence.
    const std::uint32_t floating = random_.below(4096);
    const bool wild = config_.wild_one_in > 0 && random_.below(std::uint32_t(config_.wild_one_in)) == 0;
    // Bounce widens the noise: a setting of 3 gives a span of 20, and the difference of two draws
    // then lies within -20..20.
    const int span = bouncing(now) ? 4 * config_.noise + 8 : config_.noise;
    const int noise =
        int(random_.below(std::uint32_t(span + 1))) - int(random_.below(std::uint32_t(span + 1)));
    if (!contact)
      return std::uint16_t(floating);
    if (wild) {
      ++s.wild;
      return std::uint16_t(floating);
    }
    return to_raw(plate(channel, position(now)) + noise);
  }
  case TouchChannel::Z1:
    // Pressure readings take no random draw, so adding them leaves the coordinate sequence as it
    // was.
    return contact ? to_raw(kZ1Touched) : 0;
  case TouchChannel::Z2:
    return contact ? to_raw(kZ2Touched) : 4095;
  case TouchChannel::Temp0:
    return kTemperature0;
  case TouchChannel::Temp1:
    return kTemperature1;
  case TouchChannel::Battery:
    return kBattery;
  case TouchChannel::Auxiliary:
    return kAuxiliary;
  }
  return 0;
}

} // namespace sim
