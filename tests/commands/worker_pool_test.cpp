#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace pindor {
namespace {

using namespace std::chrono_literals;

// Counts the runs of a pool's quiet job and lets a test wait for the next one.
class QuietRuns {
 public:
  WorkerPool::Quiet quiet(std::chrono::milliseconds after) {
    return {after, [this] {
              std::lock_guard lock(mu_);
              ++runs_;
              threads_.insert(std::this_thread::get_id());
              changed_.notify_all();
            }};
  }
  int runs() {
    std::lock_guard lock(mu_);
    return runs_;
  }
  size_t threads() {
    std::lock_guard lock(mu_);
    return threads_.size();
  }
  // True once `count` runs happened; false after a minute without.
  bool wait_for(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 60s, [&] { return runs_ >= count; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int runs_ = 0;
  std::set<std::thread::id> threads_;  // that ran it
};

// Longer than the quiet time of the pools below: a quiet job that was going to run has run.
void past_the_quiet_time() { std::this_thread::sleep_for(100ms); }

TEST(WorkerPoolTest, QuietJobRunsOnceOnEveryWorkerAfterTheLastJobEndsAndNeverWhileOneRuns) {
  QuietRuns quiet;
  WorkerPool pool(2, quiet.quiet(10ms));
  past_the_quiet_time();
  EXPECT_EQ(quiet.runs(), 0) << "ran before any job";

  // One job held while another ends: the pool is not idle yet.
  std::promise<void> release_held;
  std::promise<void> held_started, quick_done;
  pool.submit([&, go = release_held.get_future().share()] {
    held_started.set_value();
    go.wait();
  });
  held_started.get_future().wait();
  pool.submit([&] { quick_done.set_value(); });
  quick_done.get_future().wait();
  past_the_quiet_time();
  EXPECT_EQ(quiet.runs(), 0) << "ran while a job was still running";

  release_held.set_value();
  ASSERT_TRUE(quiet.wait_for(2));
  past_the_quiet_time();
  EXPECT_EQ(quiet.runs(), 2) << "ran again without a job in between";
  EXPECT_EQ(quiet.threads(), 2u) << "not once on each worker";

  // More work, another pause: once more on each.
  std::promise<void> more_done;
  pool.submit([&] { more_done.set_value(); });
  more_done.get_future().wait();
  ASSERT_TRUE(quiet.wait_for(4));
  past_the_quiet_time();
  EXPECT_EQ(quiet.runs(), 4);
}

TEST(WorkerPoolTest, PendingQuietJobNeitherRunsNorHoldsUpThePoolsEnd) {
  QuietRuns quiet;
  {
    WorkerPool pool(3, quiet.quiet(std::chrono::hours(1)));
    std::promise<void> done;
    pool.submit([&] { done.set_value(); });
    done.get_future().wait();
  }  // an end that waited for the quiet time would hang here
  EXPECT_EQ(quiet.runs(), 0);
}

TEST(WorkerPoolTest, QueuedJobsAllRunBeforeThePoolEnds) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2, WorkerPool::Quiet{0ms, [] {}});
    for (int i = 0; i < 200; ++i) pool.submit([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
}  // namespace pindor
