// The expectations of a run and their results: --expect-text and --fail-text on the
// console, and each check of the scenario. The summary, the report and the JUnit file
// list them; the exit status follows from them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "stop_request.h"
#include "sim/core/virtual_clock.h"

namespace simapp {

struct Expectation
{
  enum class State
  {
    Pending, // not decided yet; at the end: not met (or not reached, for a scenario's check)
    Passed,
    Failed,
  };
  std::string what;  // "expect-text \"id is 80\"", "expect-screen drawing-page"
  std::string where; // "command line" or "FILE:LINE"
  State state = State::Pending;
  sim::Time at = 0;    // when it was decided
  std::string message; // why it failed, or what it saw
  // When a scenario's check started (a wait-serial waits); kNever for the console's
  // watches, which run beside everything else.
  sim::Time began = sim::kNever;
  // Beside a failure: pictures (what each shows, the file in the output directory) and
  // how much of the console had come.
  std::vector<std::pair<std::string, std::string>> pictures{};
  std::size_t console_at = 0;
};

class Expectations
{
public:
  void expect_text(const std::string &text);
  void fail_text(const std::string &text);
  // A check of the scenario, in the order of the file; returns its index.
  std::size_t add_check(std::string what, std::string where);
  void start(std::size_t index, sim::Time at) { list_[index].began = at; }
  void pass(std::size_t index, sim::Time at, std::string message = {});
  void fail(std::size_t index, sim::Time at, std::string message,
            std::vector<std::pair<std::string, std::string>> pictures = {}, std::size_t console_at = 0);

  // Looks at the console bytes not seen yet: a --fail-text found fails the run (through
  // `stop`), an --expect-text found is met.
  void scan_console(const std::string &console, sim::Time now, StopRequest &stop);
  // After the run: a --fail-text never seen has passed.
  void close(sim::Time end);

  const std::vector<Expectation> &all() const { return list_; }
  bool any_failed() const;
  bool any_pending() const;

private:
  struct ConsoleText
  {
    std::string text;
    bool fail; // --fail-text
    std::size_t index;
  };
  std::vector<Expectation> list_;
  std::vector<ConsoleText> texts_;
  std::size_t scanned_ = 0; // console bytes looked at
};

// A text as a quoted C string, for messages and lists.
std::string quote_text(const std::string &text);

} // namespace simapp
