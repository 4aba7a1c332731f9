// WorkerPool: a fixed set of threads that run blocking jobs (the duplicate search, the file
// and folder searches of the window shell) away from the main thread. Jobs run in submission
// order as workers free up; several run at once.
//
// A pool may be given a job of its own for its quiet times (Quiet): it runs once on every
// worker when the pool has had nothing to do (no job queued or running) for the quiet time
// since its last job ended, and again only after more jobs and another such pause. (On every
// worker: what it tidies may belong to the thread, as an allocator's arena does.)
//
// Ownership: the pool owns its threads. Destroying it lets queued jobs finish, then joins; a
// pending quiet job does not run.
// Thread safety: submit() may be called from any thread, the quiet job included.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pindor {

class WorkerPool {
 public:
  struct Quiet {
    std::chrono::milliseconds after{0};
    std::function<void()> job;
  };

  explicit WorkerPool(size_t threads);
  WorkerPool(size_t threads, Quiet quiet);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 private:
  using Clock = std::chrono::steady_clock;
  void work();

  const Quiet quiet_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  size_t running_ = 0;                      // guarded by mu_
  // When the quiet job is due, while one is: set as the last job ends, which starts a round.
  std::optional<Clock::time_point> quiet_due_;  // guarded by mu_
  uint64_t quiet_round_ = 0;                    // guarded by mu_
  bool stopping_ = false;                       // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace pindor
