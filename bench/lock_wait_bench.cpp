// How long a command that needs the shared connection waits while a stash copies a large file
// onto another volume, and while its undo copies it back.
//
// usage: lock_wait_bench [SOURCE_FOLDER] [DATA_FOLDER] [SIZE_MIB] [RUNS]
//
// SOURCE_FOLDER (default: a new folder in /var/tmp) holds the file and the database;
// DATA_FOLDER (default: a new folder in /dev/shm) is the application data folder that receives
// the stash, on another volume so that the stash copies (ext4 to tmpfs on a usual machine).
// SIZE_MIB defaults to 2048, RUNS to 3. Each run stashes the one file and undoes the stash on a
// thread of its own, as the window's journal worker does, while this thread sends
// "list_scan_roots" through the command table every 5 ms, as the page does after every reply.
// A third phase stands for a stash killed after placing its copy: the copy at the stash's place,
// the journal row and the record of a run that has ended, which the start-up settling finds,
// compares with the source and removes. Reported per phase: its time, the longest and the median
// wait of those commands, and the load average at the start.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_control.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/file_database.h"
#include "core/file_upsert.h"
#include "index/indexer.h"
#include "organize/cleanup_suggestion.h"
#include "organize/move_record.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "lock_wait_bench: %s\n", message.c_str());
  std::exit(1);
}

class NoWindow : public pindor::AppControl {
 public:
  void show_main_window() override {}
  void hide_quick_window() override {}
  bool updates_enabled() const override { return false; }
  std::optional<fs::path> app_data_folder() const override { return {}; }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Bytes that no file system stores as holes and no page is shared between.
void write_big_file(const fs::path& path, long mib) {
  std::vector<char> block(1 << 20);
  std::mt19937_64 random(7);
  for (auto& c : block) c = static_cast<char>(random());
  std::ofstream out(path, std::ios::binary);
  for (long i = 0; i < mib; ++i) {
    block[0] = static_cast<char>(i);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out) die("could not write " + path.string());
}

struct Waits {
  double phase_s = 0;
  double longest_ms = 0;
  double median_ms = 0;
  size_t commands = 0;
};

// Runs `work` on a thread of its own and sends list_scan_roots meanwhile.
Waits measure(pindor::AppState& state, const std::function<void()>& work) {
  NoWindow control;
  std::atomic<bool> done{false};
  std::vector<double> waits;
  const auto start = Clock::now();
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) {
    const auto sent = Clock::now();
    auto reply = pindor::call_command("list_scan_roots", nlohmann::json::object(), state, control);
    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    if (!reply || !*reply) die("list_scan_roots failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  Waits w;
  w.phase_s = std::chrono::duration<double>(Clock::now() - start).count();
  w.commands = waits.size();
  if (!waits.empty()) {
    std::sort(waits.begin(), waits.end());
    w.longest_ms = waits.back();
    w.median_ms = waits[waits.size() / 2];
  }
  return w;
}

// The id of a process that has ended, for a record that no run owns any more.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// What a stash killed between placing its copy and removing the source leaves: the copy in the
// stash, the entry, its row and the record of the move, owned by a run that has ended.
void leave_killed_stash(pindor::AppState& state, const fs::path& source, const fs::path& copy) {
  fs::create_directories(copy.parent_path());
  fs::copy_file(source, copy);
  auto db = state.db.lock();
  auto run = [&](const std::string& sql) {
    if (auto s = db->exec(sql); !s) die(s.error());
  };
  run("INSERT INTO organization_actions (action_type, title, created_at) "
      "VALUES ('stash', 'Large files', 1)");
  auto row = db->prepare(
      "INSERT INTO organization_action_files (action_id, original_path, new_path) "
      "VALUES (?1, ?2, ?3)");
  if (!row) die(row.error());
  row->bind(1, db->last_insert_rowid())
      .bind(2, std::string_view(source.string()))
      .bind(3, std::string_view(copy.string()));
  if (auto s = row->run(); !s) die(s.error());
  auto metadata = pindor::platform::read_metadata(source, pindor::platform::FollowLinks::kNo);
  if (!metadata) die(metadata.error());
  if (auto s = pindor::write_move_record(*db, db->last_insert_rowid(),
                                         pindor::MoveDirection::kExecute, *metadata);
      !s) {
    die(s.error());
  }
  run("UPDATE organization_move_records SET pid = " + std::to_string(ended_process()) +
      ", process_start = NULL");
}

void report(const char* phase, int run, const Waits& w, const std::string& load) {
  std::printf(
      "%-6s run %d: %6.2f s, %4zu commands, longest wait %8.1f ms, median %6.2f ms"
      " (load %s)\n",
      phase, run, w.phase_s, w.commands, w.longest_ms, w.median_ms, load.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tag = std::to_string(::getpid());
  const fs::path source_folder =
      argc > 1 ? fs::path(argv[1]) : fs::path("/var/tmp") / ("lock_wait_bench-" + tag);
  const fs::path data_folder =
      argc > 2 ? fs::path(argv[2]) : fs::path("/dev/shm") / ("lock_wait_bench-" + tag);
  const long mib = argc > 3 ? std::atol(argv[3]) : 2048;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  fs::create_directories(source_folder / "docs");
  fs::create_directories(data_folder);

  const fs::path db_path = source_folder / "pindor.sqlite";
  auto db = pindor::open_connection(db_path);
  if (!db) die(db.error());
  if (auto s = pindor::initialize_db(*db); !s) die(s.error());
  auto indexer =
      std::make_shared<pindor::Indexer>(db_path, [](const std::string&, const nlohmann::json&) {});
  pindor::AppState state(std::move(*db), db_path, indexer);

  const fs::path big = source_folder / "docs" / "big.bin";
  write_big_file(big, mib);
  std::printf("lock_wait_bench: %ld MiB from %s to %s\n", mib, source_folder.c_str(),
              data_folder.c_str());
  for (int run = 1; run <= runs; ++run) {
    pindor::CleanupSuggestion stash;
    stash.action = "stash";
    stash.title = "Large files";
    {
      auto guard = state.db.lock();
      if (auto s = pindor::upsert_file_record(*guard, big, source_folder.string()); !s) {
        die(s.error());
      }
    }
    pindor::FileRecord record;
    record.path = big.string();
    record.name = big.filename().string();
    record.source_root = source_folder.string();
    stash.files = {record};

    int64_t id = 0;
    std::string load = load_average();
    report("stash", run,
           measure(state,
                   [&] {
                     auto done = pindor::execute_cleanup_suggestion(stash, std::nullopt,
                                                                    data_folder, state.db);
                     if (!done) die(done.error());
                     id = done->id;
                   }),
           load);
    load = load_average();
    report("undo", run,
           measure(state,
                   [&] {
                     auto undone = pindor::revert_organization_action(id, state.db);
                     if (!undone) die(undone.error());
                   }),
           load);
    const fs::path copy = data_folder / "Pindor Stash" / "1-Large files" / big.filename();
    leave_killed_stash(state, big, copy);
    load = load_average();
    report("settle", run,
           measure(state,
                   [&] {
                     if (auto s = pindor::settle_interrupted_moves(state.db); !s) die(s.error());
                   }),
           load);
    if (fs::exists(copy) || !fs::exists(big)) die("the settling left the stash's copy");
  }
  std::error_code ec;
  fs::remove_all(source_folder, ec);
  fs::remove_all(data_folder, ec);
  return 0;
}
