// A few threads that encode and write output files off the simulation's path. Jobs wait
// in a bounded queue (the simulation waits when it is full, so that pictures never pile
// up in memory); each job's bytes depend on its own input only, so the files are the same
// whatever the number of threads. A job reports a failure by throwing; the failures come
// back to the run in the order the jobs were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simapp {

class EncoderPool
{
public:
  // `threads` 0: each job runs at once in the caller's thread.
  EncoderPool(int threads, std::size_t queue_limit);
  ~EncoderPool(); // finishes the jobs given
  EncoderPool(const EncoderPool &) = delete;
  EncoderPool &operator=(const EncoderPool &) = delete;

  // A sensible number of threads for this host: one fewer than its processors, 1 to 4.
  static int default_threads();

  struct Failure
  {
    std::uint64_t job; // 0 for the first job given, 1 for the next, ...
    std::string what;  // the job's exception text
  };

  // Waits while the queue is full.
  void submit(std::function<void()> job);
  // Waits until every job given so far has run; returns their failures in the order the
  // jobs were given, and forgets them.
  std::vector<Failure> wait();

private:
  void work();
  void run(std::uint64_t number, const std::function<void()> &job);

  std::mutex mutex_;
  std::condition_variable wake_workers_, wake_caller_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> queue_;
  std::size_t limit_;
  std::uint64_t given_ = 0, done_ = 0;
  std::vector<Failure> failures_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace simapp
