// The backstop behind the looks at a stop request that the run takes at its clock events:
// a thread of its own that, while the core runs, stops it within a poll when a stop is
// asked for from outside (a signal, the window, the debugger), and when it has made no
// progress in virtual time for `stall` of wall time while outside the simulator's own code
// (a fetch the emulator loops on, a clock that charges nothing). The core's thread then
// sees why at the end of its run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "sim/core/run_control.h"
#include "sim/core/virtual_clock.h"

namespace sim {

struct WatchdogTiming
{
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds stall{1000};
};

class CoreWatchdog
{
public:
  struct Hooks
  {
    std::function<Interruption()> stop_wanted; // asked from the watchdog's thread
    std::function<void()> stop_core;           // safe from another thread
    // The core's calls into the simulator so far, and whether it is in one now. A run that
    // lasts before its first call (the emulator translating, flushing its cache: long with a
    // debugger's breakpoints), and one call that lasts (a paused window, a slow disk), are
    // the simulator's time, not the core's lack of progress; many short runs or calls
    // without virtual time are.
    std::function<std::uint64_t()> calls;
    std::function<bool()> in_call;
  };

  explicit CoreWatchdog(Hooks hooks, WatchdogTiming timing = {});
  ~CoreWatchdog();
  CoreWatchdog(const CoreWatchdog &) = delete;
  CoreWatchdog &operator=(const CoreWatchdog &) = delete;

  // The core's virtual time, from the core's thread (a plain store on the hot path).
  void beat(Time now) noexcept { beat_.store(now, std::memory_order_relaxed); }

  // While one lives, the core runs and is watched.
  class Running
  {
  public:
    explicit Running(CoreWatchdog &w) : w_(w)
    {
      w_.run_start_.store(w_.hooks_.calls(), std::memory_order_relaxed);
      w_.runs_.store(w_.runs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      w_.running_.store(true, std::memory_order_release);
    }
    ~Running() { w_.running_.store(false, std::memory_order_release); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

  private:
    CoreWatchdog &w_;
  };

  // What the watchdog stopped the core for: a request from outside (None: none), or no
  // progress. Both stay until clear().
  Interruption interruption() const { return interruption_.load(std::memory_order_acquire); }
  bool stalled() const { return stalled_.load(std::memory_order_acquire); }
  void clear();

private:
  void watch();

  Hooks hooks_;
  WatchdogTiming timing_;
  std::atomic<Time> beat_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> run_start_{0}; // calls() when the current run began
  std::atomic<std::uint64_t> runs_{0};
  std::atomic<Interruption> interruption_{Interruption::None};
  std::atomic<bool> stalled_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_; // last: started once everything it reads is there
};

} // namespace sim
