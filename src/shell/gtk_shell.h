// GtkShell: the window shell on GTK 3 and WebKitGTK — the windows "main" and "quick", our
// URI scheme serving the embedded interface, the bridge script and message handler of each
// web view, event delivery, and the module commands that need GTK (windows, folder dialog,
// process restart).
//
// Both web views share one web context with one persistent website-data store in the
// application data folder, so local storage survives restarts and is the same in both
// windows. Each web view has its own content manager: a message is attributed to the web
// view whose manager received it.
//
// Ownership: the shell owns its windows and web views. In the application it lives until the
// process ends.
// Thread safety: everything runs on the GTK main thread except emit_from_any_thread() and
// post_to_main(), which may be called from any thread and always queue their work on the
// main loop.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_control.h"
#include "commands/app_state.h"
#include "commands/worker_pool.h"
#include "index/event_emitter.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/key_hold.h"

namespace pindor::shell {

class GtkShell final : public AppControl {
 public:
  // How long the keys typed into the window "quick" wait for its page before a line on
  // standard error says that they are still waiting (toggle_quick_window).
  static constexpr unsigned kFieldWaitMs = 3000;

  struct Options {
    // Holds the website data ("web-data") and cache ("web-cache"); none: kept in memory only.
    std::optional<std::filesystem::path> data_folder;
    // Called when the window "main" is destroyed.
    std::function<void()> on_main_destroyed;
    // The process arguments, for "plugin:process|restart".
    std::vector<std::string> argv;
    // The executable as it was at start; restart runs it, since after an update has replaced
    // the application folder /proc/self/exe names the old, removed file.
    std::string executable = "/proc/self/exe";
    // Worker threads for the duplicate search and the Search page's two searches.
    size_t workers = 4;
    // kFieldWaitMs, shorter in tests.
    unsigned field_wait_ms = kFieldWaitMs;
  };

  GtkShell(const AppContext& context, Options options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Opens every configured window that is to be created (the window "main").
  void open_configured_windows();

  void set_state(AppState* state) { bridge_.set_state(state); }
  Bridge& bridge() { return bridge_; }

  // Shows or hides the window "quick", creating it on first use; `time` is the key event's
  // time, so X11 focus-stealing prevention lets the window take the focus. The window takes
  // the focus at once, so that every key typed after the shortcut comes to it: the display has
  // handled the request when this returns (a window manager may still take its time). A window
  // shown again first tells its page (kWindowShowingEvent), which resets itself before it gets any
  // of those keys.
  //
  // A showing whose page has not yet said that its field has the focus (kFieldReadyEvent) —
  // a window just created, or made again after its web process ended, or hidden before its
  // page was ready, or whose page was loaded again — keeps the keys typed (KeyHold) until the
  // page says so, however long that takes; only the page's word hands them on. After
  // field_wait_ms a line on standard error says that they wait. They are dropped when the
  // window is hidden, and, with a line on standard error, when the page cannot get ready (its
  // load failed, it could not answer, its web process ended).
  void toggle_quick_window(uint32_t time);

  // The event time used when a command brings a window forward.
  void set_event_time_source(std::function<uint32_t()> source);

  // AppControl. A request to hide the window "quick" that its page made before it heard of the
  // window's latest showing is about an earlier one and is not followed.
  void show_main_window() override;
  void hide_quick_window() override;
  bool updates_enabled() const override;
  std::optional<std::filesystem::path> app_data_folder() const override;

  // An emitter for the indexer: safe from any thread; hops to the main loop, then runs the
  // event in every subscribed page. Stays safe to call after the shell is gone (it drops).
  EventEmitter event_emitter();

  // Runs `job` on the GTK main loop.
  void post_to_main(std::function<void()> job);
  // The worker threads for blocking module commands.
  WorkerPool& workers() { return pool_; }

  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;

 private:
  struct View {
    GtkShell* shell = nullptr;
    uint64_t id = 0;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Keys typed before the page could take them; made for the window "quick".
    std::unique_ptr<KeyHold> keys;
    // The hold waiting for the page's field, 0 when none.
    uint64_t hold_ticket = 0;
    // The web view's current document, counted up each time one commits: whether it has
    // finished loading, has been asked to say when its field has the focus, and has said so.
    uint64_t document = 0;
    bool loaded = false;
    bool asked = false;
    bool field_ready = false;
    // The times a hidden window was shown again, and the latest of them its page has heard
    // of: a request to hide that the page makes before then is about an earlier showing.
    uint64_t showings = 0;
    uint64_t showing_heard = 0;
    // The time of the key press that last showed the window.
    uint32_t shown_time = 0;
  };

  struct ViewTicket;

  View* find(std::string_view label) const;
  // The shell and the view that `ticket` names; null for whichever has gone.
  static std::pair<GtkShell*, View*> resolve(const ViewTicket& ticket);
  View& create_window(const WindowSettings& settings);
  WebKitWebView* create_web_view(View& view);
  void register_module_handlers();
  void center_on_screen(GtkWindow* window);
  void present_quick(View& quick, uint32_t time);
  static void take_focus_now(View& quick);
  void hide_quick(View& quick);
  void hold_keys_until_field_ready(View& view);
  void ask_for_field(View& view);
  void hear_of_showing(View& view);
  void release_keys(View& view);
  void drop_keys(View& view, const std::string& why);
  static gboolean on_quick_mapped(GtkWidget* window, GdkEvent* event, gpointer view);
  uint32_t event_time() const;

  static void serve_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer view);
  static gboolean on_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer view);
  static GtkWidget* on_create(WebKitWebView* web, WebKitNavigationAction* action, gpointer view);
  static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer view);
  static gboolean on_load_failed(WebKitWebView* web, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer view);
  static void on_window_destroy(GtkWidget* window, gpointer view);
  static void on_web_process_terminated(WebKitWebView* web,
                                        WebKitWebProcessTerminationReason reason, gpointer view);

  const AppContext& context_;
  Options options_;
  WorkerPool pool_;
  Bridge bridge_;
  WebKitWebContext* web_context_ = nullptr;
  // This thread's umask before the shell made what its web processes write private.
  mode_t umask_before_ = 022;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
  uint64_t next_view_id_ = 1;
  uint64_t next_hold_ = 1;
  std::function<uint32_t()> event_time_;
  // Cleared when the shell goes, so events still in flight from other threads are dropped.
  std::shared_ptr<GtkShell*> alive_;
};

}  // namespace pindor::shell
