#include "core/write_turns.h"

#include <pthread.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace pindor {
namespace {

using Clock = std::chrono::steady_clock;

// The CPU time a thread has used, read through its clock; none once the thread is gone.
std::optional<std::chrono::nanoseconds> cpu_time(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A thread that has slept in a lock wait and not yet been seen to end it.
struct Waiter {
  std::atomic<bool> listed{false};
  bool long_work = false;  // the thread gives way; set by itself, read by others under Turns::mu
  bool asleep = false;     // guarded by Turns::mu
  uint64_t seen = 0;       // the latest turn it went to sleep after; guarded by Turns::mu
  // Its CPU-time clock (readable by the other threads) and the CPU time it had used when it
  // last woke; guarded by Turns::mu.
  std::optional<clockid_t> clock;
  std::chrono::nanoseconds cpu_at_wake{0};
  ~Waiter();
};

// How much CPU time a woken waiter uses before it is taken to have tried the lock: its retry
// follows at once and takes microseconds. CPU time, not time awake: on an overcommitted CPU a
// woken thread may wait many milliseconds before it runs at all.
constexpr auto kTryGrace = std::chrono::milliseconds(2);
// How often a giver looks at the CPU time of the woken waiters.
constexpr auto kTryPoll = std::chrono::milliseconds(1);

struct Turns {
  std::mutex mu;
  // Signalled when a turn is given or a room ends (sleepers wake) and when a waiter tries or
  // leaves (the giver goes on).
  std::condition_variable changed;
  uint64_t turn = 0;             // guarded by mu
  std::vector<Waiter*> waiters;  // guarded by mu
  std::atomic<size_t> listed{0};

  // Long write work of this process, all threads together; guarded by mu.
  int holding = 0;                 // its write transactions open now
  Clock::time_point last_end{};    // when the latest of them ended
  Clock::time_point since{};       // start of its hold with no break of kRoom
  Clock::time_point room_until{};  // the lock is left to others until then

  void unlist(Waiter& w) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &w), waiters.end());
    w.listed.store(false);
    listed.fetch_sub(1);
    changed.notify_all();
  }

  // Sleeps until the room, if one is kept, has ended.
  void keep_out_of_room(std::unique_lock<std::mutex>& lock) {
    while (Clock::now() < room_until) changed.wait_until(lock, room_until);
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
// retries in the log's index) end early when long write work gives a turn. Long write work
// itself sleeps on while a room is kept for other processes.
int turn_sleep(sqlite3_vfs* /*vfs*/, int microseconds) {
  Turns& t = turns();
  Waiter& w = t_waiter;
  std::unique_lock lock(t.mu);
  if (!w.listed.load()) {
    t.waiters.push_back(&w);
    w.listed.store(true);
    t.listed.fetch_add(1);
    if (!w.clock) {
      clockid_t clock;
      if (pthread_getcpuclockid(pthread_self(), &clock) == 0) w.clock = clock;
    }
  }
  // Asleep again: it has tried since the latest turn (and another writer had the lock).
  w.seen = t.turn;
  w.asleep = true;
  t.changed.notify_all();
  if (w.long_work) t.keep_out_of_room(lock);
  const uint64_t seen = w.seen;
  t.changed.wait_for(lock, std::chrono::microseconds(microseconds), [&] { return t.turn != seen; });
  if (w.long_work) t.keep_out_of_room(lock);
  w.asleep = false;
  w.cpu_at_wake = cpu_time(CLOCK_THREAD_CPUTIME_ID).value_or(std::chrono::nanoseconds(0));
  return microseconds;
}

// Wakes the waiting threads of this process and waits until each has tried the lock since
// this turn: it has gone to sleep again after this turn or a later one (another long work may
// give a turn meanwhile), or has used kTryGrace of CPU time awake (it holds the lock, or runs
// its statement), or ended its wait, or is long work that stays out of a room. One that does
// none of these within kLongestTry is taken to have ended its wait in a call that did not say
// so.
void let_waiting_writers_in(Turns& t, std::unique_lock<std::mutex>& lock) {
  if (t.waiters.empty()) return;
  const uint64_t turn = ++t.turn;
  t.changed.notify_all();
  const auto tried = [&](const Waiter* w, Clock::time_point now) {
    if (w->seen >= turn) return true;
    if (w->asleep) return w->long_work && now < t.room_until;
    if (!w->clock) return true;  // no clock to tell by: as good as tried
    const auto used = cpu_time(*w->clock);
    return !used || *used - w->cpu_at_wake >= kTryGrace;
  };
  const auto deadline = Clock::now() + kLongestTry;
  while (true) {
    const auto now = Clock::now();
    if (std::all_of(t.waiters.begin(), t.waiters.end(),
                    [&](const Waiter* w) { return tried(w, now); })) {
      return;
    }
    if (now >= deadline) break;
    t.changed.wait_for(lock, std::min<Clock::duration>(deadline - now, kTryPoll));
  }
  std::vector<Waiter*> gone;
  const auto now = Clock::now();
  for (Waiter* w : t.waiters) {
    if (!tried(w, now)) gone.push_back(w);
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

void give_way_to_other_writers() {
  lock_wait_ended();  // this thread's own earlier wait, if any, is over
  Turns& t = turns();
  std::unique_lock lock(t.mu);
  t_waiter.long_work = true;
  t.keep_out_of_room(lock);
  let_waiting_writers_in(t, lock);
  const auto now = Clock::now();
  if (t.holding == 0 && (t.last_end == Clock::time_point{} || now - t.last_end >= kRoom)) {
    t.since = now;  // the lock has just been free long enough
    return;
  }
  if (now - t.since < kLongestHold) return;
  t.room_until = now + kRoom;
  t.keep_out_of_room(lock);
  t.since = Clock::now();
}

void write_transaction_began() {
  if (!t_waiter.long_work) return;
  Turns& t = turns();
  std::lock_guard lock(t.mu);
  ++t.holding;
}

void write_transaction_ended() {
  if (!t_waiter.long_work) return;
  Turns& t = turns();
  std::lock_guard lock(t.mu);
  --t.holding;
  const auto now = Clock::now();
  t.last_end = now;
  // A room declared while this transaction still held the lock starts only now.
  if (t.room_until > now) t.room_until = std::max(t.room_until, now + kRoom);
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
