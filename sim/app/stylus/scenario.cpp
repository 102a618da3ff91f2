/*
 * Turns the text of a scenario into a list of actions, and an action back into one line of text
 * for messages. Loading reads the bytes, rejects what is no text file, then hands each line to a
 * parser that splits it into words, takes off a closing time limit and lets the verb decide how
 * the rest is read. The parser carries the stylus's state and the actions so far from line to
 * line, so lines must be fed in file order. The first mistake throws a ScenarioError, and no
 * partial scenario is returned.
 */
#include "scenario.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "input_file.h"

namespace simapp {
namespace {

// One hour, itself still allowed.
constexpr sim::Time kLongestDuration = sim::from_ms(3'600'000);
constexpr int kGlassWidth = 480;
constexpr int kGlassHeight = 800;
constexpr int kLargestOffset = 50;
// Far more than any hand-written or generated scenario, far less than would strain the host.
constexpr std::size_t kLargestScenario = std::size_t(4) << 20;

struct NamedColour
{
  std::string_view name;
  std::uint16_t rgb565;
};
// Searched in both directions, by name when parsing and by value when describing, so names and
// values must both stay unique.
constexpr std::array<NamedColour, 6> kColours{{
    {"black", 0x0000},
    {"red", 0xF800},
    {"green", 0x07E0},
    {"blue", 0x001F},
    {"yellow", 0xFFE0},
    {"magenta", 0xF81F},
}};

constexpr std::size_t kShownLength = 40; // a word of the file in a message
constexpr std::size_t kShownText = 60;   // an action's text wherever the action is shown
constexpr std::size_t kShownPath = 100;  // and a reference picture's path

int hex_digit(char c)
{
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// Bytes as a scenario would write them inside quotes: nothing that a terminal, the summary
// or an XML file would take as anything but text.
void append_escaped(std::string &out, std::string_view text)
{
  static constexpr char kHex[] = "0123456789abcdef";
  // The unsigned type matters: a byte from 0x80 up must compare as large and give a shift result
  // of 0 to 15, or it would index outside kHex. The byte 0x1b gives the digits 1 and b, and a
  // letter of two UTF-8 bytes becomes two \x groups.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += char(c);
    }
  }
}

// Two lists in step: quoted[i] says whether words[i] stood in quotes, which is how a text that
// happens to read "within" is told from the keyword.
struct Words
{
  std::vector<std::string> words;
  std::vector<bool> quoted;
};

// Words separated by spaces or tabs; "a quoted text" is one word (\" \\ \n \r \t \xHH inside);
// # outside quotes starts a comment. Returns false with `error` set for an open quote.
bool split_words(std::string_view line, Words &out, std::string &error)
{
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // CR counts as a space, so a file with CR LF line ends parses like one with LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      for (;;) {
        if (i >= line.size()) {
          error = "the quoted text has no closing '\"'";
          return false;
        }
        char ch = line[i++];
        if (ch == '"')
          break;
        // After a backslash, a character other than n, r, t or x stands for itself, which covers
        // the quote and the backslash. A backslash as the last character of the line is kept as it
        // is, and the next round then reports the missing closing quote.
        if (ch == '\\' && i < line.size()) {
          const char e = line[i++];
          ch = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
          if (e == 'x') {
            // A line that ends too early gives -1, just like a bad digit, so nothing is read past
            // its end. For \x1b the digits are 1 and 11, and 1 * 16 + 11 is 27.
            const int high = i < line.size() ? hex_digit(line[i]) : -1;
            const int low = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
            if (high < 0 || low < 0) {
              error = "\\x needs two hexadecimal digits (\\x1b)";
              return false;
            }
            ch = char(high * 16 + low);
            i += 2;
          }
        }
        word += ch;
      }
      out.words.push_back(std::move(word));
      out.quoted.push_back(true);
    } else {
      // A quote inside an unquoted word is an ordinary character, but # ends the word even with no
      // space before it: "lift#up" is the word "lift" and a comment.
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '#')
        ++j;
      out.words.emplace_back(line.substr(i, j - i));
      out.quoted.push_back(false);
      i = j;
    }
  }
  return true;
}

bool parse_int(std::string_view text, int &out)
{
  // from_chars takes a minus sign but no plus, so a plus is skipped here. The whole text must be
  // used up: "12a", a lone "+", an empty text and a number too large for int all fail. The value
  // in out counts only when the result is true.
  const char *first = text.data(), *last = text.data() + text.size();
  if (first != last && *first == '+')
    ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && first != last;
}

std::string format_duration(sim::Time t)
{
  char text[32];
  // The largest unit that shows the whole microseconds exactly is chosen: 1.5 s prints as
  // "1500ms", 2 s as "2s" and 250300 us stays "250300us". Zero needs its own test, since it
  // divides evenly by everything and would otherwise print as seconds. Anything below a
  // microsecond is cut off.
  const std::uint64_t us = sim::to_ns(t) / 1000;
  if (us % 1000 != 0)
    std::snprintf(text, sizeof text, "%" PRIu64 "us", us);
  else if (us % 1'000'000 != 0 || us == 0)
    std::snprintf(text, sizeof text, "%" PRIu64 "ms", us / 1000);
  else
    std::snprintf(text, sizeof text, "%" PRIu64 "s", us / 1'000'000);
  return text;
}

std::string screens_text(std::uint8_t screens, std::uint16_t pen)
{
  std::string out;
  // The names come out in the fixed order of the tests below, not as written: "pen-red|cross" is
  // shown as "cross|pen-red".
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
    // Stays "?" for a colour outside the table, which an action built in code rather than parsed
    // can hold.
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
  Parser(const std::string &name, const std::string &base_dir) : name_(name), base_dir_(base_dir) {}

  // Reads one line and appends at most one action; a blank line or a bare comment adds none. The
  // action is stored only at the very end, once all the checks have passed.
  void line(std::string_view text, int number)
  {
    // Set before anything can fail, because fail() puts this number in its message.
    number_ = number;
    Words split;
    std::string error;
    if (!split_words(text, split, error))
      fail(error);
    words_ = std::move(split.words);
    quoted_ = std::move(split.quoted);
    if (words_.empty())
      return;
    if (quoted_[0])
      fail("an action starts with its name, not with a quoted text");
    Action a;
    a.line = number;
    // Must come before the verbs are looked at, as they count the words: "wait-for cross within
    // 2s" has four and is down to two after this.
    take_within(a);
    const std::string verb = words_[0];
    if (verb == "wait") {
      a.kind = Action::Kind::Wait;
      arity(2, 2, "wait DURATION");
      a.duration = duration(words_[1]);
    } else if (verb == "wait-for" || verb == "wait-while") {
      a.kind = verb == "wait-for" ? Action::Kind::WaitFor : Action::Kind::WaitWhile;
      arity(2, 2,
            verb == "wait-for" ? "wait-for SCREEN[|SCREEN...] [within DURATION]"
                               : "wait-while SCREEN[|SCREEN...] [within DURATION]");
      screens(words_[1], a);
      // A wait-while would have to see the absence of a change, so this bit is refused once the
      // list has been read.
      if (verb == "wait-while" && (a.screens & kScreenChange))
        fail("'change' is for wait-for only");
    } else if (verb == "press") {
      a.kind = Action::Kind::Press;
      arity(3, 3, "press X Y");
      point(a);
      // The state follows the order of the lines, which is also the order of the actions, so a
      // wrong press, move, lift or tap is found without running anything.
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
          fail("expected 'over' after the point, not '" + shown(words_[3]) + "'");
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
      if (words_.size() >= 2 && words_[1] == "cross") {
        a.kind = Action::Kind::TapCross;
        tap_cross(a);
      } else {
        a.kind = Action::Kind::Tap;
        if (words_.size() != 3 && words_.size() != 5)
          fail("expected: tap X Y [for DURATION] or tap cross [DX DY] [for DURATION] [within DURATION]");
        point(a);
        a.duration = Action::kDefaultHold;
        if (words_.size() == 5)
          hold(3, a);
      }
      // A tap brings its own press and lift, so it needs the stylus up and leaves down_ as it was.
      if (down_)
        fail("the stylus is already down (pressed on line " + std::to_string(down_line_) + ")");
    } else if (verb == "type") {
      a.kind = Action::Kind::Type;
      arity(2, 2, "type TEXT (quote a text with spaces; \\n is Enter)");
      a.text = words_[1];
      if (a.text.empty())
        fail("type needs a text that is not empty");
    } else if (!check(verb, a)) {
      fail("unknown action '" + shown(verb) +
           "' (wait, wait-for, wait-while, press, move, lift, tap, tap cross, type, wait-serial, "
           "expect-serial, "
           "expect-pin, expect-screen, screenshot, compare-screen)");
    }
    // take_within accepts the suffix on any line, before the kind is known, so the kinds that have
    // no use for it are sorted out here.
    if (a.within != 0 && a.kind != Action::Kind::WaitFor && a.kind != Action::Kind::WaitWhile &&
        a.kind != Action::Kind::WaitSerial && a.kind != Action::Kind::TapCross)
      fail("'within' is for the waits: wait-for, wait-while, wait-serial, tap cross");
    actions.push_back(a);
  }

  // Also searched while parsing, to find a screenshot name used twice; parse_scenario moves the
  // list out at the end.
  std::vector<Action> actions;

private:
  [[noreturn]] void fail(const std::string &reason) const { throw ScenarioError(name_, number_, reason); }

  // "... within DURATION" at the end of the line.
  void take_within(Action &a)
  {
    const std::size_t n = words_.size();
    // Three words are the least that can hold a verb, the keyword and a duration, so "type within"
    // keeps its text. A quoted "within" is never the keyword.
    if (n >= 3 && words_[n - 2] == "within" && !quoted_[n - 2]) {
      a.within = duration(words_[n - 1]);
      // Zero is the value of a line without a limit, so a written zero could not be told from
      // none.
      if (a.within == 0)
        fail("'within' needs a duration longer than 0");
      words_.resize(n - 2);
      quoted_.resize(n - 2);
    }
  }

  // The checks; false for another verb.
  bool check(const std::string &verb, Action &a)
  {
    if (verb == "wait-serial" || verb == "expect-serial") {
      a.kind = verb == "wait-serial" ? Action::Kind::WaitSerial : Action::Kind::ExpectSerial;
      arity(2, 2,
            verb == "wait-serial" ? "wait-serial TEXT [within DURATION] (quote a text with spaces)"
                                  : "expect-serial TEXT (quote a text with spaces)");
      a.text = words_[1];
      if (a.text.empty())
        fail(verb + " needs a text that is not empty");
    } else if (verb == "expect-pin") {
      a.kind = Action::Kind::ExpectPin;
      arity(3, 3, "expect-pin PORTPIN 0|1 (expect-pin PB0 1)");
      const std::string &pin = words_[1];
      int number = -1;
      // The length is tested first, as the later tests read the second and third characters. The
      // plus sign is refused separately because parse_int would accept it, and "PB+5" would pass
      // as PB5.
      if (pin.size() < 3 || pin[0] != 'P' || pin[1] < 'A' || pin[1] > 'G' ||
          !parse_int(std::string_view(pin).substr(2), number) || number < 0 || number > 15 || pin[2] == '+')
        fail("'" + shown(pin) + "' is not a pin such as PB0 (ports A to G, pins 0 to 15)");
      // The coordinates are reused for the pin: PB0 becomes x 1 and y 0, PG15 becomes x 6 and y
      // 15. describe_step turns them back the same way.
      a.x = pin[1] - 'A';
      a.y = number;
      if (words_[2] != "0" && words_[2] != "1")
        fail("the level of a pin is 0 or 1, not '" + shown(words_[2]) + "'");
      a.level = words_[2] == "1";
    } else if (verb == "expect-screen") {
      a.kind = Action::Kind::ExpectScreen;
      arity(2, 2, "expect-screen SCREEN[|SCREEN...]");
      screens(words_[1], a);
      if (a.screens & kScreenChange)
        fail("'change' is for wait-for only");
    } else if (verb == "screenshot") {
      a.kind = Action::Kind::Screenshot;
      arity(2, 2, "screenshot NAME");
      a.text = words_[1];
      if (a.text.size() < 4 || a.text.substr(a.text.size() - 4) != ".png")
        a.text += ".png";
      // The 68 is 64 characters and the ".png", which is there by now, so the first character can
      // be read even for an empty name; that one has become ".png" and fails on its leading dot.
      // With no '/' among the allowed characters, the name cannot hold a directory.
      bool plain = a.text.size() <= 68 && a.text[0] != '.' && a.text[0] != '-';
      for (char c : a.text)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.');
      if (!plain)
        fail("'" + shown(words_[1]) +
             "' is not a plain file name (letters, digits, '-', '_', '.'; at most 64 characters)");
      // Compared with the extension in place, so "shot" and "shot.png" count as the same picture.
      for (const Action &before : actions)
        if (before.kind == Action::Kind::Screenshot && before.text == a.text)
          fail("screenshot " + a.text + " is already taken on line " + std::to_string(before.line));
    } else if (verb == "compare-screen") {
      a.kind = Action::Kind::CompareScreen;
      if (words_.size() != 2 && words_.size() != 4)
        fail("expected: compare-screen FILE [tolerance N]");
      a.text = words_[1];
      // A relative path is taken from the scenario's own directory: "ref/a.png" in "dir/run.txt"
      // becomes "dir/ref/a.png". Without a base directory, as for standard input, the path stays
      // as written.
      if (!base_dir_.empty() && !a.text.empty() && a.text[0] != '/')
        a.text = base_dir_ + "/" + a.text;
      if (words_.size() == 4) {
        if (words_[2] != "tolerance")
          fail("expected 'tolerance N', not '" + shown(words_[2]) + "'");
        a.tolerance = this->number(words_[3], 0, 255, "the tolerance");
      }
    } else {
      return false;
    }
    return true;
  }

  // The counts include the verb itself, but not a "within" suffix, which is gone by now.
  void arity(std::size_t least, std::size_t most, const char *form) const
  {
    if (words_.size() < least || words_.size() > most)
      fail(std::string("expected: ") + form);
  }

  sim::Time duration(std::string_view word) const
  {
    sim::Time t = 0;
    if (!parse_duration(word, t))
      fail("'" + shown(word) + "' is not a duration such as 300us, 250ms or 1.5s (at most 1 hour)");
    return t;
  }

  int number(std::string_view word, int least, int most, const char *what) const
  {
    int v = 0;
    if (!parse_int(word, v) || v < least || v > most)
      fail(std::string(what) + " must be a whole number from " + std::to_string(least) + " to " +
           std::to_string(most) + ", not '" + shown(word) + "'");
    return v;
  }

  // Reads the second and third words without looking at their number, so the caller must have
  // checked it first.
  void point(Action &a) const
  {
    a.x = number(words_[1], 0, kGlassWidth - 1, "x");
    a.y = number(words_[2], 0, kGlassHeight - 1, "y");
  }

  void hold(std::size_t at, Action &a) const
  {
    if (words_[at] != "for")
      fail("expected 'for DURATION', not '" + shown(words_[at]) + "'");
    a.duration = duration(words_[at + 1]);
    if (a.duration == 0)
      fail("a tap must last longer than 0");
  }

  void tap_cross(Action &a) const
  {
    a.duration = Action::kDefaultHold;
    // The index of the first word not yet read. In "tap cross 2 -1 for 90ms" the offsets move it
    // to 4, and 4 + 2 equals the six words, so the hold is read there. In "tap cross for 90ms" the
    // third word is "for", so it stays at 2 and the hold starts at once.
    std::size_t next = 2;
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
        // An action has room for one colour only, so a second one would silently replace the
        // first.
        if (a.screens & kScreenPen)
          fail("one pen colour per wait-for");
        a.screens |= kScreenPen;
        a.pen = colour;
      } else
        fail("unknown screen '" + shown(name) +
             "' (cross, text-ok, drawing-page, change, pen-black, pen-red, pen-green, pen-blue, "
             "pen-yellow, pen-magenta)");
    }
    // An unknown name has already failed above, so this is reached by an empty quoted word, for
    // which the loop never runs.
    if (a.screens == 0)
      fail("wait-for needs a screen");
  }

  // References, not copies: both strings must outlive the parser, as the arguments of
  // parse_scenario do.
  const std::string &name_;
  const std::string &base_dir_;
  int number_ = 0;
  std::vector<std::string> words_;
  std::vector<bool> quoted_;
  bool down_ = false;
  // Has a meaning only while down_ is true.
  int down_line_ = 0;
};

} // namespace

// The message reads "file:12: reason", or "file: reason" when the line is 0.
ScenarioError::ScenarioError(const std::string &file, int line, const std::string &reason)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      file_(file), line_(line), reason_(reason)
{
}

bool parse_duration(std::string_view text, sim::Time &out)
{
  std::size_t unit = 0;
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
  // Digits are needed on both sides of a dot, so ".5s" and "1.s" are refused. The split was made
  // at the first dot, so a second one, as in "1.2.3s", turns up in the fraction.
  if (whole.empty() || fraction.size() > 6 || fraction.find('.') != std::string_view::npos ||
      (dot != std::string_view::npos && fraction.empty()))
    return false;
  std::uint64_t w = 0, f = 0;
  // The bound is an hour in microseconds, the smallest unit. It also keeps the product below from
  // overflowing: 3.6e9 times 1e9 is 3.6e18, and 64 unsigned bits hold about 1.8e19.
  if (std::from_chars(whole.data(), whole.data() + whole.size(), w).ec != std::errc() || w > 3'600'000'000ULL)
    return false;
  // Pads the fraction to six places, so f counts millionths of the unit. For "1.5s" it is 500000,
  // which makes 500,000,000 ns, and with the whole part 1,500,000,000 ns.
  for (std::size_t i = 0; i < 6; ++i)
    f = f * 10 + (i < fraction.size() ? std::uint64_t(fraction[i] - '0') : 0);
  const std::uint64_t ns = w * ns_per_unit + f * ns_per_unit / 1'000'000;
  // Whole milliseconds only, so a fraction of one above the hour still passes here and is stopped
  // by the last comparison. By then out has been written, so a caller may use it only after true.
  if (ns / 1'000'000 > 3'600'000)
    return false;
  out = ns / 1000 * sim::from_us(1) + sim::from_ns(ns % 1000);
  return out <= kLongestDuration;
}

bool colour_by_name(std::string_view name, std::uint16_t &out)
{
  // The match is exact, capitals included, and out is left alone when nothing matches.
  for (const NamedColour &c : kColours)
    if (c.name == name) {
      out = c.rgb565;
      return true;
    }
  return false;
}

std::string shown(std::string_view word)
{
  std::string out;
  // Cut before escaping, so no escape is split in two. The limit counts bytes of the word; the
  // result can be longer, as one byte may become four characters.
  append_escaped(out, word.substr(0, kShownLength));
  if (word.size() > kShownLength)
    out += "... (" + std::to_string(word.size()) + " characters)";
  return out;
}

std::string shown_text(std::string_view text)
{
  std::string out = "\"";
  append_escaped(out, text.substr(0, kShownText));
  // The closing quote comes after the dots when the text was cut, and the length given is that of
  // the whole text before escaping.
  if (text.size() <= kShownText)
    return out + "\"";
  return out + "...\" (" + std::to_string(text.size()) + " characters)";
}

namespace {

// Writes the action much as a scenario line, with defaults filled in: a plain "tap cross" comes
// out as "tap cross 0 0 for 80ms". The time limit is left to describe(), which adds it for any
// kind.
std::string describe_step(const Action &a)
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
    return "move " + at + (a.duration ? " over " + format_duration(a.duration) : std::string());
  case Action::Kind::Lift:
    return "lift";
  case Action::Kind::Tap:
    return "tap " + at + " for " + format_duration(a.duration);
  case Action::Kind::TapCross:
    return "tap cross " + at + " for " + format_duration(a.duration);
  case Action::Kind::Type:
    return "type " + shown_text(a.text);
  case Action::Kind::WaitSerial:
    return "wait-serial " + shown_text(a.text);
  case Action::Kind::ExpectSerial:
    return "expect-serial " + shown_text(a.text);
  case Action::Kind::ExpectPin:
    return "expect-pin P" + std::string(1, char('A' + a.x)) + std::to_string(a.y) + " " +
           std::to_string(a.level);
  case Action::Kind::ExpectScreen:
    return "expect-screen " + screens_text(a.screens, a.pen);
  case Action::Kind::Screenshot:
    return "screenshot " + a.text;
  case Action::Kind::CompareScreen: {
    // A path may hold any byte a quoted word can, so it is escaped and cut before it is shown; a
    // screenshot name needs neither, being limited to plain characters.
    std::string file;
    append_escaped(file, std::string_view(a.text).substr(0, kShownPath));
    if (a.text.size() > kShownPath)
      file += "... (" + std::to_string(a.text.size()) + " characters)";
    return "compare-screen " + file +
           (a.tolerance ? " tolerance " + std::to_string(a.tolerance) : std::string());
  }
  }
  return "?";
}

} // namespace

std::string describe(const Action &a)
{
  const std::string step = describe_step(a);
  return a.within ? step + " within " + format_duration(a.within) : step;
}

Scenario parse_scenario(std::string_view text, const std::string &name, const std::string &base_dir)
{
  Parser parser(name, base_dir);
  int number = 0;
  // Each round takes one line and its LF off the front. A last line without LF is still read, and
  // an LF at the very end adds no empty line after it.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    parser.line(text.substr(0, end), ++number);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  // Reached when the text holds only blank lines and comments.
  if (parser.actions.empty())
    throw ScenarioError(name, 0, "has no actions (an empty scenario checks nothing)");
  return {name, std::move(parser.actions)};
}

namespace {

// What makes a file no scenario at all, before its lines are read.
void check_text(const std::string &text, const std::string &name)
{
  if (text.empty())
    throw ScenarioError(name, 0, "is empty");
  // The mark would otherwise become part of the first word and show up as an unknown action.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw ScenarioError(name, 0, "starts with a UTF-8 byte-order mark: save it without one");
  if (text.find('\0') != std::string::npos)
    throw ScenarioError(name, 0, "is not a text file (it has NUL bytes)");
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR alone must be refused here, since the parser splits at LF and takes CR for a space:
    // several lines would run together into one, and a comment would swallow all that follow it.
    if (text[i] == '\n')
      ++line;
    else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      throw ScenarioError(name, line, "a line ends in CR alone: save the file with LF (or CR LF) line ends");
  }
}

} // namespace

Scenario load_scenario(const std::string &path)
{
  std::string text;
  std::string base_dir;
  const std::string name = path == "-" ? "(standard input)" : path;
  try {
    if (path == "-") {
      text = read_input_stream(STDIN_FILENO, kLargestScenario, "a scenario");
    } else {
      text = read_input_file(path, kLargestScenario, "a scenario");
      base_dir = std::filesystem::path(path).parent_path().string();
      // A bare file name has no parent path. The dot keeps the base directory from being empty,
      // which is how standard input is marked.
      if (base_dir.empty())
        base_dir = ".";
    }
  } catch (const InputFileError &e) {
    // Adds the input's name, which the reader does not know, and for something like a FIFO or a
    // device the hint that "-" reads standard input.
    throw ScenarioError(
        name, 0, std::string(e.what()) + (e.special() ? " (- reads a scenario from standard input)" : ""));
  }
  // Comes before parsing, so that a file in the wrong format is reported as such and not as a
  // mistake in one of its lines.
  check_text(text, name);
  return parse_scenario(text, name, base_dir);
}

} // namespace simapp
