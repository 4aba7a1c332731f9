// InterfaceWindow: the real interface (the embedded index.html) in real windows, for tests that
// drive a page as a user would. Run inside the shell_window test (Xvfb, GTK initialised).
//
// It builds, in a temporary folder: a fresh database, an indexer and one scan root ("root",
// indexed before the window opens, so the gate shows the main shell; left out with
// `index_root` false, so a first start shows Welcome), a private website-data folder (fresh
// preferences), and a stub xdg-open first on PATH that appends its arguments to a record, with
// no session bus, so open_file and reveal_file reach the stub. With `own_home`, HOME and the
// XDG config and data folders point into "home" of that folder. Every variable it sets is put
// back when the object goes.
//
//   InterfaceWindow app;
//   write_file(app.root() / "notes.txt", "x");          // before open(): found by the first pass
//   ASSERT_TRUE(app.open());                             // fails on the fallback page
//   ASSERT_TRUE(app.wait_for("main", "document.querySelector('.ws') !== null"));
//   EXPECT_EQ(app.eval("main", "document.title"), "\"Pindor\"");
//   ASSERT_TRUE(app.click("main", button("Settings")));  // a pointer click through XTest
//   ASSERT_TRUE(app.wait_for_opener_calls(1));
//
// Page reads go through webkit_web_view_evaluate_javascript; every wait polls with a generous
// limit (the suite runs in parallel on busy machines), never a fixed sleep. Keys come from
// x_keys.h (XTest). With PINDOR_PAGE_CONSOLE set, the pages' console goes to standard output;
// with PINDOR_SCREENSHOT_DIR set, screenshot() saves PNGs there.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "index/indexer.h"
#include "shell/app_context.h"
#include "shell/asset_table.h"
#include "shell/gtk_shell.h"
#include "testing/temp_dir.h"

namespace pindor::shell::interface_test {

// Limits of the waits, in seconds.
inline constexpr int kPageWait = 40;
inline constexpr int kStepWait = 20;

// Runs the GTK main loop until `done` returns true or `seconds` pass; the last answer of `done`.
bool run_until(const std::function<bool()>& done, int seconds);
// Runs the GTK main loop for `ms` milliseconds: the pace of a simulated user between two keys,
// never a wait for something to happen.
void run_for_ms(int ms);

// The fixture of every window test: they run only inside the shell_window test, whose Xvfb
// display GTK opens here.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// The value of `expression` in the page of `web` as JSON text (JSON.stringify of it), or none
// when the view is missing, the script threw or no answer came in time.
std::optional<std::string> eval_in(WebKitWebView* web, const std::string& expression,
                                   int seconds = kStepWait);
// Clicks the element that the page expression `element` names, as the user would: scrolled
// into view, then a pointer click through XTest on its centre. False when there is no such
// element (or no XTest in this build).
bool click_in(WebKitWebView* web, const std::string& element);
// Two such clicks at the same point, `gap_ms` milliseconds apart from press to press, the main
// loop running in between: a double click as the user makes it.
bool double_click_in(WebKitWebView* web, const std::string& element, int gap_ms);

// Page expressions: the first button whose text or accessible name is `label`; whether the
// page's text holds `text`.
std::string button(std::string_view label);
std::string text_shown(std::string_view text);

// The visible GTK folder chooser once it has appeared, or null after `seconds`.
GtkWidget* wait_for_file_chooser(int seconds = kStepWait);

struct InterfaceWindowOptions {
  // The pages served and the address of the window "main" among them; "{root}" in it stands
  // for the path of "root", escaped for an address.
  AssetTable assets = interface_assets();
  std::string url = "index.html";
  // Adds and indexes "root" before the window opens.
  bool index_root = true;
  // When set, this folder is the scan root in place of "root" (a benchmark's large tree), and
  // its first pass may take up to `index_wait` seconds.
  std::filesystem::path scan_root;
  int index_wait = kPageWait;
  // Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into "home".
  bool own_home = false;
  // How long the quick window's keys wait for its page before standard error says so.
  unsigned field_wait_ms = GtkShell::kFieldWaitMs;
  std::function<void()> on_main_destroyed;
};

class InterfaceWindow {
 public:
  explicit InterfaceWindow(InterfaceWindowOptions options = {});
  ~InterfaceWindow();
  InterfaceWindow(const InterfaceWindow&) = delete;
  InterfaceWindow& operator=(const InterfaceWindow&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The user's home folder when `own_home` is set.
  std::filesystem::path home() const { return dir_ / "home"; }
  const pindor::testing::TempDir& dir() const { return dir_; }
  GtkShell& shell() { return *shell_; }
  // The application state the window's commands run on (its shared connection).
  AppState& state() { return *state_; }
  Indexer& indexer() { return *indexer_; }

  // Indexes the scan root (unless `index_root` is false), opens the window "main" and waits
  // until the interface has drawn into its root element. Fails (never skips) when the build
  // carries the fallback page or the page draws nothing.
  ::testing::AssertionResult open();
  // The same without waiting for the interface, for pages of other tables.
  ::testing::AssertionResult start();

  // Waits until the page of window `label` (created, e.g. "quick" after its first showing)
  // is the real interface and has drawn.
  ::testing::AssertionResult wait_for_interface(std::string_view label);

  // The value of `expression` in the page of window `label` as JSON text (JSON.stringify of
  // it), or none when the view is missing, the script threw or no answer came in time.
  std::optional<std::string> eval(std::string_view label, const std::string& expression,
                                  int seconds = kStepWait);

  // Polls `expression` until it is true (=== true) in window `label`.
  bool wait_for(std::string_view label, const std::string& expression, int seconds = kStepWait);

  // Awaits the promise of `expression` in window `label`: its value as JSON text, or
  // "ERROR <message>"; none when no answer came in time.
  std::optional<std::string> await_value(std::string_view label, const std::string& expression,
                                         int seconds = kStepWait);

  // click_in on the page of window `label`.
  bool click(std::string_view label, const std::string& element);
  // double_click_in on the page of window `label`.
  bool double_click(std::string_view label, const std::string& element, int gap_ms);

  // The stub xdg-open's calls so far, one line of arguments (space-separated) each.
  std::vector<std::string> opener_calls() const;
  // Waits until at least `count` calls have been recorded.
  bool wait_for_opener_calls(size_t count, int seconds = kStepWait);

  // Saves what window `label` shows as a PNG into $PINDOR_SCREENSHOT_DIR (when set) as
  // `name`.png; does nothing otherwise.
  void screenshot(std::string_view label, const std::string& name);

 private:
  // Sets an environment variable and keeps its former value for the destructor.
  void set_env(const char* name, const std::string& value);

  InterfaceWindowOptions options_;
  pindor::testing::TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path record_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
  AppContext context_;
  std::unique_ptr<GtkShell> shell_;
  std::shared_ptr<Indexer> indexer_;
  std::unique_ptr<AppState> state_;
};

// A JavaScript string literal holding `text`.
std::string js_string(std::string_view text);

}  // namespace pindor::shell::interface_test
