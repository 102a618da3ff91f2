/*
 * Turns a finished run into a JUnit XML document. cases_of() makes the list of cases from the
 * record's expectations and verdict; write_junit() counts their outcomes first, because the totals
 * stand in the head of the document, and then appends the cases and the console. The whole text is
 * built in memory and handed to the file in one write; committing the file is left to the caller.
 */
#include "junit.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace simapp {

// Works byte by byte and escapes both kinds of quote, so that the result fits element text and
// attribute values alike. A two-byte UTF-8 character comes out as two question marks, and a
// carriage return as the four characters \x0d.
std::string xml_escape(const std::string &s)
{
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      if (c < 0x20 && c != '\n' && c != '\t') {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c); // not representable in XML 1.0
        out += buf;
      } else if (c >= 0x80) {
        out += '?'; // the console is ASCII; keep the file valid whatever came
      } else {
        out += char(c);
      }
    }
  }
  return out;
}

namespace {

struct Case
{
  std::string name;
  std::string classname;
  double time_s;
  enum class Outcome
  {
    Passed,
    Failed,
    Skipped,
  } outcome;
  std::string message;
};

// One case per check, named by its text (numbered from the second of the same text on),
// so that editing the file elsewhere renames nothing; its time is how long it took. The
// run is a case of its own, failed only by what no check accounts for (a timeout, a halt,
// an interruption), and timed by the rest of the run.
std::vector<Case> cases_of(const RunRecord &r)
{
  const std::string suite = "paneldemo-sim." + r.options.board;
  std::vector<Case> cases;
  // Counts how often each text has come up: the third check named "ready" becomes "ready #3".
  std::map<std::string, int> seen;
  double checks_s = 0;
  bool check_failed = false;
  // A placeholder that stays at the front; its time and outcome depend on the sums made in the
  // loop below.
  cases.push_back({"run", suite, 0, Case::Outcome::Passed, ""});
  for (const Expectation &e : r.expectations.all()) {
    const int n = ++seen[e.what];
    Case c{n == 1 ? e.what : e.what + " #" + std::to_string(n), suite, 0, Case::Outcome::Passed, e.message};
    // A check that never began keeps the time 0; one still pending is timed up to the end of the
    // run.
    if (e.began != sim::kNever)
      c.time_s = sim::to_seconds((e.state == Expectation::State::Pending ? r.outcome.end : e.at) - e.began);
    checks_s += c.time_s;
    // A check still pending at the end counts as failed when it came from the command line, and as
    // skipped otherwise.
    if (e.state == Expectation::State::Failed)
      c.outcome = Case::Outcome::Failed;
    else if (e.state == Expectation::State::Pending)
      c.outcome = e.where == "command line" ? Case::Outcome::Failed : Case::Outcome::Skipped;
    if (e.state == Expectation::State::Pending)
      c.message = expectation_word(e);
    if (e.where != "command line" && !c.message.empty())
      c.message = e.where + ": " + c.message;
    check_failed |= c.outcome == Case::Outcome::Failed;
    cases.push_back(std::move(c));
  }
  // Taken only after the last push_back, since a growing vector moves its elements and would leave
  // the reference dangling.
  Case &run = cases.front();
  // Checks may overlap in time: two of 6 s each in a run of 10 s would leave -2 s, so the rest is
  // held at 0.
  run.time_s = std::max(0.0, sim::to_seconds(r.outcome.end) - checks_s);
  if (r.verdict.result != "passed" && r.verdict.result != "ended" && !check_failed) {
    run.outcome = Case::Outcome::Failed;
    run.message = r.verdict.line;
  }
  return cases;
}

} // namespace

void write_junit(AtomicFile &file, const RunRecord &r)
{
  const std::vector<Case> cases = cases_of(r);
  int failures = 0, skipped = 0;
  for (const Case &c : cases) {
    failures += c.outcome == Case::Outcome::Failed;
    skipped += c.outcome == Case::Outcome::Skipped;
  }
  char head[512];
  std::snprintf(
      head, sizeof head,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites tests=\"%zu\" failures=\"%d\" skipped=\"%d\">\n"
      "  <testsuite name=\"paneldemo-sim.%s\" tests=\"%zu\" failures=\"%d\" errors=\"0\" skipped=\"%d\" "
      "time=\"%.9f\">\n",
      cases.size(), failures, skipped, xml_escape(r.options.board).c_str(), cases.size(), failures, skipped,
      sim::to_seconds(r.outcome.end));
  std::string f = head;
  f += "    <properties>\n";
  f += "      <property name=\"board\" value=\"" + xml_escape(r.options.board) + "\"/>\n";
  f += "      <property name=\"scenario\" value=\"" + xml_escape(r.options.scenario) + "\"/>\n";
  f += "      <property name=\"touch_seed\" value=\"" + std::to_string(r.options.touch_seed) + "\"/>\n";
  f += "      <property name=\"exit_status\" value=\"" + std::to_string(r.verdict.exit_status) + "\"/>\n";
  f += "    </properties>\n";
  for (const Case &c : cases) {
    char time[40];
    std::snprintf(time, sizeof time, "%.9f", c.time_s);
    f += "    <testcase name=\"" + xml_escape(c.name) + "\" classname=\"" + xml_escape(c.classname) +
         "\" time=\"" + time + "\"";
    // A passed case has no body, so its element closes itself here.
    if (c.outcome == Case::Outcome::Passed) {
      f += "/>\n";
      continue;
    }
    f += ">\n";
    if (c.outcome == Case::Outcome::Failed)
      f += "      <failure message=\"" + xml_escape(c.message) + "\">" + xml_escape(c.message) +
           "</failure>\n";
    else
      f += "      <skipped message=\"" + xml_escape(c.message) + "\"/>\n";
    f += "    </testcase>\n";
  }
  f += "    <system-out>" + xml_escape(r.console) + "</system-out>\n";
  f += "  </testsuite>\n</testsuites>\n";
  file.write(f);
}

} // namespace simapp
