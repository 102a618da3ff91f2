/*
 * Turns the text of a scenario into a list of actions and turns actions back into text.
 * parse_scenario() feeds a Parser line by line; each line loses its comment, is split into words
 * and is checked both for its form and against the stylus position left by the lines before it.
 * The first bad line throws a ScenarioError with its number, so a Scenario is returned only when
 * the whole text is valid. Durations are worked out in integers, and describe() writes them back
 * in the largest unit that divides them.
 */
#include "scenario.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace simapp {
namespace {

constexpr sim::Time kLongestDuration = sim::from_ms(3'600'000);
constexpr int kGlassWidth = 480;
constexpr int kGlassHeight = 800;
constexpr int kLargestOffset = 50;

struct NamedColour
{
  std::string_view name;
  std::uint16_t rgb565;
};
// Read in both directions: from name to value when parsing, from value to name when describing.
constexpr std::array<NamedColour, 6> kColours{{
    {"black", 0x0000},
    {"red", 0xF800},
    {"green", 0x07E0},
    {"blue", 0x001F},
    {"yellow", 0xFFE0},
    {"magenta", 0xF81F},
}};

// The words are views into line, so they last only as long as its text. A carriage return counts
// as a space, which lets files with CRLF line ends through.
std::vector<std::string_view> split_words(std::string_view line)
{
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
      ++j;
    if (j > i)
      words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool parse_int(std::string_view text, int &out)
{
  const char *first = text.data(), *last = text.data() + text.size();
  // std::from_chars accepts a minus but not a plus, so one plus is skipped here: "+5" gives 5. A
  // lone "+" fails, and so does "5x", where the conversion stops before the end.
  if (first != last && *first == '+')
    ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && first != last;
}

// Picks the largest unit that leaves no remainder: 2000 ms gives "2s", 1500 ms gives "1500ms", 300
// us stays "300us" and zero is "0ms". Anything below a microsecond is dropped.
std::string format_duration(sim::Time t)
{
  char text[32];
  const std::uint64_t us = sim::to_ns(t) / 1000;
  if (us % 1000 != 0)
    std::snprintf(text, sizeof text, "%" PRIu64 "us", us);
  else if (us % 1'000'000 != 0 || us == 0)
    std::snprintf(text, sizeof text, "%" PRIu64 "ms", us / 1000);
  else
    std::snprintf(text, sizeof text, "%" PRIu64 "s", us / 1'000'000);
  return text;
}

// Names come out in this fixed order, whatever order the scenario used: "drawing-page|cross" is
// described as "cross|drawing-page". A pen colour outside the table shows as "pen-?".
std::string screens_text(std::uint8_t screens, std::uint16_t pen)
{
  std::string out;
  auto add = [&](const std::string &s) { out += (out.empty() ? "" : "|") + s; };
  if (screens & kScreenCross)
    add("cross");
  if (screens & kScreenAdjustOk)
    add("text-ok");
  if (screens & kScreenDrawingPage)
    add("drawing-page");
  if (screens & kScreenChange)
    add("change");
  if (screens & kScreenPen) {
    std::string name = "?";
    for (const NamedColour &c : kColours)
      if (c.rgb565 == pen)
        name = c.name;
    add("pen-" + name);
  }
  return out;
}

// Reads the lines one by one, keeping track of the stylus.
class Parser
{
public:
  explicit Parser(const std::string &name) : name_(name) {}

  // Adds one action, or none for a line that is blank or only a comment. The action is appended
  // after all the checks, and words_ points into text, so it is of use only during this call.
  void line(std::string_view text, int number)
  {
    number_ = number;
    const std::size_t hash = text.find('#');
    if (hash != std::string_view::npos)
      text = text.substr(0, hash);
    words_ = split_words(text);
    if (words_.empty())
      return;
    const std::string_view verb = words_[0];
    Action a;
    a.line = number;
    if (verb == "wait") {
      a.kind = Action::Kind::Wait;
      // Comes before words_[1] is read: arity() throws on a wrong count, and that keeps the index
      // within the vector.
      arity(2, 2, "wait DURATION");
      a.duration = duration(words_[1]);
    } else if (verb == "wait-for" || verb == "wait-while") {
      a.kind = verb == "wait-for" ? Action::Kind::WaitFor : Action::Kind::WaitWhile;
      arity(2, 2, verb == "wait-for" ? "wait-for SCREEN[|SCREEN...]" : "wait-while SCREEN[|SCREEN...]");
      screens(words_[1], a);
      if (verb == "wait-while" && (a.screens & kScreenChange))
        fail("'change' is for wait-for only");
    } else if (verb == "press") {
      a.kind = Action::Kind::Press;
      arity(3, 3, "press X Y");
      point(a);
      // down_ follows the stylus through the text: press needs it up and leaves it down, move
      // needs it down, lift needs it down and leaves it up. A tap needs it up and leaves it so.
      if (down_)
        fail("the stylus is already down (pressed on line " + std::to_string(down_line_) + ")");
      down_ = true;
      down_line_ = number;
    } else if (verb == "move") {
      a.kind = Action::Kind::Move;
      if (words_.size() != 3 && words_.size() != 5)
        fail("expected: move X Y [over DURATION]");
      point(a);
      if (words_.size() == 5) {
        if (words_[3] != "over")
          fail("expected 'over' after the point, not '" + std::string(words_[3]) + "'");
        a.duration = duration(words_[4]);
      }
      if (!down_)
        fail("the stylus is not down: press first");
    } else if (verb == "lift") {
      a.kind = Action::Kind::Lift;
      arity(1, 1, "lift");
      if (!down_)
        fail("the stylus is not down");
      down_ = false;
    } else if (verb == "tap") {
      // The second word decides the form: "cross" takes optional offsets, anything else must be a
      // point.
      if (words_.size() >= 2 && words_[1] == "cross") {
        a.kind = Action::Kind::TapCross;
        tap_cross(a);
      } else {
        a.kind = Action::Kind::Tap;
        if (words_.size() != 3 && words_.size() != 5)
          fail("expected: tap X Y [for DURATION] or tap cross [DX DY] [for DURATION]");
        point(a);
        // The default hold stands unless "for DURATION" follows the point, which makes five words
        // with "for" at index 3.
        a.duration = Action::kDefaultHold;
        if (words_.size() == 5)
          hold(3, a);
      }
      if (down_)
        fail("the stylus is already down (pressed on line " + std::to_string(down_line_) + ")");
    } else {
      fail("unknown action '" + std::string(verb) +
           "' (wait, wait-for, wait-while, press, move, lift, tap, tap cross)");
    }
    actions.push_back(a);
  }

  std::vector<Action> actions;

private:
  [[noreturn]] void fail(const std::string &reason) const { throw ScenarioError(name_, number_, reason); }

  void arity(std::size_t least, std::size_t most, const char *form) const
  {
    if (words_.size() < least || words_.size() > most)
      fail(std::string("expected: ") + form);
  }

  sim::Time duration(std::string_view word) const
  {
    sim::Time t = 0;
    if (!parse_duration(word, t))
      fail("'" + std::string(word) + "' is not a duration such as 300us, 250ms or 1.5s (at most 1 hour)");
    return t;
  }

  int number(std::string_view word, int least, int most, const char *what) const
  {
    int v = 0;
    if (!parse_int(word, v) || v < least || v > most)
      fail(std::string(what) + " must be a whole number from " + std::to_string(least) + " to " +
           std::to_string(most) + ", not '" + std::string(word) + "'");
    return v;
  }

  void point(Action &a) const
  {
    // The limits are inclusive, so x runs from 0 to 479 and y from 0 to 799.
    a.x = number(words_[1], 0, kGlassWidth - 1, "x");
    a.y = number(words_[2], 0, kGlassHeight - 1, "y");
  }

  // Reads words_[at] and the word after it, so the caller must have checked that both exist. A
  // zero is refused here, while wait and move accept one.
  void hold(std::size_t at, Action &a) const
  {
    if (words_[at] != "for")
      fail("expected 'for DURATION', not '" + std::string(words_[at]) + "'");
    a.duration = duration(words_[at + 1]);
    if (a.duration == 0)
      fail("a tap must last longer than 0");
  }

  void tap_cross(Action &a) const
  {
    a.duration = Action::kDefaultHold;
    std::size_t next = 2;
    // With four words or more, the third tells offsets from a hold. "tap cross 3 -4 for 200ms" has
    // six words: the offsets are taken, next becomes 4, and 4 + 2 words remain to match, so hold()
    // reads from index 4. "tap cross for 200ms" leaves next at 2 and reads from there. "tap cross
    // 3" matches neither count and fails.
    if (words_.size() >= 4 && words_[2] != "for") {
      a.x = number(words_[2], -kLargestOffset, kLargestOffset, "dx");
      a.y = number(words_[3], -kLargestOffset, kLargestOffset, "dy");
      next = 4;
    }
    if (words_.size() == next + 2)
      hold(next, a);
    else if (words_.size() != next)
      fail("expected: tap cross [DX DY] [for DURATION]");
  }

  void screens(std::string_view list, Action &a) const
  {
    // Takes one name per turn and sets its bit, so "cross|pen-red" ends with two bits set and the
    // colour in a.pen. A repeated plain screen changes nothing.
    while (!list.empty()) {
      const std::size_t bar = list.find('|');
      const std::string_view name = list.substr(0, bar);
      list = bar == std::string_view::npos ? std::string_view{} : list.substr(bar + 1);
      std::uint16_t colour = 0;
      if (name == "cross")
        a.screens |= kScreenCross;
      else if (name == "text-ok")
        a.screens |= kScreenAdjustOk;
      else if (name == "drawing-page")
        a.screens |= kScreenDrawingPage;
      else if (name == "change")
        a.screens |= kScreenChange;
      else if (name.substr(0, 4) == "pen-" && colour_by_name(name.substr(4), colour)) {
        // a.pen holds a single colour, so a second pen name would overwrite the first while the
        // bit stayed the same.
        if (a.screens & kScreenPen)
          fail("one pen colour per wait-for");
        a.screens |= kScreenPen;
        a.pen = colour;
      } else
        fail("unknown screen '" + std::string(name) +
             "' (cross, text-ok, drawing-page, change, pen-black, pen-red, pen-green, pen-blue, "
             "pen-yellow, pen-magenta)");
    }
    if (a.screens == 0)
      fail("wait-for needs a screen");
  }

  // Held by reference: the string must outlive the parser, as parse_scenario's argument does.
  const std::string &name_;
  int number_ = 0;
  std::vector<std::string_view> words_;
  bool down_ = false;
  int down_line_ = 0;
};

} // namespace

// A line of 0 stands for the file as a whole and is left out: "a.txt:12: reason" against "a.txt:
// reason".
ScenarioError::ScenarioError(const std::string &file, int line, const std::string &reason)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      file_(file), line_(line), reason_(reason)
{
}

bool parse_duration(std::string_view text, sim::Time &out)
{
  std::size_t unit = 0;
  // Takes digits and points alone, so a sign or a space ends up in the suffix and is refused as a
  // unit.
  while (unit < text.size() && ((text[unit] >= '0' && text[unit] <= '9') || text[unit] == '.'))
    ++unit;
  const std::string_view digits = text.substr(0, unit), suffix = text.substr(unit);
  std::uint64_t ns_per_unit = 0;
  if (suffix == "us")
    ns_per_unit = 1'000;
  else if (suffix == "ms")
    ns_per_unit = 1'000'000;
  else if (suffix == "s")
    ns_per_unit = 1'000'000'000;
  else
    return false;
  // Whole part and up to six decimals, in integers, so that 1.5s is exactly 1500 ms.
  const std::size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
  // Refuses ".5s", "1.s", "1.2.3s" and more than six decimals.
  if (whole.empty() || fraction.size() > 6 || fraction.find('.') != std::string_view::npos ||
      (dot != std::string_view::npos && fraction.empty()))
    return false;
  std::uint64_t w = 0, f = 0;
  // The bound is an hour in microseconds, the smallest unit. It also keeps the product below
  // within 64 bits: at most 3.6e9 * 1e9 = 3.6e18.
  if (std::from_chars(whole.data(), whole.data() + whole.size(), w).ec != std::errc() || w > 3'600'000'000ULL)
    return false;
  // Pads the fraction to six digits, so f counts millionths of the unit: for "1.5s" f is 500000,
  // and the sum is 1000000000 + 500000000 ns.
  for (std::size_t i = 0; i < 6; ++i)
    f = f * 10 + (i < fraction.size() ? std::uint64_t(fraction[i] - '0') : 0);
  const std::uint64_t ns = w * ns_per_unit + f * ns_per_unit / 1'000'000;
  // This division drops part of a millisecond, so 3600.0005s passes here and is refused by the
  // exact comparison at the end. By then out has been written: it means something only when the
  // result is true.
  if (ns / 1'000'000 > 3'600'000)
    return false;
  out = ns / 1000 * sim::from_us(1) + sim::from_ns(ns % 1000);
  return out <= kLongestDuration;
}

// Matches the exact spelling and leaves out untouched when the name is not in the table.
bool colour_by_name(std::string_view name, std::uint16_t &out)
{
  for (const NamedColour &c : kColours)
    if (c.name == name) {
      out = c.rgb565;
      return true;
    }
  return false;
}

// Builds the text from the parsed values and not from the line as written, so a tap given without
// "for" shows its default hold, and "1.5s" reads "1500ms".
std::string describe(const Action &a)
{
  const std::string at = std::to_string(a.x) + " " + std::to_string(a.y);
  switch (a.kind) {
  case Action::Kind::Wait:
    return "wait " + format_duration(a.duration);
  case Action::Kind::WaitFor:
    return "wait-for " + screens_text(a.screens, a.pen);
  case Action::Kind::WaitWhile:
    return "wait-while " + screens_text(a.screens, a.pen);
  case Action::Kind::Press:
    return "press " + at;
  case Action::Kind::Move:
    // A move without a duration and one over 0ms look the same here.
    return "move " + at + (a.duration ? " over " + format_duration(a.duration) : std::string());
  case Action::Kind::Lift:
    return "lift";
  case Action::Kind::Tap:
    return "tap " + at + " for " + format_duration(a.duration);
  case Action::Kind::TapCross:
    return "tap cross " + at + " for " + format_duration(a.duration);
  }
  return "?";
}

Scenario parse_scenario(std::string_view text, const std::string &name)
{
  Parser parser(name);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Blank and comment lines are counted too, so the numbers match those of the text, from 1.
    parser.line(text.substr(0, end), ++number);
    // A last line without a newline has already been parsed whole, and the empty view ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return {name, std::move(parser.actions)};
}

Scenario load_scenario(const std::string &path)
{
  // Opened as binary, so the bytes reach the parser unchanged and split_words() deals with any
  // carriage returns.
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw ScenarioError(path, 0, "cannot read the file");
  std::ostringstream text;
  text << f.rdbuf();
  return parse_scenario(text.str(), path);
}

} // namespace simapp
