#include "core/write_turns.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pindor {
namespace {

using Clock = std::chrono::steady_clock;

// A thread that has slept in a lock wait and not yet been seen to end it.
struct Waiter {
  std::atomic<bool> listed{false};
  bool asleep = false;  // guarded by Turns::mu
  uint64_t seen = 0;    // the turn it last tried after; guarded by Turns::mu
  ~Waiter();
};

struct Turns {
  std::mutex mu;
  // Signalled when a turn is given (sleepers wake) and when a waiter tries or leaves (the
  // giver goes on).
  std::condition_variable changed;
  uint64_t turn = 0;             // guarded by mu
  std::vector<Waiter*> waiters;  // guarded by mu
  std::atomic<size_t> listed{0};

  void unlist(Waiter& w) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &w), waiters.end());
    w.listed.store(false);
    listed.fetch_sub(1);
    changed.notify_all();
  }
};

// Never destroyed: a thread may end its lock wait after static destruction began.
Turns& turns() {
  static Turns* t = new Turns;
  return *t;
}

thread_local Waiter t_waiter;

Waiter::~Waiter() {
  if (!listed.load()) return;
  Turns& t = turns();
  std::lock_guard lock(t.mu);
  if (listed.load()) t.unlist(*this);
}

// The layer's sleep: the busy handler's sleeps between tries at a lock (and SQLite's short
// retries in the log's index) end early when long write work gives a turn.
int turn_sleep(sqlite3_vfs* /*vfs*/, int microseconds) {
  Turns& t = turns();
  Waiter& w = t_waiter;
  std::unique_lock lock(t.mu);
  if (!w.listed.load()) {
    t.waiters.push_back(&w);
    w.listed.store(true);
    t.listed.fetch_add(1);
  }
  // Asleep again: it has tried since the latest turn (and another writer had the lock).
  w.seen = t.turn;
  w.asleep = true;
  t.changed.notify_all();
  const uint64_t seen = w.seen;
  t.changed.wait_for(lock, std::chrono::microseconds(microseconds), [&] { return t.turn != seen; });
  w.asleep = false;
  return microseconds;
}

// Wakes the waiting threads of this process and waits until each has tried the lock: it
// holds it, or sleeps again. One that does neither within kLongestTry is taken to have ended
// its wait in a call that did not say so.
void let_waiting_writers_in() {
  Turns& t = turns();
  if (t.listed.load(std::memory_order_relaxed) == 0) return;
  std::unique_lock lock(t.mu);
  if (t.waiters.empty()) return;
  const uint64_t turn = ++t.turn;
  t.changed.notify_all();
  const auto tried = [&](const Waiter* w) { return w->asleep && w->seen == turn; };
  const bool all = t.changed.wait_for(
      lock, kLongestTry, [&] { return std::all_of(t.waiters.begin(), t.waiters.end(), tried); });
  if (all) return;
  std::vector<Waiter*> gone;
  for (Waiter* w : t.waiters) {
    if (!tried(w)) gone.push_back(w);
  }
  for (Waiter* w : gone) t.unlist(*w);
}

}  // namespace

const char* turn_taking_vfs_name() {
  static const char* const name = []() -> const char* {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) return nullptr;
    // The default layer's own functions read only the fields copied with them.
    static sqlite3_vfs vfs = *base;
    vfs.zName = "pindor-turns";
    vfs.pNext = nullptr;
    vfs.xSleep = &turn_sleep;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

void give_way_to_other_writers(Database& db) {
  lock_wait_ended();  // this thread's own earlier wait, if any, is over
  let_waiting_writers_in();
  Database::WriteHold& hold = db.write_hold();
  const auto now = Clock::now();
  if (hold.ended == Clock::time_point{} || now - hold.ended >= kRoom) {
    hold.since = now;  // the lock has just been free long enough
    return;
  }
  if (now - hold.since < kLongestHold) return;
  std::this_thread::sleep_until(hold.ended + kRoom);
  hold.since = Clock::now();
}

size_t threads_waiting_for_locks() { return turns().listed.load(); }

void lock_wait_ended() {
  Waiter& w = t_waiter;
  if (!w.listed.load(std::memory_order_relaxed)) return;
  Turns& t = turns();
  std::lock_guard lock(t.mu);
  if (w.listed.load()) t.unlist(w);
}

}  // namespace pindor
