// The 4-wire resistive touch layer on the glass, with the stylus on it.
//
// The stylus is placed in physical glass pixels (480 x 800, the panel's own orientation);
// each conversion of a position channel turns its place into a raw plate value through a
// linear map per axis, plus noise in raw counts and, now and then, a wild conversion.
// Touch-down and lift each bounce for a moment: the contact opens and closes a few times
// in the first few hundred microseconds, in virtual time. With the plates apart, a position
// channel reads the floating sense plate: any value.
//
// Everything random comes from one generator with a fixed algorithm, seeded by the
// configuration, so that a seed and the same sequence of conversions give the same values
// on every host.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/virtual_clock.h"
#include "touch_controller.h"

namespace sim {

// SplitMix64: small, fast and the same everywhere.
class SplitMix64
{
public:
  explicit SplitMix64(std::uint64_t seed = 0) : state_(seed) {}
  std::uint64_t next()
  {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (n > 0); the small bias of the modulo does not matter here.
  std::uint32_t below(std::uint32_t n) { return std::uint32_t(next() % n); }

private:
  std::uint64_t state_;
};

// Raw plate value against a glass coordinate: a straight line through two points.
struct AxisMap
{
  double glass_a, raw_a, glass_b, raw_b;
  double raw(double glass) const { return raw_a + (glass - glass_a) * (raw_b - raw_a) / (glass_b - glass_a); }
};

struct TouchLayerConfig
{
  AxisMap x{20, 3700, 460, 400}; // X plate against the glass column
  AxisMap y{20, 3800, 780, 250}; // Y plate against the glass row
  bool crossed = false;          // the X plate runs along the rows and the Y plate along the columns
  int noise = 3;                 // each conversion off by up to this many raw counts either way
  int wild_one_in = 200;         // one position conversion in this many lands anywhere (0: never)
  bool bounce = true;            // contact bounce at touch-down and lift
  std::uint64_t seed = 1;
};

struct GlassPoint
{
  double x = 0, y = 0;
  bool operator==(const GlassPoint &) const = default;
};

class TouchLayer final : public PlateSource, private TimedEvent
{
public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 800;
  static constexpr int kMaxToggles = 7;
  static constexpr Time kShortestBounce = from_us(40);
  static constexpr Time kLongestBounce = from_us(400);
  static constexpr Time kBounceStep = kReferenceHz / 144'000'000; // drawn to 1/144 us

  struct State
  {
    bool held = false; // the stylus is on the glass (settled contact, bounce aside)
    GlassPoint from, to;
    Time move_start = 0, move_end = 0;
    // Contact flips after the last press or lift: before toggles[0] the contact is the
    // opposite of `held`, after the last one it is `held`.
    std::array<Time, kMaxToggles> toggles{};
    int toggle_count = 0;
    std::uint64_t conversions = 0;
    std::uint64_t wild = 0;
  };

  explicit TouchLayer(VirtualClock &clock, TouchLayerConfig config = {});
  ~TouchLayer();
  TouchLayer(const TouchLayer &) = delete;
  TouchLayer &operator=(const TouchLayer &) = delete;

  // Test face: what a user does, at the present virtual time. Pressing a held stylus moves
  // it there at once; lifting a lifted one does nothing.
  void press(double x, double y);
  // Moves the held (or hovering) stylus in a straight line, arriving after `over`.
  void move(double x, double y, Time over = 0);
  void lift();
  bool held() const { return state_.held; }
  GlassPoint position(Time now) const;
  bool bouncing(Time now) const;

  // The noise-free value of a position plate for a stylus at (x, y).
  std::uint16_t ideal(TouchChannel channel, GlassPoint at) const;

  // Plate face.
  std::uint16_t convert(TouchChannel channel, bool differential, Time now) override;
  bool touched(Time now) const override;

  void set_listener(ContactListener *listener) { listener_ = listener; }
  const TouchLayerConfig &config() const { return config_; }
  const State &state() const { return state_; }

private:
  void on_time(Time when) override;
  double plate(TouchChannel channel, GlassPoint at) const;
  void start_bounce();
  void schedule_next_toggle(Time after);
  void notify()
  {
    if (listener_)
      listener_->contact_changed();
  }

  VirtualClock &clock_;
  TouchLayerConfig config_;
  VirtualClock::Slot slot_;
  SplitMix64 random_;
  State state_;
  ContactListener *listener_ = nullptr;
};

} // namespace sim
