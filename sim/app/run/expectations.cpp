/*
 * Keeps one list of expectations, each pending until it passes or fails. Console texts are settled
 * by scan_console as output arrives; other checks are settled by their owner through the index
 * that add_check returns. At the end close passes the forbidden texts that never came, while
 * expected texts not seen stay pending for any_pending to find.
 */
#include "expectations.h"

#include <algorithm>
#include <cstdio>

#include "sim/app/stylus/scenario.h"

namespace simapp {

std::string quote_text(const std::string &text) { return shown_text(text); }

void Expectations::expect_text(const std::string &text)
{
  // The size is read before the entry is added, so it is the index of the entry pushed next;
  // swapping the two lines would link the text to the wrong one.
  texts_.push_back({text, false, list_.size()});
  list_.push_back({"expect-text " + quote_text(text), "command line", Expectation::State::Pending, 0, {}});
}

void Expectations::fail_text(const std::string &text)
{
  texts_.push_back({text, true, list_.size()});
  list_.push_back({"fail-text " + quote_text(text), "command line", Expectation::State::Pending, 0, {}});
}

std::size_t Expectations::add_check(std::string what, std::string where)
{
  list_.push_back({std::move(what), std::move(where), Expectation::State::Pending, 0, {}});
  return list_.size() - 1;
}

void Expectations::pass(std::size_t index, sim::Time at, std::string message)
{
  Expectation &e = list_[index];
  e.state = Expectation::State::Passed;
  e.at = at;
  e.message = std::move(message);
}

void Expectations::fail(std::size_t index, sim::Time at, std::string message,
                        std::vector<std::pair<std::string, std::string>> pictures, std::size_t console_at)
{
  Expectation &e = list_[index];
  e.state = Expectation::State::Failed;
  e.at = at;
  e.message = std::move(message);
  e.pictures = std::move(pictures);
  e.console_at = console_at;
}

void Expectations::scan_console(const std::string &console, sim::Time now, StopRequest &stop)
{
  // The console is taken to only grow, so an equal length means nothing new.
  if (console.size() == scanned_)
    return;
  for (const ConsoleText &t : texts_) {
    Expectation &e = list_[t.index];
    if (e.state != Expectation::State::Pending)
      continue;
    // Only the new bytes, with the text's length before them for a text cut in two.
    const std::size_t from = scanned_ >= t.text.size() ? scanned_ - t.text.size() + 1 : 0;
    // With 10 bytes scanned and a text of 4, the search starts at 7: the three old bytes can begin
    // a match but not hold a whole one.
    const std::size_t found = console.find(t.text, from);
    if (found == std::string::npos)
      continue;
    if (t.fail) {
      fail(t.index, now, "the console showed " + quote_text(t.text), {}, found + t.text.size());
      stop.request(StopRequest::Reason::Failed, "--fail-text " + quote_text(t.text) + " came on the console",
                   1);
    } else {
      pass(t.index, now);
    }
  }
  // Moved on only after the loop, since every text needs the old position.
  scanned_ = console.size();
}

void Expectations::close(sim::Time end)
{
  // Scan the last output before calling this, or a forbidden text in it would count as never
  // shown.
  for (const ConsoleText &t : texts_)
    if (t.fail && list_[t.index].state == Expectation::State::Pending)
      pass(t.index, end, "never on the console");
}

bool Expectations::any_failed() const
{
  return std::any_of(list_.begin(), list_.end(),
                     [](const Expectation &e) { return e.state == Expectation::State::Failed; });
}

bool Expectations::any_pending() const
{
  return std::any_of(list_.begin(), list_.end(),
                     [](const Expectation &e) { return e.state == Expectation::State::Pending; });
}

} // namespace simapp
