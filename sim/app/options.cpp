/*
 * Turns the simulator's argument list into an Options value, or into one line of error text. A
 * single loop reads the arguments from left to right, checks each value by itself and hands the
 * waveform and window options to a helper that shares the loop's index. Rules that involve several
 * options wait until the loop is over, so the order on the command line does not matter to them.
 * Defaults that depend on other options are filled in last, and early_exit then turns a mistake or
 * a help request into an exit status.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sim/waves/vcd_groups.h"

#include "sim/debug/tcp_channel.h"

namespace simapp {

// The defaults and ranges quoted here are plain text, not taken from Options or from the checks
// below, so a change to either has to be repeated here.
const char *const kUsage =
    "usage: paneldemo-sim [options]\n"
    "Runs the paneldemo firmware on a simulated board and writes what the panel shows.\n"
    "\n"
    "  --board f103|f407  which board and firmware (default f407)\n"
    "  --cycles N         run until the Nth system reset of the firmware (default 1)\n"
    "  --ms T             virtual-time limit in milliseconds (default 120000 a cycle)\n"
    "  --out DIR          where pictures, console.txt and summary.json go\n"
    "                     (default sim-out/<board>)\n"
    "  --trace FILE       write every bus access, the panel's pin changes and the\n"
    "                     console bytes to FILE, one a line with its virtual time\n"
    "  --panel-id HEX     identification word the panel answers (default 80)\n"
    "  --no-crystal       the board's crystal does not start\n"
    "  --scenario FILE    the stylus follows the scenario in FILE instead of the\n"
    "                     virtual user (the format is in docs/stylus-scenarios.md)\n"
    "  --serial-in FILE|- bytes for the console port's receive line: the file's, or\n"
    "                     standard input's as they come (sent at the port's rate\n"
    "                     while the firmware's receiver is on)\n"
    "  --touch-noise N    noise of each touch conversion, up to N raw counts either\n"
    "                     way (default 3)\n"
    "  --touch-crossed    the touch layer's plates are crossed with the panel's axes\n"
    "  --touch-seed N     seed of the touch layer's noise and of the virtual user\n"
    "                     (default 1)\n"
    "  --no-touch         no touch controller on the board: the data line reads high\n"
    "                     and the pen is never down\n"
    "  --trace-pins       the trace also records every other pin change, the touch\n"
    "                     lines included (many lines)\n"
    "  --image FILE.elf   run a chip image on the emulated core instead of the native\n"
    "                     build (the board is the image's; default --out\n"
    "                     sim-out/<board>-image)\n"
    "  --trace-regs       with --image: the trace also records every peripheral\n"
    "                     register access, by name\n"
    "  --vcd FILE         write the board's wires to FILE as a Value Change Dump (1 ns)\n"
    "  --vcd-from T       start the dump at virtual time T, a number with its unit\n"
    "                     (ns, us, ms or s: 31.6s, 250ms)\n"
    "  --vcd-to T         end the dump at virtual time T (with its unit)\n"
    "  --vcd-signals LIST the groups to dump: bus,bus-bits,pins,touch,uart,all; bus\n"
    "                     and all add the vector D[15:0], which sigrok cannot read\n"
    "                     (default: bus-bits,pins,touch,uart)\n"
    "  --window           show the glass live in a window; the mouse is the stylus;\n"
    "                     keys: R reset button, Space pause, S picture, Q/Esc quit.\n"
    "                     Runs until quit unless --cycles or --ms is given\n"
    "  --speed X|max      virtual seconds per wall second in the window (default 1)\n"
    "  --scale 0.5|1|2    window pixels per glass pixel (default: the largest that fits)\n"
    "  --virtual-user     in the window, the virtual user holds the stylus too\n"
    "  --gdb PORT         with --image: a debugger stub on 127.0.0.1:PORT (PORT 0:\n"
    "                     any free one, printed); `target remote :PORT` in gdb-multiarch\n"
    "  --gdb-wait         wait for the debugger before the first instruction (default)\n"
    "  --no-gdb-wait      run at once; a debugger may attach later and stops the core\n"
    "  --semihosting      with --image: serve the image's semihosting calls (console\n"
    "                     output and input, time, exit with a status)\n"
    "  --expect-text TEXT the run passes only once TEXT has been on the console\n"
    "                     (may be given more than once)\n"
    "  --fail-text TEXT   the run fails as soon as TEXT comes on the console\n"
    "  --timeout-exit-code N  exit status of a run that reaches --ms or its cycles\n"
    "                     with expectations not met (default 42)\n"
    "  --junit FILE       write the expectations and the scenario as JUnit XML\n"
    "  --strict           a clock rule of the manuals broken (a clock above its\n"
    "                     maximum, too few flash wait states, a PLL out of range, a\n"
    "                     register of an unclocked peripheral) fails the run\n"
    "  --encoders N       threads that encode and write the pictures beside the run\n"
    "                     (default one fewer than the processors, 1 to 4; 0: in the\n"
    "                     run's own thread); the files are the same whatever N\n"
    "  --help             this text\n"
    "\n"
    "DIR also gets report.html, a page of the run for a person to open. A halt of the\n"
    "firmware always fails the run.\n"
    "\n"
    "Exit status:\n"
    "  0    passed: the run ended (system reset or time limit) with every expectation met;\n"
    "       or the debugger ended it (kill, or its connection lost) and nothing failed\n"
    "  1    failed: the firmware halted (a fault handler or a trap), an expectation\n"
    "       failed, a scenario's wait ran past its 'within', or a --fail-text came\n"
    "  2    wrong arguments, a scenario with a mistake (reported with its file and line\n"
    "       before anything runs), an output that cannot be written, or --window\n"
    "       without a display\n"
    "  42   timeout: --ms or the cycles reached with the scenario unfinished or an\n"
    "       --expect-text not seen (--timeout-exit-code changes it)\n"
    "  43   with --strict: a clock rule of the manuals broken (the run stops there)\n"
    "  N    with --semihosting: the image's own exit status, when it exits with one\n"
    "       that is not 0\n"
    "  130, 143  interrupted by SIGINT or SIGTERM (the outputs are written first);\n"
    "       closing the window ends the run with 0 unless an expectation failed\n";

namespace {

// Succeeds only when the whole text is one number that fits T, so the type of the target field
// sets the outer range. std::from_chars accepts no leading space or plus sign, and no minus sign
// for an unsigned T. With "12x" the 12 is already stored in out when false is returned, so callers
// must drop the result on failure.
template <typename T> bool parse_number(const std::string &text, T &out, int base = 10)
{
  const char *first = text.data(), *last = text.data() + text.size();
  // std::from_chars does not know the 0x prefix, so it is skipped here: "0x80" and "80" both give
  // 128. A lone "0x" is left as it is and fails at the x.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    first += 2;
  auto [end, ec] = std::from_chars(first, last, out, base);
  // ec alone would let "12x" through, since std::from_chars stops at the x and reports success.
  return ec == std::errc() && end == last && first != last;
}

// "31.6s", "250ms", "40us", "100ns" or plain seconds, to nanoseconds.
bool parse_time_ns(const std::string &text, std::uint64_t &ns)
{
  // "s" has to stay last because the other units end in it too: tried first, it would cut "250ms"
  // to "250m", which is not a number.
  static constexpr struct
  {
    const char *unit;
    std::uint64_t ns;
  } kUnits[] = {{"ns", 1}, {"us", 1'000}, {"ms", 1'000'000}, {"s", 1'000'000'000}};
  // A unit is needed, as in the scenarios' durations: a bare 5 could be any of them.
  std::string number;
  std::uint64_t scale = 0;
  for (const auto &u : kUnits) {
    const std::string unit = u.unit;
    // The strict size comparison asks for at least one character before the unit.
    if (text.size() > unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0) {
      number = text.substr(0, text.size() - unit.size());
      scale = u.ns;
      break;
    }
  }
  // Still 0 when no unit matched, as for "5" or a lone "s".
  if (scale == 0)
    return false;
  const std::size_t dot = number.find('.');
  std::uint64_t whole = 0;
  // Without a dot, substr takes the whole number. Digits are required before a dot, so ".5s" is
  // refused. The bound keeps whole * scale within half of the 64-bit range, which leaves room for
  // the fraction, itself always less than one scale; for seconds the limit is 9223372036.
  if (!parse_number(number.substr(0, dot), whole) || whole > UINT64_MAX / scale / 2)
    return false;
  ns = whole * scale;
  if (dot == std::string::npos)
    return true;
  const std::string fraction = number.substr(dot + 1);
  std::uint64_t place = scale;
  for (char c : fraction) {
    if (c < '0' || c > '9')
      return false;
    // Each digit is worth a tenth of the one before. For "31.6s" place drops from 1,000,000,000 to
    // 100,000,000, and the 6 adds 600,000,000 to 31,000,000,000. Once place reaches 0, further
    // digits add nothing, so "1.5ns" becomes 1.
    place /= 10;
    ns += std::uint64_t(c - '0') * place;
  }
  // A dot with nothing after it, as in "5.s", is refused.
  return !fraction.empty();
}

// The options of the waveform file and the window. Returns 1 when `args[i]` is one of
// them (and takes its value), 0 when it is not, -1 with `error` set on a mistake.
int parse_view_option(const std::vector<std::string> &args, std::size_t &i, Options &o, std::string &error)
{
  const std::string &a = args[i];
  // An option handled below that needs a value must be listed here too; otherwise v stays empty
  // and its value is read as the next argument.
  const bool takes_value = a == "--vcd" || a == "--vcd-from" || a == "--vcd-to" || a == "--vcd-signals" ||
                           a == "--speed" || a == "--scale";
  if (takes_value && i + 1 >= args.size()) {
    error = a + " needs a value";
    return -1;
  }
  // i is the caller's loop index, so moving it here makes the caller skip the value. The reference
  // a still names the option.
  const std::string v = takes_value ? args[++i] : std::string();
  if (a == "--vcd") {
    o.vcd = v;
  } else if (a == "--vcd-from" || a == "--vcd-to") {
    if (!parse_time_ns(v, a == "--vcd-from" ? o.vcd_from_ns : o.vcd_to_ns)) {
      error = a + " takes a virtual time with its unit (ns, us, ms or s) such as 31.6s or 250ms, not '" + v + "'";
      return -1;
    }
  } else if (a == "--vcd-signals") {
    if (!sim::parse_vcd_groups(v, o.vcd_groups, error))
      return -1;
  } else if (a == "--window") {
    o.window = true;
  } else if (a == "--speed") {
    char *end = nullptr;
    // "max" is stored as 0, which cannot be typed as a number because the range starts at 0.001.
    o.speed = v == "max" ? 0 : std::strtod(v.c_str(), &end);
    // Testing for "max" first matters, because end is still null in that case. The range is
    // written as a negated "inside" test so that "nan", which strtod accepts, is refused as well.
    if (v != "max" && (end == v.c_str() || *end != '\0' || !(o.speed >= 0.001 && o.speed <= 1000))) {
      error = "--speed takes a factor from 0.001 to 1000 or 'max', not '" + v + "'";
      return -1;
    }
  } else if (a == "--scale") {
    // Compared as text, so "1.0" is refused too, and 0 stays reserved for the automatic choice.
    if (v != "0.5" && v != "1" && v != "2") {
      error = "--scale takes 0.5, 1 or 2, not '" + v + "'";
      return -1;
    }
    o.scale = std::strtod(v.c_str(), nullptr);
  } else if (a == "--virtual-user") {
    o.virtual_user = true;
  } else {
    // i has not moved on this path, so the caller can go on matching the same argument against its
    // own options.
    return 0;
  }
  return 1;
}

// The rules between the waveform and window options.
bool check_view_options(const std::vector<std::string> &args, Options &o, std::string &error)
{
  // Looks at the arguments rather than at Options, because a stored value may equal the default:
  // "--speed 1" without --window must still be reported.
  auto given = [&](const char *name) { return std::find(args.begin(), args.end(), name) != args.end(); };
  for (const char *name : {"--vcd-from", "--vcd-to", "--vcd-signals"})
    if (given(name) && o.vcd.empty()) {
      error = std::string(name) + " needs --vcd FILE";
      return false;
    }
  // The defaults are 0 and UINT64_MAX, so giving just one end normally passes. Equal times are
  // refused, and so is "--vcd-to 0ns" by itself.
  if (o.vcd_from_ns >= o.vcd_to_ns) {
    error = "--vcd-from must come before --vcd-to";
    return false;
  }
  for (const char *name : {"--speed", "--scale", "--virtual-user"})
    if (given(name) && !o.window) {
      error = std::string(name) + " needs --window";
      return false;
    }
  // A window runs until it is quit, unless a number of cycles or a limit is asked for.
  if (o.window && !given("--cycles") && !given("--ms")) {
    // Both limits are replaced together and only when neither was given; "--window --ms 5000"
    // keeps the default of one cycle.
    o.cycles = kWindowCycles;
    o.ms = kWindowMs;
  }
  return true;
}

} // namespace

// Recognises the pair of values set by check_view_options; there is no separate flag, so both
// constants must keep matching what is stored there.
bool runs_until_quit(const Options &o) { return o.window && o.cycles == kWindowCycles && o.ms == kWindowMs; }

// Stops at the first mistake. When an option is repeated the last value wins, except for
// --expect-text and --fail-text, which collect all of theirs.
std::optional<Options> parse_options(const std::vector<std::string> &args, std::string &error)
{
  Options o;
  // gdb_wait is true by default, so its value cannot show whether one of the two wait options was
  // on the command line.
  bool gdb_wait_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Moves the loop's index onto the value and returns a pointer into args, or returns null with
    // error already set. Whatever follows is taken as the value, even if it starts with dashes.
    auto value = [&](const char *name) -> const std::string * {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so a mistake elsewhere on the line is still reported instead
      // of the usage.
      o.help = true;
    } else if (a == "--board") {
      const std::string *v = value("--board");
      if (!v)
        return std::nullopt;
      if (*v != "f103" && *v != "f407") {
        error = "--board must be f103 or f407, not '" + *v + "'";
        return std::nullopt;
      }
      o.board = *v;
      // board already holds "f407" by default; this flag is what tells an explicit "--board f407"
      // from no choice.
      o.board_given = true;
    } else if (a == "--cycles") {
      const std::string *v = value("--cycles");
      if (!v)
        return std::nullopt;
      // cycles is a signed int, so "-3" parses and needs the lower bound, while "3000000000"
      // already fails in parse_number.
      if (!parse_number(*v, o.cycles) || o.cycles < 1) {
        error = "--cycles takes a whole number from 1, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--ms") {
      const std::string *v = value("--ms");
      if (!v)
        return std::nullopt;
      // Refusing 0 keeps it free as the mark for "not given", which is replaced by a default after
      // the loop.
      if (!parse_number(*v, o.ms) || o.ms < 1 || o.ms > 100'000'000) {
        error = "--ms takes a whole number of milliseconds from 1 to 100000000, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--out") {
      const std::string *v = value("--out");
      if (!v)
        return std::nullopt;
      o.out = *v;
    } else if (a == "--trace") {
      const std::string *v = value("--trace");
      if (!v)
        return std::nullopt;
      o.trace = *v;
    } else if (a == "--panel-id") {
      const std::string *v = value("--panel-id");
      if (!v)
        return std::nullopt;
      // panel_id has 16 bits, so "FFFF" is the largest value accepted and "10000" fails without a
      // range check of its own.
      if (!parse_number(*v, o.panel_id, 16)) {
        error = "--panel-id takes a 16-bit hexadecimal word, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--no-crystal") {
      o.no_crystal = true;
    } else if (a == "--scenario") {
      const std::string *v = value("--scenario");
      if (!v)
        return std::nullopt;
      o.scenario = *v;
    } else if (a == "--serial-in") {
      const std::string *v = value("--serial-in");
      if (!v)
        return std::nullopt;
      o.serial_in = *v;
    } else if (a == "--touch-noise") {
      const std::string *v = value("--touch-noise");
      if (!v)
        return std::nullopt;
      // Negative values are refused here, which keeps -1 for "not given"; 0 is a real setting and
      // means no noise.
      if (!parse_number(*v, o.touch_noise) || o.touch_noise < 0 || o.touch_noise > 2000) {
        error = "--touch-noise takes a whole number of raw counts from 0 to 2000, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--touch-crossed") {
      o.touch_crossed = true;
    } else if (a == "--touch-seed") {
      const std::string *v = value("--touch-seed");
      if (!v)
        return std::nullopt;
      if (!parse_number(*v, o.touch_seed)) {
        error = "--touch-seed takes a whole number from 0, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--encoders") {
      const std::string *v = value("--encoders");
      if (!v)
        return std::nullopt;
      // As with the noise, -1 stays reserved for the automatic choice and 0 is a valid request.
      if (!parse_number(*v, o.encoders) || o.encoders < 0 || o.encoders > 64) {
        error = "--encoders takes a whole number from 0 to 64, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--no-touch") {
      o.no_touch = true;
    } else if (a == "--trace-pins") {
      o.trace_pins = true;
    } else if (a == "--image") {
      const std::string *v = value("--image");
      if (!v)
        return std::nullopt;
      o.image = *v;
    } else if (a == "--trace-regs") {
      o.trace_regs = true;
    } else if (const int view = parse_view_option(args, i, o, error); view != 0) {
      // A negative result has its message in error already; a positive one means the option is
      // stored and i stands on its last argument. On 0 the chain continues with the options below.
      if (view < 0)
        return std::nullopt;
    } else if (a == "--gdb") {
      const std::string *v = value("--gdb");
      if (!v)
        return std::nullopt;
      const auto port = sim::debug::parse_listen_address(*v, error);
      // Tests whether there is a result, not whether the port is 0, since 0 asks for any free
      // port.
      if (!port) {
        error = "--gdb: " + error;
        return std::nullopt;
      }
      o.gdb_port = *port;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--semihosting") {
      o.semihosting = true;
    } else if (a == "--gdb-wait" || a == "--no-gdb-wait") {
      o.gdb_wait = a == "--gdb-wait";
      gdb_wait_given = true;
    } else if (a == "--expect-text" || a == "--fail-text") {
      // The two options share this branch, so the name passed on is the one actually typed.
      const std::string *v = value(a.c_str());
      if (!v)
        return std::nullopt;
      if (v->empty()) {
        error = a + " needs a text that is not empty";
        return std::nullopt;
      }
      (a == "--expect-text" ? o.expect_text : o.fail_text).push_back(*v);
    } else if (a == "--timeout-exit-code") {
      const std::string *v = value("--timeout-exit-code");
      if (!v)
        return std::nullopt;
      // A process exit status keeps eight bits on POSIX systems, so 256 would reach the parent as
      // 0.
      if (!parse_number(*v, o.timeout_exit_code) || o.timeout_exit_code < 0 || o.timeout_exit_code > 255) {
        error = "--timeout-exit-code takes a whole number from 0 to 255, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--junit") {
      const std::string *v = value("--junit");
      if (!v)
        return std::nullopt;
      // An empty junit means that no such file is wanted, so an empty name would silently drop the
      // request.
      if (v->empty()) {
        error = "--junit needs a file name";
        return std::nullopt;
      }
      o.junit = *v;
    } else {
      error = "unknown argument '" + a + "'";
      return std::nullopt;
    }
  }
  // Checked after the loop, so --trace may come before or after --trace-pins. An empty file name
  // counts as no trace.
  if (o.trace_pins && o.trace.empty()) {
    error = "--trace-pins needs --trace FILE";
    return std::nullopt;
  }
  if (o.serial_in == "-" && o.scenario == "-") {
    error = "--scenario - and --serial-in - cannot both read standard input";
    return std::nullopt;
  }
  if (o.trace_regs && (o.trace.empty() || o.image.empty())) {
    error = "--trace-regs needs --image FILE and --trace FILE";
    return std::nullopt;
  }
  // Has to run before the default for ms is filled in below: for an open-ended window it sets ms
  // itself, and a value other than 0 is then left alone.
  if (!check_view_options(args, o, error))
    return std::nullopt;
  // Any port from 0 up means --gdb was given; only the default of -1 is negative.
  if (gdb_wait_given && o.gdb_port < 0) {
    error = "--gdb-wait and --no-gdb-wait need --gdb PORT";
    return std::nullopt;
  }
  if (o.semihosting && o.image.empty()) {
    error = "--semihosting needs --image FILE.elf";
    return std::nullopt;
  }
  if (o.gdb_port >= 0 && o.image.empty()) {
    error = "--gdb needs --image FILE.elf (the native build is debugged with the host's gdb)";
    return std::nullopt;
  }
  // "--cycles 3" without --ms gives 360,000 ms. The cast makes the product 64 bits wide: a million
  // cycles come to 120,000,000,000, more than a 32-bit int holds.
  if (o.ms == 0)
    o.ms = 120'000 * std::uint64_t(o.cycles);
  // A default run gets "sim-out/f407". With an image and no --out, out is still empty on return.
  if (o.out.empty() && o.image.empty()) // with an image: once its board is known
    o.out = "sim-out/" + o.board;
  return o;
}

// An empty options means failure, while an empty result means carry on. The failure test comes
// first because options may only be dereferenced after it; error is read only in that case.
std::optional<int> early_exit(const std::optional<Options> &options, const std::string &error)
{
  if (!options) {
    std::fprintf(stderr, "paneldemo-sim: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return std::nullopt;
}

} // namespace simapp
