/*
 * Tests Bridge, which takes a page's JSON message {"cmd", "args"} along with the sender's view id,
 * label and whether the page is the application's own. It checks the access list and answers
 * through a reply callback, either at once or later from a WorkerPool job. Commands that reach the
 * database answer from a worker: searches, scan-root changes, the duplicate search and the
 * organization list. The fixture queues what is posted back to the main loop and drains it by
 * hand. Events go out through a delivery callback recorded in deliveries. Many cases compare the
 * bridge with call_command, the synchronous command table, to show both give the same texts.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "core/file_database.h"
#include "organize/held_reads.h"
#include "organize/move_record.h"
#include "platform/file_metadata.h"
#include "shell/updater_handlers.h"
#include "testing/ended_process.h"
#include "testing/held_statements.h"
#include "testing/temp_dir.h"
#include "update/update_fixture.h"

namespace pindor::shell {
namespace {

using pindor::testing::TempDir;
using pindor::testing::write_file;

// An AppControl that does nothing but count hide_quick_window calls; it reports updates as
// disabled and gives no data folder.
class NullControl : public AppControl {
 public:
  void show_main_window() override {}
  void hide_quick_window() override { ++hides; }
  bool updates_enabled() const override { return false; }
  std::optional<std::filesystem::path> app_data_folder() const override { return {}; }
  int hides = 0;
};

// One call of the delivery callback: the target view, its handler ids for the event and the
// event's JSON text.
struct Delivery {
  uint64_t view;
  std::vector<int64_t> handlers;
  std::string event;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The post function only queues jobs under mu, so nothing posted runs until a test calls
  // run_posted or drain_until. Every member the bridge uses is declared before bridge, so it is
  // built first and destroyed after it.
  BridgeTest()
      : context(build_app_context(AssetTable())),
        pool(2),
        bridge(
            context, control, pool,
            [this](std::function<void()> job) {
              std::lock_guard lock(mu);
              posted.push_back(std::move(job));
            },
            [this](uint64_t view, const std::vector<int64_t>& handlers, const std::string& e) {
              deliveries.push_back({view, handlers, e});
            }) {}

  // Each test gets a fresh, initialized database file in its own folder. The Indexer's event
  // callback is ignored, and set_state gives the bridge the AppState holding the shared
  // connection.
  void SetUp() override {
    db_path = dir / kDatabaseFileName;
    auto db = open_connection(db_path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(initialize_db(*db).ok());
    indexer = std::make_shared<Indexer>(db_path, [](const std::string&, const nlohmann::json&) {});
    state = std::make_unique<AppState>(std::move(*db), db_path, indexer);
    bridge.set_state(state.get());
  }
  // Waiting for the indexer lets any pass still running finish before the fixture's members are
  // destroyed.
  void TearDown() override { indexer->wait_until_idle(std::chrono::seconds(10)); }

  // The reply of one call as "ok {json}" / "error {text}"; "pending" when none came yet.
  std::string send(const Sender& sender, const std::string& message) {
    // The answer is held through a shared pointer, so the callback may be kept and run later. A
    // synchronous reply sets it before handle returns.
    auto out = std::make_shared<std::optional<std::string>>();
    bridge.handle(sender, message,
                  [out](Result<std::string> r) { *out = r ? "ok " + *r : "error " + r.error(); });
    return out->value_or("pending");
  }
  std::string send(const std::string& label, const std::string& message) {
    return send(Sender{1, label, true}, message);
  }

  // Runs the jobs posted so far.
  void run_posted() {
    // The queue is swapped out under the lock and the jobs run after releasing it, so a job can
    // post more without blocking on mu. Jobs posted meanwhile wait for the next call.
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu);
      jobs.swap(posted);
    }
    for (auto& job : jobs) job();
  }

  // Runs posted jobs until `done` or the time-out.
  bool drain_until(const std::function<bool()>& done) {
    // done is tested before each round and once more at the end. The 5 ms pause gives workers
    // time, and the 20 s limit turns a hang into a failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mu);
        jobs.swap(posted);
      }
      for (auto& job : jobs) job();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // A call sent through the bridge and answered later from the posted jobs, as "ok {json}" /
  // "error {text}"; asserts that it did not answer on the calling thread.
  std::string send_to_worker(const std::string& message) {
    auto out = std::make_shared<std::optional<std::string>>();
    bridge.handle(Sender{1, "main", true}, message,
                  [out](Result<std::string> r) { *out = r ? "ok " + *r : "error " + r.error(); });
    EXPECT_FALSE(out->has_value()) << "answered on the calling thread: " << message;
    EXPECT_TRUE(drain_until([&] { return out->has_value(); })) << message;
    return out->value_or("pending");
  }

  // The synchronous table's answer to the same call, in the same form.
  std::string call_in_table(const std::string& command, const Json& args) {
    // There are three outcomes: not in the table, a failed result, or a value that Bridge::to_text
    // renders as the bridge would, so the texts compare byte for byte.
    auto outcome = call_command(command, args, *state, control);
    if (!outcome) return "not found";
    if (!*outcome) return "error " + outcome->error();
    return "ok " + Bridge::to_text(**outcome);
  }

  void index_search_tree() {
    for (const char* name : {"tax 2023.pdf", "tax notes.txt", "taxes/receipt.pdf",
                             "taxes/2022/summary.xlsx", "holiday.jpg"}) {
      write_file(dir / "root" / name, "x");
    }
    add_root();
  }

  // Adds the folder "root" through the table (the bridge would leave a connection of its
  // own open for the searches after) and waits for its pass.
  void add_root() {
    ASSERT_EQ(call_in_table("add_scan_root", {{"path", (dir / "root").string()}}).substr(0, 3),
              "ok ");
    ASSERT_TRUE(indexer->wait_until_idle(std::chrono::seconds(10)));
  }

  TempDir dir;
  std::filesystem::path db_path;
  AppContext context;
  NullControl control;
  WorkerPool pool;
  std::mutex mu;
  // Workers push here from their own threads while the test drains, hence the guard of mu.
  std::deque<std::function<void()>> posted;
  std::vector<Delivery> deliveries;
  Bridge bridge;
  std::shared_ptr<Indexer> indexer;
  std::unique_ptr<AppState> state;
};

// Any label may call the application command updates_enabled, which NullControl answers false. An
// unknown module command names only the part after "|" in its not-found text, while a refusal
// quotes the whole command. "args" may be missing or null for commands without arguments, but a
// non-object such as 5 counts as missing the required key.
TEST_F(BridgeTest, RoutesCallsAndAnswersWithExactTexts) {
  struct Case {
    const char* label;
    const char* message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"main", R"({"cmd":"list_scan_roots","args":{}})", "ok []"},
      {"quick", R"({"cmd":"list_scan_roots"})", "ok []"},
      {"quick", R"({"cmd":"hide_quick_window","args":null})", "ok null"},
      {"intruder", R"({"cmd":"updates_enabled","args":{}})", "ok false"},
      {"main", R"({"cmd":"plugin:app|version","args":{}})", "ok \"0.2.1\""},
      {"quick", R"({"cmd":"plugin:app|name"})", "ok \"Pindor\""},
      {"main", R"({"cmd":"plugin:app|identifier"})", "ok \"com.moravent.pindor\""},
      {"main", R"({"cmd":"Search_files","args":{}})", "error Command Search_files not found"},
      {"main", R"({"cmd":"plugin:app|bundle_type"})", "error Command bundle_type not found"},
      {"main", R"({"cmd":"plugin:menu|new"})", "error Command new not found"},
      {"main", R"({"cmd":"plugin:updater|check"})", "error Command check not found"},
      {"main", R"({"cmd":"plugin:process|exit"})",
       "error Command plugin:process|exit not allowed by ACL"},
      {"main", R"({"cmd":"plugin:global-shortcut|register"})",
       "error Command plugin:global-shortcut|register not allowed by ACL"},
      // A label inside the message is not the sender's label.
      {"intruder", R"({"cmd":"plugin:app|version","label":"main","args":{"label":"main"}})",
       "error Command plugin:app|version not allowed by ACL"},
      {"main", R"({"cmd":"recent_files","args":5})",
       "error invalid args `limit` for command `recent_files`: command recent_files missing "
       "required key limit"},
      {"main", R"({"cmd":"plugin:event|listen","args":{"event":"bad name!","handler":1}})",
       "error Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"main", R"({"cmd":"plugin:event|listen","args":{"event":"index-updated"}})",
       "error invalid args `handler` for command `listen`: command listen missing required key "
       "handler"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(c.label, c.message), c.expected) << c.label << " " << c.message;
  }
  // Only the quick case calls hide_quick_window, so a count of 1 shows that it reached control
  // exactly once.
  EXPECT_EQ(control.hides, 1);
}

// Text that is not an object with a string cmd gets one fixed message. The handler added here
// takes over app|version, and the exception it throws is caught and its message becomes the
// rejection.
TEST_F(BridgeTest, MalformedMessagesAndThrowingHandlersBecomeRejections) {
  EXPECT_EQ(send("main", "not json"),
            "error invalid bridge message: expected {\"cmd\": text, \"args\": object}");
  EXPECT_EQ(send("main", R"({"cmd": 5})"),
            "error invalid bridge message: expected {\"cmd\": text, \"args\": object}");
  bridge.add_module_handler("app|version", [](const Json&, const Sender&, Reply) {
    throw std::runtime_error("feature blew up");
  });
  EXPECT_EQ(send("main", R"({"cmd":"plugin:app|version"})"), "error feature blew up");
}

// A page's message nested a hundred thousand levels deep was read whole, and a handler that
// keeps its arguments for a worker (as the updater's do) overflowed the stack copying them.
TEST_F(BridgeTest, ADeeplyNestedMessageIsRefusedWithoutACrash) {
  Json kept;
  bridge.add_module_handler("app|version", [&kept](const Json& args, const Sender&, Reply reply) {
    kept = args;
    reply(std::string("null"));
  });
  // At depth 127, 125 arrays sit under "x". That message is accepted and its handler runs, while
  // 128 and deeper get the same answer as unparseable text.
  for (const int depth : {127, 128, 100000}) {
    // The message's object and its arguments are the first two levels.
    const std::string message = R"({"cmd":"plugin:app|version","args":{"x":)" +
                                std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
    EXPECT_EQ(send("main", message),
              depth == 127 ? "ok null"
                           : "error invalid bridge message: expected {\"cmd\": text, \"args\": "
                             "object}")
        << depth;
  }
  // kept was filled by the 127-level call, so the handler did copy the deepest accepted arguments.
  EXPECT_TRUE(kept.contains("x"));
}

TEST_F(BridgeTest, ForeignPagesAreRefusedApplicationAndModuleCommands) {
  // The label is "main" but the page is foreign, which is enough to refuse both kinds of command
  // with the access-list text.
  const Sender foreign{3, "main", false};
  EXPECT_EQ(send(foreign, R"({"cmd":"list_scan_roots"})"),
            "error Command list_scan_roots not allowed by ACL");
  EXPECT_EQ(send(foreign, R"({"cmd":"plugin:event|listen","args":{"event":"x","handler":1}})"),
            "error Command plugin:event|listen not allowed by ACL");
}

TEST_F(BridgeTest, EventsReachEverySubscribedPage) {
  const Sender main{1, "main", true};
  const Sender quick{2, "quick", true};
  // listen answers with the handler id it was given.
  EXPECT_EQ(
      send(main, R"({"cmd":"plugin:event|listen","args":{"event":"index-updated","handler":4}})"),
      "ok 4");
  EXPECT_EQ(
      send(quick, R"({"cmd":"plugin:event|listen","args":{"event":"index-updated","handler":9}})"),
      "ok 9");
  EXPECT_EQ(
      send(quick, R"({"cmd":"plugin:event|listen","args":{"event":"index-status","handler":10}})"),
      "ok 10");

  // emit sends one delivery per subscribed view, carrying that view's handlers for the event.
  // Quick's handler 10 listens to another event, so there are two deliveries.
  bridge.emit("index-updated", nullptr);
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].view, 1u);
  EXPECT_EQ(deliveries[0].handlers, std::vector<int64_t>{4});
  EXPECT_EQ(deliveries[0].event, R"({"event":"index-updated","payload":null})");
  EXPECT_EQ(deliveries[1].view, 2u);

  deliveries.clear();
  EXPECT_EQ(
      send(
          quick,
          R"({"cmd":"plugin:event|emit_to","args":{"target":"quick","event":"index-status","payload":{"b":1,"a":2}}})"),
      "ok null");
  ASSERT_EQ(deliveries.size(), 1u);
  // emit_to reaches only the target label, and the payload's keys come out sorted.
  EXPECT_EQ(deliveries[0].event, R"({"event":"index-status","payload":{"a":2,"b":1}})");

  deliveries.clear();
  EXPECT_EQ(
      send(main, R"({"cmd":"plugin:event|unlisten","args":{"event":"index-updated","eventId":4}})"),
      "ok null");
  // After main's unlisten and forgetting view 2, no subscriber is left for the event.
  bridge.events().forget_view(2);
  bridge.emit("index-updated", nullptr);
  EXPECT_TRUE(deliveries.empty());
}

TEST_F(BridgeTest, FindDuplicatesAnswersFromAWorkerWhileOtherCommandsRun) {
  // The duplicate search only considers files of 32 KiB and more.
  const std::string same(40000, 'a');
  std::string other = same;
  other.back() = 'b';
  write_file(dir / "root" / "a.bin", same);
  write_file(dir / "root" / "b.bin", same);
  write_file(dir / "root" / "c.bin", other);
  add_root();
  // An ASSERT failing inside add_root ends only that helper, so the test checks for a fatal
  // failure itself before going on.
  if (HasFatalFailure()) return;

  auto reply = std::make_shared<std::optional<std::string>>();
  // This reply keeps the bare JSON text on success, so it can be parsed directly below.
  bridge.handle(Sender{1, "main", true}, R"({"cmd":"find_duplicates","args":{"limit":0}})",
                [reply](Result<std::string> r) { *reply = r ? *r : "error " + r.error(); });
  EXPECT_FALSE(reply->has_value()) << "answered on the calling thread";
  // While the duplicate search is still pending, list_scan_roots answers at once on the calling
  // thread.
  EXPECT_EQ(send("main", R"({"cmd":"list_scan_roots"})").substr(0, 4), "ok [");
  ASSERT_TRUE(drain_until([&] { return reply->has_value(); }));
  const Json groups = Json::parse(**reply);
  ASSERT_EQ(groups.size(), 1u) << **reply;
  EXPECT_EQ(groups[0]["files"].size(), 2u);

  // limit is read as unsigned, so -1 fails at argument reading with the u64 message.
  EXPECT_EQ(send("main", R"({"cmd":"find_duplicates","args":{"limit":-1}})"),
            "error invalid args `limit` for command `find_duplicates`: invalid value: integer "
            "`-1`, expected u64");
}

// The searches run on a worker, with a connection of their own: the shared connection stays
// locked here throughout, and the answers are the synchronous table's, texts and messages.
TEST_F(BridgeTest, SearchesAnswerFromAWorkerWithTheTableTextsAndWithoutTheSharedLock) {
  index_search_tree();
  // The last three calls fail on purpose (no request, a string request, a text limit), and their
  // error texts must match as well.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"search_files", {{"request", {{"keywords", "tax"}}}}},
      {"search_files", {{"request", {{"keywords", "tax"}, {"extensions", {"pdf"}}, {"limit", 1}}}}},
      {"search_files",
       {{"request",
         {{"keywords", "receipt"}, {"folder_path", (dir / "root" / "taxes").string()}}}}},
      {"search_folders", {{"request", {{"keywords", "tax"}}}}},
      {"search_folders", {{"request", {{"keywords", "2022"}}}}},
      {"search_files", Json::object()},
      {"search_folders", {{"request", "tax"}}},
      {"search_files", {{"request", {{"limit", "many"}}}}},
  };
  std::vector<std::string> expected;
  // The expected texts are computed first, on the calling thread, while the shared connection is
  // still free.
  for (const auto& [command, args] : calls) expected.push_back(call_in_table(command, args));
  // Held on another thread, and given up after 20 s at the latest, so that a search served on
  // the calling thread fails the test rather than hang it.
  std::promise<void> holding, done;
  std::thread holder([this, &holding, stop = done.get_future()] {
    // The guard keeps the shared connection locked until done is set or 20 s pass.
    auto held = state->db.lock();
    holding.set_value();
    stop.wait_for(std::chrono::seconds(20));
  });
  holding.get_future().wait();
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& [command, args] = calls[i];
    EXPECT_EQ(send_to_worker(Json{{"cmd", command}, {"args", args}}.dump()), expected[i])
        << command << " " << args.dump();
  }
  // done is set before join, so the holder wakes at once instead of waiting out its time.
  done.set_value();
  holder.join();
  // The cases above do find something and do fail.
  EXPECT_EQ(call_in_table("search_files", {{"request", {{"keywords", "tax"}}}}).substr(0, 5),
            "ok [{");
  EXPECT_EQ(call_in_table("search_files", Json::object()),
            "error invalid args `request` for command `search_files`: command search_files "
            "missing required key request");
}

// A search held up inside the database leaves the main loop free: other commands answer
// meanwhile, and the search answers once it goes on, with the table's text.
TEST_F(BridgeTest, ASlowSearchDoesNotHoldUpOtherCommands) {
  index_search_tree();
  const Json args = {{"request", {{"keywords", "tax"}}}};
  const std::string expected = call_in_table("search_files", args);

  // While held exists, statements are held up inside the database until release, and
  // wait_until_holding confirms that the search got there.
  testing::HeldStatements held;
  auto reply = std::make_shared<std::optional<std::string>>();
  bridge.handle(Sender{1, "main", true}, Json{{"cmd", "search_files"}, {"args", args}}.dump(),
                [reply](Result<std::string> r) { *reply = r ? "ok " + *r : "error " + r.error(); });
  ASSERT_TRUE(held.wait_until_holding());
  EXPECT_EQ(send("main", R"({"cmd":"list_scan_roots"})").substr(0, 4), "ok [");
  EXPECT_EQ(send("main", R"({"cmd":"index_status"})").substr(0, 4), "ok {");
  // No reply job for the search has been posted yet, so running the queue cannot answer it.
  run_posted();
  EXPECT_FALSE(reply->has_value()) << "answered while its database read was held";

  held.release();
  ASSERT_TRUE(drain_until([&] { return reply->has_value(); }));
  EXPECT_EQ(**reply, expected);
}

// Adding or removing a folder waits for the write lock and rebuilds the watcher, which walks
// every remaining root: on the main thread a large folder froze the window for seconds. Both
// run on a worker with a connection of their own; held up inside the database, they leave the
// main loop free, and they answer with the table's texts.
TEST_F(BridgeTest, ScanRootChangesAnswerFromAWorkerWithTheTableTexts) {
  std::filesystem::create_directories(dir / "root");
  write_file(dir / "a file", "x");
  // The cases are a missing path, a regular file, a path that does not exist, a text id and a
  // missing id. Each must fail in the table, and the worker must give the same text.
  const std::vector<std::pair<std::string, Json>> failing = {
      {"add_scan_root", Json::object()},
      {"add_scan_root", {{"path", (dir / "a file").string()}}},
      {"add_scan_root", {{"path", (dir / "missing").string()}}},
      {"remove_scan_root", {{"id", "1"}}},
      {"remove_scan_root", Json::object()},
  };
  for (const auto& [command, args] : failing) {
    const std::string expected = call_in_table(command, args);
    EXPECT_EQ(expected.substr(0, 6), "error ") << command << " " << args.dump();
    EXPECT_EQ(send_to_worker(Json{{"cmd", command}, {"args", args}}.dump()), expected)
        << command << " " << args.dump();
  }

  testing::HeldStatements held;
  auto reply = std::make_shared<std::optional<std::string>>();
  bridge.handle(
      Sender{1, "main", true},
      Json{{"cmd", "add_scan_root"}, {"args", {{"path", (dir / "root").string()}}}}.dump(),
      [reply](Result<std::string> r) { *reply = r ? "ok " + *r : "error " + r.error(); });
  ASSERT_TRUE(held.wait_until_holding());
  EXPECT_EQ(send("main", R"({"cmd":"list_scan_roots"})").substr(0, 4), "ok [");
  EXPECT_EQ(send("main", R"({"cmd":"index_status"})").substr(0, 4), "ok {");
  run_posted();
  EXPECT_FALSE(reply->has_value()) << "answered while its database write was held";
  held.release();
  ASSERT_TRUE(drain_until([&] { return reply->has_value(); }));
  // substr(3) drops "ok "; the answer lists every root, here only the new one.
  const Json added = Json::parse(reply->value().substr(3));
  ASSERT_EQ(added.size(), 1u) << **reply;
  EXPECT_EQ(added[0]["path"], (dir / "root").string());
  // The new root's indexing pass finishes before it is removed.
  ASSERT_TRUE(indexer->wait_until_idle(std::chrono::seconds(10)));

  // Removing the only root answers with the list now left, which is empty, and list_scan_roots
  // agrees.
  EXPECT_EQ(
      send_to_worker(Json{{"cmd", "remove_scan_root"}, {"args", {{"id", added[0]["id"]}}}}.dump()),
      "ok []");
  EXPECT_EQ(send("main", R"({"cmd":"list_scan_roots"})"), "ok []");
}

// Opening History while the start-up settling compared the two copies a killed move across
// volumes left froze the window: the command ran on the main thread and settled on its own,
// reading both copies again under the shared connection's lock. It answers from a worker now,
// once the settling running has ended, with what that settled; other commands answer meanwhile.
TEST_F(BridgeTest, HistoryDuringTheStartUpSettlingFrozeTheWindow) {
  const auto source = dir / "docs" / "a.txt";
  const auto copy = dir / "archive" / "a.txt";
  write_file(source, std::string(100000, 'a'));
  write_file(copy, std::string(100000, 'a'));
  {
    // What a killed execution left: the entry, its file row and the record of the move.
    const pid_t ended = testing::ended_process_id();
    auto g = state->db.lock();
    ASSERT_TRUE(g->exec("INSERT INTO organization_actions (action_type, title, created_at) "
                        "VALUES ('move', 'Archive', 1)")
                    .ok());
    auto row = g->prepare(
        "INSERT INTO organization_action_files (action_id, original_path, new_path) "
        "VALUES (?1, ?2, ?3)");
    row->bind(1, g->last_insert_rowid())
        .bind(2, std::string_view(source.string()))
        .bind(3, std::string_view(copy.string()));
    ASSERT_TRUE(row->run().ok());
    auto metadata = platform::read_metadata(source, platform::FollowLinks::kNo);
    ASSERT_TRUE(metadata.ok());
    ASSERT_TRUE(
        write_move_record(*g, g->last_insert_rowid(), MoveDirection::kExecute, *metadata).ok());
    // The record now names an ended process and no start time, which makes the move look cut short
    // to the settling.
    ASSERT_TRUE(g->exec("UPDATE organization_move_records SET pid = " + std::to_string(ended) +
                        ", process_start = NULL")
                    .ok());
  }

  // The settling pauses in its read of the copies until release, on a thread of its own as at
  // start-up.
  testing::HeldReads ops;
  std::thread start_up([&] { (void)settle_interrupted_moves(state->db, ops); });
  ASSERT_TRUE(ops.wait_until_reading());
  auto reply = std::make_shared<std::optional<std::string>>();
  bridge.handle(Sender{1, "main", true}, R"({"cmd":"list_organization_actions"})",
                [reply](Result<std::string> r) { *reply = r ? "ok " + *r : "error " + r.error(); });
  EXPECT_FALSE(reply->has_value()) << "answered on the calling thread";
  EXPECT_EQ(send("main", R"({"cmd":"list_scan_roots"})"), "ok []");
  run_posted();
  // Even with the queue drained, the reply waits for the settling rather than only for a free
  // worker.
  EXPECT_FALSE(reply->has_value()) << "answered before the settling ended";

  ops.release();
  start_up.join();
  ASSERT_TRUE(drain_until([&] { return reply->has_value(); }));
  ASSERT_EQ(reply->value().substr(0, 3), "ok ") << **reply;
  const Json list = Json::parse(reply->value().substr(3));
  ASSERT_EQ(list.size(), 1u) << **reply;
  EXPECT_TRUE(list[0]["files"].empty()) << **reply;
  // One read in all means the command did not compare the copies again itself. The copy, equal to
  // the source, was removed, and the entry was left with no files.
  EXPECT_EQ(ops.reads(), 1);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// A kept reading connection sees what the index wrote after its previous search.
TEST_F(BridgeTest, ARepeatedSearchSeesFilesIndexedSinceTheLastOne) {
  index_search_tree();
  const std::string message = R"({"cmd":"search_files","args":{"request":{"keywords":"invoice"}}})";
  EXPECT_EQ(send_to_worker(message), "ok []");
  write_file(dir / "root" / "invoice 17.pdf", "x");
  indexer->reindex();
  // Waiting for idle lets the new file reach the database before the second search, which runs on
  // the kept connection.
  ASSERT_TRUE(indexer->wait_until_idle(std::chrono::seconds(10)));
  const Json found = Json::parse(send_to_worker(message).substr(3));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "invoice 17.pdf");
}

TEST_F(BridgeTest, UpdateCommandsAnswerOnceRegisteredAndStreamDownloadEventsToTheChannel) {
  // Without an update channel the commands are unknown (RoutesCalls... checks "check").
  EXPECT_EQ(send("main", R"({"cmd":"plugin:updater|download_and_install","args":{"rid":1}})"),
            "error Command download_and_install not found");

  update::testing::clear_proxies();
  const update::testing::SigningKey key(dir / "key");
  const std::string archive = update::testing::make_archive(update::testing::app_entries("0.2.2"));
  const std::string signature = key.sign(archive, "version:0.2.2");
  std::string archive_url;
  // The server answers /a.tar.gz with the archive and any other path with the update JSON naming
  // version, archive URL and signature. archive_url can only be filled in once the server exists.
  pindor::testing::HttpTestServer server(
      [&](const pindor::testing::HttpTestRequest& r) {
        pindor::testing::HttpTestResponse bytes;
        bytes.body = archive;
        if (r.target == "/a.tar.gz") return bytes;
        return pindor::testing::json_response(
            Json{{"version", "0.2.2"}, {"url", archive_url}, {"signature", signature}}.dump());
      },
      update::testing::certificate());
  archive_url = server.url("/a.tar.gz");
  // The installed folder reports 0.2.1, so 0.2.2 counts as newer.
  update::testing::make_app_folder(dir / "app", "0.2.1");
  update::UpdaterSettings settings;
  settings.endpoints = {server.url("/latest.json")};
  settings.running_version = "0.2.1";
  settings.transport = update::testing::test_transport();
  settings.installer.executable = dir / "app/bin/pindor";
  settings.installer.pubkey = key.pubkey;
  // The updater commands are registered with the same pool and the same posting function, so their
  // replies also arrive through posted.
  register_updater_handlers(
      bridge, pool,
      [this](std::function<void()> job) {
        std::lock_guard lock(mu);
        posted.push_back(std::move(job));
      },
      std::make_shared<update::Updater>(std::move(settings)));

  // Works like send_to_worker but with a chosen sender, which the event checks below need.
  const auto call = [&](const Sender& sender, const std::string& message) {
    auto reply = std::make_shared<std::optional<std::string>>();
    bridge.handle(sender, message, [reply](Result<std::string> r) {
      *reply = r ? "ok " + *r : "error " + r.error();
    });
    EXPECT_FALSE(reply->has_value()) << "answered on the calling thread: " << message;
    EXPECT_TRUE(drain_until([&] { return reply->has_value(); })) << message;
    return reply->value_or("no answer");
  };
  const Sender main_page{7, "main", true};
  // check offers rid 1, which later calls refer to.
  const std::string offer = call(main_page, R"({"cmd":"plugin:updater|check","args":{}})");
  ASSERT_TRUE(offer.starts_with("ok {\"rid\":1,\"currentVersion\":\"0.2.1\",\"version\":\"0.2.2\""))
      << offer;
  // install with an unknown downloaded-bytes id is refused with this exact text.
  EXPECT_EQ(
      call(main_page, R"({"cmd":"plugin:updater|install","args":{"updateRid":1,"bytesRid":5}})"),
      "error The downloaded update is not known; download it again.");
  // The answer is null once the new executable has been written, as the file's content then shows.
  EXPECT_EQ(call(main_page,
                 R"({"cmd":"plugin:updater|download_and_install","args":{"rid":1,"onEvent":42}})"),
            "ok null");
  EXPECT_EQ(pindor::testing::read_file(dir / "app/bin/pindor"), "#!/bin/sh\necho pindor 0.2.2\n");

  // The download's events went to the calling page's channel 42, in order, and nowhere else.
  ASSERT_GE(deliveries.size(), 3u);
  size_t progress = 0;
  // Every event went to view 7 and channel 42, and the Progress chunk lengths add up to the
  // archive's size.
  for (const auto& d : deliveries) {
    EXPECT_EQ(d.view, 7u);
    EXPECT_EQ(d.handlers, std::vector<int64_t>{42});
    const Json e = Json::parse(d.event);
    if (e["event"] == "Progress") progress += e["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(Json::parse(deliveries.front().event),
            (Json{{"event", "Started"}, {"data", {{"contentLength", archive.size()}}}}));
  EXPECT_EQ(deliveries.back().event, R"({"event":"Finished"})");
  EXPECT_EQ(progress, archive.size());
  // Another page asking for the same rid is refused, since that update was already installed.
  EXPECT_EQ(call(Sender{8, "quick", true},
                 R"({"cmd":"plugin:updater|download","args":{"rid":1,"onEvent":3}})"),
            "error This update has already been installed.");
}

}  // namespace
}  // namespace pindor::shell
