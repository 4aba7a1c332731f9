#include "commands/worker_pool.h"

#include <utility>

namespace pindor {

WorkerPool::WorkerPool(size_t threads) : WorkerPool(threads, Quiet{}) {}

WorkerPool::WorkerPool(size_t threads, Quiet quiet) : quiet_(std::move(quiet)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  uint64_t quiet_ran = 0;  // the last quiet round this worker ran the quiet job for
  for (;;) {
    const auto has_work = [this] { return stopping_ || !jobs_.empty(); };
    const auto quiet_pending = [&] { return quiet_due_ && quiet_ran != quiet_round_; };
    if (quiet_pending()) {
      // Each worker runs the quiet job once at the due time; a job that came meanwhile puts it
      // off until the pool is idle again.
      if (!wake_.wait_until(lock, *quiet_due_, has_work)) {
        if (quiet_pending() && running_ == 0 && Clock::now() >= *quiet_due_) {
          quiet_ran = quiet_round_;
          lock.unlock();
          quiet_.job();
          lock.lock();
        }
        continue;
      }
    } else {
      wake_.wait(lock, [&] { return has_work() || quiet_pending(); });
    }
    if (jobs_.empty()) {
      if (stopping_) return;
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    quiet_due_.reset();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds is freed before the quiet time starts
    lock.lock();
    --running_;
    if (running_ == 0 && jobs_.empty() && quiet_.job) {
      quiet_due_ = Clock::now() + quiet_.after;
      ++quiet_round_;
      wake_.notify_all();  // the idle workers wait for the due time too
    }
  }
}

}  // namespace pindor
