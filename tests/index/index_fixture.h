// Shared fixtures for the index tests: a temp folder holding a database and the trees to
// index, a thread-safe recording emitter, and polling for a table state.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file_database.h"
#include "core/write_turns.h"
#include "index/event_emitter.h"
#include "index/folder_watcher.h"
#include "platform/program_runner.h"
#include "testing/as_nobody.h"
#include "testing/temp_dir.h"

namespace pindor::testing {

// The watchers of the tests apply a path's changes once it has been quiet this long, so that a
// test waits for the watcher's work, not for its debounce.
inline WatchTiming quick_watch() { return WatchTiming{std::chrono::milliseconds(30)}; }

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

// Records every event; `hook` (when set) runs on the emitting thread before the event is
// recorded, so a test can hold a pass at a chosen moment.
class RecordingEmitter {
 public:
  EventEmitter emitter() {
    return [this](const std::string& name, const nlohmann::json& payload) {
      std::function<void(const RecordedEvent&)> hook;
      {
        std::lock_guard lock(mu_);
        hook = hook_;
      }
      RecordedEvent event{name, payload};
      if (hook) hook(event);
      std::lock_guard lock(mu_);
      events_.push_back(std::move(event));
      cv_.notify_all();
    };
  }

  void set_hook(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  size_t count(const std::string& name) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n;
  }

  // Passes started: the "index-status" events that open a pass (a walk that counts no file
  // for 400 ms would add one; the tests' trees are far too small for that).
  size_t pass_starts() const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : events_) {
      n += e.name == "index-status" && e.payload["indexing"] == true &&
           e.payload["checked_files"] == 0;
    }
    return n;
  }

  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return done(events_); });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::function<void(const RecordedEvent&)> hook_;
};

// Another connection on the same database committing one small write after another, as
// the MCP server or an organizing command would, until it is destroyed.
class ContendingWriter {
 public:
  explicit ContendingWriter(const std::filesystem::path& db_path) {
    auto db = open_connection(db_path);
    EXPECT_TRUE(db.ok());
    db_ = std::move(*db);
    EXPECT_TRUE(db_.exec("CREATE TABLE IF NOT EXISTS contention (n INTEGER)").ok());
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (db_.exec("INSERT INTO contention VALUES (1)").ok()) commits_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~ContendingWriter() {
    stop_.store(true);
    thread_.join();
  }
  ContendingWriter(const ContendingWriter&) = delete;
  ContendingWriter& operator=(const ContendingWriter&) = delete;

  size_t commits() const { return commits_.load(); }

 private:
  Database db_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> commits_{0};
  std::thread thread_;
};

// Another connection committing small writes with the connection routine's 10 s busy
// timeout, until stop(); each of its rows records how many file rows it saw committed, and
// it keeps its failures and its longest wait.
class CountingWriter {
 public:
  explicit CountingWriter(const std::filesystem::path& db_path) {
    auto db = open_connection(db_path);
    EXPECT_TRUE(db.ok());
    db_ = std::move(*db);
    EXPECT_TRUE(db_.exec("CREATE TABLE IF NOT EXISTS seen (files INTEGER)").ok());
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const auto start = std::chrono::steady_clock::now();
        auto s = db_.exec("INSERT INTO seen VALUES ((SELECT count(*) FROM files))");
        const auto waited = std::chrono::steady_clock::now() - start;
        longest_ =
            std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(waited));
        if (!s) errors_.push_back(s.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // Stops the writer; what it saw, in commit order.
  std::vector<int64_t> stop() {
    stop_.store(true);
    thread_.join();
    std::vector<int64_t> out;
    auto stmt = db_.prepare("SELECT files FROM seen ORDER BY rowid");
    while (*stmt->step()) out.push_back(stmt->column_int64(0));
    return out;
  }
  ~CountingWriter() {
    if (thread_.joinable()) stop();
  }
  const std::vector<std::string>& errors() const { return errors_; }
  std::chrono::milliseconds longest() const { return longest_; }

 private:
  Database db_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::string> errors_;  // the writer thread's until stop()
  std::chrono::milliseconds longest_{0};
};

// A writer of this process that starts waiting for the lock at the first row long write work
// on `worker` changes: at that row another thread records, on `other`, how many file rows it
// sees committed, once the lock is free (a row of the table "seen", which the caller makes).
// The hook goes and the thread is joined by seen_files(), which gives what it recorded.
class WriterAtFirstChange {
 public:
  WriterAtFirstChange(Database& worker, Database& other) : worker_(worker), other_(&other) {
    sqlite3_update_hook(
        worker.raw(),
        [](void* arg, int, const char*, const char*, sqlite3_int64) {
          auto* self = static_cast<WriterAtFirstChange*>(arg);
          if (self->thread_.joinable()) return;
          self->thread_ = std::thread([self] {
            self->status_ =
                self->other_->exec("INSERT INTO seen VALUES ((SELECT count(*) FROM files))");
          });
          while (threads_waiting_for_locks() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        },
        this);
  }
  ~WriterAtFirstChange() { finish(); }
  WriterAtFirstChange(const WriterAtFirstChange&) = delete;
  WriterAtFirstChange& operator=(const WriterAtFirstChange&) = delete;

  // Ends the hook and waits for the writer; how many file rows its write saw, or none when it
  // never started or failed (its failure added to the test).
  std::optional<int64_t> seen_files() {
    if (!finish()) {
      ADD_FAILURE() << "the writer never started";
      return std::nullopt;
    }
    if (!status_) {
      ADD_FAILURE() << status_.error();
      return std::nullopt;
    }
    auto seen = other_->prepare("SELECT files FROM seen ORDER BY rowid DESC LIMIT 1");
    if (!seen.ok() || !*seen->step()) {
      ADD_FAILURE() << "the writer recorded nothing";
      return std::nullopt;
    }
    return seen->column_int64(0);
  }

 private:
  // Removes the hook and joins the writer; whether it had started.
  bool finish() {
    sqlite3_update_hook(worker_.raw(), nullptr, nullptr);
    if (!thread_.joinable()) return started_;
    thread_.join();
    started_ = true;
    return true;
  }

  Database& worker_;
  Database* other_;
  std::thread thread_;
  Status status_;
  bool started_ = false;
};

// Permissions do not apply to root: a test that needs them runs again in a child process as
// nobody, with folders of its own, and its report (gtest's standard output) comes back on
// standard error. The program is copied where nobody may run it. True when the test is to run
// here (as anyone but root); false when it was run as nobody, or skipped.
inline bool running_as_nobody_or_here() {
  if (geteuid() != 0) return true;
  if (!std::filesystem::exists(kSetpriv)) {
    [] { GTEST_SKIP() << "needs setpriv as root"; }();
    return false;
  }
  TempDir bin;
  const std::string self = (bin / "test_index").string();
  std::filesystem::copy_file("/proc/self/exe", self);
  std::filesystem::permissions(bin.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(self, std::filesystem::perms(0755));
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const auto ran = platform::run_program(
      as_nobody({"/bin/sh", "-c", "exec \"$0\" --gtest_filter=\"$1\" 1>&2", self, name}), "");
  EXPECT_TRUE(ran.ok()) << ran.error();
  if (!ran.ok()) return false;
  EXPECT_EQ(ran->exit_code, 0) << ran->error_output;
  EXPECT_NE(ran->error_output.find("[  PASSED  ] 1 test."), std::string::npos) << ran->error_output;
  return false;
}

class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_ / "pindor.sqlite";
    auto db = open_connection(db_path_);
    ASSERT_TRUE(db.ok());
    db_ = std::move(*db);
    ASSERT_TRUE(initialize_db(db_).ok());
  }

  // A folder for a tree to index (created), kept apart from the database file.
  std::filesystem::path folder(const std::string& name) {
    const auto path = dir_ / name;
    std::filesystem::create_directories(path);
    return path;
  }

  void add_root_row(const std::filesystem::path& root, int64_t added_at) {
    auto stmt = db_.prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(1, std::string_view(root.native())).bind(2, added_at);
    ASSERT_TRUE(stmt->run().ok());
  }

  // path -> source_root of every row.
  std::map<std::string, std::string> rows() {
    std::map<std::string, std::string> out;
    auto stmt = db_.prepare("SELECT path, source_root FROM files");
    while (*stmt->step()) out[stmt->column_text(0)] = stmt->column_text(1);
    return out;
  }

  std::set<std::string> paths() {
    std::set<std::string> out;
    for (const auto& [p, r] : rows()) out.insert(p);
    return out;
  }

  // Polls the table until `done` holds or the deadline passes.
  bool eventually(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  bool has(const std::filesystem::path& p) { return paths().count(p.native()) > 0; }

  TempDir dir_;
  std::filesystem::path db_path_;
  Database db_;
  RecordingEmitter recorder_;
};

}  // namespace pindor::testing
