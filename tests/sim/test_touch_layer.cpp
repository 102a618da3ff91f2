// The touch layer: the stylus on the glass to raw plate values, noise, bounce, determinism.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/devices/touch_layer.h"

namespace {

using sim::GlassPoint;
using sim::TouchChannel;
using sim::TouchLayer;
using sim::TouchLayerConfig;

// Takes every random effect out, so a conversion equals its ideal value exactly; each test then
// turns on just the effect it studies.
TouchLayerConfig quiet()
{
  TouchLayerConfig c;
  c.noise = 0;
  c.wild_one_in = 0;
  c.bounce = false;
  return c;
}

class ContactCounter final : public sim::ContactListener
{
public:
  // Counts calls only, so a test can compare them with the changes it saw by polling.
  void contact_changed() override { ++changes; }
  int changes = 0;
};

TEST(TouchLayerMap, CalibrationCornersGiveTheDefaultRawValues)
{
  sim::VirtualClock clock;
  TouchLayer layer(clock, quiet());
  struct Case
  {
    GlassPoint at;
    std::uint16_t x, y;
  };
  // Both axes fall as the coordinate grows. X drops 3300 over 440 pixels, 7.5 per pixel, so x =
  // 240 gives 3700 - 220 * 7.5 = 2050. Y drops 3550 over 760, so y = 400, halfway, gives 2025.
  const Case cases[] = {
      {{20, 20}, 3700, 3800}, {{460, 20}, 400, 3800},   {{20, 780}, 3700, 250},
      {{460, 780}, 400, 250}, {{240, 400}, 2050, 2025},
  };
  for (const Case &c : cases) {
    layer.press(c.at.x, c.at.y);
    EXPECT_EQ(layer.convert(TouchChannel::XPosition, true, clock.now()), c.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(layer.convert(TouchChannel::YPosition, true, clock.now()), c.y) << c.at.x << "," << c.at.y;
    layer.lift();
  }
}

TEST(TouchLayerMap, CrossedPlatesSwapWhatTheTwoChannelsMeasure)
{
  sim::VirtualClock clock;
  TouchLayerConfig config = quiet();
  config.crossed = true;
  TouchLayer layer(clock, config);
  // Uncrossed, this corner reads 400 on X and 3800 on Y; crossed, the same two numbers change
  // places.
  layer.press(460, 20);
  EXPECT_EQ(layer.convert(TouchChannel::XPosition, true, clock.now()), 3800);
  EXPECT_EQ(layer.convert(TouchChannel::YPosition, true, clock.now()), 400);
}

TEST(TouchLayerMap, MoveOverATimeGoesInAStraightLine)
{
  sim::VirtualClock clock;
  TouchLayer layer(clock, quiet());
  layer.press(100, 100);
  layer.move(200, 300, sim::from_ms(10));
  clock.advance(sim::from_ms(5));
  // 5 of the 10 ms are over, so both coordinates are halfway: 150 of 100 to 200, and 200 of 100 to
  // 300.
  EXPECT_EQ(layer.position(clock.now()), (GlassPoint{150, 200}));
  // Runs 5 ms past the end of the move: the stylus must stop at the target and stay down.
  clock.advance(sim::from_ms(10));
  EXPECT_EQ(layer.position(clock.now()), (GlassPoint{200, 300}));
  EXPECT_TRUE(layer.held());
}

TEST(TouchLayerNoise, ConversionsStayWithinTheNoiseAndVary)
{
  sim::VirtualClock clock;
  TouchLayerConfig config = quiet();
  config.noise = 5;
  TouchLayer layer(clock, config);
  layer.press(240, 400);
  const int ideal = layer.ideal(TouchChannel::XPosition, {240, 400});
  // Both start outside the 12-bit range, so the first conversion replaces them.
  int lowest = 4096, highest = -1;
  for (int i = 0; i < 2000; ++i) {
    const int v = layer.convert(TouchChannel::XPosition, true, clock.now());
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  // The noise range includes both ends, giving eleven possible values; 2000 conversions are plenty
  // to meet the outermost ones.
  EXPECT_EQ(lowest, ideal - 5);
  EXPECT_EQ(highest, ideal + 5);
}

TEST(TouchLayerNoise, WildConversionsComeAtAboutTheirRate)
{
  sim::VirtualClock clock;
  TouchLayerConfig config = quiet();
  config.wild_one_in = 20;
  TouchLayer layer(clock, config);
  layer.press(240, 400);
  const int ideal = layer.ideal(TouchChannel::YPosition, {240, 400});
  int far = 0;
  for (int i = 0; i < 2000; ++i)
    far += std::abs(layer.convert(TouchChannel::YPosition, true, clock.now()) - ideal) > 100;
  // One in 20 of 2000 conversions makes about 100, and the bounds leave half of that on either
  // side.
  EXPECT_GT(far, 50);
  EXPECT_LT(far, 150);
  // A wild value may land within 100 of the ideal and is then missed by far, so the layer's own
  // count can be higher but not lower.
  EXPECT_GE(layer.state().wild, std::uint64_t(far));
}

// Records five taps with noise, wild values and bounce at work. Conversions and contact states go
// alternately into one list, so a difference in either shows up when two sessions are compared.
std::vector<std::uint16_t> session(std::uint64_t seed)
{
  sim::VirtualClock clock;
  TouchLayerConfig config;
  config.seed = seed;
  config.wild_one_in = 10;
  TouchLayer layer(clock, config);
  std::vector<std::uint16_t> out;
  for (int tap = 0; tap < 5; ++tap) {
    layer.press(50 + 70 * tap, 700 - 100 * tap);
    for (int i = 0; i < 40; ++i) {
      // Forty steps of 14 us cover the first 560 us after the press, where contact may still be
      // bouncing.
      clock.advance(sim::from_us(14));
      out.push_back(
          layer.convert(i % 2 ? TouchChannel::XPosition : TouchChannel::YPosition, true, clock.now()));
      out.push_back(layer.touched(clock.now()));
    }
    layer.lift();
    clock.advance(sim::from_ms(5));
  }
  return out;
}

TEST(TouchLayerNoise, EachSeedGivesItsOwnSequence)
{
  EXPECT_EQ(session(42), session(42));
  EXPECT_NE(session(42), session(43));
}

TEST(TouchLayerBounce, DownAndLiftFlickerAFewTimesThenSettle)
{
  sim::VirtualClock clock;
  TouchLayerConfig config = quiet();
  config.bounce = true;
  TouchLayer layer(clock, config);
  ContactCounter listener;
  layer.set_listener(&listener);

  // Pressing comes first because the lift needs a stylus that is down; the settled end of one pass
  // is the start of the other.
  for (const bool pressing : {true, false}) {
    listener.changes = 0;
    const sim::Time start = clock.now();
    if (pressing)
      layer.press(100, 100);
    else
      layer.lift();
    EXPECT_EQ(layer.touched(start), pressing) << "the first contact change is at once";
    int flips = 0;
    // Starts after the immediate first change, so flips counts just the bounces that follow it.
    bool contact = pressing;
    // The longest a bounce can take: the greatest number of toggles, each at its greatest length.
    const sim::Time settle = TouchLayer::kMaxToggles * TouchLayer::kLongestBounce;
    for (sim::Time t = start; t <= start + settle; t += sim::from_us(5)) {
      // Moving the clock lets the layer's timed changes fall due, which is when the listener hears
      // of them.
      clock.advance_to(t);
      if (layer.touched(t) != contact) {
        contact = !contact;
        ++flips;
      }
    }
    EXPECT_EQ(contact, pressing);
    EXPECT_GE(flips, 2);
    // Contact must end as it began, so the flips come in pairs. A press that goes down, up, down
    // has 2 flips and 3 changes; the extra one is the first contact.
    EXPECT_EQ(flips % 2, 0);
    EXPECT_EQ(listener.changes, flips + 1) << "told of every change, on time";
    EXPECT_FALSE(layer.bouncing(clock.now()));
  }
}

TEST(TouchLayerPlates, ApartPlatesReadFloatingAndNoPressure)
{
  sim::VirtualClock clock;
  TouchLayer layer(clock, quiet());
  std::vector<std::uint16_t> values;
  for (int i = 0; i < 8; ++i)
    values.push_back(layer.convert(TouchChannel::XPosition, true, clock.now()));
  // With noise off the readings still must not all be equal, because plates that do not touch
  // leave the input floating.
  EXPECT_NE(values, std::vector<std::uint16_t>(8, values[0]));
  EXPECT_EQ(layer.convert(TouchChannel::Z1, true, clock.now()), 0);
  layer.press(10, 10);
  EXPECT_GT(layer.convert(TouchChannel::Z1, true, clock.now()), 0);
}

} // namespace
