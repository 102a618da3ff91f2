/*
 * Builds one HTML page that shows a run: verdict, evidence for failures, expectations, time line,
 * pictures, console, touch and options. write_report_page() passes one growing string through the
 * section functions in page order and writes it to the file at the end. The sections are tied
 * together by element ids: the expectations table links to "failure-N" and "picture-N", which
 * failures() and pictures() create with the same numbering from 1. Pictures are linked by file
 * name and not embedded, so the page depends on the image files.
 */
#include "report_page.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "junit.h"

namespace simapp {
namespace {

// Some class names here come from data: the verdict's result is used as a class as it stands, and
// the rows of the expectations table take ok, bad or open. A new result without a rule here would
// show without a colour.
constexpr const char *kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; }
.verdict { font-size: 1.3em; font-weight: bold; padding: 0.4em 0.8em; border-radius: 4px; display: inline-block; }
.passed, .ended { background: #d7f5d7; color: #135c13; }
.failed, .error, .interrupted, .timeout { background: #fbdada; color: #8a1111; }
table { border-collapse: collapse; margin: 0.5em 0; }
td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; font-size: 0.9em; }
.pictures { display: flex; flex-wrap: wrap; gap: 10px; }
figure { margin: 0; width: 124px; font-size: 0.75em; }
figure img { width: 120px; height: 200px; border: 1px solid #999; }
pre { background: #f4f4f4; padding: 0.5em; white-space: pre-wrap; }
svg text { font-size: 11px; } svg text.label { font-size: 10px; }
.ok { color: #135c13; } .bad { color: #8a1111; } .open { color: #8a6d11; }
.failure { border-left: 4px solid #c33; padding: 0.2em 0 0.2em 0.8em; margin: 0.6em 0; }
.side { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
.side figure { width: 184px; }
.side figure img { width: 180px; height: 300px; }
.side pre { margin: 0; max-width: 520px; font-size: 0.8em; }
.later { color: #888; }
)";

// Used for element text and for attribute values; xml_escape() covers the quotes that the latter
// need.
std::string h(const std::string &s) { return xml_escape(s); }

// The format must take exactly one double; callers pass "%.1f" for pixel positions, where a tenth
// is fine enough.
std::string num(double v, const char *format = "%.3f")
{
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The picture on the glass at `t`: the last one taken at or before it (index into
// r.pictures), or the first.
std::size_t picture_at(const RunRecord &r, sim::Time t)
{
  // Returns 0 for an empty list as well, so callers test for pictures first. With pictures at 1, 4
  // and 9 s, a time of 5 s gives index 1, and 0.5 s gives index 0.
  std::size_t found = 0;
  for (std::size_t i = 0; i < r.pictures.size(); ++i)
    if (r.pictures[i].time <= t)
      found = i;
  return found;
}

// The picture links to its own file, so that a click opens it at full size; the caption doubles as
// the alternative text.
std::string figure(const std::string &file, const std::string &caption)
{
  return "<figure><a href=\"" + h(file) + "\"><img src=\"" + h(file) + "\" alt=\"" + h(caption) +
         "\"></a><figcaption>" + h(caption) + "</figcaption></figure>\n";
}

// The console's lines before `at` (up to kBefore of them) and the start of what came after.
std::string console_around(const std::string &console, std::size_t at)
{
  constexpr int kBefore = 6, kAfter = 2;
  // Keeps the position within the text, since substr() throws when it starts past the end.
  at = std::min(at, console.size());
  // Walks back to just after the seventh line break. When the position follows a line break, that
  // one is the first counted and six whole lines remain; in the middle of a line, the begun part
  // comes on top of the six.
  std::size_t from = at;
  for (int lines = 0; from > 0 && lines <= kBefore; --from)
    if (console[from - 1] == '\n' && ++lines > kBefore)
      break;
  // Goes forward past two line breaks. In the middle of a line, the first of them only ends that
  // line.
  std::size_t to = at;
  for (int lines = 0; to < console.size() && lines < kAfter; ++to)
    if (console[to] == '\n')
      ++lines;
  // The dots show that earlier output was cut off; they are missing when the excerpt starts at the
  // console's beginning.
  std::string out = "<pre class=\"around\">" + (from > 0 ? std::string("...\n") : std::string()) +
                    h(console.substr(from, at - from));
  // What came after the moment is set in grey, to keep it apart from what the check could have
  // seen.
  if (to > at)
    out += "<span class=\"later\">" + h(console.substr(at, to - at)) + "</span>";
  if (console.empty())
    out += "(nothing on the console)";
  return out + "</pre>\n";
}

// Each failed check with what shows why, at the top of the page: the pictures side by
// side, the console around the moment; a run that failed otherwise shows its last picture.
void failures(std::string &f, const RunRecord &r)
{
  if (r.verdict.result == "passed")
    return;
  f += "<section id=\"evidence\">\n<h2>Why it " +
       h(r.verdict.result == "failed" ? "failed" : "did not pass") + "</h2>\n";
  // Stays false when no check failed, for example after a timeout; the verdict's own line is then
  // shown instead.
  bool any = false;
  const std::vector<Expectation> &all = r.expectations.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Expectation &e = all[i];
    if (e.state != Expectation::State::Failed)
      continue;
    any = true;
    // The number is the check's place among all expectations, not among the failed ones: if only
    // the third check fails, the id is failure-3. The table's "why" link counts the same way.
    f += "<div class=\"failure\" id=\"failure-" + std::to_string(i + 1) + "\">\n<p class=\"bad\"><b>" +
         h(e.where == "command line" ? e.what : e.where + ": " + e.what) + "</b>: " + h(e.message) + " (at " +
         num(sim::to_seconds(e.at)) + " s)</p>\n<div class=\"side\">\n";
    for (const auto &[caption, file] : e.pictures)
      f += figure(file, caption);
    // Without pictures of its own, the check gets the one that was on the glass when it failed.
    if (e.pictures.empty() && !r.pictures.empty()) {
      const PictureEntry &p = r.pictures[picture_at(r, e.at)];
      f += figure(p.file, "the glass from " + num(sim::to_seconds(p.time)) + " s");
    }
    // A console position of 0 is taken as not recorded, and the excerpt then shows the end of the
    // console.
    f += console_around(r.console, e.console_at != 0 ? e.console_at : r.console.size());
    f += "</div>\n</div>\n";
  }
  if (!any) {
    f += "<div class=\"failure\" id=\"failure-run\">\n<p class=\"bad\"><b>" + h(r.verdict.line) +
         "</b></p>\n<div class=\"side\">\n";
    if (!r.pictures.empty())
      f += figure(r.pictures.back().file, "the glass at the end (" + r.pictures.back().reason + ")");
    f += console_around(r.console, r.console.size());
    f += "</div>\n</div>\n";
  }
  f += "</section>\n";
}

void options_table(std::string &f, const RunRecord &r)
{
  const Options &o = r.options;
  f += "<h2>Options</h2>\n<table>\n";
  // The name is put in unescaped, so it must be a plain literal; the value is escaped here, and
  // callers pass it raw.
  auto row = [&](const char *name, const std::string &value) {
    f += "<tr><th>" + std::string(name) + "</th><td>" + h(value) + "</td></tr>\n";
  };
  row("board", o.board);
  row("cycles", std::to_string(o.cycles));
  row("virtual-time limit", std::to_string(o.ms) + " ms");
  row("stylus", o.scenario.empty() ? "the virtual user" : "scenario " + o.scenario);
  row("touch seed", std::to_string(o.touch_seed));
  // A negative value stands for a noise level that was not set.
  row("touch noise", o.touch_noise < 0 ? "default" : std::to_string(o.touch_noise));
  // A missing controller wins over crossed plates when both options are set.
  row("touch", o.no_touch ? "no controller" : o.touch_crossed ? "plates crossed" : "normal");
  row("crystal", o.no_crystal ? "does not start" : "starts");
  char id[8];
  // At least four capital hex digits with leading zeros: 0x1A is shown as 001A.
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

// Screens as bars between pictures, named as the glass names them, the resets, the stylus
// actions and the expectations, along virtual time. Labels that would overlap the one
// before are left to the bars' tool tips.
void time_line(std::string &f, const RunRecord &r)
{
  // At least a millisecond, because the scale below divides by it and a run may end at time 0.
  const double end = std::max(sim::to_seconds(r.outcome.end), 0.001);
  constexpr int kLeft = 90, kWidth = 900;
  constexpr double kLabelGap = 40; // pixels between the starts of two labels in a row
  // Maps seconds to pixels, with the row titles left of kLeft. In a run of 20 s, the moment 5 s
  // lies at 90 + 5 / 20 * 900 = 315.
  auto px = [&](double t) { return kLeft + t / end * kWidth; };
  auto x = [&](double t) { return num(px(t), "%.1f"); };
  auto label = [&](double at, int y, const std::string &text, const char *colour,
                   const char *anchor = "start") {
    f += "<text x=\"" + num(at, "%.1f") + "\" y=\"" + std::to_string(y) + "\" fill=\"" + colour +
         "\" text-anchor=\"" + anchor + "\" class=\"label\">" + h(text) + "</text>\n";
  };
  f += "<h2>Time line</h2>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
       std::to_string(kLeft + kWidth + 20) +
       "\" height=\"180\" role=\"img\" aria-label=\"time line of the run\">\n";
  f += "<text x=\"0\" y=\"30\">screens</text><text x=\"0\" y=\"80\">stylus</text>"
       "<text x=\"0\" y=\"126\">expectations</text>\n";
  // The label positions start far to the left, so that the first label in each row passes the gap
  // test.
  double from = 0, screen_label[2] = {-1e9, -1e9}, reset_label = -1e9;
  std::string last_screen;
  for (std::size_t i = 0; i < r.pictures.size(); ++i) {
    const PictureEntry &p = r.pictures[i];
    const double t = sim::to_seconds(p.time);
    // The smaller of the two times keeps the bar's width from going negative if a picture is not
    // later than the one before.
    const double left = std::min(from, t);
    const std::string name = p.screen.empty() ? "" : p.screen;
    // Bar i runs from the previous picture's time to its own and is at least one pixel wide, so
    // that pictures taken at the same moment can still be seen. The two blues alternate to keep
    // neighbours apart.
    f += "<rect x=\"" + x(left) + "\" y=\"16\" width=\"" +
         num(std::max((t - left) / end * kWidth, 1.0), "%.1f") + "\" height=\"22\" fill=\"" +
         (i % 2 ? "#7aa6d8" : "#a9c8ea") + "\"><title>" + std::to_string(i + 1) + ": " + h(p.file) + " (" +
         p.reason + (name.empty() ? "" : ", " + h(name)) + ")</title></rect>\n";
    // Above the bars, or below them when the one above is too near.
    for (int row = 0; row < 2 && !name.empty() && name != last_screen; ++row)
      if (px(left) - screen_label[row] >= kLabelGap) {
        // With names due at 100, 120 and 130 pixels, the first goes above and the second below;
        // the third is 30 and 10 pixels from them, under the gap of 40 in both rows, and is left
        // out.
        label(px(left) + 1, row == 0 ? 12 : 49, name, "#234");
        screen_label[row] = px(left);
        break;
      }
    // Updated even when no label was drawn or the name is empty. A screen that stays is therefore
    // tried once only, while one that returns after an unnamed picture is labelled again.
    last_screen = name;
    if (p.reason == "reset") {
      // The line crosses all three rows, so that stylus actions and expectations can be placed
      // before or after the reset.
      f += "<line x1=\"" + x(t) + "\" x2=\"" + x(t) +
           "\" y1=\"4\" y2=\"136\" stroke=\"#c00\" stroke-width=\"2\">"
           "<title>system reset at " +
           num(t) + " s</title></line>\n";
      if (px(t) - reset_label >= kLabelGap) {
        // Anchored at its end, the word stands left of the line.
        label(px(t) - 3, 61, "reset", "#c00", "end");
        reset_label = px(t);
      }
    }
    from = t;
  }
  // Caps the marks drawn so that a long run does not swell the page; the count near the end of the
  // page still covers every action.
  const std::size_t shown = std::min<std::size_t>(r.stylus.size(), 2000);
  double stylus_label = -1e9;
  for (std::size_t i = 0; i < shown; ++i) {
    const StylusEntry &s = r.stylus[i];
    const double t = sim::to_seconds(s.time);
    f += "<line x1=\"" + x(t) + "\" x2=\"" + x(t) + "\" y1=\"66\" y2=\"86\" stroke=\"#555\"><title>" +
         num(t) + " s " + h(s.action) + "</title></line>\n";
    // The actions that touch the glass, by their first word.
    const std::string word = s.action.substr(0, s.action.find(' '));
    // Each action shown gets a mark with a tool tip, but only these four words get a label, and
    // only with enough room after the last one.
    if ((word == "press" || word == "tap" || word == "move" || word == "lift") &&
        px(t) - stylus_label >= kLabelGap) {
      label(px(t) + 1, 98, word, "#444");
      stylus_label = px(t);
    }
  }
  for (const Expectation &e : r.expectations.all()) {
    // A pending check has no moment of decision to draw it at.
    if (e.state == Expectation::State::Pending)
      continue;
    const bool ok = e.state == Expectation::State::Passed;
    f += "<circle cx=\"" + x(sim::to_seconds(e.at)) + "\" cy=\"122\" r=\"5\" fill=\"" +
         (ok ? "#2a2" : "#d22") + "\"><title>" + h(e.what) + (ok ? " passed" : " failed: " + h(e.message)) +
         "</title></circle>\n";
    // Failures are labelled without the gap test, so that none is dropped; close ones may overlap.
    if (!ok)
      label(px(sim::to_seconds(e.at)) + 7, 126, "failed: " + e.what, "#d22");
  }
  f += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kWidth) +
       "\" y1=\"145\" y2=\"145\" stroke=\"#000\"/>\n";
  // Eleven marks at tenths of the run: a run of 20 s gets 0.0, 2.0 and so on up to 20.0 s.
  for (int i = 0; i <= 10; ++i) {
    const double t = end * i / 10;
    f += "<text x=\"" + x(t) + "\" y=\"160\" text-anchor=\"middle\">" + num(t, "%.1f") + " s</text>\n";
  }
  f += "</svg>\n";
}

void expectations_table(std::string &f, const RunRecord &r)
{
  f += "<h2>Expectations</h2>\n";
  // The scenario's line comes before the test for an empty table, so it shows even when there are
  // no expectations.
  if (r.scenario)
    f += "<p class=\"" + std::string(r.scenario->finished ? "ok" : "bad") + "\">" + h(r.scenario->line()) +
         "</p>\n";
  if (r.expectations.all().empty()) {
    f += "<p>None.</p>\n";
    return;
  }
  f += "<table>\n<tr><th>result</th><th>where</th><th>what</th><th>virtual s</th><th>message</th>"
       "<th>picture</th></tr>\n";
  const std::vector<Expectation> &all = r.expectations.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Expectation &e = all[i];
    const std::string word = expectation_word(e);
    const char *cls = e.state == Expectation::State::Passed   ? "ok"
                      : e.state == Expectation::State::Failed ? "bad"
                                                              : "open";
    f += "<tr class=\"" + std::string(cls) + "\"><td>" + word + "</td><td>" + h(e.where) + "</td><td>" +
         h(e.what) + "</td><td>" +
         (e.state == Expectation::State::Pending ? "" : num(sim::to_seconds(e.at))) + "</td><td>" +
         h(e.message) + "</td><td>";
    // Only failed checks have an evidence block to link to.
    if (e.state == Expectation::State::Failed)
      f += "<a href=\"#failure-" + std::to_string(i + 1) + "\">why</a> ";
    if (e.state != Expectation::State::Pending && !r.pictures.empty()) {
      // picture_at() counts from 0 and the ids in pictures() from 1, hence the added one.
      const std::size_t k = picture_at(r, e.at) + 1;
      f += "<a href=\"#picture-" + std::to_string(k) + "\">picture " + std::to_string(k) + "</a>";
    }
    f += "</td></tr>\n";
  }
  f += "</table>\n";
}

void pictures(std::string &f, const RunRecord &r)
{
  f += "<h2>Pictures</h2>\n";
  // Contact sheets are picked from the run's files by the start of their name, which must stay the
  // same as in PictureFiles::close_cycle(). Searching backwards from position 0 tests the start
  // alone.
  for (const std::string &file : r.files)
    if (file.rfind("contact-cycle-", 0) == 0)
      f += "<p><a href=\"" + h(file) + "\"><img src=\"" + h(file) + "\" alt=\"" + h(file) +
           "\" style=\"max-width: 100%\"></a></p>\n";
  f += "<div class=\"pictures\">\n";
  for (std::size_t i = 0; i < r.pictures.size(); ++i) {
    const PictureEntry &p = r.pictures[i];
    // The id is the target of the table's picture links. Lazy loading keeps a browser from
    // fetching hundreds of images before they are scrolled into view.
    f += "<figure id=\"picture-" + std::to_string(i + 1) + "\"><a href=\"" + h(p.file) + "\"><img src=\"" +
         h(p.file) + "\" alt=\"picture " + std::to_string(i + 1) + "\" loading=\"lazy\"></a><figcaption>" +
         std::to_string(i + 1) + ": " + num(sim::to_seconds(p.time)) + " s, " + h(p.reason) +
         (p.screen.empty() ? "" : ", " + h(p.screen)) + "<br>" + std::to_string(p.writes) +
         (p.writes == 1 ? " write, " : " writes, ") + std::to_string(p.reads) +
         (p.reads == 1 ? " read" : " reads") + "</figcaption></figure>\n";
  }
  // Screenshots follow without a number or an id, so they do not shift the numbering of the
  // pictures.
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
  // The evidence comes first, so that a reader of a failed run meets the reason before the tables.
  failures(f, r);
  expectations_table(f, r);
  time_line(f, r);
  pictures(f, r);
  f += "<h2>Console</h2>\n<pre id=\"console\">" + h(r.console) + "</pre>\n";
  f += "<h2>Touch</h2>\n";
  // The record has no touch object when the board has no controller, so it is tested before use.
  if (r.touch)
    f += "<p>" + std::to_string(r.touch->conversions()) + " conversions, " +
         std::to_string(r.touch->malformed_count()) + " malformed transfers.</p>\n";
  else
    f += "<p>No touch controller on the board.</p>\n";
  f += "<p>" + std::to_string(r.stylus.size()) + " stylus actions (stylus.txt).</p>\n";
  options_table(f, r);
  f += "</body>\n</html>\n";
  // A failed write is not reported here; the file remembers it, and commit(), which is left to the
  // caller, throws.
  file.write(f);
}

} // namespace simapp
