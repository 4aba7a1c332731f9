// End to end: Pindor built with an update channel that names a local TLS server (the committed
// test key, the server's CA file), installed by `cmake --install` into a scratch folder and
// started in a real window with a fresh home. Its page checks for an update, downloads and
// installs 0.2.2 through the bridge and restarts into it; the new bin/pindor, a script, reports
// that it ran.
//
// The second build tree lives in {build}/update-e2e and is reused between runs.
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/json_record.h"
#include "update/update_fixture.h"

extern char** environ;

namespace pindor::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;
using pindor::testing::read_file;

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

// The update server: the manifest, and the archive held back until the test lets it go, so
// the window can be photographed while it shows the offer.
struct UpdateServer {
  std::string manifest, archive;
  std::mutex mu;
  std::condition_variable cv;
  bool archive_asked = false, release = false;  // guarded by mu

  HttpTestResponse serve(const HttpTestRequest& r) {
    if (r.target == "/assets/installers/pindor/latest.json") {
      return pindor::testing::json_response(manifest);
    }
    HttpTestResponse reply;
    if (r.target != "/pindor-0.2.2.tar.gz") {
      reply.status = 404;
      return reply;
    }
    std::unique_lock lock(mu);
    archive_asked = true;
    cv.notify_all();
    cv.wait_for(lock, 20s, [&] { return release; });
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

pid_t start_app(const fs::path& executable, const fs::path& home, const fs::path& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_CACHE_HOME=")) {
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

TEST(UpdateEndToEnd, TheWindowChecksInstallsAndRestartsIntoTheNewVersion) {
  if (!g_getenv("DISPLAY") || !gdk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "needs an X display (CTest runs this under xvfb-run)";
  }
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
                                "/tests/update_e2e/page'"
                                " -DPINDOR_UPDATE_HOST=" +
                                host + " -DPINDOR_UPDATE_PUBKEY='" + pubkey +
                                "' -DPINDOR_UPDATE_CA_FILE='" + cert.cert_file + "'";
  ASSERT_TRUE(run_logged(configure, kCache / "configure.log"))
      << read_file(kCache / "configure.log");
  ASSERT_TRUE(run_logged("'" PINDOR_CMAKE_COMMAND "' --build '" + tree.string() + "' --parallel 4",
                         kCache / "build.log"))
      << read_file(kCache / "build.log");

  pindor::testing::TempDir scratch;
  const fs::path app = scratch / "opt" / "pindor";
  ASSERT_TRUE(run_logged("'" PINDOR_CMAKE_COMMAND "' --install '" + tree.string() + "' --prefix '" +
                             app.string() + "'",
                         scratch / "install.log"))
      << read_file(scratch / "install.log");
  ASSERT_TRUE(app_folder_of(app / "bin/pindor").ok()) << "not an application folder";
  const std::string old_exe = read_file(app / "bin/pindor");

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

  const fs::path home = scratch / "home";
  fs::create_directories(home);
  const pid_t pid = start_app(app / "bin/pindor", home, scratch / "app.log");
  ASSERT_GT(pid, 0);
  const auto log = [&] { return "\n--- app log ---\n" + read_file(scratch / "app.log"); };
  const auto stop = [&] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };

  // The window has checked and is downloading: photograph it, then let the archive go.
  {
    std::unique_lock lock(state.mu);
    if (!state.cv.wait_for(lock, 90s, [&] { return state.archive_asked; })) {
      lock.unlock();
      screenshot(kCache / "screenshot.png");
      stop();
      FAIL() << "the window never asked for the archive" << log();
    }
  }
  std::this_thread::sleep_for(800ms);
  screenshot(kCache / "screenshot.png");
  std::printf("screenshot: %s\n", (kCache / "screenshot.png").c_str());
  {
    std::lock_guard lock(state.mu);
    state.release = true;
  }
  state.cv.notify_all();

  // The restart ran the new bin/pindor in the old one's place; it reported and ended.
  if (!wait_for([&] { return fs::exists(home / "reported"); }, 60s)) {
    screenshot(kCache / "screenshot-failed.png");
    stop();
    FAIL() << "the new version never ran" << log();
  }
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s)) << log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
  EXPECT_EQ(read_file(home / "reported"), "pindor 0.2.2 " + (app / "bin/pindor").string() + "\n");

  EXPECT_EQ(read_file(app / kAppMarker), "0.2.2\n");
  EXPECT_NE(read_file(app / "bin/pindor"), old_exe);
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(app.parent_path())) {
    beside.insert(e.path().filename().string());
  }
  EXPECT_EQ(beside, std::set<std::string>{"pindor"}) << "old tree or staging left";
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[1].header("accept"), "application/octet-stream");
}

}  // namespace
}  // namespace pindor::update
