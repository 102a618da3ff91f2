// The simulator's default user: behaves as a person with a stylus would, in the actions
// of a scenario, deciding on each step from what the glass shows.
//
//   - each time a calibration cross appears it looks for a moment (0.3 to 0.6 s, long
//     enough for the glass to be photographed) and taps near its centre (up to 3 pixels
//     off, held 60 to 120 ms);
//   - when "Touch Screen Adjust OK!" appears it puts the stylus down where it will start
//     on the drawing page and keeps it there, since the page lives only for a few scans;
//   - on the drawing page, in odd cycles, it starts on the pen box until the pen turns
//     green, then draws a slow zigzag; in even cycles it draws a short stroke, presses
//     "RST", and once the page is wiped (the pen box turns black) draws another stroke;
//   - then it lifts the stylus and waits for the next calibration.
// Everything it chooses comes from its seed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "stylus_runner.h"

namespace simapp {

class VirtualUser final : public ActionSource
{
public:
  static constexpr int kJitter = 3; // pixels off the centre of a cross, either way
  static constexpr sim::Time kShortestLook = sim::from_ms(300);
  static constexpr sim::Time kLongestLook = sim::from_ms(600);
  static constexpr sim::Time kShortestHold = sim::from_ms(60);
  static constexpr sim::Time kLongestHold = sim::from_ms(120);

  explicit VirtualUser(std::uint64_t seed) : random_(seed ^ 0x5EED0F05E4ULL) {}

  std::optional<Action> next(const ScreenWatch &watch) override;
  int drawing_pages() const { return pages_; }
  int taps() const { return taps_; }

private:
  void plan_tap();
  void plan_drawing();
  void stroke(int x0, int y0, std::initializer_list<std::pair<int, int>> points);
  // Drawn to 1/144 us, the grid a seed's runs have always used.
  static constexpr sim::Time kDrawStep = sim::kReferenceHz / 144'000'000;
  sim::Time between(sim::Time least, sim::Time most)
  {
    return least + kDrawStep * random_.below(std::uint32_t((most - least) / kDrawStep + 1));
  }

  sim::SplitMix64 random_;
  std::vector<Action> plan_;
  std::size_t next_ = 0;
  bool looked_ = false; // the last plan ended in a look at the screen
  int pages_ = 0;
  int taps_ = 0;
};

} // namespace simapp
