// The built executable in "--mcp" mode, driven through raw pipes: the byte-level behaviour of
// the line loop, its start-up failures and its streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/json_record.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Records every start of the desktop opener: its arguments, where its standard input and
// output point and its ignored-signal mask; then writes noise to both output streams.
constexpr const char* kStubOpener = R"sh(#!/bin/sh
args='args:'
for a in "$@"; do args="$args [$a]"; done
stdin=$(readlink /proc/$$/fd/0)
stdout=$(readlink /proc/$$/fd/1)
ignored=$(grep '^SigIgn' /proc/$$/status)
printf '%s\nstdin:%s\nstdout:%s\n%s\n' "$args" "$stdin" "$stdout" "$ignored" >> "$STUB_RECORD"
echo "opener noise on stdout"
echo "opener noise on stderr" >&2
)sh";

// Everything one finished server run left behind: all bytes of standard output and standard error,
// and the status from waitpid, which stays -1 until finish has reaped the child.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // raw wait status
};

// Owns one spawned server and the test's ends of its three pipes: the writing end of its input and
// the reading ends of its output and error. A test sends request bytes, reads reply lines one at a
// time, then calls finish, which drains both streams and reaps the child. The destructor kills and
// reaps whatever finish did not.
class McpProcess {
 public:
  // Every pipe end is opened close-on-exec. Only the copies that dup2 places on 0, 1 and 2 reach
  // the child, because dup2 clears the flag on the new descriptor. The child's environment is
  // exactly `env`; nothing is inherited from the test.
  McpProcess(const std::map<std::string, std::string>& env) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // envp only points into env_text, so these strings must stay alive until posix_spawn returns.
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = PINDOR_EXE;
    std::string flag = "--mcp";
    // The child's argv is the executable path followed by the single mode flag.
    char* argv[] = {exe.data(), flag.data(), nullptr};
    // The server starts with default signal actions, as a client's child does, not with
    // this test's ignored SIGPIPE.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SETSIGDEF resets only SIGPIPE. An ignored disposition survives exec, so without this the
    // server would inherit the test's SIG_IGN, and the closed-pipe tests would prove nothing.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv, envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The test must close the child's pipe ends. If it kept a writer to the output pipes they
    // would never report end-of-file, and finish would block forever.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // Closing the input first lets a server that is still reading see end-of-file. SIGKILL then ends
  // it anyway, and waitpid reaps it so no zombie is left. After finish, pid_ is -1 and neither
  // step runs.
  ~McpProcess() {
    close_input();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // write on a pipe may take fewer bytes than asked, hence the loop. It blocks while the pipe is
  // full, so large inputs need a concurrent reader, which is why run writes from a thread. With
  // SIGPIPE ignored, a write after the server closed its input fails instead of ending the test,
  // and the remaining bytes are dropped.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(in_, bytes.data(), bytes.size());
      if (n <= 0) return;  // the server stopped reading
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Hands the writing end of the server's input to the caller, who closes it.
  int take_input() { return std::exchange(in_, -1); }
  // Setting in_ to -1 makes a second call, for example from the destructor after finish, do
  // nothing.
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // With no reader left, every later write of a reply by the server hits a pipe that has no
  // reader.
  void close_output() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // One reply line (without its line feed); "" when the output ended first.
  std::string read_line() {
    for (;;) {
      if (const size_t nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      char buffer[65536];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      // End of file and a read error both end the line with "".
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  // Closes the input, reads both output streams to their end and waits for the exit.
  Outcome finish() {
    close_input();
    Outcome outcome;
    outcome.out = std::move(pending_);
    std::vector<pollfd> fds;
    // out_ is already -1 after close_output; in that case only standard error is drained.
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    fds.push_back({err_, POLLIN, 0});
    while (!fds.empty()) {
      // A timeout of -1 waits with no limit; a server that never closes its streams hangs the test
      // here.
      poll(fds.data(), fds.size(), -1);
      for (size_t i = 0; i < fds.size();) {
        if (fds[i].revents == 0) {
          ++i;
          continue;
        }
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (fds[i].fd == err_ ? outcome.err : outcome.out).append(buffer, static_cast<size_t>(n));
          fds[i].revents = 0;
          ++i;
        } else {
          // A read of 0, for example after a bare POLLHUP, means every writer has closed. Erasing
          // without ++i makes the loop examine the element that moved into slot i next.
          fds.erase(fds.begin() + static_cast<long>(i));
        }
      }
    }
    // The wait comes only after both streams reach end-of-file. Clearing pid_ keeps the destructor
    // from killing a pid that is reaped and may already be reused.
    waitpid(pid_, &outcome.status, 0);
    pid_ = -1;
    return outcome;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
};

// A server that was ended by a signal never matches, whatever code is asked for.
bool exited_with(const Outcome& o, int code) {
  return WIFEXITED(o.status) && WEXITSTATUS(o.status) == code;
}

// Builds failure text for assertions. Standard output is cut to 2000 characters so that a huge
// reply cannot flood the log.
std::string describe(const Outcome& o) {
  std::ostringstream s;
  if (WIFEXITED(o.status)) {
    s << "exit " << WEXITSTATUS(o.status);
  } else if (WIFSIGNALED(o.status)) {
    s << "signal " << WTERMSIG(o.status);
  }
  s << "\nstdout: " << o.out.substr(0, 2000) << "\nstderr: " << o.err;
  return s.str();
}

// The shared objects in the process's memory map, by their paths.
std::vector<std::string> mapped_objects(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> objects;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      objects.push_back(line.substr(slash));
    }
  }
  return objects;
}

// The id is spliced in as raw JSON text, so "1" gives a number id and "\"one\"" gives a string id.
std::string ping(const std::string& id) { return R"({"id":)" + id + R"(,"method":"ping"})"; }
// This is the exact reply line the server writes, with keys in sorted order: id, jsonrpc, result.
std::string pong(const std::string& id) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})";
}

// Each test gets its own temporary directory holding the home and data folders, the stub opener
// and the record file that the stub appends to.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // writes to a server that stopped reading must not end us
    // The stub is named xdg-open and its folder comes first on PATH, so an xdg-open looked up
    // through PATH runs the recorder. Mode 0755 makes it executable.
    fs::create_directories(dir_ / "bin");
    write_file(dir_ / "bin/xdg-open", kStubOpener);
    fs::permissions(dir_ / "bin/xdg-open", fs::perms(0755));
  }

  // This is the server's whole environment. HOME and XDG_DATA_HOME point inside the temporary
  // directory, so the database lands there. The bus address gives the server no session bus it can
  // use. TZ fixes local time, and STUB_RECORD tells the stub where to append.
  std::map<std::string, std::string> env() const {
    return {{"HOME", (dir_ / "home").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"TZ", "UTC0"},
            {"STUB_RECORD", record_.string()}};
  }

  // dir_/data is XDG_DATA_HOME above, so this is the database path the server opens. Tests
  // pre-fill or break it here.
  fs::path db_path() const { return dir_ / "data/com.moravent.pindor/pindor.sqlite"; }

  // Input is written from a thread while finish drains the output on this thread. With megabytes
  // of input, writing everything first would deadlock once the server blocked on a full output
  // pipe. take_input moves the descriptor out, so finish's close_input leaves it alone and only
  // the thread closes it, giving the server end-of-file after the last byte.
  Outcome run(std::string_view input) {
    McpProcess p(env());
    std::thread writer([&p, input, fd = p.take_input()] {
      std::string_view rest = input;
      while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        if (n <= 0) break;  // the server stopped reading
        rest.remove_prefix(static_cast<size_t>(n));
      }
      close(fd);
    });
    Outcome o = p.finish();
    writer.join();
    return o;
  }

  // Indexes `files` (created under dir_/files, a scan root) straight into the shared database.
  void index_files(const std::vector<std::string>& names) {
    fs::create_directories(db_path().parent_path());
    auto db = open_connection(db_path());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(initialize_db(*db).ok());
    add_root(*db, (dir_ / "files").string());
    for (const auto& name : names) {
      write_file(dir_ / "files" / name, "x");
      ASSERT_TRUE(upsert_file_record(*db, dir_ / "files" / name, (dir_ / "files").string()).ok());
    }
  }

  // INSERT OR IGNORE makes adding a root twice do nothing, and added_at is always 1. An ASSERT in
  // this helper returns only from the helper, not from the calling test.
  static void add_root(Database& db, const std::string& root) {
    auto stmt = db.prepare("INSERT OR IGNORE INTO scan_roots (path, added_at) VALUES (?1, 1)");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(1, std::string_view(root));
    ASSERT_TRUE(stmt->run().ok());
  }

  // The opener's records once `count` starts have been written (each start writes 4 lines).
  std::vector<std::string> opener_records(size_t count) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 500; ++attempt) {
      lines.clear();
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= 4 * count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  TempDir dir_;
  // This is initialized from dir_, so dir_ must stay declared above it.
  fs::path record_ = dir_ / "opener-record.txt";
};

// Each line gets at most one reply, in input order. Number and string ids are echoed back. The
// empty and blank lines, the batch array and the notification get nothing. A trailing carriage
// return is accepted. The line `{"id":2,` is 8 characters, so the parser meets its end at column 9
// and replies with a null id. A last line without a line feed is still handled.
TEST_F(PipeTest, LinesAreAnsweredInOrderAndEndOfInputExitsWithZero) {
  const std::string input = ping("1") + "\n" +          // number id
                            "\n" +                      // empty line
                            " \t \n" +                  // blank line
                            ping("\"one\"") + "\r\n" +  // string id, CRLF ending
                            "{\"id\":2,\n" +            // malformed
                            R"([{"id":3,"method":"ping"}])"
                            "\n" +  // a batch: nothing
                            R"({"method":"ping"})"
                            "\n" +  // notification
                            R"({"id":4,"method":"prompts/list"})"
                            "\n" +
                            ping("5");  // last line without a line feed
  const Outcome o = run(input);
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  EXPECT_EQ(o.out,
            pong("1") + "\n" + pong("\"one\"") + "\n" +
                R"({"error":{"code":-32700,"message":"Parse error: EOF while parsing an object at )"
                R"(line 1 column 9"},"id":null,"jsonrpc":"2.0"})"
                "\n" +
                R"({"error":{"code":-32601,"message":"Unknown method prompts/list"},"id":4,)"
                R"("jsonrpc":"2.0"})"
                "\n" +
                pong("5") + "\n");
  // Ordinary traffic writes nothing to standard error.
  EXPECT_EQ(o.err, "");
}

// The executable links no window library and loads the window module only outside this mode,
// so a serving process maps none of them.
TEST_F(PipeTest, ServingMapsNoWindowLibrary) {
  // The ping round trip makes sure start-up is over before the memory map is read.
  McpProcess p(env());
  p.send(ping("1") + "\n");
  ASSERT_EQ(p.read_line(), pong("1"));
  const auto objects = mapped_objects(p.pid());
  // A non-empty list shows the maps file was read, so the checks below cannot pass vacuously.
  ASSERT_FALSE(objects.empty());
  for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                              "libkeybinder", "libbrotli", "libcurl", "pindor-window"}) {
    for (const auto& object : objects) EXPECT_EQ(object.find(library), std::string::npos) << object;
  }
  EXPECT_TRUE(exited_with(p.finish(), 0));
}

// The first line holds 100000 brackets and the second 100000 braces. Each is refused with a parse
// error that names the recursion limit at column 128. The ping after them is still answered, so
// the process survived.
TEST_F(PipeTest, DeepNestingAnswersParseErrorInsteadOfOverflowingTheStack) {
  const Outcome o =
      run(std::string(100000, '[') + "\n" + std::string(100000, '{') + "\n" + ping("1") + "\n");
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  const std::string error =
      R"({"error":{"code":-32700,"message":"Parse error: recursion limit exceeded at line 1 )"
      R"(column 128"},"id":null,"jsonrpc":"2.0"})";
  // Only the first error line is compared exactly; the second deep line's reply is not.
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), error);
  // The last reply is the pong, so both deep lines were consumed and the loop went on.
  EXPECT_EQ(o.out.substr(o.out.size() - pong("1").size() - 1), pong("1") + "\n");
}

// The pad is 8 << 20, that is 8 MiB. The first line is a ping carrying the pad in its params and
// must be answered normally. The second line opens a string that never closes and must yield a
// short parse error. The third line shows the loop continues.
TEST_F(PipeTest, VeryLongLinesAreReadWhole) {
  const std::string pad(8 << 20, 'a');
  const Outcome o = run(R"({"id":1,"method":"ping","params":{"pad":")" + pad + "\"}}\n" + "\"" +
                        pad + "\n" + ping("2") + "\n");
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  const size_t first = o.out.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(o.out.substr(0, first), pong("1"));
  const std::string rest = o.out.substr(first + 1);
  // rfind with position 0 matches only at the start, so this is a starts-with test.
  EXPECT_EQ(rest.rfind(R"({"error":{"code":-32700,"message":"Parse error: )", 0), 0u) << rest;
  EXPECT_LT(rest.size(), 1000u);  // the bad token is not echoed whole
  EXPECT_EQ(rest.substr(rest.size() - pong("2").size() - 1), pong("2") + "\n");
}

// Byte 0xFF can never occur in UTF-8. At that line the server stops: neither the bad line nor the
// ping after it is answered, yet the exit status is 0.
TEST_F(PipeTest, InvalidUtf8LineEndsTheModeWithoutReply) {
  const Outcome o = run(ping("1") + "\n" + "{\"id\":2,\"method\":\"p\xff\"}\n" + ping("3") + "\n");
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  EXPECT_EQ(o.out, pong("1") + "\n");
}

// With no database or data folder present, the server creates both, and an overview of the empty
// index shows count 0, a null last_indexed and "0 B".
TEST_F(PipeTest, MissingDatabaseIsCreatedWithTheSchemaAndServed) {
  const Outcome o =
      run(R"({"id":1,"method":"tools/call","params":{"name":"index_overview","arguments":{}}})"
          "\n");
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  EXPECT_NE(o.out.find(R"("structuredContent":{"file_count":0,"last_indexed":null,)"
                       R"("total_size":"0 B","watched_folders":[]})"),
            std::string::npos)
      << o.out;
  // This connection opens the file the server made, after the server has exited.
  auto db = open_connection(db_path());
  ASSERT_TRUE(db.ok());
  auto tables = db->prepare(
      "SELECT count(*) FROM sqlite_master WHERE name IN ('scan_roots', 'files', 'files_fts', "
      "'organization_actions', 'organization_action_files')");
  ASSERT_TRUE(tables.ok());
  ASSERT_TRUE(*tables->step());
  EXPECT_EQ(tables->column_int64(0), 5);
}

// Only the former data folder holds a database. The server's overview counts its one carried file,
// so the data was taken over before the server opened its own path. The old file is still there
// afterwards.
TEST_F(PipeTest, FormerProductsDataIsMigratedBeforeTheDatabaseOpens) {
  const fs::path former = dir_ / "data/com.moravent.lumicor";
  fs::create_directories(former);
  {
    auto db = open_connection(former / "lumicor.sqlite");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(initialize_db(*db).ok());
    write_file(dir_ / "files/carried.txt", "x");
    add_root(*db, (dir_ / "files").string());
    ASSERT_TRUE(
        upsert_file_record(*db, dir_ / "files/carried.txt", (dir_ / "files").string()).ok());
  }
  const Outcome o = run(R"({"id":1,"method":"tools/call","params":{"name":"index_overview"}})"
                        "\n");
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  EXPECT_NE(o.out.find(R"("structuredContent":{"file_count":1,)"), std::string::npos) << o.out;
  EXPECT_TRUE(fs::exists(former / "lumicor.sqlite"));
}

// The database cannot be opened, in two different ways. Both end with exit status 1, no reply, and
// exactly one stderr line that starts with the fixed prefix and the path. The second way is an 8
// KiB file of 'n' bytes, which SQLite rejects with its own message.
TEST_F(PipeTest, DatabaseThatCannotBeOpenedExitsWithOneAndALineOnStderr) {
  const std::string prefix = "Pindor MCP: could not open " + db_path().string() + ": ";
  fs::create_directories(db_path().parent_path());
  fs::permissions(db_path().parent_path(), fs::perms::owner_all);  // private, as Pindor makes it
  // The path becomes a directory, so it cannot be opened as a file.
  fs::create_directories(db_path());  // a folder in the database's place
  Outcome o = run(ping("1") + "\n");
  EXPECT_TRUE(exited_with(o, 1)) << describe(o);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  // Some reason text follows the prefix, before the line feed.
  EXPECT_GT(o.err.size(), prefix.size() + 1) << o.err;

  // The directory is empty, so fs::remove can delete it.
  fs::remove(db_path());
  write_file(db_path(), std::string(8192, 'n'));  // a file that is not a database
  o = run(ping("1") + "\n");
  EXPECT_TRUE(exited_with(o, 1)) << describe(o);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, prefix + "file is not a database\n");
}

// Builds one request line for a tool whose only argument is a path. An empty id leaves out the id
// member, which makes the line a notification. Json(path).dump() quotes and escapes the path, so
// spaces, quotes and shell characters reach the server as data. For example, call("3",
// "open_file", "/a b") gives
// {"id":3,"method":"tools/call","params":{"name":"open_file","arguments":{"path":"/a b"}}}.
std::string call(const std::string& id, const std::string& tool, const std::string& path) {
  return (id.empty() ? std::string("{") : R"({"id":)" + id + ",") +
         R"("method":"tools/call","params":{"name":")" + tool + R"(","arguments":{"path":)" +
         Json(path).dump() + "}}}\n";
}

// The child starts with SIGPIPE at its default action, which would end it. After the client closes
// its reading end, each reply write fails. The server must survive that, handle the final
// open_file, and exit 0 at end of input.
TEST_F(PipeTest, ClientClosingItsEndDoesNotKillTheServer) {
  index_files({"kept.txt"});
  const std::string path = (dir_ / "files/kept.txt").string();
  McpProcess p(env());
  p.send(ping("1") + "\n");
  ASSERT_EQ(p.read_line(), pong("1"));
  p.close_output();
  // Every reply from here on meets a closed pipe; the server must keep reading and handling.
  for (int i = 0; i < 20; ++i)
    p.send(R"({"id":2,"method":"tools/list"})"
           "\n");
  p.send(call("3", "open_file", path));
  const Outcome o = p.finish();
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  // One opener record after twenty failed replies shows the last request was still handled.
  const auto records = opener_records(1);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], "args: [" + path + "]");
}

// While serving, descriptor 0 is /dev/null and descriptor 1 is standard error: a library
// that reads stdin or prints to stdout can neither steal requests nor corrupt replies.
TEST_F(PipeTest, StrayStandardStreamUseCannotReachTheProtocol) {
  McpProcess p(env());
  p.send(ping("1") + "\n");
  ASSERT_EQ(p.read_line(), pong("1"));
  // Resolves /proc/<pid>/fd/<n> to the file the server's descriptor points at.
  const auto target = [&](int fd) {
    return fs::read_symlink("/proc/" + std::to_string(p.pid()) + "/fd/" + std::to_string(fd))
        .string();
  };
  EXPECT_EQ(target(0), "/dev/null");
  // Descriptor 1 resolves to the same pipe as descriptor 2, the error pipe.
  EXPECT_EQ(target(1), target(2));
  // Replies still reach the output pipe, so the protocol writes through a descriptor other than 1.
  p.send(ping("2") + "\n");
  EXPECT_EQ(p.read_line(), pong("2"));
  const Outcome o = p.finish();
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
}

// The window removed a folder and quit (or was killed) before its rows had all gone: a running
// server kept answering with them, its overview counting them beside the folders left. The
// same server leaves them out once the folder is no scan root.
TEST_F(PipeTest, ARunningServerLeavesOutTheRowsLeftOfARemovedFolder) {
  // Both roots hold a file whose name contains "report", so one query finds both.
  index_files({"kept report.txt"});
  const fs::path gone = dir_ / "gone";
  {
    auto db = open_connection(db_path());
    ASSERT_TRUE(db.ok());
    // The second folder is added directly as another scan root, with its own indexed file.
    add_root(*db, gone.string());
    write_file(gone / "gone report.txt", "x");
    ASSERT_TRUE(upsert_file_record(*db, gone / "gone report.txt", gone.string()).ok());
  }
  const std::string kept = (dir_ / "files/kept report.txt").string();
  const std::string left = (gone / "gone report.txt").string();
  McpProcess p(env());
  // Sends one tool call and returns structuredContent when the result has it. Otherwise it returns
  // the content array, which the refusal of open_file carries.
  auto structured = [&](const std::string& id, const std::string& tool, const Json& arguments) {
    Json request = {{"id", std::stoi(id)},
                    {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}};
    p.send(request.dump() + "\n");
    const Json reply = Json::parse(p.read_line());
    return reply["result"].value("structuredContent", reply["result"]["content"]);
  };
  auto found = [](const Json& files) {
    std::set<std::string> paths;
    for (const auto& f : files["files"]) paths.insert(f["path"]);
    return paths;
  };
  EXPECT_EQ(found(structured("1", "search_files", {{"query", "report"}})),
            (std::set<std::string>{kept, left}));

  // The window's removal deletes the root, then its rows a batch at a time; it quit at once.
  {
    auto db = open_connection(db_path());
    ASSERT_TRUE(db.ok());
    auto stmt = db->prepare("DELETE FROM scan_roots WHERE path = ?1");
    ASSERT_TRUE(stmt.ok());
    // On this platform native() and string() give the same text, as the root was added.
    stmt->bind(1, std::string_view(gone.native()));
    ASSERT_TRUE(stmt->run().ok());
  }
  // Only the scan_roots row was deleted; the file's own row is still in the table. The same
  // running server, never restarted, already leaves it out.
  EXPECT_EQ(found(structured("2", "search_files", {{"query", "report"}})),
            std::set<std::string>{kept});
  EXPECT_EQ(found(structured("3", "recent_files", Json::object())), std::set<std::string>{kept});
  const Json overview = structured("4", "index_overview", Json::object());
  EXPECT_EQ(overview["file_count"], 1);
  EXPECT_EQ(overview["watched_folders"], Json({(dir_ / "files").string()}));
  // open_file refuses the leftover path with the not-indexed text.
  EXPECT_EQ(structured("5", "open_file", {{"path", left}}).dump(),
            R"([{"text":"That file isn't in Pindor's index. Use a path from search_files.",)"
            R"("type":"text"}])");
  const Outcome o = p.finish();
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
}

TEST_F(PipeTest, OpenerRunsOnlyForIndexedPathsWithNullStreamsAndLeavesNoZombies) {
  // The name holds a space, a semicolon, a command substitution and quotes. If it ever reached a
  // shell, touch would create "pwned".
  const std::string tricky = "a b;$(touch pwned) 'q'.txt";
  index_files({"plain.txt", tricky});
  const std::string plain = (dir_ / "files/plain.txt").string();
  const std::string odd = (dir_ / "files" / tricky).string();
  McpProcess p(env());
  // A notification gets no reply and starts no opener, and the unindexed path in request 1 starts
  // none either.
  p.send(call("", "open_file", plain));  // a notification runs nothing
  p.send(call("1", "open_file", (dir_ / "files/unindexed.txt").string()));
  p.send(call("2", "open_file", odd));
  // Whitespace around the path is trimmed before the lookup.
  p.send(call("3", "show_in_folder", "  " + plain + "\t"));
  p.send(call("4", "open_file", plain));
  // Replies come in request order; the refusal of request 1 arrives first, marked with isError.
  EXPECT_EQ(p.read_line(),
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"That file isn't in )"
            R"(Pindor's index. Use a path from search_files.","type":"text"}],"isError":true}})");
  const auto structured = [&](const std::string& line) {
    const Json reply = Json::parse(line);
    return reply["result"].value("structuredContent", Json()).dump();
  };
  EXPECT_EQ(structured(p.read_line()), (Json{{"opened", odd}}).dump());
  EXPECT_EQ(structured(p.read_line()), (Json{{"shown", plain}}).dump());
  EXPECT_EQ(structured(p.read_line()), (Json{{"opened", plain}}).dump());

  const auto records = opener_records(3);
  // Twelve lines are three starts, one each for requests 2, 3 and 4.
  ASSERT_EQ(records.size(), 12u);
  std::vector<std::string> args;
  for (size_t start = 0; start < records.size(); start += 4) {
    args.push_back(records[start]);
    EXPECT_EQ(records[start + 1], "stdin:/dev/null");
    EXPECT_EQ(records[start + 2], "stdout:/dev/null");
    // The last field of the SigIgn line is a hex mask, and bit SIGPIPE-1 set means ignored. On
    // Linux SIGPIPE is 13, so this tests bit 12 (0x1000). The opener must start with SIGPIPE not
    // ignored.
    const std::string mask = records[start + 3].substr(records[start + 3].find_last_of(" \t") + 1);
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << records[start + 3];
  }
  // Without a file manager on the bus, showing opens the containing folder.
  std::sort(args.begin(), args.end());
  std::vector<std::string> expected = {"args: [" + odd + "]", "args: [" + plain + "]",
                                       "args: [" + (dir_ / "files").string() + "]"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(args, expected);
  // The first check looks in the test's working directory, the second in the files folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "files/pwned"));

  // No finished child of the server is left unreaped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The stat file holds the command name in parentheses, and the name itself may contain spaces
    // or ')'. So the fields are read after the last ')': first the state, then the parent pid.
    // /proc entries that are not processes have no stat file and are skipped.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    EXPECT_FALSE(parent == p.pid() && state == 'Z') << text;
  }
  const Outcome o = p.finish();
  EXPECT_TRUE(exited_with(o, 0)) << describe(o);
  EXPECT_EQ(o.out, "");  // the openers' own output never reaches the protocol stream
}

}  // namespace
}  // namespace pindor
