// While it lives, every statement run on a connection opened meanwhile waits until release():
// an SQLite auto-extension gives each new connection a progress handler that waits. Connections
// opened before are untouched, and with kButTheMakingThread so are those opened on the thread
// that made it. Lets a test hold work inside the database and act while it waits.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pindor::testing {

class HeldStatements {
 public:
  enum class Holding { kEveryNewConnection, kButTheMakingThread };

  explicit HeldStatements(Holding holding = Holding::kEveryNewConnection) {
    state() = {true, 0, holding, std::this_thread::get_id()};
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&HeldStatements::on_open));
  }
  ~HeldStatements() {
    release();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&HeldStatements::on_open));
  }
  HeldStatements(const HeldStatements&) = delete;
  HeldStatements& operator=(const HeldStatements&) = delete;

  // Waits until a statement is held (the limit only guards against a hang).
  bool wait_until_holding() {
    std::unique_lock lock(mu());
    return changed().wait_for(lock, std::chrono::seconds(20), [] { return state().waiting > 0; });
  }
  void release() {
    {
      std::lock_guard lock(mu());
      state().held = false;
    }
    changed().notify_all();
  }

 private:
  struct State {
    bool held = false;
    int waiting = 0;
    Holding holding = Holding::kEveryNewConnection;
    std::thread::id maker;
  };
  static State& state() {
    static State s;
    return s;
  }
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& changed() {
    static std::condition_variable c;
    return c;
  }
  static int on_progress(void*) {
    std::unique_lock lock(mu());
    if (!state().held) return 0;
    ++state().waiting;
    changed().notify_all();
    changed().wait(lock, [] { return !state().held; });
    return 0;
  }
  static int on_open(sqlite3* db, char**, const sqlite3_api_routines*) {
    std::lock_guard lock(mu());
    if (state().holding == Holding::kEveryNewConnection ||
        std::this_thread::get_id() != state().maker) {
      sqlite3_progress_handler(db, 1, &HeldStatements::on_progress, nullptr);
    }
    return SQLITE_OK;
  }
};

}  // namespace pindor::testing
