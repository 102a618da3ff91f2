// paneldemo-sim-compare NATIVE_DIR IMAGE_DIR: the virtual time of each screen of two runs
// side by side (from their summary.json), e.g. the native build against the chip image:
// the image's is the better estimate of the board, as it counts the instructions too. Per
// screen: its time, the busy part of it (not waiting), the bus's share of that, and the
// busy core cycles per bus write.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/app/stylus/input_file.h"

namespace {

struct Screen
{
  std::string file;
  double time_s = 0, since_s = 0;
  double busy_s = -1, bus_s = -1, cycles_per_write = -1; // -1: a summary without them
};

struct Summary
{
  std::string engine;
  std::vector<Screen> screens;
};

// The value after `"key": ` on a line, up to the next comma or brace.
std::optional<std::string> field(const std::string &line, const std::string &key)
{
  const std::string tag = "\"" + key + "\": ";
  const auto at = line.find(tag);
  if (at == std::string::npos)
    return std::nullopt;
  std::size_t begin = at + tag.size(), end;
  if (line[begin] == '"') {
    ++begin;
    end = line.find('"', begin);
  } else {
    end = line.find_first_of(",}", begin);
  }
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A summary far larger than any run writes is not one (tens of thousands of pictures fit).
constexpr std::size_t kLargestSummary = std::size_t(64) << 20;

class SummaryError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// A number of the summary, or an error naming its line.
double number_at(const std::string &text, const std::string &path, int line)
{
  const char *begin = text.c_str();
  char *end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0')
    throw SummaryError(path + ":" + std::to_string(line) + ": '" + text.substr(0, 40) +
                       "' is not a number: not a summary of this simulator");
  return v;
}

Summary read_summary(const std::string &dir)
{
  const std::string path = dir + "/summary.json";
  std::string text;
  try {
    text = simapp::read_input_file(path, kLargestSummary, "a summary");
  } catch (const simapp::InputFileError &e) {
    throw SummaryError(path + ": " + e.what());
  }
  Summary s;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (auto e = field(line, "engine"); e && s.engine.empty())
      s.engine = *e;
    const auto file = field(line, "file");
    const auto time = field(line, "time_s");
    const auto since = field(line, "since_previous_s");
    if (file && time && since) {
      Screen screen{*file, number_at(*time, path, number), number_at(*since, path, number)};
      if (auto v = field(line, "busy_s"))
        screen.busy_s = number_at(*v, path, number);
      if (auto v = field(line, "bus_s"))
        screen.bus_s = number_at(*v, path, number);
      if (auto v = field(line, "cycles_per_write"))
        screen.cycles_per_write = number_at(*v, path, number);
      s.screens.push_back(screen);
    }
  }
  if (s.engine.empty())
    s.engine = "native";
  return s;
}

// "12.345" with `digits` decimals, or "-" when the summary did not have it.
std::string number(double v, int digits)
{
  if (v < 0)
    return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::string share(const Screen *s)
{
  if (s == nullptr || s->bus_s < 0 || s->busy_s <= 0)
    return "-";
  return number(100 * s->bus_s / s->busy_s, 0) + "%";
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: paneldemo-sim-compare NATIVE_DIR IMAGE_DIR\n");
    return 2;
  }
  std::optional<Summary> a, b;
  try {
    a = read_summary(argv[1]);
    b = read_summary(argv[2]);
  } catch (const SummaryError &e) {
    std::fprintf(stderr, "paneldemo-sim-compare: %s\n", e.what());
    return 2;
  }
  std::printf("virtual time of each screen: %s (%s) against %s (%s)\n", a->engine.c_str(), argv[1],
              b->engine.c_str(), argv[2]);
  std::printf("%3s  %-22s %12s %12s %7s  %9s %9s %5s %5s %7s %7s\n", "#", "picture", a->engine.c_str(),
              b->engine.c_str(), "ratio", "busy ms", "busy ms", "bus", "bus", "cyc/wr", "cyc/wr");
  const std::size_t n = std::max(a->screens.size(), b->screens.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Screen *x = i < a->screens.size() ? &a->screens[i] : nullptr;
    const Screen *y = i < b->screens.size() ? &b->screens[i] : nullptr;
    std::ostringstream ratio;
    if (x && y && x->since_s > 0)
      ratio.precision(3), ratio << std::fixed << y->since_s / x->since_s;
    std::printf("%3zu  %-22s %10.3f s %10.3f s %7s  %9s %9s %5s %5s %7s %7s\n", i + 1,
                (y ? y->file : x->file).c_str(), x ? x->since_s : 0.0, y ? y->since_s : 0.0,
                ratio.str().c_str(), x ? number(x->busy_s * 1e3, 3).c_str() : "-",
                y ? number(y->busy_s * 1e3, 3).c_str() : "-", share(x).c_str(), share(y).c_str(),
                x ? number(x->cycles_per_write, 1).c_str() : "-",
                y ? number(y->cycles_per_write, 1).c_str() : "-");
  }
  if (!a->screens.empty() && !b->screens.empty())
    std::printf("%3s  %-22s %10.3f s %10.3f s %8.3f\n", "", "whole run", a->screens.back().time_s,
                b->screens.back().time_s, b->screens.back().time_s / a->screens.back().time_s);
  if (a->screens.size() != b->screens.size())
    std::printf("the runs took %zu and %zu pictures: the screens may not line up\n", a->screens.size(),
                b->screens.size());
  return 0;
}
