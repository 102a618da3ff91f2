/*
 * Keeps why a run should stop and lets signals take part in that. StopRequest holds the first
 * reason under a mutex. Signals go another way, as a handler cannot take that mutex: note_signal()
 * leaves the number in a lock-free global that SignalStop::received() reads. TemporaryName fills a
 * fixed table of paths beforehand, so that a forced end can unlink them without allocating.
 */
#include "stop_request.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace simapp {

void StopRequest::request(Reason reason, std::string message, int exit_status)
{
  std::lock_guard lock(mutex_);
  // Kept even when another reason has already won, and copied before message is moved from below.
  if (reason == Reason::OutputError && output_error_.empty())
    output_error_ = message;
  if (reason_ != Reason::None)
    return;
  reason_ = reason;
  message_ = std::move(message);
  exit_status_ = exit_status;
  // Set last, so a thread that sees pending() true finds the reason, message and status in place.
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

// A signal handler can reach nothing but globals: the signal, when it came, and the names
// of the temporary files a forced end removes.
std::atomic<int> g_signal{0};
std::atomic<long long> g_signal_time{0};
std::atomic<int> g_installed{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free);

struct TemporarySlot
{
  std::atomic<int> state{0}; // 0 free, 1 being written, 2 a name to remove
  char path[480];
};
TemporarySlot g_temporaries[64];

long long monotonic_ns()
{
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts); // async-signal-safe
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

extern "C" void note_signal(int sig)
{
  const int saved_errno = errno;
  int none = 0;
  if (g_signal.compare_exchange_strong(none, sig)) {
    g_signal_time.store(monotonic_ns());
    errno = saved_errno;
    return;
  }
  // Of the later signals, only a SIGINT at least half a second after the first gets past here: one
  // 200 ms later is ignored, one 600 ms later ends the process.
  if (sig != SIGINT || monotonic_ns() - g_signal_time.load() < SignalStop::kForceAfterNs) {
    errno = saved_errno;
    return; // the same signal to the process group, or a repeated SIGTERM: the run is ending
  }
  for (TemporarySlot &t : g_temporaries)
    if (t.state.load() == 2)
      ::unlink(t.path);
  static constexpr char kLine[] = "paneldemo-sim: a second Ctrl-C: stopped at once, the run's outputs unwritten\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::_exit(128 + SIGINT);
}

} // namespace

SignalStop::SignalStop()
{
  // Objects are counted: the first installs the handlers, and the last one destroyed restores the
  // default actions.
  if (g_installed.fetch_add(1) != 0)
    return;
  g_signal.store(0);
  struct sigaction sa
  {
  };
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // The launcher blocks them until here: one that came meanwhile is taken now.
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

SignalStop::~SignalStop()
{
  if (g_installed.fetch_sub(1) != 1)
    return;
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  g_signal.store(0);
}

int SignalStop::received() { return g_signal.load(); }

TemporaryName::TemporaryName(const std::string &path)
{
  // The terminating zero must fit too, so the longest path held has 479 characters.
  if (path.size() >= sizeof g_temporaries[0].path)
    return;
  for (int i = 0; i < int(std::size(g_temporaries)); ++i) {
    int free = 0;
    // Moving from 0 to 1 claims the slot against other threads. With all 64 taken, slot_ stays -1
    // and the file is not registered.
    if (!g_temporaries[i].state.compare_exchange_strong(free, 1))
      continue;
    std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
    g_temporaries[i].state.store(2);
    slot_ = i;
    return;
  }
}

TemporaryName::~TemporaryName()
{
  if (slot_ >= 0)
    g_temporaries[slot_].state.store(0);
}

} // namespace simapp
