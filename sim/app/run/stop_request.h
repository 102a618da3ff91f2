// Ending a run from outside the firmware: a signal, a failed expectation, an output that
// cannot be written, a closed window. Whoever wants the run to end calls request(); the
// run's watch (run_watch.h) ends it at its next event in virtual time by throwing
// sim::Interrupted, as the time limit does with its own exception. The first request wins; request() may be
// called from any thread (not from a signal handler: see SignalStop).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace simapp {

class StopRequest
{
public:
  enum class Reason
  {
    None,
    Interrupted, // SIGINT, SIGTERM, or the user closed a window
    Failed,      // an expectation failed (exit status 1)
    OutputError, // an output could not be written (exit status 2)
    RuleBroken,  // a clock rule broken under --strict (exit status 43)
  };

  // `message` is one line saying why; `exit_status` is the program's.
  void request(Reason reason, std::string message, int exit_status);
  bool pending() const { return pending_.load(std::memory_order_acquire); }

  // The first output that failed, whatever stopped the run first ("" for none): a run
  // with a broken output ends with status 2.
  std::string output_error() const;
  Reason reason() const;
  std::string message() const;
  int exit_status() const;

private:
  mutable std::mutex mutex_;
  std::atomic<bool> pending_{false};
  Reason reason_ = Reason::None;
  std::string message_;
  std::string output_error_;
  int exit_status_ = 0;
};

// SIGINT and SIGTERM while it lives (the first one made installs them; programs make one
// before anything else): the handler only notes the signal, the run's watch turns it into
// a request and the run ends with its outputs written. A second signal changes nothing (a
// process group gets its copies at once: timeout, a terminal's Ctrl-C), except a Ctrl-C a
// person types again later: that one ends the program at once, after removing the
// temporary files of the outputs being written.
class SignalStop
{
public:
  static constexpr long long kForceAfterNs = 500'000'000; // a person's second Ctrl-C

  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop &) = delete;
  SignalStop &operator=(const SignalStop &) = delete;

  // The signal received, or 0.
  static int received();
};

// A temporary file registered for the forced end to remove while it lives (a signal
// handler can only unlink names it already holds). Paths too long to hold are not.
class TemporaryName
{
public:
  explicit TemporaryName(const std::string &path);
  ~TemporaryName();
  TemporaryName(const TemporaryName &) = delete;
  TemporaryName &operator=(const TemporaryName &) = delete;

private:
  int slot_ = -1;
};

} // namespace simapp
