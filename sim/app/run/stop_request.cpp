#include "stop_request.h"

#include <signal.h>

namespace simapp {

void StopRequest::request(Reason reason, std::string message, int exit_status)
{
  std::lock_guard lock(mutex_);
  if (reason == Reason::OutputError && output_error_.empty())
    output_error_ = message;
  if (reason_ != Reason::None)
    return;
  reason_ = reason;
  message_ = std::move(message);
  exit_status_ = exit_status;
  pending_.store(true, std::memory_order_release);
}

std::string StopRequest::output_error() const
{
  std::lock_guard lock(mutex_);
  return output_error_;
}

StopRequest::Reason StopRequest::reason() const
{
  std::lock_guard lock(mutex_);
  return reason_;
}

std::string StopRequest::message() const
{
  std::lock_guard lock(mutex_);
  return message_;
}

int StopRequest::exit_status() const
{
  std::lock_guard lock(mutex_);
  return exit_status_;
}

namespace {

// A signal handler can reach nothing but a global; this is the only one.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int sig)
{
  g_signal.store(sig);
  ::signal(sig, SIG_DFL); // a second one ends the program
}

} // namespace

SignalStop::SignalStop()
{
  g_signal.store(0);
  struct sigaction sa
  {
  };
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

SignalStop::~SignalStop()
{
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

int SignalStop::received() { return g_signal.load(); }

} // namespace simapp
