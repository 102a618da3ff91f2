#include "report_page.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "junit.h"

namespace simapp {
namespace {

constexpr const char *kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; }
.verdict { font-size: 1.3em; font-weight: bold; padding: 0.4em 0.8em; border-radius: 4px; display: inline-block; }
.passed { background: #d7f5d7; color: #135c13; }
.failed, .error, .interrupted, .timeout { background: #fbdada; color: #8a1111; }
table { border-collapse: collapse; margin: 0.5em 0; }
td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; font-size: 0.9em; }
.pictures { display: flex; flex-wrap: wrap; gap: 10px; }
figure { margin: 0; width: 124px; font-size: 0.75em; }
figure img { width: 120px; height: 200px; border: 1px solid #999; }
pre { background: #f4f4f4; padding: 0.5em; white-space: pre-wrap; }
svg text { font-size: 11px; }
.ok { color: #135c13; } .bad { color: #8a1111; } .open { color: #8a6d11; }
)";

std::string h(const std::string &s) { return xml_escape(s); }

std::string num(double v, const char *format = "%.3f")
{
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void options_table(std::string &f, const RunRecord &r)
{
  const Options &o = r.options;
  f += "<h2>Options</h2>\n<table>\n";
  auto row = [&](const char *name, const std::string &value) {
    f += "<tr><th>" + std::string(name) + "</th><td>" + h(value) + "</td></tr>\n";
  };
  row("board", o.board);
  row("cycles", std::to_string(o.cycles));
  row("virtual-time limit", std::to_string(o.ms) + " ms");
  row("stylus", o.scenario.empty() ? "the virtual user" : "scenario " + o.scenario);
  row("touch seed", std::to_string(o.touch_seed));
  row("touch noise", o.touch_noise < 0 ? "default" : std::to_string(o.touch_noise));
  row("touch", o.no_touch ? "no controller" : o.touch_crossed ? "plates crossed" : "normal");
  row("crystal", o.no_crystal ? "does not start" : "starts");
  char id[8];
  std::snprintf(id, sizeof id, "%04X", o.panel_id);
  row("panel id", id);
  for (const std::string &t : o.expect_text)
    row("expect text", t);
  for (const std::string &t : o.fail_text)
    row("fail text", t);
  if (!o.trace.empty())
    row("trace", o.trace);
  f += "</table>\n";
}

// Screens as bars between pictures, the resets, the stylus actions and the expectations,
// along virtual time.
void time_line(std::string &f, const RunRecord &r)
{
  const double end = std::max(sim::to_seconds(r.outcome.end), 0.001);
  constexpr int kLeft = 90, kWidth = 900;
  auto x = [&](double t) { return num(kLeft + t / end * kWidth, "%.1f"); };
  f += "<h2>Time line</h2>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
       std::to_string(kLeft + kWidth + 20) +
       "\" height=\"150\" role=\"img\" aria-label=\"time line of the run\">\n";
  f += "<text x=\"0\" y=\"24\">screens</text><text x=\"0\" y=\"64\">stylus</text>"
       "<text x=\"0\" y=\"104\">expectations</text>\n";
  double from = 0;
  for (std::size_t i = 0; i < r.pictures.size(); ++i) {
    const PictureEntry &p = r.pictures[i];
    const double t = sim::to_seconds(p.time);
    const double left = std::min(from, t);
    f += "<rect x=\"" + x(left) + "\" y=\"10\" width=\"" +
         num(std::max((t - left) / end * kWidth, 1.0), "%.1f") + "\" height=\"22\" fill=\"" +
         (i % 2 ? "#7aa6d8" : "#a9c8ea") + "\"><title>" + h(p.file) + " (" + p.reason + ")</title></rect>\n";
    if (p.reason == "reset")
      f += "<line x1=\"" + x(t) + "\" x2=\"" + x(t) +
           "\" y1=\"4\" y2=\"120\" stroke=\"#c00\" stroke-width=\"2\">"
           "<title>system reset at " +
           num(t) + " s</title></line>\n";
    from = t;
  }
  const std::size_t shown = std::min<std::size_t>(r.stylus.size(), 2000);
  for (std::size_t i = 0; i < shown; ++i) {
    const StylusEntry &s = r.stylus[i];
    f += "<line x1=\"" + x(sim::to_seconds(s.time)) + "\" x2=\"" + x(sim::to_seconds(s.time)) +
         "\" y1=\"50\" y2=\"70\" stroke=\"#555\"><title>" + num(sim::to_seconds(s.time)) + " s " +
         h(s.action) + "</title></line>\n";
  }
  for (const Expectation &e : r.expectations.all()) {
    if (e.state == Expectation::State::Pending)
      continue;
    const bool ok = e.state == Expectation::State::Passed;
    f += "<circle cx=\"" + x(sim::to_seconds(e.at)) + "\" cy=\"100\" r=\"5\" fill=\"" +
         (ok ? "#2a2" : "#d22") + "\"><title>" + h(e.what) + (ok ? " passed" : " failed: " + h(e.message)) +
         "</title></circle>\n";
  }
  f += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kWidth) +
       "\" y1=\"130\" y2=\"130\" stroke=\"#000\"/>\n";
  for (int i = 0; i <= 10; ++i) {
    const double t = end * i / 10;
    f += "<text x=\"" + x(t) + "\" y=\"145\" text-anchor=\"middle\">" + num(t, "%.1f") + " s</text>\n";
  }
  f += "</svg>\n";
}

void expectations_table(std::string &f, const RunRecord &r)
{
  f += "<h2>Expectations</h2>\n";
  if (r.scenario)
    f += "<p class=\"" + std::string(r.scenario->finished ? "ok" : "bad") + "\">" + h(r.scenario->line()) +
         "</p>\n";
  if (r.expectations.all().empty()) {
    f += "<p>None.</p>\n";
    return;
  }
  f += "<table>\n<tr><th>result</th><th>where</th><th>what</th><th>virtual s</th><th>message</th></tr>\n";
  for (const Expectation &e : r.expectations.all()) {
    const std::string word = expectation_word(e);
    const char *cls = e.state == Expectation::State::Passed   ? "ok"
                      : e.state == Expectation::State::Failed ? "bad"
                                                              : "open";
    f += "<tr class=\"" + std::string(cls) + "\"><td>" + word + "</td><td>" + h(e.where) + "</td><td>" +
         h(e.what) + "</td><td>" +
         (e.state == Expectation::State::Pending ? "" : num(sim::to_seconds(e.at))) + "</td><td>" +
         h(e.message) + "</td></tr>\n";
  }
  f += "</table>\n";
}

void pictures(std::string &f, const RunRecord &r)
{
  f += "<h2>Pictures</h2>\n";
  for (const std::string &file : r.files)
    if (file.rfind("contact-cycle-", 0) == 0)
      f += "<p><a href=\"" + h(file) + "\"><img src=\"" + h(file) + "\" alt=\"" + h(file) +
           "\" style=\"max-width: 100%\"></a></p>\n";
  f += "<div class=\"pictures\">\n";
  for (std::size_t i = 0; i < r.pictures.size(); ++i) {
    const PictureEntry &p = r.pictures[i];
    f += "<figure><a href=\"" + h(p.file) + "\"><img src=\"" + h(p.file) + "\" alt=\"picture " +
         std::to_string(i + 1) + "\" loading=\"lazy\"></a><figcaption>" + std::to_string(i + 1) + ": " +
         num(sim::to_seconds(p.time)) + " s, " + h(p.reason) + "<br>" + std::to_string(p.writes) +
         " writes, " + std::to_string(p.reads) + " reads</figcaption></figure>\n";
  }
  for (const std::string &s : r.screenshots)
    f += "<figure><a href=\"" + h(s) + "\"><img src=\"" + h(s) + "\" alt=\"" + h(s) +
         "\" loading=\"lazy\"></a>"
         "<figcaption>" +
         h(s) + "</figcaption></figure>\n";
  f += "</div>\n";
}

} // namespace

void write_report_page(AtomicFile &file, const RunRecord &r)
{
  std::string f =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>paneldemo-sim " +
      h(r.options.board) + ": " + h(r.verdict.result) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n";
  f += "<h1>paneldemo-sim, board " + h(r.options.board) + "</h1>\n";
  f += "<p id=\"verdict\" class=\"verdict " + h(r.verdict.result) + "\">" + h(r.verdict.line) +
       " (exit status " + std::to_string(r.verdict.exit_status) + ")</p>\n";
  f += "<p>Ended by: " + h(r.stop) + ", after " + std::to_string(r.outcome.resets) + " system reset" +
       (r.outcome.resets == 1 ? "" : "s") + ", at " + num(sim::to_seconds(r.outcome.end)) +
       " s of virtual time.</p>\n";
  expectations_table(f, r);
  time_line(f, r);
  pictures(f, r);
  f += "<h2>Console</h2>\n<pre id=\"console\">" + h(r.console) + "</pre>\n";
  f += "<h2>Touch</h2>\n";
  if (r.touch)
    f += "<p>" + std::to_string(r.touch->conversions()) + " conversions, " +
         std::to_string(r.touch->malformed_count()) + " malformed transfers.</p>\n";
  else
    f += "<p>No touch controller on the board.</p>\n";
  f += "<p>" + std::to_string(r.stylus.size()) + " stylus actions (stylus.txt).</p>\n";
  options_table(f, r);
  f += "</body>\n</html>\n";
  file.write(f);
}

} // namespace simapp
