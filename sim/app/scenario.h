// Stylus scenarios: what a user does with the stylus, one action a line, in virtual time.
//
//   # a comment, to the end of the line; blank lines are fine
//   wait 250ms                    durations: 300us, 250ms, 1.5s
//   wait-for cross                until something is on the glass (see below)
//   wait-for text-ok|cross        until either is
//   wait-while drawing-page       until none of them is
//   press 100 300                 the stylus down at a glass pixel (0..479, 0..799)
//   move 200 400 over 20ms        the held stylus in a straight line (at once without "over")
//   lift                          the stylus up
//   tap 440 10                    press, hold 80 ms, lift ("tap 440 10 for 200ms")
//   tap cross                     wait for a cross, tap its centre ("tap cross 2 -1 for 90ms"
//                                 taps 2 pixels right of and 1 above the centre)
//
// What wait-for waits for:
//   cross          a red calibration cross, other than the one the last "tap cross" tapped,
//                  on a glass that has been still for 1 ms
//   text-ok        "Touch Screen Adjust OK!" (blue text in rows 110..126 of a white page)
//   drawing-page   the touch drawing page: blue title and footer bars, "RST" at the top right
//   pen-COLOUR     the drawing page with its pen box in COLOUR: black, red, green, blue,
//                  yellow or magenta
//   change         anything on the glass changes (after the wait began)
//
// The whole file is read and checked before anything runs, the stylus's state included
// (no press while it is down, no move or lift while it is up).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/virtual_clock.h"

namespace simapp {

// What a wait-for waits for; a wait may name several (any one ends it).
enum ScreenMask : std::uint8_t
{
  kScreenCross = 1,
  kScreenAdjustOk = 2,
  kScreenDrawingPage = 4,
  kScreenPen = 8,
  kScreenChange = 16,
};

struct Action
{
  enum class Kind : std::uint8_t
  {
    Wait,
    WaitFor,
    WaitWhile,
    Press,
    Move,
    Lift,
    Tap,
    TapCross,
  };
  static constexpr sim::Time kDefaultHold = sim::from_ms(80);

  Kind kind = Kind::Wait;
  int line = 0;             // where it came from (0: not from a file)
  sim::Time duration = 0;   // wait; move: over; tap: the hold
  int x = 0, y = 0;         // press, move, tap; tap cross: offset from the centre
  std::uint8_t screens = 0; // wait-for
  std::uint16_t pen = 0;    // wait-for pen-COLOUR: the RGB565 colour

  static Action wait(sim::Time d) { return {Kind::Wait, 0, d, 0, 0, 0, 0}; }
  static Action wait_for(std::uint8_t screens, std::uint16_t pen = 0)
  {
    return {Kind::WaitFor, 0, 0, 0, 0, screens, pen};
  }
  static Action wait_while(std::uint8_t screens, std::uint16_t pen = 0)
  {
    return {Kind::WaitWhile, 0, 0, 0, 0, screens, pen};
  }
  static Action press(int x, int y) { return {Kind::Press, 0, 0, x, y, 0, 0}; }
  static Action move(int x, int y, sim::Time over = 0) { return {Kind::Move, 0, over, x, y, 0, 0}; }
  static Action lift() { return {Kind::Lift, 0, 0, 0, 0, 0, 0}; }
  static Action tap(int x, int y, sim::Time hold = kDefaultHold) { return {Kind::Tap, 0, hold, x, y, 0, 0}; }
  static Action tap_cross(int dx = 0, int dy = 0, sim::Time hold = kDefaultHold)
  {
    return {Kind::TapCross, 0, hold, dx, dy, 0, 0};
  }
};

// One line of text saying what an action does ("tap 440 10 for 80ms").
std::string describe(const Action &action);

struct Scenario
{
  std::string name; // the file, for messages
  std::vector<Action> actions;
};

class ScenarioError : public std::runtime_error
{
public:
  ScenarioError(const std::string &file, int line, const std::string &reason);
  const std::string &file() const { return file_; }
  int line() const { return line_; } // 0: the file as a whole
  const std::string &reason() const { return reason_; }

private:
  std::string file_;
  int line_;
  std::string reason_;
};

// Checks and reads a whole scenario; the first mistake throws, naming `name` and the line.
Scenario parse_scenario(std::string_view text, const std::string &name);
Scenario load_scenario(const std::string &path);

// "250ms", "1.5s", "300us"; false when it is not a duration of at most an hour.
bool parse_duration(std::string_view text, sim::Time &out);

// The colour names of wait-for pen-COLOUR; false for another name.
bool colour_by_name(std::string_view name, std::uint16_t &out);

} // namespace simapp
