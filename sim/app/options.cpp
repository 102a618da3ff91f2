#include "options.h"

#include <charconv>

namespace simapp {

const char *const kUsage =
    "usage: paneldemo-sim [options]\n"
    "Runs the paneldemo firmware on a simulated board and writes what the panel shows.\n"
    "\n"
    "  --board f103|f407  which board and firmware (default f407)\n"
    "  --cycles N         run until the Nth system reset of the firmware (default 1)\n"
    "  --ms T             virtual-time limit in milliseconds (default 120000)\n"
    "  --out DIR          where pictures, console.txt and summary.json go\n"
    "                     (default sim-out/<board>)\n"
    "  --trace FILE       write every bus access, the panel's pin changes and the\n"
    "                     console bytes to FILE, one a line with its virtual time\n"
    "  --panel-id HEX     identification word the panel answers (default 80)\n"
    "  --no-crystal       the board's crystal does not start\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 when the run ended by the system reset or the time limit, 1 when the\n"
    "firmware stopped for good (a fault handler or a trap), 2 for wrong arguments.\n";

namespace {

template <typename T> bool parse_number(const std::string &text, T &out, int base = 10)
{
  const char *first = text.data(), *last = text.data() + text.size();
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    first += 2;
  auto [end, ec] = std::from_chars(first, last, out, base);
  return ec == std::errc() && end == last && first != last;
}

} // namespace

std::optional<Options> parse_options(const std::vector<std::string> &args, std::string &error)
{
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](const char *name) -> const std::string * {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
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
    } else if (a == "--cycles") {
      const std::string *v = value("--cycles");
      if (!v)
        return std::nullopt;
      if (!parse_number(*v, o.cycles) || o.cycles < 1) {
        error = "--cycles takes a whole number from 1, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--ms") {
      const std::string *v = value("--ms");
      if (!v)
        return std::nullopt;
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
      if (!parse_number(*v, o.panel_id, 16)) {
        error = "--panel-id takes a 16-bit hexadecimal word, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--no-crystal") {
      o.no_crystal = true;
    } else {
      error = "unknown argument '" + a + "'";
      return std::nullopt;
    }
  }
  if (o.out.empty())
    o.out = "sim-out/" + o.board;
  return o;
}

} // namespace simapp
