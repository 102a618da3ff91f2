/*
 * Polls from a thread of its own and stops the core on an outside request or when virtual time
 * stands still too long. The core's thread publishes its progress in atomics, and each poll
 * compares them with the values the last one saw. The mutex guards only quit_.
 */
#include "core_watchdog.h"
#include <cstdio>
#include <cstdlib>

namespace sim {

CoreWatchdog::CoreWatchdog(Hooks hooks, WatchdogTiming timing)
    : hooks_(std::move(hooks)), timing_(timing), thread_([this] { watch(); })
{
}

CoreWatchdog::~CoreWatchdog()
{
  {
    // Set under the mutex, so the thread cannot test the flag, miss the notification and sleep one
    // more poll while join() waits.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CoreWatchdog::clear()
{
  interruption_.store(Interruption::None, std::memory_order_release);
  stalled_.store(false, std::memory_order_release);
}

void CoreWatchdog::watch()
{
  using Clock = std::chrono::steady_clock;
  Time last = beat_.load(std::memory_order_relaxed);
  std::uint64_t last_calls = 0, last_run = 0;
  Clock::time_point since = Clock::now();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, timing_.poll, [this] { return quit_; })) {
    const Clock::time_point now = Clock::now();
    const Time beat = beat_.load(std::memory_order_relaxed);
    const std::uint64_t calls = hooks_.calls(), run = runs_.load(std::memory_order_relaxed);
    const bool lasting_call = hooks_.in_call() && calls == last_calls;
    const bool lasting_start = calls == run_start_.load(std::memory_order_relaxed) && run == last_run;
    // Any of these restarts the stall clock: with the default timing, a stall takes about 50 polls
    // of 20 ms in a row without one.
    if (!running_.load(std::memory_order_acquire) || beat != last || lasting_call || lasting_start) {
      last = beat;
      since = now;
    }
    last_calls = calls;
    last_run = run;

    if (!running_.load(std::memory_order_acquire))
      continue;
    // Asked again at every poll: a stop that reaches the core between two of its runs is
    // forgotten by the next one.
    if (const Interruption why = hooks_.stop_wanted(); why != Interruption::None) {
      Interruption none = Interruption::None;
      // The first reason stays until clear(), while later polls still stop the core again.
      interruption_.compare_exchange_strong(none, why, std::memory_order_acq_rel);
      hooks_.stop_core();
    } else if (now - since >= timing_.stall) {
      stalled_.store(true, std::memory_order_release);
      hooks_.stop_core();
    }
  }
}

} // namespace sim
