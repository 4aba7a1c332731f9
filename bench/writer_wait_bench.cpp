// How long another writer waits while Pindor does long write work, and what that work costs.
//
// usage: writer_wait_bench TREE SCRATCH [RUNS] [removal] [rmrf] [movein] [settings] [--alone]
//
// SCRATCH must lie on TREE's file system: the cases work on hard-linked copies of TREE's
// folders (cp -al), so TREE itself is never changed. Four cases, each run RUNS times (default
// 2) alone, with a writer of this process and with a writer in another process:
//   removal   a pass removes the rows of every file of TREE, whose folder was moved out of the
//             scan root while Pindor was closed;
//   rmrf      the watcher sees a folder of about 100,000 files (Documents and Pictures) removed;
//   movein    the watcher sees two folders of about 50,000 files each moved into the root;
//   settings  the window's remove_scan_root of a root holding TREE, beside a loop sending the
//             pages' own commands and a file made meanwhile in a second, small watched root.
// Naming cases runs only those; --alone leaves the writers out. The writer commits one small row
// every 2 ms: the one of this process on a connection opened
// like the application's own (open_connection), the other through SQLite's default busy
// handler with a 10 s timeout. Reported: the work's time and the writer's longest wait.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_control.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/file_database.h"
#include "index/indexer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pindor::Database;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "writer_wait_bench: %s\n", message.c_str());
  std::exit(1);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) die("failed: " + command);
}

std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

// Hard-linked copies of these folders of `tree` inside `into` (created), which shares nothing
// with them but the files' contents.
void link_copies(const fs::path& tree, std::initializer_list<const char*> names,
                 const fs::path& into) {
  fs::create_directories(into);
  std::string command = "cp -al";
  for (const char* name : names) command += " " + quoted(tree / name);
  run(command + " " + quoted(into));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct WriterFigures {
  double longest_ms = 0;
  long commits = 0;
  long errors = 0;
  std::string first_error;
};

// One small commit every 2 ms until `stop`; the longest time one commit took.
WriterFigures write_until(sqlite3* db, const std::function<bool()>& stop) {
  WriterFigures figures;
  while (!stop()) {
    const auto start = Clock::now();
    char* message = nullptr;
    const int rc =
        sqlite3_exec(db, "INSERT INTO bench_writes (at) VALUES (1)", nullptr, nullptr, &message);
    figures.longest_ms = std::max(figures.longest_ms, seconds(Clock::now() - start) * 1000);
    if (rc == SQLITE_OK) {
      ++figures.commits;
    } else {
      if (figures.errors++ == 0) figures.first_error = message ? message : sqlite3_errstr(rc);
    }
    sqlite3_free(message);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return figures;
}

std::atomic<bool> g_child_stop{false};

// The writer in another process: this program run as `--other-writer DB`; it stops at
// SIGTERM and prints its figures.
int other_writer_main(const char* db_path) {
  signal(SIGTERM, [](int) { g_child_stop.store(true); });
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 10'000);
  const WriterFigures f = write_until(db, [] { return g_child_stop.load(); });
  std::printf("%f %ld %ld %s\n", f.longest_ms, f.commits, f.errors, f.first_error.c_str());
  std::fflush(stdout);
  sqlite3_close(db);
  return 0;
}

enum class Writer { kNone, kThisProcess, kOtherProcess };
const char* writer_name(Writer w) {
  switch (w) {
    case Writer::kNone:
      return "no writer";
    case Writer::kThisProcess:
      return "this process";
    case Writer::kOtherProcess:
      return "other process";
  }
  return "";
}

// A running writer of either kind.
class ContendingWriter {
 public:
  ContendingWriter(Writer kind, const fs::path& db_path, const char* self) : kind_(kind) {
    if (kind == Writer::kThisProcess) {
      auto db = pindor::open_connection(db_path);
      if (!db) die(db.error());
      db_ = std::move(*db);
      thread_ = std::thread(
          [this] { figures_ = write_until(db_.raw(), [this] { return stop_.load(); }); });
    } else if (kind == Writer::kOtherProcess) {
      int out[2];
      if (pipe(out) != 0) die("pipe");
      pid_ = fork();
      if (pid_ < 0) die("fork");
      if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--other-writer", db_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      close(out[1]);
      from_child_ = fdopen(out[0], "r");
    }
    // Let it settle into its rhythm before the work starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  WriterFigures stop() {
    if (kind_ == Writer::kThisProcess) {
      stop_.store(true);
      thread_.join();
    } else if (kind_ == Writer::kOtherProcess) {
      kill(pid_, SIGTERM);
      char error[256] = {0};
      if (std::fscanf(from_child_, "%lf %ld %ld %255[^\n]", &figures_.longest_ms, &figures_.commits,
                      &figures_.errors, error) < 3) {
        die("the other writer gave no figures");
      }
      figures_.first_error = error;
      std::fclose(from_child_);
      waitpid(pid_, nullptr, 0);
    }
    return figures_;
  }

 private:
  Writer kind_;
  Database db_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  pid_t pid_ = -1;
  FILE* from_child_ = nullptr;
  WriterFigures figures_;
};

int64_t count_rows(Database& db) {
  auto stmt = db.prepare("SELECT count(*) FROM files");
  if (!stmt) die(stmt.error());
  auto row = stmt->step();
  if (!row || !*row) die("count");
  return stmt->column_int64(0);
}

int64_t count_below(Database& db, const fs::path& folder) {
  auto stmt = db.prepare("SELECT count(*) FROM files WHERE path > ?1 AND path < ?2");
  if (!stmt) die(stmt.error());
  stmt->bind(1, std::string_view(folder.native() + "/"))
      .bind(2, std::string_view(folder.native() + "0"));
  auto row = stmt->step();
  if (!row || !*row) die("count");
  return stmt->column_int64(0);
}

void remove_database(const fs::path& db) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.native() + suffix);
}

void copy_database(const fs::path& from, const fs::path& to) {
  remove_database(to);
  fs::copy_file(from, to);
}

// A database with `roots` as its scan roots (the first the oldest), indexed by a pass,
// checkpointed into one file.
void make_template(const fs::path& db_path, const std::vector<fs::path>& roots) {
  remove_database(db_path);
  {
    auto db = pindor::open_connection(db_path);
    if (!db) die(db.error());
    if (auto s = pindor::initialize_db(*db); !s) die(s.error());
    if (auto s = db->exec("CREATE TABLE bench_writes (at INTEGER)"); !s) die(s.error());
    auto stmt = db->prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, ?2)");
    if (!stmt) die(stmt.error());
    int64_t added = 1;
    for (const fs::path& root : roots) {
      stmt->bind(1, std::string_view(root.native())).bind(2, added++);
      if (auto s = stmt->run(); !s) die(s.error());
      stmt->reset();
    }
  }
  {
    pindor::Indexer indexer(db_path, nullptr);
    const auto start = Clock::now();
    indexer.reindex();
    if (!indexer.wait_until_idle(std::chrono::hours(1))) die("pass did not finish");
    std::printf("  indexed %s in %.1f s\n", roots.front().c_str(), seconds(Clock::now() - start));
  }
  auto db = pindor::open_connection(db_path);
  if (!db) die(db.error());
  if (auto s = db->exec("PRAGMA wal_checkpoint(TRUNCATE)"); !s) die(s.error());
  std::printf("  %lld rows\n", static_cast<long long>(count_rows(*db)));
}

// Waits until the row count reaches `target` or has not changed for `quiet`; the time it
// reached the target, else of its last change.
Clock::time_point wait_for_rows(Database& db, int64_t target, Clock::time_point start,
                                std::chrono::seconds quiet) {
  int64_t last = count_rows(db);
  Clock::time_point changed = start;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t now_rows = count_rows(db);
    const auto now = Clock::now();
    if (now_rows == target) return now;
    if (now_rows != last) {
      last = now_rows;
      changed = now;
    }
    if (now - changed > quiet) return changed;
  }
}

struct Figures {
  double work_seconds;
  WriterFigures writer;
  int64_t rows;
};

// One run of a watcher case: a fresh copy of `templ`, a watcher over it and the writer `w`,
// then `act` on a thread of its own; the work ends when the rows reach `target` of the fresh
// copy (none: when they stop changing).
Figures watched_run(const fs::path& templ, const fs::path& db_path, Writer w, const char* self,
                    const std::function<void()>& act,
                    const std::function<std::optional<int64_t>(Database&)>& target) {
  copy_database(templ, db_path);
  auto reader = pindor::open_connection(db_path);
  if (!reader) die(reader.error());
  const int64_t rows = target(*reader).value_or(-1);
  Figures f{};
  {
    pindor::Indexer indexer(db_path, nullptr);
    indexer.rewatch();
    ContendingWriter writer(w, db_path, self);
    const auto start = Clock::now();
    std::thread acting(act);
    const auto done = wait_for_rows(*reader, rows, start, std::chrono::seconds(6));
    acting.join();
    indexer.wait_until_idle(std::chrono::minutes(5));
    f.work_seconds = seconds(done - start);
    f.writer = writer.stop();
  }
  f.rows = count_rows(*reader);
  return f;
}

void print(const char* work, Writer writer, const Figures& f) {
  std::printf("  %-8s %-14s work %6.2f s  rows %7lld", work, writer_name(writer), f.work_seconds,
              static_cast<long long>(f.rows));
  if (writer != Writer::kNone) {
    std::printf("  longest wait %7.1f ms  commits %6ld  errors %ld%s%s", f.writer.longest_ms,
                f.writer.commits, f.writer.errors, f.writer.errors ? ": " : "",
                f.writer.first_error.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

struct Summary {
  std::vector<double> work[3];
  double longest[3] = {0, 0, 0};
  void add(Writer w, const Figures& f) {
    const int i = static_cast<int>(w);
    work[i].push_back(f.work_seconds);
    longest[i] = std::max(longest[i], f.writer.longest_ms);
  }
  void print(const char* work_name) const {
    auto median = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    std::printf(
        "  %s: median work %.2f s alone, %.2f s / %.2f s with a writer of this / another "
        "process; longest waits %.0f ms / %.0f ms\n",
        work_name, median(work[0]), median(work[1]), median(work[2]), longest[1], longest[2]);
  }
};

// What the commands need of the window; none of the ones sent here uses it.
class NoWindow : public pindor::AppControl {
 public:
  void show_main_window() override {}
  void hide_quick_window() override {}
  bool updates_enabled() const override { return false; }
  std::optional<fs::path> app_data_folder() const override { return std::nullopt; }
};

// Stands for the window's main loop: one command at a time, those posted to it and, every
// 20 ms, the next of the commands the pages send on their own (the folder list, the index
// status, the home totals, recent files). A command is late by the time from when it was due
// to when it was answered; the longest is kept.
class WindowLoop {
 public:
  explicit WindowLoop(pindor::AppState& state) : state_(state) {
    thread_ = std::thread([this] { loop(); });
  }
  ~WindowLoop() { stop(); }

  void post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  // From now on the figures count as during the work; before, as quiet.
  void mark_start() {
    std::lock_guard lock(mu_);
    during_ = true;
  }

  // The longest a command took to run, quiet and during the work, in ms, with its name.
  std::pair<double, std::string> longest_run(bool during) {
    std::lock_guard lock(mu_);
    return during ? longest_run_during_ : longest_run_quiet_;
  }

  // Ends the loop; the longest wait of a command in ms, and the command.
  std::pair<double, std::string> stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    for (auto& t : workers_) t.join();
    workers_.clear();
    return {longest_ms_, longest_name_};
  }

  // A command served as the window would: on this loop's thread, or on a thread of its own
  // where the shell runs it on a worker. `answered` gets its reply's time.
  void send(const std::string& name, pindor::Json args,
            std::function<void(Clock::time_point)> answered) {
    if (pindor::is_scan_root_change(name)) {
      // As the shell does: on a worker, with a connection of its own.
      workers_.emplace_back([this, name, args = std::move(args), answered = std::move(answered)] {
        auto db = pindor::open_connection(state_.db_path);
        if (!db) die(db.error());
        auto outcome = pindor::call_scan_root_change(name, args, *db, *state_.indexer);
        if (!outcome || !*outcome) die(name + " failed");
        answered(Clock::now());
      });
      return;
    }
    auto job = [this, name, args = std::move(args), answered = std::move(answered)] {
      auto outcome = pindor::call_command(name, args, state_, window_);
      if (!outcome || !*outcome) die(name + " failed");
      answered(Clock::now());
    };
    post(std::move(job));
  }

 private:
  void loop() {
    static const std::pair<const char*, const char*> kCommands[] = {
        {"list_scan_roots", "{}"},
        {"index_status", "{}"},
        {"dashboard_stats", "{}"},
        {"recent_files", R"({"limit": 80})"}};
    size_t next = 0;
    auto due = Clock::now();
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        continue;
      }
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      lock.unlock();
      const auto& [name, args] = kCommands[next++ % std::size(kCommands)];
      const auto began = Clock::now();
      auto outcome = pindor::call_command(name, pindor::Json::parse(args), state_, window_);
      if (!outcome || !*outcome) die(std::string(name) + " failed");
      const auto answered = Clock::now();
      const double late = seconds(answered - due) * 1000;
      const double ran = seconds(answered - began) * 1000;
      lock.lock();
      if (during_ && late > longest_ms_) {
        longest_ms_ = late;
        longest_name_ = name;
      }
      auto& run = during_ ? longest_run_during_ : longest_run_quiet_;
      if (ran > run.first) run = {ran, name};
      due = std::max(due + std::chrono::milliseconds(20), answered);
    }
  }

  pindor::AppState& state_;
  NoWindow window_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
  bool during_ = false;                     // guarded by mu_, like the figures below
  double longest_ms_ = 0;
  std::string longest_name_;
  std::pair<double, std::string> longest_run_quiet_{0, ""};
  std::pair<double, std::string> longest_run_during_{0, ""};
  std::thread thread_;
  std::vector<std::thread> workers_;  // the commands the shell runs on workers
};

// Polls `sql`, whose one parameter is `text`, until its single integer is `want`; the time it
// was, or none after `limit`.
std::optional<Clock::time_point> wait_for_value(Database& db, const char* sql,
                                                const std::string& text, int64_t want,
                                                std::chrono::seconds limit) {
  auto stmt = db.prepare(sql);
  if (!stmt) die(stmt.error());
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    stmt->bind(1, std::string_view(text));
    auto row = stmt->step();
    if (!row || !*row) die("poll");
    const int64_t value = stmt->column_int64(0);
    stmt->reset();
    if (value == want) return Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--other-writer") return other_writer_main(argv[2]);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool alone = std::erase(args, "--alone") > 0;
  std::vector<std::string> cases;
  for (const char* name : {"removal", "rmrf", "movein", "settings"}) {
    if (std::erase(args, name) > 0) cases.push_back(name);
  }
  if (cases.empty()) cases = {"removal", "rmrf", "movein", "settings"};
  const auto wanted = [&](const char* name) {
    return std::find(cases.begin(), cases.end(), name) != cases.end();
  };
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr,
                 "usage: %s TREE SCRATCH [RUNS] [removal] [rmrf] [movein] [settings] [--alone]\n",
                 argv[0]);
    return 2;
  }
  const fs::path tree = fs::canonical(args[0]);
  const fs::path scratch = fs::absolute(args[1]);
  const int runs = args.size() == 3 ? std::stoi(args[2]) : 2;
  const char* self = "/proc/self/exe";
  const std::string self_path = fs::read_symlink(self).native();
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const std::vector<Writer> writers =
      alone ? std::vector<Writer>{Writer::kNone}
            : std::vector<Writer>{Writer::kNone, Writer::kThisProcess, Writer::kOtherProcess};

  // Removal by a pass: the rows of the whole tree, whose folder left the root meanwhile.
  if (wanted("removal")) {
    std::printf("removal: a pass removes the rows of a folder moved out while closed\n");
    const fs::path root = scratch / "removal";
    fs::create_directories(root);
    run("cp -al " + quoted(tree) + " " + quoted(root / "tree"));
    const fs::path templ = scratch / "removal.sqlite";
    make_template(templ, {root});
    fs::rename(root / "tree", scratch / "removal-moved-out");
    const fs::path db_path = scratch / "work.sqlite";
    Summary summary;
    for (int r = 0; r < runs; ++r) {
      for (const Writer w : writers) {
        copy_database(templ, db_path);
        pindor::Indexer indexer(db_path, nullptr);
        ContendingWriter writer(w, db_path, self_path.c_str());
        const auto start = Clock::now();
        indexer.reindex();
        if (!indexer.wait_until_idle(std::chrono::hours(1))) die("pass did not finish");
        const double work = seconds(Clock::now() - start);
        Figures f{work, writer.stop(), 0};
        auto db = pindor::open_connection(db_path);
        f.rows = count_rows(*db);
        for (const auto& e : indexer.status().errors)
          std::printf("    pass error: %s\n", e.c_str());
        print("removal", w, f);
        summary.add(w, f);
      }
    }
    summary.print("removal");
    fs::remove_all(scratch / "removal-moved-out");
    fs::remove_all(root);
  }

  // rm -rf of a folder of about 100,000 files, seen by the watcher.
  if (wanted("rmrf")) {
    std::printf("rm -rf: the watcher sees a folder of ~100,000 files removed\n");
    const fs::path root = scratch / "rmrf";
    const fs::path big = root / "big";
    link_copies(tree, {"Documents", "Pictures"}, big);
    link_copies(tree, {"Videos"}, root);
    const fs::path templ = scratch / "rmrf.sqlite";
    make_template(templ, {root});
    const fs::path db_path = scratch / "work.sqlite";
    Summary summary;
    for (int r = 0; r < runs; ++r) {
      for (const Writer w : writers) {
        if (!fs::exists(big)) link_copies(tree, {"Documents", "Pictures"}, big);
        const Figures f = watched_run(
            templ, db_path, w, self_path.c_str(), [&] { run("rm -rf " + quoted(big)); },
            [&](Database& db) { return count_rows(db) - count_below(db, big); });
        print("rm -rf", w, f);
        summary.add(w, f);
      }
    }
    summary.print("rm -rf");
    fs::remove_all(root);
  }

  // Two folders of about 50,000 files each moved in, seen by the watcher.
  if (wanted("movein")) {
    std::printf("move in: the watcher sees two folders of ~50,000 files moved in\n");
    const fs::path root = scratch / "movein";
    const fs::path outside = scratch / "outside";
    link_copies(tree, {"Projects", "Videos"}, outside / "a");
    link_copies(tree, {"Pictures", "Desktop"}, outside / "b");
    link_copies(tree, {"Music"}, root);
    const fs::path templ = scratch / "movein.sqlite";
    make_template(templ, {root});
    const fs::path db_path = scratch / "work.sqlite";
    Summary summary;
    for (int r = 0; r < runs; ++r) {
      for (const Writer w : writers) {
        const Figures f = watched_run(
            templ, db_path, w, self_path.c_str(),
            [&] {
              fs::rename(outside / "a", root / "a");
              fs::rename(outside / "b", root / "b");
            },
            [](Database&) { return std::nullopt; });
        print("move in", w, f);
        summary.add(w, f);
        fs::rename(root / "a", outside / "a");
        fs::rename(root / "b", outside / "b");
      }
    }
    summary.print("move in");
    fs::remove_all(root);
    fs::remove_all(outside);
  }
  // The window removes the scan root holding all of the tree, beside a small watched root.
  if (wanted("settings")) {
    std::printf(
        "settings: remove_scan_root of a root holding the tree, a file made in another root\n");
    const fs::path big = scratch / "settings" / "tree";
    const fs::path small = scratch / "settings" / "small";
    fs::create_directories(big.parent_path());
    run("cp -al " + quoted(tree) + " " + quoted(big));
    fs::create_directories(small);
    for (int i = 0; i < 3; ++i) {
      std::FILE* f = std::fopen((small / ("kept" + std::to_string(i) + ".txt")).c_str(), "w");
      if (f) std::fclose(f);
    }
    const fs::path templ = scratch / "settings.sqlite";
    make_template(templ, {big, small});
    const fs::path db_path = scratch / "work.sqlite";
    std::vector<double> replies, late, made;
    Summary summary;
    for (int r = 0; r < runs; ++r) {
      for (const Writer w : writers) {
        copy_database(templ, db_path);
        auto reader = pindor::open_connection(db_path);
        if (!reader) die(reader.error());
        auto shared = pindor::open_connection(db_path);
        if (!shared) die(shared.error());
        const fs::path made_file = small / ("made" + std::to_string(r) + ".txt");
        fs::remove(made_file);
        Figures f{};
        double reply_s = 0, made_s = -1;
        std::pair<double, std::string> window_late, quiet_run, during_run;
        {
          auto indexer = std::make_shared<pindor::Indexer>(db_path, nullptr);
          indexer->rewatch();
          pindor::AppState state(std::move(*shared), db_path, indexer);
          ContendingWriter writer(w, db_path, self_path.c_str());
          WindowLoop window(state);
          // A quiet second first: what the window's commands take with no removal.
          std::this_thread::sleep_for(std::chrono::seconds(1));
          window.mark_start();
          const auto start = Clock::now();
          std::promise<Clock::time_point> replied;
          window.send("remove_scan_root", pindor::Json{{"id", 1}},
                      [&](Clock::time_point at) { replied.set_value(at); });
          // A file made in the other root while the rows go.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (std::FILE* file = std::fopen(made_file.c_str(), "w")) std::fclose(file);
          const auto made_at = Clock::now();
          // The made file's row is looked for beside the removed root's rows, on a connection
          // of its own.
          std::thread made_poll([&] {
            auto db = pindor::open_connection(db_path);
            if (!db) die(db.error());
            auto row = wait_for_value(*db, "SELECT count(*) FROM files WHERE path = ?1",
                                      made_file.native(), 1, std::chrono::seconds(600));
            if (row) made_s = seconds(*row - made_at);
          });
          auto gone = wait_for_value(*reader, "SELECT count(*) FROM files WHERE source_root = ?1",
                                     big.native(), 0, std::chrono::seconds(600));
          if (!gone) die("the removed root's rows did not go");
          reply_s = seconds(replied.get_future().get() - start);
          made_poll.join();
          f.work_seconds = seconds(std::max(*gone, start) - start);
          indexer->wait_until_idle(std::chrono::minutes(5));
          window_late = window.stop();
          quiet_run = window.longest_run(false);
          during_run = window.longest_run(true);
          f.writer = writer.stop();
        }
        f.rows = count_rows(*reader);
        print("settings", w, f);
        std::printf(
            "           answered after %.3f s, a window command late by at most %.0f ms (%s; "
            "longest run %.0f ms, %s; %.0f ms, %s, in the quiet second before), the made file's "
            "row after %.2f s\n",
            reply_s, window_late.first, window_late.second.c_str(), during_run.first,
            during_run.second.c_str(), quiet_run.first, quiet_run.second.c_str(), made_s);
        summary.add(w, f);
        replies.push_back(reply_s);
        late.push_back(window_late.first);
        made.push_back(made_s);
      }
    }
    summary.print("settings");
    std::printf(
        "  settings: answered after %.3f-%.3f s; window commands late by at most %.0f ms; the "
        "made file's row after %.2f-%.2f s\n",
        *std::min_element(replies.begin(), replies.end()),
        *std::max_element(replies.begin(), replies.end()),
        *std::max_element(late.begin(), late.end()), *std::min_element(made.begin(), made.end()),
        *std::max_element(made.begin(), made.end()));
    fs::remove_all(scratch / "settings");
  }
  remove_database(scratch / "work.sqlite");
  return 0;
}
