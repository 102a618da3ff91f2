/*
 * Carries out the scenario actions that need the console, the pins or a picture, and collects the
 * pictures that explain a failure. References reads its pictures up front, so a comparison finds
 * them in memory by path. check() does one action; screenshots, comparisons and evidence() all
 * draw into the shared glass_ and write through write_picture(), which records each finished file
 * in files_. evidence() looks in files_ for the difference picture, so it has to come after the
 * comparison that failed.
 */
#include "scenario_checks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "expectations.h"
#include "sim/app/outputs/atomic_file.h"
#include "sim/core/png_writer.h"

namespace simapp {

References::References(const Scenario &scenario)
{
  for (const Action &a : scenario.actions) {
    // A picture named on several lines is read once, so a reading error carries the first line
    // that names it.
    if (a.kind != Action::Kind::CompareScreen || pictures_.count(a.text))
      continue;
    try {
      pictures_.emplace(a.text, read_glass_png(a.text));
    } catch (const std::runtime_error &e) {
      throw ScenarioError(scenario.name, a.line, "compare-screen " + a.text + ": " + e.what());
    }
  }
}

std::vector<std::string> References::paths() const
{
  std::vector<std::string> out;
  for (const auto &[path, picture] : pictures_)
    out.push_back(path);
  return out;
}

std::string ScenarioChecks::diff_name(const std::string &reference)
{
  return std::filesystem::path(reference).stem().string() + "-diff.png";
}

std::vector<std::string> ScenarioChecks::evidence_names(const Action &a)
{
  std::vector<std::string> names;
  if (a.kind == Action::Kind::CompareScreen)
    names.push_back(std::filesystem::path(a.text).stem().string() + "-expected.png");
  names.push_back("line-" + std::to_string(a.line) + "-glass.png");
  return names;
}

std::vector<std::pair<std::string, std::string>> ScenarioChecks::evidence(const Action &a)
{
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<std::string> names = evidence_names(a);
  // evidence_names() puts the glass last for every kind; the expected picture, when there is one,
  // is in front.
  const std::string &glass = names.back();
  if (a.kind == Action::Kind::CompareScreen && write_picture(names.front(), references_.at(a.text)).empty())
    out.push_back({"expected: " + std::filesystem::path(a.text).filename().string(), names.front()});
  // Drawn afresh, so this shows the glass as it is now and replaces what the check left in glass_.
  board_.render_glass(glass_);
  if (write_picture(glass, glass_).empty())
    out.push_back({"the glass at line " + std::to_string(a.line), glass});
  const std::string diff = diff_name(a.text);
  if (a.kind == Action::Kind::CompareScreen && std::find(files_.begin(), files_.end(), diff) != files_.end())
    out.push_back({"the difference (magenta)", diff});
  return out;
}

std::string ScenarioChecks::write_picture(const std::string &name, const sim::GlassImage &image)
{
  // A failure is told twice: to the run, as an output error with status 2, and to the caller, as
  // the text returned. The name enters files_ only after the commit, so files_ lists no picture
  // that failed.
  try {
    AtomicFile file(dir_ / name, "the picture");
    sim::write_png_rgb(file.get(), (dir_ / name).string(), sim::GlassImage::kWidth, sim::GlassImage::kHeight,
                       image.rgb);
    file.commit();
  } catch (const std::runtime_error &e) {
    stop_.request(StopRequest::Reason::OutputError, e.what(), 2);
    return e.what();
  }
  files_.push_back(name);
  return {};
}

std::string ScenarioChecks::compare(const Action &a)
{
  board_.render_glass(glass_);
  const ScreenDifference d = compare_glass(glass_, references_.at(a.text), a.tolerance);
  if (d.count == 0)
    return {};
  const std::string diff = diff_name(a.text);
  std::string message = std::to_string(d.count) + " pixel" + (d.count == 1 ? "" : "s") +
                        " differ (tolerance " + std::to_string(a.tolerance) + "), first";
  for (const ScreenDifference::Pixel &p : d.first) {
    char text[80];
    std::snprintf(text, sizeof text, " (%d, %d) #%06x not #%06x;", p.x, p.y, unsigned(p.glass),
                  unsigned(p.reference));
    message += text;
  }
  const std::string written = write_picture(diff, d.marked);
  message += written.empty() ? " marked in " + (dir_ / diff).string() : " " + written;
  return message;
}

// No value means not yet, an empty string means the check is met, and other text says why it
// failed.
std::optional<std::string> ScenarioChecks::check(const Action &a, sim::Time)
{
  const std::string &console = board_.console();
  switch (a.kind) {
  case Action::Kind::WaitSerial: {
    const std::size_t at = console.find(a.text, serial_from_);
    if (at == std::string::npos)
      return std::nullopt;
    // The next wait starts after this match, so one piece of output cannot satisfy two waits: on
    // "ready ready", the first wait for "ready" leaves 5 here, the second finds it at 6 and leaves
    // 11.
    serial_from_ = at + a.text.size();
    return std::string();
  }
  case Action::Kind::ExpectSerial:
    // Searches the whole console from its start, whatever earlier waits have consumed.
    if (console.find(a.text) != std::string::npos)
      return std::string();
    return "not on the console, which shows " +
           quote_text(console.size() > 80 ? "..." + console.substr(console.size() - 80) : console);
  case Action::Kind::ExpectPin: {
    const bool level = board_.mcu().gpio.level(a.x, a.y);
    if (int(level) == a.level)
      return std::string();
    // Port 1, pin 5 reads as "PB5 is 0" or "PB5 is 1".
    return "P" + std::string(1, char('A' + a.x)) + std::to_string(a.y) + " is " + std::to_string(int(level));
  }
  case Action::Kind::Screenshot:
    board_.render_glass(glass_);
    return write_picture(a.text, glass_);
  case Action::Kind::CompareScreen:
    return compare(a);
  default:
    return "not a check of the console, the pins or the pictures";
  }
}

} // namespace simapp
