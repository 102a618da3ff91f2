/*
 * Answers one line of text given to the debugger's `monitor` command by acting on a DebugTarget.
 * The line is split into words, the first word picks a handler, and the handler checks its
 * arguments before it touches the target, so a usage error changes nothing. The outcome goes back
 * as a MonitorReply, in which only `resume` sets the flag that lets the core run on. Nothing is
 * kept here between commands: whatever a command changes is held by the target.
 */
#include "sim/debug/monitor_commands.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "sim/debug/target_description.h"

namespace sim::debug {
namespace {

constexpr std::string_view kHelp =
    "monitor commands:\n"
    "  reset                 system reset, stop at the reset entry\n"
    "  reset halt            the same\n"
    "  reset init            the same\n"
    "  reset run             system reset; the core runs from it when the debugger continues\n"
    "  halt                  the core is stopped whenever the debugger talks to it: says where\n"
    "  resume                the core runs on; it stops at the debugger's next request\n"
    "  time                  virtual time now\n"
    "  picture NAME          the glass as it is now into the output directory\n"
    "  bus [N]               the last N panel-bus accesses (default 16)\n"
    "  break-bus REG|RAM V   stop at the next such bus access with value V\n"
    "  break-bus off         remove it\n"
    "  help                  this list\n";

// The words are views into `line`, so they last only as long as the caller's text. Runs of
// separators yield no empty words: " bus  8\n" gives "bus" and "8".
std::vector<std::string_view> split_words(std::string_view line)
{
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n'))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n')
      ++i;
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Decimal, or hexadecimal with 0x.
bool parse_number(std::string_view s, std::uint64_t &out)
{
  // "0x1F" loses its prefix and is read in base 16 as 31. A bare "0x" stays in base 10, stops at
  // the 'x' and is refused.
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // Both tests are needed: from_chars takes "12ab" as 12 and leaves `end` at the 'a', while a
  // value beyond 64 bits shows only in `ec`.
  return ec == std::errc() && end == s.data() + s.size();
}

bool iequals(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  // Setting bit 0x20 folds ASCII capitals onto small letters: 'R' (0x52) becomes 'r' (0x72).
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20))
      return false;
  return true;
}

std::string format_time(std::uint64_t ns)
{
  // 1500000000 ns prints as 1.500000000 s. The remainder is padded to nine digits, or 5 ns would
  // read as 0.5 s.
  char buf[80];
  std::snprintf(buf, sizeof buf, "virtual time %llu.%09llu s (%llu ns)\n",
                (unsigned long long)(ns / 1000000000), (unsigned long long)(ns % 1000000000),
                (unsigned long long)ns);
  return buf;
}

MonitorReply bus_command(DebugTarget &target, const std::vector<std::string_view> &w)
{
  std::uint64_t count = 16;
  // The word count is tested first, so w[1] is read only when it exists; without N the count stays
  // 16.
  if (w.size() > 2 || (w.size() == 2 && (!parse_number(w[1], count) || count == 0 || count > 4096)))
    return {false, "usage: monitor bus [N], N from 1 to 4096\n"};
  const auto accesses = target.last_bus_accesses(std::size_t(count));
  if (accesses.empty())
    return {true, "no panel-bus accesses yet\n"};
  std::string text;
  char line[80];
  for (const BusAccess &a : accesses) {
    std::snprintf(line, sizeof line, "%llu %s %s 0x%04X\n", (unsigned long long)a.time_ns,
                  a.write ? "W" : "R", a.reg ? "REG" : "RAM", unsigned(a.value));
    text += line;
  }
  return {true, text};
}

MonitorReply break_bus_command(DebugTarget &target, const std::vector<std::string_view> &w)
{
  // `off` has to be tried first, since its two words would fail the three-word check below.
  if (w.size() == 2 && iequals(w[1], "off")) {
    target.clear_bus_break();
    return {true, "bus break removed\n"};
  }
  std::uint64_t value = 0;
  // The range is checked before the value is narrowed to 16 bits, which would turn 0x10000 into 0.
  if (w.size() != 3 || !(iequals(w[1], "REG") || iequals(w[1], "RAM")) || !parse_number(w[2], value) ||
      value > 0xFFFF)
    return {false, "usage: monitor break-bus REG|RAM VALUE (VALUE up to 0xFFFF), or break-bus off\n"};
  const bool reg = iequals(w[1], "REG");
  target.set_bus_break(reg ? BusMatch::Reg : BusMatch::Ram, std::uint16_t(value));
  char buf[80];
  std::snprintf(buf, sizeof buf, "the core stops at the next %s access with value 0x%04X\n",
                reg ? "REG" : "RAM", unsigned(value));
  return {true, buf};
}

MonitorReply picture_command(DebugTarget &target, const std::vector<std::string_view> &w)
{
  if (w.size() != 2)
    return {false, "usage: monitor picture NAME\n"};
  // A '/' is refused, so NAME cannot name a file in a subdirectory. The cast is needed because
  // isalnum is undefined for negative char values.
  for (char c : w[1])
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return {false, "monitor picture: NAME may hold only letters, digits, '-', '_' and '.'\n"};
  try {
    return {true, "wrote " + target.picture(std::string(w[1])) + "\n"};
  } catch (const std::runtime_error &e) {
    return {false, std::string("monitor picture: ") + e.what() + "\n"};
  }
}

std::string pc_text(DebugTarget &target)
{
  std::uint8_t b[4] = {};
  if (!target.read_register(reg::kPc, b))
    return "";
  char buf[40];
  // The register arrives with its low byte first: 34 12 00 08 prints as 0x08001234. The top byte
  // is made unsigned before the shift, since 0x80 or more shifted by 24 does not fit an int.
  std::snprintf(buf, sizeof buf, " at pc 0x%08X",
                unsigned(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24));
  return buf;
}

MonitorReply reset_command(DebugTarget &target, const std::vector<std::string_view> &w)
{
  const bool run = w.size() == 2 && iequals(w[1], "run");
  if (w.size() > 2 || (w.size() == 2 && !run && !iequals(w[1], "halt") && !iequals(w[1], "init")))
    return {false, "usage: monitor reset [halt|init|run]\n"};
  // The spellings all do the same reset and differ only in the reply. Even `run` leaves the resume
  // flag false, so the core waits for the debugger's continue.
  target.reset();
  if (run)
    return {true, "system reset; the core runs from the reset entry when the debugger continues\n"};
  return {true, "system reset; the core is at the reset entry" + pc_text(target) + "\n"};
}

} // namespace

MonitorReply run_monitor_command(DebugTarget &target, std::string_view line)
{
  const auto w = split_words(line);
  if (w.empty() || iequals(w[0], "help"))
    return {true, std::string(kHelp)};
  if (iequals(w[0], "reset"))
    return reset_command(target, w);
  // Nothing is stopped here, as the core already stands still while a command is handled. With
  // extra words `halt`, `resume` and `time` match no branch and end as unknown commands.
  if (iequals(w[0], "halt") && w.size() == 1)
    return {true, "the core is halted" + pc_text(target) + "\n"};
  if (iequals(w[0], "resume") && w.size() == 1)
    return {true, "the core runs; it stops at the debugger's next request\n", true};
  if (iequals(w[0], "time") && w.size() == 1)
    return {true, format_time(target.now_ns())};
  if (iequals(w[0], "picture"))
    return picture_command(target, w);
  if (iequals(w[0], "bus"))
    return bus_command(target, w);
  if (iequals(w[0], "break-bus"))
    return break_bus_command(target, w);
  std::string_view shown = line;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' '))
    shown.remove_suffix(1);
  return {false, "unknown monitor command '" + std::string(shown) + "' (monitor help lists them)\n"};
}

} // namespace sim::debug
