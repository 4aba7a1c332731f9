#include "core/write_turns.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pindor {
namespace {

// One sleep of a lock wait, as SQLite's busy handler takes it on a connection of
// open_connection; it ends when long write work gives a turn (the minute is never reached).
void sleep_in_a_lock_wait() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(turn_taking_vfs_name());
  ASSERT_NE(vfs, nullptr);
  vfs->xSleep(vfs, 60'000'000);
}

// A flag one thread sets and others wait for.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

void wait_until_listed(size_t threads) {
  while (threads_waiting_for_locks() != threads) std::this_thread::yield();
}

// Two long write works giving way at once: the earlier compared the turn a woken writer slept
// again after with its own turn only, so a writer that slept again after the later turn had
// never tried for the earlier one, which waited its longest try and then dropped the writer,
// still asleep and waiting, from the list; the writer lost its place at the next batches.
TEST(WriteTurnsTest, AWriterAsleepAgainAfterALaterTurnStaysListedForTheEarlierOne) {
  ASSERT_NE(turn_taking_vfs_name(), nullptr);
  ASSERT_EQ(threads_waiting_for_locks(), 0u);
  Signal woke, go_back_to_sleep;
  std::thread writer([&] {
    sleep_in_a_lock_wait();
    woke.set();
    go_back_to_sleep.wait();
    sleep_in_a_lock_wait();
    lock_wait_ended();
  });
  wait_until_listed(1);
  // The earlier long work gives its turn; the writer wakes and stays awake.
  std::thread earlier([] { give_way_to_other_writers(); });
  woke.wait();
  // A probe asleep since then wakes when the later long work has given its turn too.
  Signal later_turn;
  std::thread probe([&] {
    sleep_in_a_lock_wait();
    lock_wait_ended();
    later_turn.set();
  });
  wait_until_listed(2);
  std::thread later([] { give_way_to_other_writers(); });
  later_turn.wait();
  go_back_to_sleep.set();
  earlier.join();
  later.join();
  probe.join();
  EXPECT_EQ(threads_waiting_for_locks(), 1u) << "the writer, asleep again, is still listed";

  // One more turn ends the writer's sleep; a second sleeper makes sure there is one to give
  // should the writer have been dropped from the list.
  const size_t listed = threads_waiting_for_locks();
  std::thread nudge([] {
    sleep_in_a_lock_wait();
    lock_wait_ended();
  });
  wait_until_listed(listed + 1);
  std::thread last([] { give_way_to_other_writers(); });
  last.join();
  nudge.join();
  writer.join();
  EXPECT_EQ(threads_waiting_for_locks(), 0u);
}

}  // namespace
}  // namespace pindor
