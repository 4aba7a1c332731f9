// Turns at the database's write lock, so that long write work (an index pass, a large watcher
// delivery) leaves other writers real room instead of holding the lock for seconds.
//
// Long write work commits one transaction per batch, back to back. SQLite's busy handler, which
// every writer waits through, sleeps between its tries (up to 100 ms at a time) and so almost
// never lands in the microseconds between two batches. Two things make room:
//
// - Writers of this process. Connections of open_connection use a file-system layer whose only
//   difference is that the busy handler's sleep can be cut short: a thread asleep there is
//   listed as waiting for a lock. Between two of its transactions, long write work calls
//   give_way_to_other_writers(), which wakes the waiting threads and lets them try the lock
//   first; it goes on once each has tried since its turn (it sleeps again because another
//   writer has the lock, or has used 2 ms of CPU time awake: it holds the lock, or its call has
//   ended) or after kLongestTry. So a writer of this process waits about one batch, not the
//   whole work. That holds on an overcommitted CPU too, where a woken thread may wait tens of
//   milliseconds before it runs at all: what counts is the CPU time it used, not the time since
//   it was woken, and only a writer that does not run within kLongestTry gets in at a later
//   batch. (The busy handler counts a sleep cut short in full towards its timeout; that matters
//   only to a writer that loses its turn to another again and again.)
// - Writers of other processes. Nothing tells when one waits, so after about kLongestHold in
//   which this process's long write work (a pass and a delivery may run at once, taking turns)
//   held the lock with no break, give_way_to_other_writers() leaves it free for kRoom, longer
//   than the 100 ms the default busy handler sleeps at the most: a waiting writer tries in that
//   time and gets in. Long write work of this process stays out meanwhile, including one
//   already waiting for the lock; a writer of this process that is not long work may use the
//   room too. A break of that length that the work took anyway (walking folders) counts as
//   well.
//
// Thread safety: every function may be called from any thread; the Database passed is used by
// the calling thread alone, as always.
#pragma once

#include <chrono>
#include <cstddef>

namespace pindor {

// Longest run of transactions that keeps the write lock with no break of kRoom.
inline constexpr std::chrono::milliseconds kLongestHold{1500};
// A break in which a writer asleep in SQLite's default busy handler tries at least once.
inline constexpr std::chrono::milliseconds kRoom{120};
// How long a waiting writer of this process is given to try the lock before the work goes on:
// far longer than a woken thread waits for a CPU even on an overloaded machine. Only a thread
// that ended its wait in a call that did not say so (see lock_wait_ended) costs that much, once.
inline constexpr std::chrono::milliseconds kLongestTry{1000};

// The name of the file-system layer open_connection opens with; registered on first use. Its
// sleep is the one thing it changes from SQLite's default layer.
const char* turn_taking_vfs_name();

// For long write work, before each of its write transactions: lets this process's waiting
// writers have the lock first, and leaves room for other processes' writers when long write
// work has held the lock for kLongestHold. Marks the calling thread as one doing long work.
void give_way_to_other_writers();

// Called by Transaction when a write transaction has begun (it holds the lock) and when it
// has ended; they count only on threads doing long write work.
void write_transaction_began();
void write_transaction_ended();

// Called after each call into SQLite on this thread (Database and Statement do so): a lock wait
// of this thread has ended, so nobody needs to give it a turn any more.
void lock_wait_ended();

// Test seam, not used by the product: the threads of this process listed as waiting for a
// lock (asleep in a lock wait, or woken and not yet seen to end it), so that a test can tell
// when its writer has begun to wait.
size_t threads_waiting_for_locks();

}  // namespace pindor
