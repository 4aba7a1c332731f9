// End to end: Pindor built with an update channel that names a local TLS server (the committed
// test key, the server's CA file) and with the real interface, installed by `cmake --install`
// into a scratch folder and started in a real window with a fresh home over a database with one
// folder. The test clicks through the window as a user would (XTest clicks on what the
// accessibility tree shows): Settings, "Check for updates", then "Update and restart" on the
// offer; the new bin/pindor, a script, reports that it ran. A run of this tree's own build,
// which has no update channel, shows the About line without the button.
//
// The second build tree lives in {build}/update-e2e and is reused between runs.
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "core/file_database.h"
#include "core/json_record.h"
#include "platform/app_paths.h"
#include "shell/x_keys.h"
#include "testing/temp_dir.h"
#include "update/staging_folders.h"
#include "update/update_fixture.h"
#include "update_e2e/accessible_tree.h"

extern char** environ;

namespace pindor::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pindor::testing::accessibility_available;
using pindor::testing::accessible_nodes;
using pindor::testing::AccessibleNode;
using pindor::testing::find_button;
using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;
using pindor::testing::read_file;
using pindor::testing::ScreenRect;
using pindor::testing::scroll_into_view;
using pindor::testing::shows_text;

const fs::path kCache = PINDOR_BINARY_DIR "/update-e2e";

bool run_logged(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Pred>
bool wait_for(Pred done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void screenshot(const fs::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
  if (pixels) {
    gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
  }
}

// The update server: "no update" for the first manifest request (the window's quiet check at
// start-up), the offer for later ones, and the archive.
struct UpdateServer {
  std::string manifest, archive;
  std::atomic<int> manifest_requests = 0;

  HttpTestResponse serve(const HttpTestRequest& r) {
    HttpTestResponse reply;
    if (r.target == "/assets/installers/pindor/latest.json") {
      if (manifest_requests++ == 0) {
        reply.status = 204;
        return reply;
      }
      return pindor::testing::json_response(manifest);
    }
    if (r.target != "/pindor-0.2.2.tar.gz") {
      reply.status = 404;
      return reply;
    }
    reply.body = archive;
    return reply;
  }
};

// The port named in the test build: kept between runs so the build stays as it is, and
// changed only when something else holds it.
std::unique_ptr<HttpTestServer> start_server(UpdateServer& state,
                                             const pindor::testing::TestCertificate& cert) {
  auto handler = [&state](const HttpTestRequest& r) { return state.serve(r); };
  std::ifstream in(kCache / "port");
  int port = 0;
  in >> port;
  if (port > 0) {
    try {
      return std::make_unique<HttpTestServer>(handler, cert, static_cast<uint16_t>(port));
    } catch (const std::exception&) {
    }
  }
  auto server = std::make_unique<HttpTestServer>(handler, cert);
  std::ofstream(kCache / "port") << server->port() << "\n";
  return server;
}

// A fresh home whose database already holds one folder, so the window opens on the main shell.
fs::path make_home(const fs::path& scratch) {
  const fs::path home = scratch / "home";
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents/notes.txt") << "notes\n";
  const fs::path data = home / ".local/share" / platform::kBundleIdentifier;
  fs::create_directories(data);
  auto db = open_connection(data / kDatabaseFileName);
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return home;
  EXPECT_TRUE(initialize_db(*db).ok());
  auto insert = db->prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, ?2)");
  EXPECT_TRUE(insert.ok());
  const std::string folder = (home / "Documents").string();
  if (insert.ok()) {
    insert->bind(1, std::string_view(folder)).bind(2, int64_t{1764579600});
    EXPECT_TRUE(insert->step().ok());
  }
  return home;
}

pid_t start_app(const fs::path& executable, const fs::path& home, const fs::path& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
        entry.starts_with("NO_AT_BRIDGE=")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  // Drawn into the X window itself, so that a capture of the screen shows the page.
  env.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A started window: its log for failure messages, and the process ended with the test unless
// it ended on its own.
struct RunningApp {
  pid_t pid = -1;
  fs::path log;
  bool reaped = false;

  ~RunningApp() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string log_text() const { return "\n--- app log ---\n" + read_file(log); }
};

// What the window shows once `done` holds for it, polled; none after `limit`.
template <typename Pred>
std::optional<std::vector<AccessibleNode>> wait_for_view(pid_t pid, Pred done,
                                                         std::chrono::milliseconds limit) {
  std::optional<std::vector<AccessibleNode>> seen;
  const bool ok = wait_for(
      [&] {
        auto nodes = accessible_nodes(pid);
        if (!done(nodes)) return false;
        seen = std::move(nodes);
        return true;
      },
      limit);
  return ok ? seen : std::nullopt;
}

// Where the button named `name` shows on the screen once it stays put (a toast slides in);
// none when it never does within `limit`.
std::optional<ScreenRect> steady_button(pid_t pid, std::string_view name,
                                        std::chrono::milliseconds limit = 60s) {
  std::optional<ScreenRect> last;
  const bool steady = wait_for(
      [&] {
        const auto nodes = accessible_nodes(pid);
        const AccessibleNode* button = find_button(nodes, name);
        const auto rect = button ? scroll_into_view(*button) : std::nullopt;
        const bool same = rect && last && rect->x == last->x && rect->y == last->y &&
                          rect->width == last->width && rect->height == last->height;
        last = rect;
        return same;
      },
      limit);
  return steady ? last : std::nullopt;
}

// Clicks the middle of the button named `name` once it shows.
bool click_button(pid_t pid, std::string_view name) {
  const auto rect = steady_button(pid, name);
  if (rect) shell::click_at(rect->center_x(), rect->center_y());
  return rect.has_value();
}

// Why the window cannot run here, or nothing when it can.
std::optional<std::string> missing_for_window() {
  if (!g_getenv("DISPLAY") || !gdk_init_check(nullptr, nullptr) || !accessibility_available()) {
    return "needs an X display and a session bus (CTest runs this under xvfb-run and "
           "dbus-run-session)";
  }
  if (!fs::exists(PINDOR_SOURCE_DIR "/dist/index.html")) {
    return "the interface is not built (bash scripts/ui.sh build)";
  }
  return std::nullopt;
}

constexpr const char* kAboutLine = "Pindor version 0.2.1 by Moravent";

TEST(UpdateEndToEnd, WithoutAnUpdateChannelSettingsShowsTheVersionButNoCheckButton) {
  if (auto missing = missing_for_window()) GTEST_SKIP() << *missing;
#ifdef PINDOR_OWN_BUILD_UPDATES
  GTEST_SKIP() << "this build tree has an update channel";
#endif
  pindor::testing::TempDir scratch;
  const fs::path home = make_home(scratch.path());
  RunningApp app{start_app(PINDOR_EXECUTABLE, home, scratch / "app.log"), scratch / "app.log"};
  ASSERT_GT(app.pid, 0);
  ASSERT_TRUE(click_button(app.pid, "Settings")) << "no Settings entry" << app.log_text();
  ASSERT_TRUE(wait_for_view(
      app.pid, [](const auto& nodes) { return shows_text(nodes, kAboutLine); }, 60s))
      << "no About line" << app.log_text();
  // The button would come with the answer to the same start-up questions as the version; it
  // stays away while the page settles.
  const auto settled = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < settled) {
    ASSERT_EQ(find_button(accessible_nodes(app.pid), "Check for updates"), nullptr);
    std::this_thread::sleep_for(100ms);
  }
}

TEST(UpdateEndToEnd, SettingsChecksOffersInstallsAndRestartsIntoTheNewVersion) {
  if (auto missing = missing_for_window()) GTEST_SKIP() << *missing;
  testing::clear_proxies();
  fs::create_directories(kCache / "tls");
  const auto cert = pindor::testing::make_test_certificate((kCache / "tls").string());
  UpdateServer state;
  auto server = start_server(state, cert);
  // The certificate names "localhost"; the server listens on its 127.0.0.1.
  const std::string host = "localhost:" + std::to_string(server->port());

  // The test build: the update channel on, naming the server, the test key and the CA file.
  const fs::path tree = kCache / "build";
  const std::string pubkey = read_file(PINDOR_SOURCE_DIR "/tests/update/keys/test.pub.b64");
  const std::string configure = "'" PINDOR_CMAKE_COMMAND "' -S '" PINDOR_SOURCE_DIR "' -B '" +
                                tree.string() +
                                "' -G '" PINDOR_CMAKE_GENERATOR
                                "' -DCMAKE_BUILD_TYPE=None -DPINDOR_BUILD_TESTS=OFF"
                                " -DPINDOR_BUILD_BENCH=OFF -DPINDOR_UI_DIST='" PINDOR_SOURCE_DIR
                                "/dist'"
                                " -DPINDOR_UPDATE_HOST=" +
                                host + " -DPINDOR_UPDATE_PUBKEY='" + pubkey +
                                "' -DPINDOR_UPDATE_CA_FILE='" + cert.cert_file + "'";
  ASSERT_TRUE(run_logged(configure, kCache / "configure.log"))
      << read_file(kCache / "configure.log");
  ASSERT_TRUE(run_logged("'" PINDOR_CMAKE_COMMAND "' --build '" + tree.string() + "' --parallel 4",
                         kCache / "build.log"))
      << read_file(kCache / "build.log");

  pindor::testing::TempDir scratch;
  const fs::path app_folder = scratch / "opt" / "pindor";
  ASSERT_TRUE(run_logged("'" PINDOR_CMAKE_COMMAND "' --install '" + tree.string() + "' --prefix '" +
                             app_folder.string() + "'",
                         scratch / "install.log"))
      << read_file(scratch / "install.log");
  ASSERT_TRUE(app_folder_of(app_folder / "bin/pindor").ok()) << "not an application folder";
  const std::string old_exe = read_file(app_folder / "bin/pindor");

  // 0.2.2: an application folder whose bin/pindor reports how it was started.
  auto entries = testing::app_entries("0.2.2");
  for (auto& e : entries) {
    if (e.name == "pindor/bin/pindor") {
      e.contents = "#!/bin/sh\necho \"pindor 0.2.2 $0\" > \"$HOME/reported\"\n";
    }
  }
  state.archive = testing::make_archive(entries);
  const auto key = testing::SigningKey::committed(scratch / "key");
  OrderedJson manifest = OrderedJson::object();
  manifest["version"] = "v0.2.2";
  manifest["notes"] = "Faster search.\nDetails at the web site.";
  manifest["pub_date"] = "2026-12-01T09:00:00Z";
  manifest["platforms"]["linux-x86_64-app"] = {
      {"url", "https://" + host + "/pindor-0.2.2.tar.gz"},
      {"signature", key.sign(state.archive, "timestamp:1764579600\tversion:0.2.2")}};
  state.manifest = manifest.dump();

  const fs::path home = make_home(scratch.path());
  RunningApp app{start_app(app_folder / "bin/pindor", home, scratch / "app.log"),
                 scratch / "app.log"};
  ASSERT_GT(app.pid, 0);
  const auto failed = [&](const char* what) {
    screenshot(kCache / "screenshot-failed.png");
    return std::string(what) + " (screen: " + (kCache / "screenshot-failed.png").string() + ")" +
           app.log_text();
  };

  ASSERT_TRUE(click_button(app.pid, "Settings")) << failed("no Settings entry");
  ASSERT_TRUE(wait_for_view(
      app.pid,
      [](const auto& nodes) {
        return shows_text(nodes, kAboutLine) && find_button(nodes, "Check for updates");
      },
      60s))
      << failed("no About line with its Check for updates button");
  // The quiet check at start-up has been answered "no update" and showed nothing; the button
  // asks again.
  ASSERT_TRUE(wait_for([&] { return state.manifest_requests >= 1; }, 60s))
      << failed("no check at start-up");
  ASSERT_TRUE(click_button(app.pid, "Check for updates")) << failed("no Check for updates");
  ASSERT_TRUE(wait_for_view(
      app.pid,
      [](const auto& nodes) {
        return shows_text(nodes, "Pindor 0.2.2 is available") &&
               shows_text(nodes, "Faster search.");
      },
      60s))
      << failed("no offer");
  EXPECT_EQ(state.manifest_requests, 2);
  const auto action = steady_button(app.pid, "Update and restart");
  ASSERT_TRUE(action) << failed("no Update and restart");
  screenshot(kCache / "screenshot.png");
  std::printf("screenshot: %s\n", (kCache / "screenshot.png").c_str());
  shell::click_at(action->center_x(), action->center_y());

  // The restart ran the new bin/pindor in the old one's place; it reported and ended.
  ASSERT_TRUE(wait_for([&] { return fs::exists(home / "reported"); }, 90s))
      << failed("the new version never ran");
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return ::waitpid(app.pid, &status, WNOHANG) == app.pid; }, 20s))
      << app.log_text();
  app.reaped = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << app.log_text();
  EXPECT_EQ(read_file(home / "reported"),
            "pindor 0.2.2 " + (app_folder / "bin/pindor").string() + "\n");

  EXPECT_EQ(read_file(app_folder / kAppMarker), "0.2.2\n");
  EXPECT_NE(read_file(app_folder / "bin/pindor"), old_exe);
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(app_folder.parent_path())) {
    beside.insert(e.path().filename().string());
  }
  // The install lock's file stays beside the folder on purpose.
  EXPECT_EQ(beside, (std::set<std::string>{"pindor", kInstallLockName}))
      << "old tree or staging left";
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("accept"), "application/json");
  EXPECT_EQ(requests[2].header("accept"), "application/octet-stream");
}

}  // namespace
}  // namespace pindor::update
