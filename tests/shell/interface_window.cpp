/*
 * A test harness that opens the application's GTK shell windows over a scratch folder and drives
 * their web pages from C++. The InterfaceWindow constructor puts an xdg-open stub that records
 * each call at the front of PATH, overrides environment variables, fills the URL's {root}
 * placeholder and builds the GtkShell; start() then creates the database, indexer and AppState,
 * may index the root, and opens the windows. Every page interaction goes through eval_in, which
 * runs a JavaScript expression and spins the GLib main loop until the asynchronous answer arrives;
 * wait_for, await_value, clicks and screenshots are built on it. The destructor restores each
 * overridden variable.
 */
#include "shell/interface_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "core/file_database.h"
#include "index/scan_roots.h"
#include "shell/x_keys.h"

namespace pindor::shell::interface_test {
namespace {

namespace fs = std::filesystem;
using pindor::testing::read_file;
using pindor::testing::write_file;

// Appends one line per call, written in one piece so that calls close together never mix.
constexpr const char* kOpenerStub =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$*\" >> \"$PINDOR_OPENER_RECORD\"\n";

// Shared by eval_in and on_evaluated; value stays empty when the script failed or its result was
// not a string.
struct EvalAnswer {
  bool done = false;
  std::optional<std::string> value;
};

// Completion callback for eval_in: data is a heap copy of the shared_ptr, deleted here, so the
// answer stays alive even if eval_in already timed out and returned.
void on_evaluated(GObject* web, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<std::shared_ptr<EvalAnswer>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &error);
  // Because eval_in wraps the expression in JSON.stringify, a page value of undefined arrives as a
  // non-string and leaves value unset.
  if (value) {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      (*answer)->value = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  (*answer)->done = true;
  delete answer;
}

}  // namespace

// Polls `done` between non-blocking main-loop iterations, sleeping 2 ms when no event is pending;
// done() is checked once more at the end, so a condition met right at the deadline still counts.
bool run_until(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
  }
  return done();
}

// Same loop as run_until with no condition; it always spends the full `ms`.
void run_for_ms(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
}

// Skipped unless PINDOR_WINDOW_TESTS is set; gtk_init_check fails when there is no display.
void WindowTest::SetUp() {
  if (!std::getenv("PINDOR_WINDOW_TESTS")) GTEST_SKIP() << "run by the shell_window test";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
}

// Makes a double-quoted JavaScript literal, escaping quotes, backslashes and newlines only; for
// example a"b becomes "a\"b".
std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

InterfaceWindow::InterfaceWindow(InterfaceWindowOptions options)
    : options_(std::move(options)),
      root_(options_.scan_root.empty() ? dir_ / "root" : options_.scan_root),
      record_(dir_ / "opener-calls.txt"),
      context_(build_app_context(options_.assets)) {
  fs::create_directories(root_);
  const fs::path bin = dir_ / "bin";
  // The stub must be executable and its folder comes first in PATH, so the shell's xdg-open calls
  // reach it instead of the system one.
  write_file(bin / "xdg-open", kOpenerStub);
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  set_env("PATH", bin.native() + ":" + (path ? path : ""));
  set_env("PINDOR_OPENER_RECORD", record_.string());
  // No session bus: reveal_file finds no file manager and opens the folder.
  set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").native());
  // With own_home, HOME and the XDG config and data folders point inside the scratch folder.
  if (options_.own_home) {
    fs::create_directories(home());
    set_env("HOME", home().string());
    set_env("XDG_CONFIG_HOME", (home() / ".config").string());
    set_env("XDG_DATA_HOME", (home() / ".local" / "share").string());
  }

  std::string url = options_.url;
  // Only the first "{root}" (6 characters) is replaced, with the path URI-escaped including
  // slashes, e.g. /tmp/a b becomes %2Ftmp%2Fa%20b.
  if (const auto at = url.find("{root}"); at != std::string::npos) {
    char* escaped = g_uri_escape_string(root_.c_str(), nullptr, FALSE);
    url.replace(at, 6, escaped);
    g_free(escaped);
  }
  // Only the first configured window gets the test URL.
  context_.config.configured_windows[0].url = url;
  GtkShell::Options shell_options;
  shell_options.data_folder = dir_ / "data";
  shell_options.on_main_destroyed = options_.on_main_destroyed;
  shell_options.field_wait_ms = options_.field_wait_ms;
  shell_ = std::make_unique<GtkShell>(context_, shell_options);
}

// Waits for the indexer to go idle, then frees the shell before the state it was given as a raw
// pointer; variables are restored newest first, so one set twice ends at its original value.
InterfaceWindow::~InterfaceWindow() {
  if (indexer_) indexer_->wait_until_idle(std::chrono::seconds(kStepWait));
  shell_.reset();
  state_.reset();
  indexer_.reset();
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) {
      setenv(it->first, it->second->c_str(), 1);
    } else {
      unsetenv(it->first);
    }
  }
}

// Saves the prior value, or its absence, before overwriting, so the destructor can undo each call.
void InterfaceWindow::set_env(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

::testing::AssertionResult InterfaceWindow::start() {
  // Order matters: the database is initialised before the indexer and AppState use it, the shell
  // receives the state before any window opens, and with index_root the first pass finishes before
  // the page loads.
  const fs::path db_path = dir_ / kDatabaseFileName;
  auto db = open_connection(db_path);
  if (!db) return ::testing::AssertionFailure() << "database: " << db.error();
  if (auto init = initialize_db(*db); !init) {
    return ::testing::AssertionFailure() << "database: " << init.error();
  }
  indexer_ = std::make_shared<Indexer>(db_path, shell_->event_emitter());
  state_ = std::make_unique<AppState>(std::move(*db), db_path, indexer_);
  shell_->set_state(state_.get());
  if (options_.index_root) {
    if (auto roots = add_scan_root(root_.string(), state_->db, *indexer_); !roots) {
      return ::testing::AssertionFailure() << "add_scan_root: " << roots.error();
    }
    if (!indexer_->wait_until_idle(std::chrono::seconds(options_.index_wait))) {
      return ::testing::AssertionFailure() << "the first pass did not end";
    }
  }
  shell_->open_configured_windows();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult InterfaceWindow::open() {
  // start() and then waits for the main window's interface to draw.
  if (auto started = start(); !started) return started;
  return wait_for_interface("main");
}

::testing::AssertionResult InterfaceWindow::wait_for_interface(std::string_view label) {
  // The fallback page has no element "root"; the interface draws into it.
  if (WebKitWebView* web = shell_->web_view(label); web && std::getenv("PINDOR_PAGE_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(web),
                                                                TRUE);
  }
  // The interface is taken as drawn once element "root" has a child element.
  if (wait_for(label, "!!document.getElementById('root')?.firstElementChild", kPageWait)) {
    return ::testing::AssertionSuccess();
  }
  // On failure the page's visible text goes into the message to tell the fallback page from a
  // failed draw.
  const auto text = eval(label, "document.body ? document.body.innerText : null");
  return ::testing::AssertionFailure()
         << "window \"" << label << "\" does not show the interface; the page says "
         << text.value_or("nothing")
         << " (a build without ui/ carries the fallback page; an empty text means the interface "
            "failed to draw: PINDOR_PAGE_CONSOLE=1 prints the page's console)";
}

// Returns nullopt for a null view, a timeout or a non-string result; otherwise the JSON text of
// the value, so a string arrives quoted, e.g. "\"12 34\"".
std::optional<std::string> eval_in(WebKitWebView* web, const std::string& expression, int seconds) {
  if (!web) return std::nullopt;
  auto answer = std::make_shared<EvalAnswer>();
  // The result crosses as a string: JSON.stringify of the value ("undefined" stays unset).
  const std::string script = "JSON.stringify((() => (" + expression + "))())";
  webkit_web_view_evaluate_javascript(web, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_evaluated, new std::shared_ptr<EvalAnswer>(answer));
  run_until([&] { return answer->done; }, seconds);
  return answer->value;
}

namespace {

#if PINDOR_HAVE_XTEST
// The screen point (root coordinates) at the centre of the element that the page expression
// `element` names, scrolled into view first; none when there is no such element.
std::optional<std::pair<int, int>> screen_centre(WebKitWebView* web, const std::string& element) {
  // The page answers "x y" or '' for a missing element; after JSON.stringify these arrive quoted,
  // hence the quotes in the sscanf pattern.
  const auto where =
      eval_in(web, "(() => { const e = " + element +
                       "; if (!e) return ''; e.scrollIntoView({block: 'center'}); "
                       "const r = e.getBoundingClientRect(); return Math.round(r.x + "
                       "r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()");
  int x = 0, y = 0;
  if (!where || std::sscanf(where->c_str(), "\"%d %d\"", &x, &y) != 2) return std::nullopt;
  // getBoundingClientRect is relative to the view, so the view's offset in its toplevel and the
  // toplevel's screen origin are added: origin (100,50), offset (0,40), point (20,30) gives
  // (120,120).
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(web));
  int dx = 0, dy = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(web), top, 0, 0, &dx, &dy);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return std::pair{ox + dx + x, oy + dy + y};
}

// Runs the main loop for `ms` milliseconds, so that what the page does meanwhile happens.
void run_for(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // Drains every pending event before each 1 ms sleep.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#endif

// `count` clicks at the centre of `element`, `gap_ms` apart from press to press.
bool clicks_in(WebKitWebView* web, const std::string& element, int count, int gap_ms) {
#if PINDOR_HAVE_XTEST
  // The gap is measured press to press, so time spent clicking is subtracted; if it already
  // passed, run_for gets zero or less and returns at once.
  const auto at = screen_centre(web, element);
  if (!at) return false;
  auto pressed = std::chrono::steady_clock::now();
  for (int n = 0; n < count; ++n) {
    if (n > 0) {
      run_for(gap_ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - pressed)
                                            .count()));
    }
    pressed = std::chrono::steady_clock::now();
    click_at(at->first, at->second);
  }
  run_until([] { return false; }, 0);
  return true;
#else
  (void)web;
  (void)element;
  (void)count;
  (void)gap_ms;
  return false;
#endif
}

}  // namespace

bool click_in(WebKitWebView* web, const std::string& element) {
  return clicks_in(web, element, 1, 0);
}

bool double_click_in(WebKitWebView* web, const std::string& element, int gap_ms) {
  return clicks_in(web, element, 2, gap_ms);
}

// Expression for the first button whose trimmed text or aria-label equals `label`, or undefined
// when there is none.
std::string button(std::string_view label) {
  const std::string quoted = js_string(label);
  return "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === " + quoted +
         " || b.getAttribute('aria-label') === " + quoted + ")";
}

// Expression that is true when `text` appears in the page's visible text.
std::string text_shown(std::string_view text) {
  return "document.body.innerText.includes(" + js_string(text) + ")";
}

// Scans all toplevels on each poll for a visible file chooser dialog; returns nullptr on timeout,
// and if several match the last one listed.
GtkWidget* wait_for_file_chooser(int seconds) {
  GtkWidget* chooser = nullptr;
  run_until(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            chooser = GTK_WIDGET(w->data);
          }
        }
        g_list_free(windows);
        return chooser != nullptr;
      },
      seconds);
  return chooser;
}

std::optional<std::string> InterfaceWindow::eval(std::string_view label,
                                                 const std::string& expression, int seconds) {
  return eval_in(shell_->web_view(label), expression, seconds);
}

// Starts the promise and returns at once; its outcome is stored in window.__awaited as JSON text,
// or "ERROR " plus the reason, then polled until set. A promise resolving to 5 yields "5".
std::optional<std::string> InterfaceWindow::await_value(std::string_view label,
                                                        const std::string& expression,
                                                        int seconds) {
  const auto started =
      eval(label, "(window.__awaited = undefined, Promise.resolve(" + expression +
                      ").then((v) => { window.__awaited = JSON.stringify(v) ?? "
                      "'undefined'; }, (e) => { window.__awaited = 'ERROR ' + e; }), "
                      "true)");
  // The starting expression evaluates to true, whose JSON text is "true"; anything else means it
  // failed to run.
  if (started != "true") return std::nullopt;
  std::optional<std::string> answer;
  run_until(
      [&] {
        const auto value = eval(label, "window.__awaited");
        // The page holds the answer as JSON text, which crosses as a JSON string.
        if (value) answer = Json::parse(*value).get<std::string>();
        return answer.has_value();
      },
      seconds);
  return answer;
}

bool InterfaceWindow::click(std::string_view label, const std::string& element) {
  return click_in(shell_->web_view(label), element);
}

bool InterfaceWindow::double_click(std::string_view label, const std::string& element, int gap_ms) {
  return double_click_in(shell_->web_view(label), element, gap_ms);
}

// Checks at least once even past the deadline, then pauses about 30 ms; each look may itself wait
// up to `seconds`, so the total can exceed it.
bool InterfaceWindow::wait_for(std::string_view label, const std::string& expression, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    if (eval(label, expression, seconds) == "true") return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Let the page work a little between two looks.
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    run_until([&] { return std::chrono::steady_clock::now() >= next; }, 1);
  }
}

// One entry per stub call, its arguments joined by spaces; empty when the stub never ran.
std::vector<std::string> InterfaceWindow::opener_calls() const {
  std::vector<std::string> calls;
  if (!fs::exists(record_)) return calls;
  std::istringstream lines(read_file(record_));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

bool InterfaceWindow::wait_for_opener_calls(size_t count, int seconds) {
  return run_until([&] { return opener_calls().size() >= count; }, seconds);
}

// Does nothing unless PINDOR_SCREENSHOT_DIR is set and the window exists; writes name.png into
// that folder.
void InterfaceWindow::screenshot(std::string_view label, const std::string& name) {
  const char* folder = std::getenv("PINDOR_SCREENSHOT_DIR");
  GtkWindow* window = shell_->window(label);
  if (!folder || !window) return;
  // Let the last change reach the screen first: two frames drawn, then a little more for the
  // frame to reach the window.
  eval(label,
       "(window.pindorFramesDrawn = false, requestAnimationFrame(() => requestAnimationFrame(() "
       "=> { window.pindorFramesDrawn = true; })), true)");
  wait_for(label, "window.pindorFramesDrawn === true");
  const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  run_until([&] { return std::chrono::steady_clock::now() >= next; }, 1);
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (!w) return;
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  if (!pixels) return;
  fs::create_directories(folder);
  gdk_pixbuf_save(pixels, (fs::path(folder) / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
}

}  // namespace pindor::shell::interface_test
