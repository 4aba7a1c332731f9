// Real windows under a display (run by the shell_window test inside Xvfb): a test page loaded
// through our scheme drives the bridge and reports through its title.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "core/file_database.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/interface_window.h"
#include "shell/quick_shortcut.h"
#include "shell/x_keys.h"
#include "testing/temp_dir.h"

namespace pindor::shell {
AssetTable test_page_assets();
// The interface's end-to-end pages from ui/test-results/site (tests/shell/CMakeLists.txt).
AssetTable e2e_page_assets();
// Presses Ctrl+Shift+Space on the X server as a user would (x_keys.cpp).
void press_quick_shortcut();
// Sends the window manager's close request to the window `title` of process `pid`; false when
// there is no such window (yet).
bool ask_window_to_close(const char* title, long pid);
// Moves `window` through a connection of its own, as the window manager would for the user.
void move_window_from_outside(GtkWindow* window, int x, int y);
// Grabs Ctrl+Shift+Space on a connection of its own, as another program holding it would;
// released by closing that connection.
void* hold_quick_shortcut_elsewhere();
void release_quick_shortcut_elsewhere(void* holder);

namespace {

using pindor::testing::TempDir;
using pindor::testing::write_file;

// Runs the main loop until `done` returns true or `seconds` pass.
using interface_test::run_until;

std::string title_of(WebKitWebView* web) {
  const char* t = web ? webkit_web_view_get_title(web) : nullptr;
  return t ? t : "";
}

// Runs `command` through the shell; its exit status and everything it wrote.
struct CommandRun {
  int status = -1;
  std::string output;
};

CommandRun run_command(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

// The WebKit web processes this test process has started and that still run.
int child_web_processes() {
  int count = 0;
  const std::string parent = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string stat = pindor::testing::read_file(entry.path() / "stat");
    // pid (comm) state ppid ...
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    count += ppid == parent && comm.starts_with("WebKitWebProces") && state != "Z";
  }
  return count;
}

class ShellWindow : public interface_test::WindowTest {};

// Home's four totals in the main window at its size of 1280 px: each value, "Last indexed" with
// its time of day too, on one line and whole.
TEST_F(ShellWindow, HomeTotalsStayOnOneLineInTheMainWindow) {
  using interface_test::InterfaceWindow;
  using interface_test::kPageWait;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  const std::string values =
      "[...document.querySelectorAll('.ws-kpi strong')].map((e) => { const r = "
      "document.createRange(); r.selectNodeContents(e); return e.textContent + ' ' + new "
      "Set([...r.getClientRects()].map((b) => Math.round(b.top))).size + ' ' + (e.scrollWidth > "
      "e.clientWidth ? 'cut' : 'whole'); })";
  ASSERT_TRUE(app.wait_for("main", values + ".some((v) => v.startsWith('Today, '))", kPageWait))
      << app.eval("main", values).value_or("none");
  EXPECT_TRUE(app.wait_for("main", values + ".every((v) => v.endsWith(' 1 whole'))"))
      << app.eval("main", values).value_or("none");
  app.screenshot("main", "interface-home-totals");
}

// The sockets this process holds open (X connections among them).
int open_sockets() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    count += !unreadable && target.string().starts_with("socket:");
  }
  return count;
}

// keybinder_init opens an X connection that is never closed: the window tests and the
// application may prepare shortcuts more than once, and only the first time opens one.
TEST_F(ShellWindow, PreparingShortcutsAgainOpensNoSecondXConnection) {
  init_global_shortcuts();
  const int before = open_sockets();
  init_global_shortcuts();
  init_global_shortcuts();
  EXPECT_EQ(open_sockets(), before);
}

TEST_F(ShellWindow, PagesTalkThroughTheBridgeAndReceiveIndexEvents) {
  bool main_destroyed = false;
  interface_test::InterfaceWindowOptions options;
  options.assets = test_page_assets();
  options.url = "index.html?root={root}";
  options.index_root = false;
  options.on_main_destroyed = [&] { main_destroyed = true; };
  interface_test::InterfaceWindow app(std::move(options));
  const auto root = app.root();
  write_file(root / "existing.txt", "x");
  ASSERT_TRUE(app.start());
  GtkShell* shell = &app.shell();
  Indexer* indexer = &app.indexer();

  WebKitWebView* main = shell->web_view("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(run_until(
      [&] { return title_of(main) == "READY" || title_of(main).starts_with("FAIL"); }, 30))
      << title_of(main);
  ASSERT_EQ(title_of(main), "READY");

  // A file appears under the scan root once the first pass is done; the watcher indexes it
  // and the page hears "index-updated".
  ASSERT_TRUE(indexer->wait_until_idle(std::chrono::seconds(10)));
  write_file(root / "fresh.txt", "new");
  webkit_web_view_evaluate_javascript(main, "window.pindorFileWritten()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  ASSERT_TRUE(run_until([&] { return title_of(main) != "READY"; }, 30)) << "no index-updated";
  EXPECT_EQ(title_of(main), "PASS");

  app.screenshot("main", "bridge-pages");

  // A dropped file arrives as a navigation to its file: address; the page stays.
  const std::string page = webkit_web_view_get_uri(main);
  webkit_web_view_load_uri(main, ("file://" + (root / "fresh.txt").string()).c_str());
  run_until([] { return false; }, 1);
  EXPECT_EQ(webkit_web_view_get_uri(main), page);
  EXPECT_EQ(title_of(main), "PASS");

  // The quick-search window: created on the first toggle, same page, its own label (its
  // window commands answer for the quick window) in the main page's web process; the page
  // hides it through a command, and the next toggle shows the same window again.
  const int web_processes = child_web_processes();
  EXPECT_GE(web_processes, 1);
  shell->toggle_quick_window(GDK_CURRENT_TIME);
  WebKitWebView* quick = shell->web_view("quick");
  ASSERT_NE(quick, nullptr);
  GtkWindow* quick_window = shell->window("quick");
  EXPECT_FALSE(gtk_window_get_decorated(quick_window));
  EXPECT_FALSE(gtk_window_get_resizable(quick_window));
  ASSERT_TRUE(run_until(
      [&] {
        return title_of(quick).find("PASS") != std::string::npos ||
               title_of(quick).starts_with("FAIL");
      },
      30))
      << title_of(quick);
  EXPECT_EQ(title_of(quick), "QUICK PASS");
  EXPECT_EQ(child_web_processes(), web_processes)
      << "the quick window has a web process of its own";
  EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(quick_window)); }, 5));
  // Shown again at once; a second toggle hides it, also before its showing has come back from
  // the X server.
  shell->toggle_quick_window(GDK_CURRENT_TIME);
  EXPECT_EQ(shell->window("quick"), quick_window);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(quick_window)));
  shell->toggle_quick_window(GDK_CURRENT_TIME);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(quick_window)));
  shell->toggle_quick_window(GDK_CURRENT_TIME);
  shell->toggle_quick_window(GDK_CURRENT_TIME);
  run_until([] { return false; }, 1);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(quick_window)));

  // A page that is not ours gets no bridge object, and a message it posts by hand is refused.
  webkit_web_view_load_html(main, R"(<!doctype html><script>
      var kind = typeof window.__PINDOR__;
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pindor;
      if (!h) { document.title = "FOREIGN " + kind + " no handler"; }
      else h.postMessage(JSON.stringify({cmd: "list_scan_roots", args: {}, label: "main"}))
          .then(function (t) { document.title = "FOREIGN " + kind + " " + JSON.parse(t).error; });
    </script>)",
                            "http://foreign.invalid/");
  ASSERT_TRUE(run_until([&] { return title_of(main).starts_with("FOREIGN"); }, 20))
      << title_of(main);
  EXPECT_EQ(title_of(main), "FOREIGN undefined Command list_scan_roots not allowed by ACL");

  // Destroying "main" is reported to the application; the quick window's fate does not matter.
  gtk_widget_destroy(GTK_WIDGET(shell->window("main")));
  EXPECT_TRUE(main_destroyed);
}

#if PINDOR_HAVE_XTEST
// Drops the quick-search shortcut when it goes: a binding left behind would call the shell of a
// finished test at the next press.
struct UnbindQuickShortcut {
  ~UnbindQuickShortcut() { keybinder_unbind_all(kQuickShortcut); }
};

// Registers the quick-search shortcut for `shell`; what that wrote on standard error.
std::string register_quick_shortcut(GtkShell& shell) {
  init_global_shortcuts();
  ::testing::internal::CaptureStderr();
  setup_quick_shortcut(shell);
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(ShellWindow, CtrlShiftSpaceTogglesTheQuickWindow) {
  TempDir dir;
  AppContext context = build_app_context(test_page_assets());
  GtkShell::Options options;
  options.data_folder = dir / "data";
  GtkShell shell(context, options);
  UnbindQuickShortcut unbind;
  EXPECT_EQ(register_quick_shortcut(shell), "");

  press_quick_shortcut();
  ASSERT_TRUE(run_until([&] { return shell.window("quick") != nullptr; }, 10));
  GtkWidget* quick = GTK_WIDGET(shell.window("quick"));
  EXPECT_TRUE(gtk_widget_get_visible(quick));
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(quick)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(quick)), "Pindor quick search");
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(quick), &width, &height);
  EXPECT_EQ(width, 680);
  EXPECT_EQ(height, 440);

  press_quick_shortcut();
  EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(quick); }, 10));
  press_quick_shortcut();
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_visible(quick); }, 10));
  EXPECT_EQ(GTK_WIDGET(shell.window("quick")), quick) << "the same window is shown again";
}

// The quick window came back where the user had moved it: GTK drops a move to the position it
// last asked for, and it had asked for the centre before. Moved away from outside, then hidden
// and shown, it is centred again.
TEST_F(ShellWindow, QuickWindowMovedByTheUserIsCentredWhenShownAgain) {
  AppContext context = build_app_context(test_page_assets());
  GtkShell shell(context, GtkShell::Options{});
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  GtkWindow* quick = shell.window("quick");
  ASSERT_NE(quick, nullptr);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int centre_x = area.x + (area.width - 680) / 2;
  const int centre_y = area.y + (area.height - 440) / 2;
  auto at = [&](int x, int y) {
    return run_until(
        [&] {
          int wx = -1, wy = -1;
          gtk_window_get_position(quick, &wx, &wy);
          return wx == x && wy == y;
        },
        5);
  };
  ASSERT_TRUE(at(centre_x, centre_y)) << "not centred when created";

  for (int round = 0; round < 2; ++round) {
    move_window_from_outside(quick, 10 + round, 20);
    ASSERT_TRUE(at(10 + round, 20)) << "the move from outside did not arrive";
    shell.toggle_quick_window(GDK_CURRENT_TIME);
    ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(quick)));
    shell.toggle_quick_window(GDK_CURRENT_TIME);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(quick)); }, 5));
    EXPECT_TRUE(at(centre_x, centre_y)) << "round " << round << ": not centred when shown again";
  }
}

// A shortcut another program holds: standard error gets our one line, not keybinder's own
// "Binding '<Ctrl><Shift>space' failed!" warning before it.
TEST_F(ShellWindow, TakenShortcutPrintsOnlyOurLine) {
  AppContext context = build_app_context(test_page_assets());
  GtkShell shell(context, GtkShell::Options{});
  void* holder = hold_quick_shortcut_elsewhere();
  ASSERT_NE(holder, nullptr);
  UnbindQuickShortcut unbind;
  const std::string said = register_quick_shortcut(shell);
  release_quick_shortcut_elsewhere(holder);
  EXPECT_EQ(said,
            "Pindor: quick search shortcut unavailable: Ctrl+Shift+Space is already taken or "
            "cannot be grabbed\n");
}
#endif

// GTK and WebKit may only be touched on the main thread: work handed over from another thread
// waits for the main loop even when that thread could take the idle context itself.
TEST_F(ShellWindow, WorkFromAWorkerThreadRunsOnTheMainThreadOnly) {
  TempDir dir;
  AppContext context = build_app_context(test_page_assets());
  GtkShell shell(context, GtkShell::Options{});
  std::optional<std::thread::id> ran_on;
  std::thread worker([&] { shell.post_to_main([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_FALSE(ran_on.has_value()) << "ran before the main loop took it";
  ASSERT_TRUE(run_until([&] { return ran_on.has_value(); }, 5));
  EXPECT_EQ(*ran_on, std::this_thread::get_id());
}

// The window "main" opens at 1280 x 840 and cannot be made smaller than 900 x 620.
TEST_F(ShellWindow, MainWindowSizeAndMinimum) {
  AppContext context = build_app_context(test_page_assets());
  GtkShell shell(context, GtkShell::Options{});
  shell.open_configured_windows();
  GtkWindow* main = shell.window("main");
  ASSERT_NE(main, nullptr);
  int width = 0, height = 0;
  run_until([] { return false; }, 1);
  gtk_window_get_size(main, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 840);
  EXPECT_STREQ(gtk_window_get_title(main), "Pindor");
  EXPECT_TRUE(gtk_window_get_decorated(main));
  EXPECT_TRUE(gtk_window_get_resizable(main));
  gtk_window_resize(main, 400, 300);
  run_until([] { return false; }, 1);
  gtk_window_get_size(main, &width, &height);
  EXPECT_GE(width, 900);
  EXPECT_GE(height, 620);
}

// The folder dialog: the page's "plugin:dialog|open" shows a folder chooser and answers the
// chosen path, or null when it is cancelled.
TEST_F(ShellWindow, FolderDialogAnswersTheChosenFolderOrNull) {
  TempDir dir;
  std::filesystem::create_directories(dir / "pick");
  AppContext context = build_app_context(test_page_assets());
  GtkShell shell(context, GtkShell::Options{});
  shell.open_configured_windows();
  auto open_dialog = [&](bool accept) {
    auto answer = std::make_shared<std::optional<std::string>>();
    shell.bridge().handle(
        Sender{1, "main", true},
        R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true,"multiple":false,"title":"Choose a folder for Pindor to search"}}})",
        [answer](Result<std::string> r) { *answer = r ? *r : "error " + r.error(); });
    GtkWidget* chooser = interface_test::wait_for_file_chooser(10);
    if (!chooser) return std::string("no dialog");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder for Pindor to search");
    if (accept) {
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), (dir / "pick").c_str());
      run_until([] { return false; }, 1);
    }
    gtk_dialog_response(GTK_DIALOG(chooser), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    run_until([&] { return answer->has_value(); }, 10);
    return answer->value_or("no answer");
  };
  EXPECT_EQ(open_dialog(false), "null");
  EXPECT_EQ(open_dialog(true), Json((dir / "pick").string()).dump());
}

// "plugin:process|restart" replaces the running program with a fresh start of the same
// executable and arguments. The probe below is that program: its first stage asks for the
// restart, its second stage (after the re-exec) reports.
TEST_F(ShellWindow, RestartProbe) {
  const char* stage = std::getenv("PINDOR_RESTART_STAGE");
  if (!stage) GTEST_SKIP() << "started by ProcessRestartReExecutesTheProgram";
  if (std::string(stage) == "2") {
    std::printf("RESTARTED\n");
    return;
  }
  setenv("PINDOR_RESTART_STAGE", "2", 1);
  AppContext context = build_app_context(test_page_assets());
  GtkShell::Options options;
  options.argv = {PINDOR_BINARY_DIR "/tests/shell/test_shell",
                  "--gtest_filter=ShellWindow.RestartProbe"};
  GtkShell shell(context, options);
  std::string answer = "none";
  shell.bridge().handle(Sender{1, "quick", true}, R"({"cmd":"plugin:process|restart"})",
                        [&](Result<std::string> r) { answer = r ? *r : r.error(); });
  ADD_FAILURE() << "still running after restart: " << answer;
}

TEST_F(ShellWindow, ProcessRestartReExecutesTheProgram) {
  const CommandRun run =
      run_command("PINDOR_RESTART_STAGE=1 timeout 30 " PINDOR_BINARY_DIR
                  "/tests/shell/test_shell --gtest_filter=ShellWindow.RestartProbe 2>&1");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
  EXPECT_NE(run.output.find("RESTARTED"), std::string::npos) << run.output;
}

// The real program: starts, sets up without a complaint, and ends with 0 when its main window is
// closed.
TEST_F(ShellWindow, ClosingTheMainWindowEndsTheProgramWith0) {
  TempDir dir;
  const std::string log = (dir / "stderr.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    if (!freopen(log.c_str(), "w", stderr)) _exit(120);
    execl(PINDOR_EXECUTABLE, PINDOR_EXECUTABLE, static_cast<char*>(nullptr));
    _exit(127);
  }
  bool asked = run_until([&] { return ask_window_to_close("Pindor", child); }, 30);
  int status = 0;
  bool ended = false;
  if (asked) {
    ended =
        run_until([&] { return ended || (ended = waitpid(child, &status, WNOHANG) == child); }, 20);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(asked) << "no main window appeared";
  ASSERT_TRUE(ended) << "still running after its main window was closed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pindor::testing::read_file(log), "");
  EXPECT_TRUE(std::filesystem::exists(dir / "com.moravent.pindor" / "pindor.sqlite"));
}

// Set-up failures: the display works, a set-up step fails, and the process ends with 101 after
// the set-up line ending in that step's error text. A folder where the database file should be
// gives the database error; a data folder that cannot be created gives the file-system error in
// the same form as every other file-system message.
TEST_F(ShellWindow, SetUpFailureEndsTheProcessWith101) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;  // gives XDG_DATA_HOME
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"database path is a folder",
       [](const TempDir& dir) {
         std::filesystem::create_directories(dir / "com.moravent.pindor" / "pindor.sqlite");
         return dir.path().string();
       },
       "unable to open database file"},
      {"data folder below a file",
       [](const TempDir& dir) {
         write_file(dir / "plain-file", "x");
         return (dir / "plain-file").string();
       },
       "Not a directory (os error 20)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string command = "HOME=" + dir.path().string() + " XDG_DATA_HOME=" + c.prepare(dir) +
                                " timeout 30 " PINDOR_EXECUTABLE " 2>&1";
    const CommandRun run = run_command(command);
    const std::string& output = run.output;
    const int status = run.status;
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": " << output;
    EXPECT_EQ(WEXITSTATUS(status), 101) << c.name << ": " << output;
    EXPECT_NE(output.find("Failed to setup app: error encountered during setup hook: "),
              std::string::npos)
        << c.name << ": " << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << c.name << ": " << output;
  }
}

// The interface's own self-checking page, built with its end-to-end pages, run against the
// real bridge.
TEST_F(ShellWindow, InterfaceBridgeTestPageReportsSuccess) {
  AssetTable assets = e2e_page_assets();
  auto page = assets.lookup("/bridge-test.html");
  if (!page || page->path != "/bridge-test.html") {
    // scripts/test.sh builds the pages first, so there a missing page is a fault.
    if (std::getenv("PINDOR_REQUIRE_E2E_PAGES")) {
      FAIL() << "ui/test-results/site/bridge-test.html was not built into this test";
    }
    GTEST_SKIP() << "no bridge-test.html: `bash scripts/ui.sh test` builds it";
  }
  interface_test::InterfaceWindowOptions options;
  options.assets = std::move(assets);
  options.url = "bridge-test.html?wait=20000&add={root}";
  options.index_root = false;
  interface_test::InterfaceWindow app(std::move(options));
  const auto root = app.root();
  write_file(root / "report.txt", "x");
  ASSERT_TRUE(app.start());

  WebKitWebView* main = app.shell().web_view("main");
  const std::string prefix = "PINDOR-BRIDGE-REPORT ";
  ASSERT_TRUE(run_until([&] { return title_of(main).starts_with(prefix); }, 40)) << title_of(main);
  const Json report = Json::parse(title_of(main).substr(prefix.size()));
  EXPECT_EQ(report["done"], true) << report;
  EXPECT_EQ(report["desktop"], true) << report;
  EXPECT_EQ(report["label"], "main") << report;
  EXPECT_EQ(report["quick"], false) << report;
  EXPECT_EQ(report["roots"], Json::array()) << report;
  EXPECT_EQ(report["rootsAfterAdd"], Json::array({root.string()})) << report;
  EXPECT_EQ(report["addError"], nullptr) << report;
  EXPECT_EQ(report["listenError"], nullptr) << report;
  EXPECT_EQ(report["indexUpdated"], true) << report;
  EXPECT_GE(report["statusEvents"].get<int>(), 1) << report;
  EXPECT_EQ(report["refusal"],
            "Command " + report["refusedCommand"].get<std::string>() + " not allowed by ACL")
      << report;
  // The version the bridge answers is the project's, and the interface's package says the same.
  EXPECT_EQ(report["version"], kAppVersion) << report;
  EXPECT_EQ(report["packageVersion"], kAppVersion) << report;

  app.screenshot("main", "bridge-report");
}

#if PINDOR_HAVE_XTEST
// The interface's own pages in a real window over a real database and indexer, driven by
// pointer clicks and key presses on the X server, from a first start in a fresh home: a folder
// added on Welcome through the GTK chooser hands over to the shell; Settings; removing that
// folder brings Welcome back, whose start adds the three ticked folders; Clean up stashes a
// duplicate and History puts it back.
TEST_F(ShellWindow, InterfacePagesWorkWithARealDatabase) {
  using interface_test::button;
  using interface_test::InterfaceWindow;
  using interface_test::InterfaceWindowOptions;
  using interface_test::kPageWait;
  using interface_test::kStepWait;
  using interface_test::text_shown;
  InterfaceWindowOptions options;
  // Only the built interface has the mark (the lookup answers index.html for a missing file).
  if (auto mark = options.assets.lookup("/favicon.svg"); !mark || mark->path != "/favicon.svg") {
    GTEST_SKIP() << "this build has no interface";
  }
  options.index_root = false;
  options.own_home = true;
  InterfaceWindow app(std::move(options));
  const auto home = app.home();
  for (const char* folder : {"Documents", "Desktop", "Downloads", "Pictures", "Projects"}) {
    std::filesystem::create_directories(home / folder);
  }
  // Two copies of one 40 KiB file; the copy in Documents is the newer one and stays.
  const std::string content(40 * 1024, 'd');
  write_file(home / "Downloads" / "report.bin", content);
  write_file(home / "Documents" / "report.bin", content);
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(home / "Downloads" / "report.bin", an_hour_ago);
  ASSERT_TRUE(app.open());
  auto roots = [&] {
    return app
        .await_value("main",
                     "window.__PINDOR__.invoke('list_scan_roots', {}).then(l => l.map(r => "
                     "r.path.slice(r.path.lastIndexOf('/') + 1)).sort().join(' '))")
        .value_or("no answer");
  };
  const std::string ticks =
      "[...document.querySelectorAll('[role=checkbox]')].map(b => "
      "b.getAttribute('aria-checked')).join(' ')";
  const std::string shell_shown = "!!document.querySelector('.ws-side')";

  // Welcome: Documents, Desktop and Downloads ticked, Pictures not.
  ASSERT_TRUE(app.wait_for("main", text_shown("Start with 3 folders"), kPageWait));
  EXPECT_EQ(app.eval("main", ticks), R"("true true true false")");
  app.screenshot("main", "window-welcome");

  // "Add another folder": the GTK chooser, driven by keys, adds Projects, and the shell takes
  // over at once.
  ASSERT_TRUE(app.click("main", button("Add another folder")));
  GtkWidget* chooser = interface_test::wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr) << "no folder chooser";
  // The dialog is destroyed once it has answered; the weak pointer then turns null.
  g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
  auto chooser_shown = [&] { return chooser && gtk_widget_get_visible(chooser); };
  // Out of "Recent", GTK's first view without a desktop's settings, into the home folder.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), home.c_str());
  gtk_window_present(GTK_WINDOW(chooser));
  run_until([] { return false; }, 1);
  press_key("l", true);
  run_until([] { return false; }, 1);
  type_text((home / "Projects").c_str());
  run_until([] { return false; }, 1);
  // Return takes the completion, enters the folder, then chooses it.
  for (int i = 0; i < 4 && chooser_shown(); ++i) {
    press_key("Return");
    run_until([&] { return !chooser_shown(); }, 2);
  }
  if (chooser)
    g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
  ASSERT_TRUE(app.wait_for("main", shell_shown)) << roots();
  EXPECT_EQ(roots(), R"("Projects")");
  EXPECT_EQ(app.eval("main", text_shown("Folder added")), "false")
      << "Welcome adds without a toast";
  ASSERT_TRUE(app.indexer().wait_until_idle(std::chrono::seconds(kStepWait)));

  // Settings: the version line without an update check.
  ASSERT_TRUE(app.click("main", button("Settings")));
  ASSERT_TRUE(app.wait_for("main", text_shown("Pindor version 0.2.1 by Moravent")));
  EXPECT_TRUE(app.wait_for("main", text_shown("Use with your own AI")));
  EXPECT_EQ(app.eval("main", "!!" + button("Check for updates")), "false");
  app.screenshot("main", "window-settings");

  // "Copy" puts the registration line on the X clipboard.
  const auto line = app.eval("main", "document.querySelector('.code-copy pre').textContent");
  ASSERT_TRUE(line.has_value());
  const std::string copy_line = Json::parse(*line).get<std::string>();
  EXPECT_TRUE(copy_line.starts_with("claude mcp add pindor -- ")) << copy_line;
  ASSERT_TRUE(app.click("main", button("Copy")));
  ASSERT_TRUE(app.wait_for("main", text_shown("Copied")));
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_EQ(copied ? std::string(copied) : "", copy_line);
  g_free(copied);

  // Removing the only folder before Welcome was finished brings Welcome back, ticked as at
  // first; its start adds the three.
  ASSERT_TRUE(app.click("main", button("Stop searching Projects")));
  ASSERT_TRUE(app.wait_for("main", text_shown("Start with 3 folders"))) << roots();
  EXPECT_EQ(roots(), R"("")");
  EXPECT_EQ(app.eval("main", ticks), R"("true true true false")");
  ASSERT_TRUE(app.click("main", button("Start with 3 folders")));
  ASSERT_TRUE(app.wait_for("main", shell_shown)) << roots();
  EXPECT_TRUE(app.wait_for("main",
                           "[...document.querySelectorAll('.ws-side *')].filter(e => "
                           "['Desktop', 'Documents', 'Downloads'].includes(e.textContent"
                           ".trim())).length >= 3"));
  EXPECT_EQ(roots(), R"("Desktop Documents Downloads")");
  ASSERT_TRUE(app.indexer().wait_until_idle(std::chrono::seconds(kStepWait)));

  // Clean up: the two copies found, the older one stashed.
  ASSERT_TRUE(app.click("main", button("Clean up")));
  ASSERT_TRUE(app.wait_for("main", "!!" + button("Find duplicates")));
  ASSERT_TRUE(app.click("main", button("Find duplicates")));
  ASSERT_TRUE(app.wait_for("main", "document.querySelectorAll('article.dup-group').length === 1"));
  EXPECT_TRUE(app.wait_for("main", text_shown("2 copies · 40 KB each · frees 40 KB")));
  app.screenshot("main", "window-cleanup");
  ASSERT_TRUE(app.click("main", button("Keep one, stash 1")));
  ASSERT_TRUE(app.wait_for("main", text_shown("Freed 40 KB")));
  EXPECT_TRUE(std::filesystem::exists(home / "Documents" / "report.bin"));
  EXPECT_FALSE(std::filesystem::exists(home / "Downloads" / "report.bin"));
  auto stashed = [&] {
    const auto stash = home / ".local" / "share" / "com.moravent.pindor" / "Pindor Stash";
    int copies = 0;
    if (std::filesystem::exists(stash)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(stash)) {
        copies += entry.path().filename() == "report.bin";
      }
    }
    return copies;
  };
  EXPECT_EQ(stashed(), 1);

  // History: the stash listed, undone with its button; the copy is back.
  ASSERT_TRUE(app.click("main", button("History")));
  ASSERT_TRUE(app.wait_for("main", "document.querySelectorAll('.history-item').length === 1"));
  EXPECT_EQ(app.eval("main", "document.querySelector('.history-item strong')?.textContent"),
            R"("Stashed 1 copy of report.bin")");
  ASSERT_TRUE(app.click("main", "document.querySelector('.history-item button')"));
  ASSERT_TRUE(app.wait_for("main",
                           "document.querySelector('.history-item .mrv-chip')?.textContent === "
                           "'Undone' && !document.querySelector('.history-item button')"));
  EXPECT_TRUE(app.wait_for("main", text_shown("1 file is back where they were.")));
  app.screenshot("main", "window-history");
  EXPECT_TRUE(std::filesystem::exists(home / "Downloads" / "report.bin"));
  EXPECT_EQ(stashed(), 0);
}
#endif

// Started by ClickedHttpsLinkGoesToTheDefaultBrowserAndNothingElseOpens with a stub browser
// registered for https: a script's window.open, a clicked http link and a clicked https link.
TEST_F(ShellWindow, NewWindowProbe) {
  if (!std::getenv("PINDOR_NEW_WINDOW_PROBE")) GTEST_SKIP() << "started by the link test";
#if PINDOR_HAVE_XTEST
  AppContext context = build_app_context(test_page_assets());
  context.config.configured_windows[0].url = "links.html";
  GtkShell shell(context, GtkShell::Options{});
  shell.open_configured_windows();
  WebKitWebView* web = shell.web_view("main");
  ASSERT_TRUE(run_until([&] { return title_of(web).starts_with("LINKS"); }, 20));
  EXPECT_EQ(title_of(web).find("OPENED"), std::string::npos) << title_of(web);
  run_until([] { return false; }, 2);
  ASSERT_TRUE(interface_test::click_in(web, "document.getElementById('http')"));
  run_until([] { return false; }, 2);
  ASSERT_TRUE(interface_test::click_in(web, "document.getElementById('https')"));
  run_until([] { return false; }, 3);
  EXPECT_EQ(title_of(web).substr(0, 5), "LINKS") << "the page stayed";
  std::printf("PROBE DONE\n");
#endif
}

TEST_F(ShellWindow, ClickedHttpsLinkGoesToTheDefaultBrowserAndNothingElseOpens) {
#if !PINDOR_HAVE_XTEST
  GTEST_SKIP() << "needs XTest";
#endif
  TempDir dir;
  const auto opened = dir / "opened.txt";
  const auto browser = dir / "browser.sh";
  write_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  write_file(dir / "data" / "applications" / "pindor-stub-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Stub browser\nExec=" + browser.string() +
                 " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n");
  write_file(dir / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=pindor-stub-browser.desktop\n"
             "x-scheme-handler/http=pindor-stub-browser.desktop\n");
  const std::string command =
      "HOME=" + dir.path().string() + " XDG_DATA_HOME=" + (dir / "data").string() +
      " XDG_CONFIG_HOME=" + (dir / "config").string() +
      " XDG_DATA_DIRS=/nonexistent PINDOR_NEW_WINDOW_PROBE=1 timeout 60 " PINDOR_BINARY_DIR
      "/tests/shell/test_shell --gtest_filter=ShellWindow.NewWindowProbe 2>&1";
  const CommandRun run = run_command(command);
  const std::string& output = run.output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
  EXPECT_NE(output.find("PROBE DONE"), std::string::npos) << output;
  // The browser may still be writing when the probe ends.
  run_until([&] { return std::filesystem::exists(opened); }, 5);
  EXPECT_EQ(std::filesystem::exists(opened) ? pindor::testing::read_file(opened) : "",
            "https://pindor-test.invalid/support\n")
      << output;
}

#if PINDOR_HAVE_XTEST
// The real interface over a real index, driven by keys as a user would: the main window's
// status line follows a file added under the scan root; the quick view shows on
// Ctrl+Shift+Space, finds a file by typing, opens it with Enter, reveals its folder with
// Ctrl+Enter, and hides on Escape and when the main window takes the focus.
TEST_F(ShellWindow, RealInterfaceFollowsTheIndexAndTheQuickViewOpensAndReveals) {
  using interface_test::InterfaceWindow;
  using interface_test::kPageWait;
  InterfaceWindow app;
  write_file(app.root() / "zebra-notes.txt", "stripes");
  ASSERT_TRUE(app.open());
  const auto root = std::filesystem::canonical(app.root());

  const std::string files = "document.querySelector('.ws-user-text strong')?.textContent";
  ASSERT_TRUE(app.wait_for("main", files + " === '1 files'", kPageWait))
      << app.eval("main", files).value_or("no status line");
  EXPECT_EQ(app.eval("main", "document.querySelector('h1.ws-title')?.textContent"), "\"Home\"");
  write_file(app.root() / "yak-report.txt", "wool");
  EXPECT_TRUE(app.wait_for("main", files + " === '2 files'", kPageWait))
      << app.eval("main", files).value_or("no status line");
  app.screenshot("main", "interface-main");

  init_global_shortcuts();
  UnbindQuickShortcut unbind;
  setup_quick_shortcut(app.shell());
  auto quick_visible = [&] {
    GtkWindow* quick = app.shell().window("quick");
    return quick && gtk_widget_get_visible(GTK_WIDGET(quick));
  };
  const std::string names =
      "[...document.querySelectorAll('.quick-results li strong')].map((e) => e.textContent)";
  const std::string query = "document.querySelector('.quick input')?.value";
  // Shows the quick view and waits until it has the focus, an empty query and the recent files.
  auto show_quick = [&]() -> ::testing::AssertionResult {
    press_quick_shortcut();
    if (!run_until(quick_visible, 20)) return ::testing::AssertionFailure() << "not shown";
    if (auto page = app.wait_for_interface("quick"); !page) return page;
    if (!app.wait_for("quick",
                      "document.hasFocus() && document.activeElement?.tagName === 'INPUT' && " +
                          query + " === '' && " + names + ".length === 2")) {
      return ::testing::AssertionFailure()
             << "no focused empty query over both files (shown " << quick_visible() << ", active "
             << gtk_window_is_active(app.shell().window("quick")) << "): "
             << app.eval("quick", "[document.hasFocus(), document.activeElement?.tagName, " +
                                      query + ", " + names + "]")
                    .value_or("none");
    }
    return ::testing::AssertionSuccess();
  };
  // Waits until the window is hidden and its page knows it: a showing before that would come
  // too soon for the page to see the window go and come back.
  auto quick_hidden = [&] {
    return run_until([&] { return !quick_visible(); }, 20) &&
           app.wait_for("quick", "document.visibilityState === 'hidden' && !document.hasFocus()");
  };
  auto find_zebra = [&] {
    type_text("zebra");
    return app.wait_for("quick", query + " === 'zebra' && " + names + ".length === 1 && " + names +
                                     "[0] === 'zebra-notes.txt'");
  };

  // Enter opens the file and hides the view.
  ASSERT_TRUE(show_quick());
  ASSERT_TRUE(find_zebra()) << app.eval("quick", names).value_or("none");
  app.screenshot("quick", "interface-quick");
  press_key("Return");
  ASSERT_TRUE(app.wait_for_opener_calls(1));
  EXPECT_EQ(app.opener_calls()[0], (root / "zebra-notes.txt").string());
  EXPECT_TRUE(quick_hidden()) << "still shown after opening";

  // Ctrl+Enter reveals: without a file manager on the bus, the folder is opened.
  ASSERT_TRUE(show_quick());
  ASSERT_TRUE(find_zebra()) << app.eval("quick", names).value_or("none");
  press_key("Return", true);
  ASSERT_TRUE(app.wait_for_opener_calls(2));
  EXPECT_EQ(app.opener_calls()[1], root.string());
  EXPECT_TRUE(quick_hidden()) << "still shown after revealing";

  // Escape hides it.
  ASSERT_TRUE(show_quick());
  press_key("Escape");
  EXPECT_TRUE(quick_hidden()) << "still shown after Escape";

  // So does the main window taking the focus.
  ASSERT_TRUE(show_quick());
  focus_window(app.shell().window("main"));
  EXPECT_TRUE(run_until([&] { return !quick_visible(); }, 20))
      << "still shown behind the main window";
  EXPECT_EQ(app.opener_calls().size(), 2u);
}

// A double click on "Keep one, stash 1" of the first duplicate group, in the real window over a
// real index: the first press stashes that group's copy and the next group's button slides up
// under the pointer; the second press of the same double click must not stash that group too.
TEST_F(ShellWindow, DoubleClickOnKeepOneStashesOnlyThatGroup) {
  using interface_test::button;
  using interface_test::InterfaceWindow;
  using interface_test::kPageWait;
  for (const int gap : {60, 150}) {
    SCOPED_TRACE("presses " + std::to_string(gap) + " ms apart");
    InterfaceWindow app;
    const std::vector<std::filesystem::path> copies = {
        app.root() / "a" / "photo-1.jpg", app.root() / "b" / "photo-1.jpg",
        app.root() / "a" / "photo-2.jpg", app.root() / "b" / "photo-2.jpg"};
    write_file(copies[0], std::string(40000, 'x'));
    write_file(copies[1], std::string(40000, 'x'));
    write_file(copies[2], std::string(40000, 'y'));
    write_file(copies[3], std::string(40000, 'y'));
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.wait_for("main", button("Clean up") + " != null", kPageWait));
    ASSERT_TRUE(app.click("main", button("Clean up")));
    ASSERT_TRUE(app.wait_for("main", button("Find duplicates") + " != null", kPageWait));
    ASSERT_TRUE(app.click("main", button("Find duplicates")));
    const std::string groups = "document.querySelectorAll('article.dup-group').length";
    ASSERT_TRUE(app.wait_for("main", groups + " === 2", kPageWait))
        << app.eval("main", groups).value_or("none");
    ASSERT_TRUE(
        app.double_click("main", "document.querySelector('article.dup-group .mrv-button')", gap));
    ASSERT_TRUE(app.wait_for("main", interface_test::text_shown("Freed "), kPageWait));
    // Long past the double-click time: a second stash would have started by now.
    ASSERT_FALSE(app.wait_for("main", groups + " === 0", 2));
    EXPECT_EQ(app.eval("main", groups), "1");
    int left = 0;
    for (const auto& copy : copies) left += std::filesystem::exists(copy);
    EXPECT_EQ(left, 3) << "one copy of one group stashed";
    app.screenshot("main", "interface-cleanup-double-click-" + std::to_string(gap));
  }
}

// With animations off (the desktop's reduced motion) and the pointer left where "Find
// duplicates" was, "Stash all copies" comes under it; a press on it a second later, longer
// than the desktop's double-click time after the first, opens its dialog. The page pairs
// presses with GTK's double-click time, which the shell hands it. And a mode chosen in the main
// window reaches the quick window, which is already open, at once.
TEST_F(ShellWindow, PressAfterTheDoubleClickTimeActsAndTheQuickWindowFollowsTheMode) {
  using interface_test::button;
  using interface_test::InterfaceWindow;
  using interface_test::kPageWait;
  using interface_test::run_until;
  GtkSettings* desktop = gtk_settings_get_default();
  ASSERT_NE(desktop, nullptr);
  gint was_ms = 0;
  gboolean was_animated = TRUE;
  g_object_get(desktop, "gtk-double-click-time", &was_ms, "gtk-enable-animations", &was_animated,
               nullptr);
  g_object_set(desktop, "gtk-double-click-time", 300, "gtk-enable-animations", FALSE, nullptr);
  struct Restore {
    GtkSettings* desktop;
    gint ms;
    gboolean animated;
    ~Restore() {
      g_object_set(desktop, "gtk-double-click-time", ms, "gtk-enable-animations", animated,
                   nullptr);
    }
  } restore{desktop, was_ms, was_animated};

  InterfaceWindow app;
  write_file(app.root() / "a" / "photo.jpg", std::string(40000, 'x'));
  write_file(app.root() / "b" / "photo.jpg", std::string(40000, 'x'));
  ASSERT_TRUE(app.open());
  EXPECT_EQ(app.eval("main", "window.__PINDOR__.doubleClickTime"), "300");
  EXPECT_EQ(app.eval("main", "matchMedia('(prefers-reduced-motion: reduce)').matches"), "true");

  ASSERT_TRUE(app.wait_for("main", button("Clean up") + " != null", kPageWait));
  ASSERT_TRUE(app.click("main", button("Clean up")));
  ASSERT_TRUE(app.wait_for("main", button("Find duplicates") + " != null", kPageWait));
  ASSERT_TRUE(app.click("main", button("Find duplicates")));
  ASSERT_TRUE(app.wait_for("main", button("Stash all copies") + " != null", kPageWait));
  // The user reads the list for a second before pressing.
  run_until([] { return false; }, 1);
  ASSERT_TRUE(app.click("main", button("Stash all copies")));
  EXPECT_TRUE(app.wait_for("main", "document.querySelector('[role=dialog]') != null"));
  app.screenshot("main", "interface-stash-dialog-reduced-motion");
  press_key("Escape");
  EXPECT_TRUE(app.wait_for("main", "document.querySelector('[role=dialog]') == null"));

  app.shell().toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(app.wait_for_interface("quick"));
  ASSERT_TRUE(app.wait_for("quick", "document.documentElement.dataset.mode === 'system'"));
  ASSERT_TRUE(app.click("main", button("Dark mode")));
  EXPECT_TRUE(app.wait_for("quick", "document.documentElement.dataset.mode === 'dark'"))
      << app.eval("quick", "document.documentElement.dataset.mode").value_or("none");
  app.screenshot("quick", "interface-quick-follows-dark");
  app.screenshot("main", "interface-main-dark");
}

// Both windows' pages run in one web process; when it ends, the main page is loaded again
// instead of staying blank, and the quick window, created anew at its next showing, shares the
// main page's new process.
TEST_F(ShellWindow, EndedWebProcessLoadsThePagesAgain) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(app.wait_for_interface("quick"));
  ASSERT_TRUE(app.eval("main", "window.__before = 1"));
  ::testing::internal::CaptureStderr();
  webkit_web_view_terminate_web_process(shell.web_view("main"));
  EXPECT_TRUE(app.wait_for("main",
                           "window.__before === undefined && "
                           "!!document.querySelector('.ws-side')"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Pindor: the page of the window main stopped (it was ended); loading it "
                      "again\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(run_until([&] { return shell.window("quick") == nullptr; }, 10));
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(app.wait_for_interface("quick"));
  EXPECT_TRUE(app.wait_for("quick", "document.querySelectorAll('.quick-results li').length === 1"));
  // The ended process may take a moment to go.
  EXPECT_TRUE(run_until([] { return child_web_processes() == 1; }, 10)) << child_web_processes();
}

// The first key typed at a second showing of the quick window was lost: the Escape that hid
// it, left unhandled by the page, came back to the hidden window and WebKit passed the next
// key over; and the page emptied its query only when it heard of the focus, which can come
// after the first key. Typed on later showings, as soon as the window has the focus and after
// a pause, every key stays.
TEST_F(ShellWindow, QuickWindowShownAgainKeepsTheFirstKeyTyped) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "abc-notes.txt", "x");
  write_file(app.root() / "other.txt", "y");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  auto quick_window = [&] { return shell.window("quick"); };
  auto active = [&] {
    GtkWindow* quick = quick_window();
    return quick && gtk_widget_get_visible(GTK_WIDGET(quick)) && gtk_window_is_active(quick);
  };
  const std::string query = "document.querySelector('.quick input')?.value";
  const std::string names =
      "[...document.querySelectorAll('.quick-results li strong')].map((e) => e.textContent)";

  // The first showing, left with a query typed. A window created just now may not be mapped
  // yet when it asks for the focus; it is given the focus as a window manager would.
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(run_until(
      [&] { return quick_window() && gtk_widget_get_mapped(GTK_WIDGET(quick_window())); }, 20));
  if (!run_until(active, 2)) focus_window(quick_window());
  ASSERT_TRUE(run_until(active, 20)) << "the quick window never took the focus";
  ASSERT_TRUE(app.wait_for_interface("quick"));
  ASSERT_TRUE(app.wait_for(
      "quick", "document.activeElement?.tagName === 'INPUT' && " + names + ".length === 2"));
  type_text("zz");
  ASSERT_TRUE(app.wait_for("quick", query + " === 'zz'"));

  struct Case {
    const char* name;
    bool hide_with_escape;
    int wait_seconds;
  };
  const Case cases[] = {
      {"hidden with Escape, typed at once", true, 0},
      {"hidden with Escape, typed after 2 s", true, 2},
      {"hidden by the shortcut, typed at once", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hide_with_escape) {
      press_key("Escape");
    } else {
      shell.toggle_quick_window(GDK_CURRENT_TIME);
    }
    ASSERT_TRUE(run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(quick_window())); }, 20));
    ASSERT_TRUE(app.wait_for("quick", "!document.hasFocus()"));
    shell.toggle_quick_window(GDK_CURRENT_TIME);
    ASSERT_TRUE(run_until(active, 20)) << "the quick window never took the focus";
    if (c.wait_seconds) run_until([] { return false; }, c.wait_seconds);
    type_text("abc");
    EXPECT_TRUE(
        app.wait_for("quick", query + " === 'abc' && " + names + ".join() === 'abc-notes.txt'"))
        << app.eval("quick", "[" + query + ", " + names + "]").value_or("no answer");
    // Nothing empties the query late.
    run_until([] { return false; }, 1);
    EXPECT_EQ(app.eval("quick", query), "\"abc\"");
    if (c.wait_seconds) app.screenshot("quick", "quick-shown-again");
  }
}

// Whether the window "quick" has been made and is on show.
bool quick_window_shown(GtkShell& shell) {
  GtkWindow* quick = shell.window("quick");
  return quick && gtk_widget_get_visible(GTK_WIDGET(quick));
}

// Gives the main window the X input focus, as the user's click on it does, and waits until it
// has it.
::testing::AssertionResult focus_main_window(GtkShell& shell) {
  GtkWindow* main_window = shell.window("main");
  focus_window(main_window);
  if (!run_until([&] { return gtk_window_is_active(main_window); }, 20)) {
    return ::testing::AssertionFailure() << "the main window never took the focus";
  }
  return ::testing::AssertionSuccess();
}

// Keys typed at once after Ctrl+Shift+Space went missing: a hidden window was shown only once
// its page had answered, so the first key typed before that went to the window that had the
// focus, and a window just created took keys before its page had a field to put them in. Each
// showing here types a word of its own as soon as the shortcut has reached the application, 40
// ms between keys, after the window was hidden each of the three ways a user hides it.
TEST_F(ShellWindow, QuickWindowTakesEveryKeyTypedRightAfterTheShortcut) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  UnbindQuickShortcut unbind;
  ASSERT_EQ(register_quick_shortcut(shell), "");
  GtkWindow* main_window = shell.window("main");
  ASSERT_TRUE(focus_main_window(shell));
  auto quick_shown = [&] { return quick_window_shown(shell); };
  const std::string field = "document.querySelector('.quick input')?.value";

  enum class Hide { kEscape, kShortcut, kClickOnMain };
  const char* const hide_names[] = {"Escape", "the shortcut", "a click on the main window"};
  // Three letters each, no two alike, so that no word left from an earlier showing passes.
  std::vector<std::string> words;
  for (int i = 0; i < 30; ++i) {
    words.push_back({static_cast<char>('a' + i % 26), static_cast<char>('a' + (i * 7 + 3) % 26),
                     static_cast<char>('a' + (i * 11 + 5) % 26)});
  }
  std::vector<std::string> lost;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string how =
        i == 0 ? std::string("first showing") : std::string("hidden by ") + hide_names[i % 3];
    press_quick_shortcut();
    deliver_x_events();
    for (size_t k = 0; k < words[i].size(); ++k) {
      if (k > 0) interface_test::run_for_ms(40);
      type_text(words[i].substr(k, 1));
    }
    if (!app.wait_for("quick", field + " === " + interface_test::js_string(words[i]))) {
      lost.push_back(fmt::format("showing {} ({}): typed {}, the field held {}", i + 1, how,
                                 words[i], app.eval("quick", field).value_or("no answer")));
    }
    if (i + 1 == words.size()) break;
    // Hidden the next showing's way.
    switch (static_cast<Hide>((i + 1) % 3)) {
      case Hide::kEscape:
        press_key("Escape");
        break;
      case Hide::kShortcut:
        press_quick_shortcut();
        break;
      case Hide::kClickOnMain: {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_window)), &x, &y);
        click_at(x + 20, y + 20);
        focus_window(main_window);
        break;
      }
    }
    ASSERT_TRUE(run_until([&] { return !quick_shown(); }, 20)) << "showing " << i + 1;
    ASSERT_TRUE(app.wait_for("quick", "!document.hasFocus()"));
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << words.size() << " showings lost keys:\n"
                            << fmt::format("{}", fmt::join(lost, "\n"));
}

// The first letter typed into the quick window went missing after a quick burst of shortcut
// presses: the window made by the first press was hidden by the second before its page was
// ready, which let go of its keys, and the showings after that kept none for a page that was
// still not ready. Each case starts from a fresh window, the main window focused, presses the
// shortcut in a burst 60 ms apart, pauses, presses it once more and types three letters 40 ms
// apart, as a user does.
TEST_F(ShellWindow, QuickWindowShownAfterABurstOfShortcutsKeepsEveryKey) {
  using interface_test::InterfaceWindow;
  struct Case {
    int burst;     // presses 60 ms apart before the pause; an even count leaves it hidden
    int pause_ms;  // the user's pause before the last press
  };
  const Case cases[] = {{4, 1200}, {2, 0}, {6, 600}};
  for (const Case& c : cases) {
    const std::string name = fmt::format("{} presses, then {} ms", c.burst, c.pause_ms);
    SCOPED_TRACE(name);
    InterfaceWindow app;
    write_file(app.root() / "notes.txt", "x");
    ASSERT_TRUE(app.open());
    GtkShell& shell = app.shell();
    UnbindQuickShortcut unbind;
    ASSERT_EQ(register_quick_shortcut(shell), "");
    ASSERT_TRUE(focus_main_window(shell));
    auto quick_shown = [&] { return quick_window_shown(shell); };
    for (int n = 0; n < c.burst; ++n) {
      if (n > 0) interface_test::run_for_ms(60);
      press_quick_shortcut();
      deliver_x_events();
    }
    interface_test::run_for_ms(c.pause_ms);
    press_quick_shortcut();
    deliver_x_events();
    for (const char* letter : {"a", "b", "c"}) {
      if (*letter != 'a') interface_test::run_for_ms(40);
      type_text(letter);
    }
    const std::string field = "document.querySelector('.quick input')?.value";
    EXPECT_TRUE(app.wait_for("quick", field + " === 'abc'", interface_test::kPageWait))
        << name << ": typed abc, the field held " << app.eval("quick", field).value_or("no answer")
        << "; the quick window is " << (quick_shown() ? "shown" : "hidden") << " and "
        << (gtk_window_is_active(shell.window("quick")) ? "" : "not ") << "active";
  }
}

// What the process writes through g_printerr while it lives (the shell's diagnostics).
class PrinterrRecord {
 public:
  PrinterrRecord() : previous_(g_set_printerr_handler(&PrinterrRecord::on_text)) {
    current_ = this;
  }
  ~PrinterrRecord() {
    g_set_printerr_handler(previous_);
    current_ = nullptr;
  }
  PrinterrRecord(const PrinterrRecord&) = delete;
  PrinterrRecord& operator=(const PrinterrRecord&) = delete;
  const std::string& text() const { return text_; }
  bool holds(std::string_view part) const { return text_.find(part) != std::string::npos; }

 private:
  static void on_text(const gchar* text) {
    if (current_) current_->text_ += text;
  }
  static inline PrinterrRecord* current_ = nullptr;
  GPrintFunc previous_;
  std::string text_;
};

// Holds back the page's word that its field has the focus until window.__sayFieldReady() is
// called; window.__fieldReadyHeld() tells that the page has tried to say it. Added to the
// quick window's web view right after the view was made: its page is served by this
// process's main loop, which has not run since, so the first document has it, and so does
// every document loaded after it.
void hold_back_field_ready(WebKitWebView* web) {
  const char* script = R"((() => {
  let said = false;
  let letGo = false;
  const dispatch = window.dispatchEvent.bind(window);
  window.dispatchEvent = (event) => {
    if (event.type !== 'pindor-field-ready' || letGo) return dispatch(event);
    said = true;
    return true;
  };
  Object.defineProperty(window, '__PINDOR_FIELD_READY__', {
    configurable: true,
    get: () => letGo && said,
    set: (value) => { said = value === true; },
  });
  window.__fieldReadyHeld = () => said && !letGo;
  window.__sayFieldReady = () => {
    letGo = true;
    dispatch(new Event('pindor-field-ready'));
    return true;
  };
})();)";
  WebKitUserScript* user_script =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(web),
                                         user_script);
  webkit_user_script_unref(user_script);
}

// Gives the quick window the X input focus once it is mapped, as a window manager would, and
// waits until it has it.
::testing::AssertionResult focus_quick_window(GtkShell& shell) {
  auto quick = [&] { return shell.window("quick"); };
  if (!run_until([&] { return quick() && gtk_widget_get_mapped(GTK_WIDGET(quick())); }, 20)) {
    return ::testing::AssertionFailure() << "the quick window was never mapped";
  }
  focus_window(quick());
  if (!run_until([&] { return gtk_window_is_active(quick()); }, 20)) {
    return ::testing::AssertionFailure() << "the quick window never took the focus";
  }
  return ::testing::AssertionSuccess();
}

// The keys typed into a quick window whose page was not ready went to that page when a time
// limit ran out, or when the question put to the page failed because a new document replaced
// it: a page without a field yet lost them. Here the page's word is held back past the wait
// (made short, and seen to pass on standard error) for each kind of showing whose page has
// not said it is ready, and every key typed reaches the field once the page says so.
TEST_F(ShellWindow, QuickWindowKeepsEveryKeyForAPageReadyOnlyAfterTheWait) {
  using interface_test::InterfaceWindow;
  using interface_test::InterfaceWindowOptions;
  enum class Showing { kNew, kHiddenBeforeReady, kAfterWebProcessEnded, kLoadedAgain };
  struct Case {
    const char* name;
    Showing showing;
  };
  const Case cases[] = {
      {"a window just made", Showing::kNew},
      {"a window hidden before its page was ready, shown again", Showing::kHiddenBeforeReady},
      {"a window made again after its web process ended", Showing::kAfterWebProcessEnded},
      {"a page loaded again before it was ready", Showing::kLoadedAgain},
  };
  const std::string field = "document.querySelector('.quick input')?.value";
  const std::string held =
      "window.__fieldReadyHeld?.() === true && document.activeElement?.tagName === 'INPUT'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceWindowOptions options;
    options.field_wait_ms = 200;
    InterfaceWindow app(options);
    write_file(app.root() / "notes.txt", "x");
    ASSERT_TRUE(app.open());
    GtkShell& shell = app.shell();
    if (c.showing == Showing::kAfterWebProcessEnded) {
      shell.toggle_quick_window(GDK_CURRENT_TIME);
      ASSERT_TRUE(app.wait_for_interface("quick"));
      ASSERT_TRUE(app.wait_for("quick", "window.__PINDOR_FIELD_READY__ === true"));
      webkit_web_view_terminate_web_process(shell.web_view("main"));
      ASSERT_TRUE(run_until([&] { return shell.window("quick") == nullptr; }, 20));
    }
    PrinterrRecord said;
    shell.toggle_quick_window(GDK_CURRENT_TIME);
    hold_back_field_ready(shell.web_view("quick"));
    if (c.showing == Showing::kHiddenBeforeReady) {
      shell.toggle_quick_window(GDK_CURRENT_TIME);
      ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell.window("quick"))));
      shell.toggle_quick_window(GDK_CURRENT_TIME);
    }
    ASSERT_TRUE(focus_quick_window(shell));
    type_text("abc");
    ASSERT_TRUE(app.wait_for("quick", held, interface_test::kPageWait));
    if (c.showing == Showing::kLoadedAgain) {
      ASSERT_EQ(app.eval("quick", "window.__before = 1"), "1");
      webkit_web_view_reload(shell.web_view("quick"));
      ASSERT_TRUE(app.wait_for("quick", "window.__before === undefined && " + held,
                               interface_test::kPageWait));
    }
    ASSERT_TRUE(run_until([&] { return said.holds("keys typed into it wait until it does"); }, 20))
        << said.text();
    EXPECT_EQ(app.eval("quick", field), "\"\"") << "a key reached the page before it was ready";
    ASSERT_EQ(app.eval("quick", "window.__sayFieldReady()"), "true");
    EXPECT_TRUE(app.wait_for("quick", field + " === 'abc'"))
        << "typed abc, the field held " << app.eval("quick", field).value_or("no answer");
    EXPECT_FALSE(said.holds("dropped")) << said.text();
  }
}

// A page that can no longer get ready gives up the keys kept for it, and standard error says
// so; they do not turn up in the window made next.
TEST_F(ShellWindow, QuickWindowWhosePageEndsBeforeItIsReadyDropsItsKeysAndSaysSo) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  PrinterrRecord said;
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  hold_back_field_ready(shell.web_view("quick"));
  ASSERT_TRUE(focus_quick_window(shell));
  type_text("abc");
  ASSERT_TRUE(
      app.wait_for("quick", "window.__fieldReadyHeld?.() === true", interface_test::kPageWait));
  webkit_web_view_terminate_web_process(shell.web_view("quick"));
  ASSERT_TRUE(run_until([&] { return shell.window("quick") == nullptr; }, 20));
  EXPECT_TRUE(
      said.holds("Pindor: the page of the window quick stopped before it took keys; "
                 "dropped the 3 keys typed into it\n"))
      << said.text();
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(focus_quick_window(shell));
  ASSERT_TRUE(app.wait_for_interface("quick"));
  ASSERT_TRUE(app.wait_for("quick", "window.__PINDOR_FIELD_READY__ === true"));
  type_text("x");
  EXPECT_TRUE(app.wait_for("quick", "document.querySelector('.quick input')?.value === 'x'"))
      << app.eval("quick", "document.querySelector('.quick input')?.value").value_or("no answer");
}

// A quick window shown again was hidden at once by its page's request to hide it, made for the
// showing before (the loss of focus when it was last hidden, handled late by a busy page), so
// the keys typed next went to the main window. The page here asks to hide before it hears of
// the new showing (its scripts run in order), and the window stays shown and takes the keys;
// a request made once it has heard of the showing still hides it.
TEST_F(ShellWindow, QuickWindowShownAgainIsNotHiddenByARequestFromBeforeTheShowing) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(focus_quick_window(shell));
  ASSERT_TRUE(app.wait_for_interface("quick"));
  ASSERT_TRUE(app.wait_for("quick", "window.__PINDOR_FIELD_READY__ === true"));
  auto shown = [&] { return gtk_widget_get_visible(GTK_WIDGET(shell.window("quick"))) != FALSE; };
  const std::string ask_to_hide = "(window.__PINDOR__.invoke('hide_quick_window'), true)";

  // Sent before the user hides and shows the window again: the page asks before it hears of
  // the showing.
  webkit_web_view_evaluate_javascript(shell.web_view("quick"), ask_to_hide.c_str(), -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_FALSE(shown());
  shell.toggle_quick_window(GDK_CURRENT_TIME);
  ASSERT_TRUE(focus_quick_window(shell));
  type_text("abc");
  const std::string field = "document.querySelector('.quick input')?.value";
  EXPECT_TRUE(app.wait_for("quick", field + " === 'abc'"))
      << "typed abc, the field held " << app.eval("quick", field).value_or("no answer")
      << "; the quick window is " << (shown() ? "shown" : "hidden");
  EXPECT_TRUE(shown());

  // Asked now, after the page has heard of the showing, it hides the window.
  ASSERT_EQ(app.eval("quick", ask_to_hide), "true");
  EXPECT_TRUE(run_until([&] { return !shown(); }, 20));
}

// Keys typed at once after the shortcut had been handled went to the main window: the quick
// window's request for the focus waited in this process until its main loop next went idle,
// and the display sent the keys typed meanwhile to the window that still had the focus. Here
// the keys come from another connection as soon as the shortcut's handler has run, before the
// main loop turns again, for a window just made and for one shown again.
TEST_F(ShellWindow, QuickWindowHasTheFocusAsSoonAsTheShortcutIsHandled) {
  using interface_test::InterfaceWindow;
  InterfaceWindow app;
  write_file(app.root() / "notes.txt", "x");
  ASSERT_TRUE(app.open());
  GtkShell& shell = app.shell();
  UnbindQuickShortcut unbind;
  ASSERT_EQ(register_quick_shortcut(shell), "");
  auto quick_shown = [&] { return quick_window_shown(shell); };
  const std::string field = "document.querySelector('.quick input')?.value";
  for (const char* word : {"abc", "xyz"}) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(focus_main_window(shell));
    press_quick_shortcut();
    // Stops in the turn of the main loop that ran the shortcut's handler.
    ASSERT_TRUE(run_until(quick_shown, 20));
    type_text_from_elsewhere(word);
    EXPECT_TRUE(app.wait_for("quick", field + " === " + interface_test::js_string(word),
                             interface_test::kPageWait))
        << "typed " << word << ", the field held "
        << app.eval("quick", field).value_or("no answer");
    press_quick_shortcut();
    ASSERT_TRUE(run_until([&] { return !quick_shown(); }, 20));
    ASSERT_TRUE(app.wait_for("quick", "!document.hasFocus()"));
  }
}
#endif

}  // namespace
}  // namespace pindor::shell
