/*
 * Runs output jobs on worker threads fed from a bounded queue, or in the caller's thread when
 * there are no workers. The caller hands over jobs with submit() and collects the failures with
 * wait(); given_ and done_, kept under the one mutex, tell it when nothing is outstanding. One
 * condition wakes workers for a job or the end, the other wakes the caller for room or completion.
 */
#include "encoder_pool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

namespace simapp {

// A limit of 0 is raised to 1, or submit() would wait for room that never comes.
EncoderPool::EncoderPool(int threads, std::size_t queue_limit) : limit_(std::max<std::size_t>(queue_limit, 1))
{
  threads_.reserve(std::size_t(std::max(threads, 0)));
  // A host that cannot start them all (short of memory, or at its limit of threads) gets
  // fewer encoders, down to none (the run's own thread), rather than no run.
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
      break;
    }
  }
}

EncoderPool::~EncoderPool()
{
  {
    // Set under the mutex, so that a worker about to sleep cannot miss the change.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_workers_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

int EncoderPool::default_threads()
{
  // This may be 0 when the count is unknown; the -1 that follows is clamped to 1, while 16
  // processors give 4.
  const int processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 1, 4);
}

void EncoderPool::run(std::uint64_t number, const std::function<void()> &job)
{
  std::string failure;
  try {
    job();
  } catch (const std::bad_alloc &) {
    failure = "the host's memory ran out";
  } catch (const std::exception &e) {
    failure = e.what();
    // An empty text means success below, so a failure must not carry one.
    if (failure.empty())
      failure = "an output could not be written";
  }
  std::lock_guard lock(mutex_);
  if (!failure.empty())
    failures_.push_back({number, std::move(failure)});
  // Failed jobs count too, or wait() would never return.
  ++done_;
}

void EncoderPool::submit(std::function<void()> job)
{
  std::unique_lock lock(mutex_);
  const std::uint64_t number = given_++;
  if (threads_.empty()) {
    lock.unlock();
    run(number, job);
    return;
  }
  wake_caller_.wait(lock, [this] { return queue_.size() < limit_; });
  queue_.emplace_back(number, std::move(job));
  lock.unlock();
  wake_workers_.notify_one();
}

void EncoderPool::work()
{
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_workers_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty())
      return; // stopping, and nothing left to do
    auto [number, job] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    wake_caller_.notify_all(); // room in the queue
    run(number, job);
    wake_caller_.notify_all(); // one more done
    lock.lock();
  }
}

std::vector<EncoderPool::Failure> EncoderPool::wait()
{
  std::unique_lock lock(mutex_);
  wake_caller_.wait(lock, [this] { return done_ == given_; });
  std::vector<Failure> out = std::move(failures_);
  failures_.clear();
  std::sort(out.begin(), out.end(), [](const Failure &a, const Failure &b) { return a.job < b.job; });
  return out;
}

} // namespace simapp
