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
//   type "help\n"                 the text on the console port's receive line, sent at its
//                                 own rate while the firmware's receiver is on
//   wait-serial "id is 80"        until the text comes on the console
//   expect-serial TEXT            the text has been on the console
//   expect-pin PB0 1              a pin's level now
//   expect-screen drawing-page    a screen is on the glass now
//   screenshot NAME               a picture of the glass now, NAME.png in the output directory
//   compare-screen FILE [tolerance N]   the glass against a reference picture
//   ... within 12s                after any wait: the run fails when it lasts longer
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
    Type, // text: for the console port's receive line
    // Checks: each is an expectation of the run.
    WaitSerial,    // text: until it is on the console (after the last wait-serial's match)
    ExpectSerial,  // text: already on the console
    ExpectPin,     // x: port (0 = A), y: pin, level
    ExpectScreen,  // screens, pen
    Screenshot,    // text: the file name in the output directory
    CompareScreen, // text: the reference picture; tolerance
  };
  static constexpr sim::Time kDefaultHold = sim::from_ms(80);

  Kind kind = Kind::Wait;
  int line = 0;             // where it came from (0: not from a file)
  sim::Time duration = 0;   // wait; move: over; tap: the hold
  int x = 0, y = 0;         // press, move, tap; tap cross: offset from the centre
  std::uint8_t screens = 0; // wait-for
  std::uint16_t pen = 0;    // wait-for pen-COLOUR: the RGB565 colour
  sim::Time within = 0;     // waits: fail the run when not over after this long (0: no limit)
  int level = 0;            // expect-pin
  int tolerance = 0;        // compare-screen: largest difference of a colour channel
  std::string text;         // serial text, screenshot name, reference file

  static Action make(Kind kind, sim::Time duration = 0, int x = 0, int y = 0)
  {
    Action a;
    a.kind = kind;
    a.duration = duration;
    a.x = x;
    a.y = y;
    return a;
  }
  static Action wait(sim::Time d) { return make(Kind::Wait, d); }
  static Action wait_for(std::uint8_t screens, std::uint16_t pen = 0)
  {
    Action a = make(Kind::WaitFor);
    a.screens = screens;
    a.pen = pen;
    return a;
  }
  static Action wait_while(std::uint8_t screens, std::uint16_t pen = 0)
  {
    Action a = wait_for(screens, pen);
    a.kind = Kind::WaitWhile;
    return a;
  }
  static Action press(int x, int y) { return make(Kind::Press, 0, x, y); }
  static Action move(int x, int y, sim::Time over = 0) { return make(Kind::Move, over, x, y); }
  static Action lift() { return make(Kind::Lift); }
  static Action tap(int x, int y, sim::Time hold = kDefaultHold) { return make(Kind::Tap, hold, x, y); }
  static Action tap_cross(int dx = 0, int dy = 0, sim::Time hold = kDefaultHold)
  {
    return make(Kind::TapCross, hold, dx, dy);
  }
  bool is_check() const { return kind >= Kind::WaitSerial || within != 0; }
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
// Reference pictures of compare-screen are found from `base_dir`.
Scenario parse_scenario(std::string_view text, const std::string &name, const std::string &base_dir = "");
// Reads FILE ("-": standard input) and refuses what is no scenario: a directory, an empty
// file, a byte-order mark, line ends of CR alone, NUL bytes.
Scenario load_scenario(const std::string &path);

// A word of a file as messages show it: control and non-ASCII bytes escaped (\x1b), cut
// to 40 characters with the length said.
std::string shown(std::string_view word);
// An action's text as the messages, the summary and the JUnit file show it: quoted and
// escaped as a scenario writes it, cut to 60 characters ("abc..." (1000000 characters)).
std::string shown_text(std::string_view text);

// "250ms", "1.5s", "300us"; false when it is not a duration of at most an hour.
bool parse_duration(std::string_view text, sim::Time &out);

// The colour names of wait-for pen-COLOUR; false for another name.
bool colour_by_name(std::string_view name, std::uint16_t &out);

} // namespace simapp
