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

// SIGINT and SIGTERM while it lives: the handler only notes the signal, the run's watch
// turns it into a request. A second signal ends the program at once, as usual.
class SignalStop
{
public:
  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop &) = delete;
  SignalStop &operator=(const SignalStop &) = delete;

  // The signal received, or 0.
  static int received();
};

} // namespace simapp
