#include "junit.h"

#include <cstdio>

namespace simapp {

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

std::vector<Case> cases_of(const RunRecord &r)
{
  const std::string suite = "paneldemo-sim." + r.options.board;
  std::vector<Case> cases;
  const bool run_failed = r.verdict.result != "passed";
  cases.push_back({"run", suite, sim::to_seconds(r.outcome.end),
                   run_failed ? Case::Outcome::Failed : Case::Outcome::Passed,
                   run_failed ? r.verdict.line : ""});
  if (r.scenario)
    cases.push_back({"scenario " + r.scenario->file, suite, sim::to_seconds(r.outcome.end),
                     r.scenario->finished ? Case::Outcome::Passed : Case::Outcome::Failed,
                     r.scenario->finished ? "" : r.scenario->line()});
  for (const Expectation &e : r.expectations.all()) {
    Case c{(e.where == "command line" ? "" : e.where + " ") + e.what, suite, sim::to_seconds(e.at),
           Case::Outcome::Passed, e.message};
    if (e.state == Expectation::State::Failed)
      c.outcome = Case::Outcome::Failed;
    else if (e.state == Expectation::State::Pending)
      c.outcome = e.where == "command line" ? Case::Outcome::Failed : Case::Outcome::Skipped;
    if (e.state == Expectation::State::Pending)
      c.message = expectation_word(e);
    cases.push_back(std::move(c));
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
