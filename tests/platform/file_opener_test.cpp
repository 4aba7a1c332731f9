/*
 * Tests open_file and reveal_file against a stub xdg-open put first on PATH and a fake file
 * manager on a private D-Bus session bus. The stub writes its arguments, its stdin and stdout
 * targets and its ignored-signal mask to the file named by RECORD. recorded() polls for that file,
 * and an empty answer means the stub never ran. The fixture points DBUS_SESSION_BUS_ADDRESS at a
 * socket that does not exist, so reveal falls back to the opener unless a test starts
 * FakeFileManager. TearDown restores PATH and the bus address.
 */
#include "platform/file_opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "testing/temp_dir.h"

namespace pindor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Puts a stub xdg-open first on PATH. It records its arguments, where its standard input
// and output lead, and the signals it ignores.
class FileOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bin = dir_ / "bin";
    fs::create_directories(bin);
    // readlink on /proc/$$/fd/0 and fd/1 shows where stdin and stdout lead. The record is written
    // to a .tmp file and then moved into place, so recorded() never reads half a record.
    write_file(bin / "xdg-open",
               "#!/bin/sh\n"
               "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
               "{ printf 'arg:%s\\n' \"$@\"; "
               "printf 'stdin:%s\\nstdout:%s\\n' \"$in\" \"$out\"; "
               "grep SigIgn /proc/$$/status; } > \"$RECORD.tmp\"\n"
               "mv \"$RECORD.tmp\" \"$RECORD\"\n");
    // The stub must be executable for the opener to run it.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Prepended, so the stub is found before any real xdg-open.
    setenv("PATH", (bin.native() + ":" + old_path_).c_str(), 1);
    setenv("RECORD", record_.c_str(), 1);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Kept so that TearDown can restore the old address, or unset it if there was none.
    if (bus) old_bus_ = bus;
    // No session bus unless a test starts one.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").native()).c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (old_bus_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  // The stub's record, once it has run.
  std::string recorded(std::chrono::milliseconds timeout = 5s) {
    // Polls every 20 ms until the deadline. The negative tests rely on the empty result to show
    // that nothing ran.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(record_)) return read_file(record_);
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }

  TempDir dir_;
  fs::path record_ = dir_ / "record.txt";
  std::string old_path_;
  std::optional<std::string> old_bus_;
};

TEST_F(FileOpenerTest, OpenRunsTheOpenerDirectlyWithQuietStandardStreams) {
  // A name a shell would expand or split: it must arrive as one argument.
  const auto file = dir_ / "it's $HOME; a file.txt";
  write_file(file);
  // Ignored in this process only around the call, so the record can show whether the child
  // inherited it.
  signal(SIGPIPE, SIG_IGN);
  ASSERT_TRUE(open_file(file.native()).ok());
  signal(SIGPIPE, SIG_DFL);
  const std::string record = recorded();
  EXPECT_NE(record.find("arg:" + file.native() + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("stdin:/dev/null\n"), std::string::npos) << record;
  EXPECT_NE(record.find("stdout:/dev/null\n"), std::string::npos) << record;
  // SIGPIPE (bit 13) is not ignored in the child although we ignored it.
  const auto ign = record.find("SigIgn:");
  ASSERT_NE(ign, std::string::npos);
  // The SigIgn value is a hex mask after the 7 characters of "SigIgn:", and bit n-1 stands for
  // signal n. stoull skips the tab in front of the value.
  const unsigned long long mask = std::stoull(record.substr(ign + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << record;
  // The intermediate process was reaped and the opener is not our child: no zombies.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(FileOpenerTest, MissingOrRelativePathsStartNothing) {
  struct Case {
    std::string path;
    bool reveal;
  };
  // Cases are a missing absolute path, option-like, relative and empty paths, and, for reveal,
  // option-like and relative ones. Each gets the same message.
  const Case cases[] = {
      {(dir_ / "gone.txt").native(), false},
      {"--help", false},
      {"relative/file.txt", false},
      {"", false},
      {"-R", true},
      {"relative/file.txt", true},
  };
  for (const auto& c : cases) {
    auto result = c.reveal ? reveal_file(c.path) : open_file(c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), "This file was moved or deleted since it was indexed.") << c.path;
  }
  // A short wait, to confirm that none of the cases started the stub.
  EXPECT_EQ(recorded(300ms), "");
}

TEST_F(FileOpenerTest, OpenerThatCannotStartReturnsItsError) {
  write_file(dir_ / "f.txt");
  // A PATH folder that does not exist, so xdg-open cannot be found and the OS error text comes
  // back.
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  auto result = open_file((dir_ / "f.txt").native());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST_F(FileOpenerTest, RevealWithoutFileManagerOpensTheFolder) {
  // Reveal does not check existence; the folder is opened either way.
  const auto file = dir_ / "photos" / "gone.jpg";
  ASSERT_TRUE(reveal_file(file.native()).ok());
  const std::string record = recorded();
  // The stub receives the parent folder, not the file.
  EXPECT_NE(record.find("arg:" + (dir_ / "photos").native() + "\n"), std::string::npos) << record;
}

// A file manager on a private session bus that records the items it is asked to show.
class FakeFileManager {
 public:
  // Forks a dbus-daemon and reads its address and pid from two output lines. It connects on a
  // fresh main context, registers ShowItems, claims the file manager's name and only then runs the
  // loop on a thread. Any failed step returns false, which the test turns into a skip.
  bool start() {
    const std::string command =
        "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    char line[1024];
    if (!fgets(line, sizeof line, out)) {
      pclose(out);
      return false;
    }
    address_ = line;
    // Strips the newline that fgets keeps.
    address_.erase(address_.find_last_not_of("\n") + 1);
    if (fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    pclose(out);
    if (address_.empty() || pid_ <= 0) return false;

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // In GLib, an object registered while this context is the thread default gets its method calls
    // dispatched on it, so they run on the loop thread started below. The context is popped after
    // setup.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // Connects as a client to a message bus, so the connection registers with the daemon before
    // any calls.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = bus_ != nullptr;
    if (ok) {
      static const char* xml =
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/>"
          "<arg type='s' direction='in'/></method></interface></node>";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      // Only method calls are handled; there are no properties.
      static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
      ok = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                             info->interfaces[0], &vtable, this, nullptr,
                                             nullptr) != 0;
      g_dbus_node_info_unref(info);
      // Claims org.freedesktop.FileManager1 on the private bus, so calls to that name reach this
      // connection. Only a missing reply counts as failure.
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      ok = ok && reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_main_context_pop_thread_default(context_);
    // The thread starts only on success, which is why the destructor checks joinable.
    if (ok) thread_ = std::thread([this] { g_main_loop_run(loop_); });
    return ok;
  }

  // The loop is quit and the thread joined before the objects it uses are released. The daemon is
  // stopped last.
  ~FakeFileManager() {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      thread_.join();
    }
    if (bus_) g_object_unref(bus_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  const std::string& address() const { return address_; }

  // Polls like recorded() and returns the first non-empty set of URIs, or an empty set once the
  // timeout passes.
  std::vector<std::string> shown(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mu_);
        if (!uris_.empty()) return uris_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

 private:
  // Runs on the loop thread. The "&s" strings are borrowed from parameters and copied into uris_
  // under mu_, because shown() reads them from the test thread.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                      gpointer self) {
    auto* manager = static_cast<FakeFileManager*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(manager->mu_);
      while (g_variant_iter_loop(iter, "&s", &uri)) manager->uris_.push_back(uri);
      g_variant_iter_free(iter);
    }
    // Every call gets an empty reply, so the caller is not left waiting.
    g_dbus_method_invocation_return_value(call, nullptr);
  }

  std::string address_;
  int pid_ = 0;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> uris_;
};

TEST_F(FileOpenerTest, RevealAsksTheFileManagerOverTheSessionBus) {
  FakeFileManager manager;
  if (!manager.start()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  // Points the bus at the fake for this test only; TearDown restores it.
  setenv("DBUS_SESSION_BUS_ADDRESS", manager.address().c_str(), 1);
  const auto file = dir_ / "a b.txt";
  write_file(file);
  ASSERT_TRUE(reveal_file(file.native()).ok());
  // One item is shown: the file's URI, with the space percent-encoded.
  EXPECT_EQ(manager.shown(),
            std::vector<std::string>{"file://" + dir_.path().native() + "/a%20b.txt"});
  // When the file manager answers, the stub xdg-open never runs.
  EXPECT_EQ(recorded(200ms), "");
}

}  // namespace
}  // namespace pindor
