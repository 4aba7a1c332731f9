#include "shell/gtk_shell.h"

#include <fmt/format.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "commands/command_args.h"
#include "platform/app_paths.h"
#include "platform/heap_memory.h"
#include "platform/private_files.h"
#include "shell/bridge_script.h"
#include "shell/new_window_policy.h"
#include "shell/window_icon.h"

namespace pindor::shell {
namespace {

struct MainJob {
  std::function<void()> job;
};

gboolean run_main_job(gpointer data) {
  auto* job = static_cast<MainJob*>(data);
  job->job();
  return G_SOURCE_REMOVE;
}

void free_main_job(gpointer data) { delete static_cast<MainJob*>(data); }

// The searches of a run of keys read tens of thousands of rows on whichever workers are free,
// and each worker thread's allocator arena keeps what they freed: after a hundred searches the
// process held some 70 MB more than at rest, of which the connections' kept lists for the next
// keys are about 10 MB. The largest blocks (the row lists of the widest searches) are therefore
// mapped apart and given back when freed, and once the pool has been idle for a while the free
// memory left in the arenas goes back too. A pause of that length ends a run of typing; the
// next search touches a few MB afresh. Smaller blocks stay in the arenas while keys come: each
// block mapped afresh costs the search its page faults (from 256 KiB on, the folder search of
// a key took some 90 ms instead of 20).
constexpr size_t kMappedBlockBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kHeapReleaseQuiet{2000};

// Queues `job` on the default main context, always: g_main_context_invoke would run it at once
// on a worker thread that happens to acquire the context while the main thread is not
// iterating it (during start-up, for one), and GTK and WebKit must only be touched from the
// main thread.
void queue_on_main(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_main_job, new MainJob{std::move(job)}, &free_main_job);
}

bool is_our_page(WebKitWebView* web) {
  const char* uri = webkit_web_view_get_uri(web);
  if (!uri) return false;
  const std::string prefix = std::string(kUriScheme) + "://";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// Text types carry no charset of their own; the documents declare UTF-8 and module scripts
// are always UTF-8.
void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

OrderedJson size_json(int width, int height) {
  OrderedJson o = OrderedJson::object();
  o["width"] = width;
  o["height"] = height;
  return o;
}

// Hides a window so that its page sees it lose the focus: a page hears of focus only through
// its web view's own focus, which hiding the window can leave in place. The page would then
// stay focused while hidden and get no "focus" event at its next showing.
void hide_window(GtkWidget* window) {
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  gtk_widget_hide(window);
}

}  // namespace

GtkShell::GtkShell(const AppContext& context, Options options)
    : context_(context),
      options_(std::move(options)),
      pool_(options_.workers, {kHeapReleaseQuiet, &platform::release_free_heap_memory}),
      bridge_(
          context_, *this, pool_,
          [this](std::function<void()> job) { post_to_main(std::move(job)); },
          [this](uint64_t view, const std::vector<int64_t>& handlers, const std::string& event) {
            for (const auto& [label, v] : views_) {
              if (v->id != view || !v->web) continue;
              const std::string script = event_dispatch_script(handlers, event);
              webkit_web_view_evaluate_javascript(v->web, script.c_str(), -1, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
            }
          }),
      alive_(std::make_shared<GtkShell*>(this)) {
  platform::map_blocks_from(kMappedBlockBytes);
  // The web processes, started from this thread, make their files 0600 and folders 0700
  // whatever the user's umask; Pindor's other threads keep the user's.
  umask_before_ = platform::keep_thread_files_private();
  WebKitWebsiteDataManager* data = nullptr;
  if (options_.data_folder) {
    // The interface's stored searches and preferences are the user's alone: the data folder is
    // made private before the web processes write there, and their folders are 0700.
    platform::make_data_folder_private(*options_.data_folder);
    const std::string web_data = (*options_.data_folder / platform::kWebDataFolderName).string();
    const std::string web_cache = (*options_.data_folder / platform::kWebCacheFolderName).string();
    (void)platform::create_private_folders(web_data);
    (void)platform::create_private_folders(web_cache);
    data = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                           "base-cache-directory", web_cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  // The web process keeps what a run of searches leaves behind (collectable script objects,
  // caches) until its memory-pressure handler runs, and by default that is only near the
  // machine's memory: some 3 MB a search, 280 MB over a hundred. A small limit with a short
  // poll has it release that memory every few seconds while in use: from 50 MB (the default
  // conservative third of the limit) it drops caches, and from 75 MB (WebKit's own strict half)
  // it also collects garbage and discards compiled code. With the strict part from 120 MB it
  // stood at about 90 MB after a hundred searches, at about 73 MB from 75. No kill threshold:
  // one shared process going would blank both windows. (With accelerated compositing, below,
  // the same settings saw the web process crash.)
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 150);  // MB
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);  // seconds
  web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // Every page comes from our own scheme, out of memory already: no memory cache of
  // resources and no back-forward cache of pages.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kUriScheme, &GtkShell::serve_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kUriScheme);
  event_time_ = [] { return static_cast<uint32_t>(GDK_CURRENT_TIME); };
  register_module_handlers();
}

GtkShell::~GtkShell() {
  *alive_ = nullptr;
  for (auto& [label, view] : views_) {
    if (!view->window) continue;
    g_signal_handlers_disconnect_by_data(view->window, view.get());
    if (view->web) g_signal_handlers_disconnect_by_data(view->web, view.get());
    gtk_widget_destroy(view->window);
  }
  for (auto& [label, view] : views_) {
    if (!view->content) continue;
    g_signal_handlers_disconnect_by_data(view->content, view.get());
    g_object_unref(view->content);
  }
  views_.clear();
  g_object_unref(web_context_);
  platform::restore_thread_umask(umask_before_);
}

void GtkShell::set_event_time_source(std::function<uint32_t()> source) {
  event_time_ = std::move(source);
}

uint32_t GtkShell::event_time() const { return event_time_ ? event_time_() : GDK_CURRENT_TIME; }

void GtkShell::post_to_main(std::function<void()> job) { queue_on_main(std::move(job)); }

EventEmitter GtkShell::event_emitter() {
  std::shared_ptr<GtkShell*> alive = alive_;
  return [alive](const std::string& event, const nlohmann::json& payload) {
    auto job = [alive, event, payload] {
      if (GtkShell* shell = *alive) shell->bridge_.emit(event, payload);
    };
    queue_on_main(std::move(job));
  };
}

GtkShell::View* GtkShell::find(std::string_view label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkShell::window(std::string_view label) const {
  View* v = find(label);
  return v ? GTK_WINDOW(v->window) : nullptr;
}

WebKitWebView* GtkShell::web_view(std::string_view label) const {
  View* v = find(label);
  return v ? v->web : nullptr;
}

void GtkShell::open_configured_windows() {
  for (const WindowSettings& settings : context_.config.configured_windows) {
    if (settings.create && !find(settings.label)) create_window(settings);
  }
}

WebKitWebView* GtkShell::create_web_view(View& view) {
  view.content = webkit_user_content_manager_new();
  // GTK's own default, for a display whose settings cannot be read.
  gint double_click_ms = 400;
  if (GtkSettings* desktop = gtk_settings_get_default()) {
    g_object_get(desktop, "gtk-double-click-time", &double_click_ms, nullptr);
  }
  const std::string script = bridge_script(view.label, double_click_ms);
  const std::string pattern = std::string(kUriScheme) + "://*/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(view.content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(
      view.content,
      (std::string("script-message-with-reply-received::") + kMessageHandlerName).c_str(),
      G_CALLBACK(&GtkShell::on_script_message), &view);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      view.content, kMessageHandlerName, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  if (const char* log = g_getenv("PINDOR_WEB_CONSOLE"); log && *log == '1') {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  // Our pages are lists and forms drawn without composited layers; accelerated compositing
  // cost the web process some 120 MB more at rest (GL surfaces and the software GL where no
  // GPU is given).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The quick window's page runs in the main window's web process rather than a second one
  // of its own (which cost some 150 MB): a related view shares its process and web context.
  // Its own content manager keeps its own bridge script and message handler, so its calls
  // still carry its label.
  WebKitWebView* related = nullptr;
  if (view.label != kMainWindowLabel) {
    if (View* main = find(kMainWindowLabel); main && main->web) related = main->web;
  }
  auto* web = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", view.content,
                                                     "settings", settings, nullptr))
                      : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                     web_context_, "user-content-manager",
                                                     view.content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(web, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), &view);
  g_signal_connect(web, "create", G_CALLBACK(&GtkShell::on_create), &view);
  g_signal_connect(web, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), &view);
  g_signal_connect(web, "load-failed", G_CALLBACK(&GtkShell::on_load_failed), &view);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated),
                   &view);
  return web;
}

GtkShell::View& GtkShell::create_window(const WindowSettings& settings) {
  auto owned = std::make_unique<View>();
  View& view = *owned;
  view.shell = this;
  view.id = next_view_id_++;
  view.label = settings.label;
  views_[settings.label] = std::move(owned);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  view.window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, settings.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  if (settings.min_width || settings.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
    geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (!settings.resizable) {
    // A fixed size: without a size request, a non-resizable GTK window shrinks to its child.
    gtk_widget_set_size_request(window, static_cast<int>(settings.width),
                                static_cast<int>(settings.height));
  }
  gtk_window_set_resizable(w, settings.resizable);
  gtk_window_set_decorated(w, settings.decorations);
  gtk_window_set_keep_above(w, settings.always_on_top);
  gtk_window_set_position(w, settings.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (GdkPixbuf* icon = window_icon_pixbuf(context_.default_window_icon)) {
    gtk_window_set_icon(w, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_window_destroy), &view);

  view.web = create_web_view(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.web));
  webkit_web_view_load_uri(view.web, page_uri(settings.url).c_str());
  if (settings.visible) {
    gtk_widget_show_all(window);
    if (settings.focus) {
      gtk_window_present_with_time(w, event_time());
      gtk_widget_grab_focus(GTK_WIDGET(view.web));
    }
  }
  return view;
}

void GtkShell::center_on_screen(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  const int x = area.x + (area.width - width) / 2;
  const int y = area.y + (area.height - height) / 2;
  gtk_window_move(window, x, y);
  // GTK drops a move to the position it last requested, even when the window was moved since
  // (by the user, through the window manager). A hidden window that was shown before is still
  // realized: moving its own window puts it back before it appears again.
  if (GdkWindow* realized = gtk_widget_get_window(GTK_WIDGET(window));
      realized && !gtk_widget_get_visible(GTK_WIDGET(window))) {
    gdk_window_move(realized, x, y);
  }
}

// Names a view and one of its documents or holds from a callback that may come after the
// shell, the view or that document has gone.
struct GtkShell::ViewTicket {
  std::weak_ptr<GtkShell*> shell;
  uint64_t view = 0;
  uint64_t ticket = 0;
};

std::pair<GtkShell*, GtkShell::View*> GtkShell::resolve(const ViewTicket& ticket) {
  std::shared_ptr<GtkShell*> alive = ticket.shell.lock();
  GtkShell* shell = alive ? *alive : nullptr;
  if (!shell) return {nullptr, nullptr};
  for (const auto& [label, view] : shell->views_) {
    if (view->id == ticket.view) return {shell, view.get()};
  }
  return {shell, nullptr};
}

// Keeps the keys typed into the window from now on, until its page says that its field has
// the focus. The page's word is the only thing that hands them on: keys handed to a page that
// is still loading, or has no field yet, are lost.
void GtkShell::hold_keys_until_field_ready(View& view) {
  if (!view.keys || view.field_ready || view.hold_ticket) return;
  view.keys->begin();
  view.hold_ticket = next_hold_++;
  if (view.loaded && !view.asked) ask_for_field(view);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, options_.field_wait_ms,
      +[](gpointer data) -> gboolean {
        const auto& hold = *static_cast<ViewTicket*>(data);
        auto [shell, view] = resolve(hold);
        if (view && view->hold_ticket == hold.ticket) {
          g_printerr(
              "Pindor: the page of the window %s has not said after %u ms that its field "
              "has the focus; keys typed into it wait until it does\n",
              view->label.c_str(), shell->options_.field_wait_ms);
        }
        return G_SOURCE_REMOVE;
      },
      new ViewTicket{alive_, view.id, view.hold_ticket},
      +[](gpointer data) { delete static_cast<ViewTicket*>(data); });
}

// Asks the page to say when its field has the focus; called once its document has loaded, so
// the question goes to the interface rather than to the blank page before it. The answer
// counts only for the document asked: a document loaded since is asked in its turn.
void GtkShell::ask_for_field(View& view) {
  view.asked = true;
  const std::string script = field_ready_script();
  webkit_web_view_call_async_javascript_function(
      view.web, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* web, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ViewTicket> asked(static_cast<ViewTicket*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(web), result, &error);
        const bool said = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        const std::string failure = error ? error->message : "no answer";
        g_clear_error(&error);
        auto [shell, view] = resolve(*asked);
        if (!view || view->document != asked->ticket) return;
        if (said) {
          view->field_ready = true;
          shell->release_keys(*view);
        } else if (view->web && webkit_web_view_is_loading(view->web)) {
          // Cut off by a new document on its way, which is asked in its turn.
          view->asked = false;
        } else {
          view->asked = false;
          shell->drop_keys(*view, "could not answer (" + failure + ")");
        }
      },
      new ViewTicket{alive_, view.id, view.document});
}

// The page handles its messages in order: once it has answered a script sent after the
// showing's, every request it makes comes from after that showing.
void GtkShell::hear_of_showing(View& view) {
  view.showings += 1;
  webkit_web_view_evaluate_javascript(
      view.web, "true", -1, nullptr, nullptr, nullptr,
      +[](GObject* web, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ViewTicket> showing(static_cast<ViewTicket*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &error);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        // Failed too when a new document replaced the page: that one speaks of no earlier
        // showing either.
        auto [shell, view] = resolve(*showing);
        if (view) view->showing_heard = std::max(view->showing_heard, showing->ticket);
      },
      new ViewTicket{alive_, view.id, view.showings});
}

void GtkShell::release_keys(View& view) {
  if (!view.hold_ticket) return;
  view.hold_ticket = 0;
  view.keys->release();
}

// The page cannot get ready: the keys kept for it go, and standard error says so.
void GtkShell::drop_keys(View& view, const std::string& why) {
  if (!view.hold_ticket) return;
  view.hold_ticket = 0;
  const size_t presses = view.keys->presses();
  view.keys->drop();
  if (presses == 0) return;
  g_printerr("Pindor: the page of the window %s %s; dropped the %zu %s typed into it\n",
             view.label.c_str(), why.c_str(), presses, presses == 1 ? "key" : "keys");
}

void GtkShell::present_quick(View& quick, uint32_t time) {
  GtkWindow* w = GTK_WINDOW(quick.window);
  quick.shown_time = time;
  center_on_screen(w);
  gtk_widget_show_all(quick.window);
  gtk_window_present_with_time(w, time);
  gtk_widget_grab_focus(GTK_WIDGET(quick.web));
  take_focus_now(quick);
}

// Has the display handle the window's focus request before returning, rather than once the
// main loop goes idle: until then the keys typed go to the window that had the focus, and a
// busy main loop can take longer than a user between the shortcut and the first letter.
void GtkShell::take_focus_now(View& quick) {
  gdk_display_sync(gtk_widget_get_display(quick.window));
}

// A focus asked for before the window was mapped can come to nothing where no window manager
// gives it on mapping; asked again once mapped, it holds.
gboolean GtkShell::on_quick_mapped(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* view = static_cast<View*>(data);
  // Hidden again before the map came back: it stays hidden.
  if (gtk_widget_get_visible(window) && !gtk_window_is_active(GTK_WINDOW(window))) {
    gtk_window_present_with_time(GTK_WINDOW(window), view->shown_time);
  }
  return FALSE;
}

// Drops the keys kept for a page that is not ready; its next showing keeps them again.
void GtkShell::hide_quick(View& quick) {
  quick.hold_ticket = 0;
  if (quick.keys) quick.keys->drop();
  hide_window(quick.window);
}

void GtkShell::toggle_quick_window(uint32_t time) {
  if (View* quick = find(kQuickWindowLabel)) {
    if (gtk_widget_get_visible(quick->window)) {
      hide_quick(*quick);
      return;
    }
    // The page hears of the showing before the window takes any key: it empties its query and
    // focuses its field on this message, and the keys typed next reach it after that, one page
    // handling its messages in order. Shown only once the page had answered, the window lost
    // the keys typed before to whichever window had the focus.
    const std::string script = window_showing_script();
    webkit_web_view_call_async_javascript_function(quick->web, script.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    hear_of_showing(*quick);
    hold_keys_until_field_ready(*quick);
    present_quick(*quick, time);
    return;
  }
  WindowSettings settings;
  settings.label = kQuickWindowLabel;
  settings.url = kEntryPage;
  settings.title = "Pindor quick search";
  settings.width = 680;
  settings.height = 440;
  settings.resizable = false;
  settings.decorations = false;
  settings.always_on_top = true;
  settings.center = true;
  settings.focus = true;
  const auto saved = event_time_;
  event_time_ = [time] { return time; };
  View& view = create_window(settings);
  event_time_ = saved;
  view.shown_time = time;
  center_on_screen(GTK_WINDOW(view.window));
  g_signal_connect(view.window, "map-event", G_CALLBACK(&GtkShell::on_quick_mapped), &view);
  // The new page has no field yet: the keys typed meanwhile wait here until it has one.
  view.keys = std::make_unique<KeyHold>(view.window);
  hold_keys_until_field_ready(view);
  take_focus_now(view);
}

void GtkShell::show_main_window() {
  if (View* main = find(kMainWindowLabel)) {
    GtkWindow* w = GTK_WINDOW(main->window);
    gtk_window_deiconify(w);
    gtk_widget_show(main->window);
    gtk_window_present_with_time(w, event_time());
  }
  hide_quick_window();
}

void GtkShell::hide_quick_window() {
  // A page that asks before it has heard of the window's latest showing asks about an earlier
  // one: its loss of focus when the window was last hidden, handled late by a busy page, would
  // otherwise hide the window just shown again, and the keys typed next go elsewhere.
  View* quick = find(kQuickWindowLabel);
  if (quick && quick->showing_heard == quick->showings) hide_quick(*quick);
}

bool GtkShell::updates_enabled() const { return shell::updates_enabled(context_); }

std::optional<std::filesystem::path> GtkShell::app_data_folder() const {
  return platform::app_data_folder();
}

void GtkShell::serve_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = shell->context_.assets.lookup(path ? path : "");
  if (!asset) {
    g_printerr("Pindor: %s not found among the interface files\n", path ? path : "");
    finish_not_found(request, path ? path : "");
    return;
  }
  const gsize size = asset->bytes.size();
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  auto* view = static_cast<View*>(data);
  Sender sender{view->id, view->label, view->web && is_our_page(view->web)};
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const std::string message = text ? text : "";
  g_free(text);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  view->shell->bridge_.handle(sender, message, [reply, js](Result<std::string> outcome) {
    const std::string envelope = Bridge::envelope(outcome);
    JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
  });
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No page gets a second window; a user's click on an https link of ours goes to the
    // default browser instead.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const NewWindowRequest asked{
        is_our_page(web),
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        webkit_navigation_action_is_user_gesture(action) != FALSE, uri ? uri : ""};
    if (opens_in_browser(asked)) {
      auto* view = static_cast<View*>(data);
      GError* error = nullptr;
      if (!gtk_show_uri_on_window(view->window ? GTK_WINDOW(view->window) : nullptr, uri,
                                  view->shell->event_time(), &error)) {
        g_printerr("Pindor: could not open %s in the browser: %s\n", uri,
                   error ? error->message : "unknown error");
        g_clear_error(&error);
      }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A file dropped onto the window would otherwise replace the interface with that file.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && g_str_has_prefix(uri, "file:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // a new-window request opens nothing
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  GtkShell* shell = view->shell;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document starts without subscriptions; the old one's handlers are gone. It has
    // no field yet either, whatever the one before had said: a window on show keeps its keys
    // for it.
    shell->bridge_.events().forget_view(view->id);
    view->document += 1;
    view->loaded = false;
    view->asked = false;
    view->field_ready = false;
    if (view->window && gtk_widget_get_visible(view->window)) {
      shell->hold_keys_until_field_ready(*view);
    }
  }
  // Asked whether or not it is on show, so that a page that gets ready while its window is
  // hidden is known to be ready at the next showing.
  if (event == WEBKIT_LOAD_FINISHED && view->keys) {
    view->loaded = true;
    if (!view->asked) shell->ask_for_field(*view);
  }
}

gboolean GtkShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) {
  // A load replaced by another, or turned away by our own policy, is not the page failing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto* view = static_cast<View*>(data);
  view->shell->drop_keys(*view, fmt::format("did not load ({}: {})", uri ? uri : "",
                                            error ? error->message : "unknown error"));
  return FALSE;
}

void GtkShell::on_web_process_terminated(WebKitWebView* web,
                                         WebKitWebProcessTerminationReason reason, gpointer data) {
  // Both windows share one web process. When it ends, the main page is loaded again rather
  // than left blank; the quick window goes and is created anew at its next showing, related
  // to the main page's new process (a reloaded related view would get a process of its own).
  auto* view = static_cast<View*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                                                                         : "it was ended";
  g_printerr("Pindor: the page of the window %s stopped (%s); loading it again\n",
             view->label.c_str(), why);
  GtkShell* shell = view->shell;
  shell->bridge_.events().forget_view(view->id);
  shell->drop_keys(*view, "stopped before it took keys");
  if (view->label != kQuickWindowLabel) {
    webkit_web_view_reload(web);
    return;
  }
  std::weak_ptr<GtkShell*> alive = shell->alive_;
  shell->post_to_main([alive] {
    std::shared_ptr<GtkShell*> still = alive.lock();
    if (!still || !*still) return;
    if (View* quick = (*still)->find(kQuickWindowLabel); quick && quick->window) {
      gtk_widget_destroy(quick->window);
    }
  });
}

void GtkShell::on_window_destroy(GtkWidget*, gpointer data) {
  auto* view = static_cast<View*>(data);
  GtkShell* shell = view->shell;
  const std::string label = view->label;
  shell->bridge_.events().forget_view(view->id);
  if (view->content) {
    g_signal_handlers_disconnect_by_data(view->content, view);
    g_object_unref(view->content);
    view->content = nullptr;
  }
  view->window = nullptr;
  view->web = nullptr;
  auto it = shell->views_.find(label);
  std::unique_ptr<View> gone;
  if (it != shell->views_.end()) {
    gone = std::move(it->second);
    shell->views_.erase(it);
  }
  if (label == kMainWindowLabel && shell->options_.on_main_destroyed) {
    shell->options_.on_main_destroyed();
  }
}

void GtkShell::register_module_handlers() {
  auto target = [this](const Json& args, const Sender& sender) -> View* {
    if (args.is_object()) {
      auto it = args.find("label");
      if (it != args.end() && it->is_string()) return find(it->get<std::string>());
    }
    return find(sender.label);
  };
  auto window_query = [this, target](std::function<OrderedJson(View&)> query) -> ModuleHandler {
    return [target, query](const Json& args, const Sender& sender, Reply reply) {
      View* view = target(args, sender);
      if (!view || !view->window) return reply(fail("window not found"));
      reply(Bridge::to_text(query(*view)));
    };
  };
  bridge_.add_module_handler("app|shell_version", [](const Json&, const Sender&, Reply reply) {
    reply(Bridge::to_text(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                      webkit_get_minor_version(), webkit_get_micro_version())));
  });
  bridge_.add_module_handler("window|hide", window_query([](View& v) {
                               hide_window(v.window);
                               return OrderedJson(nullptr);
                             }));
  bridge_.add_module_handler("window|set_focus", window_query([this](View& v) {
                               gtk_window_present_with_time(GTK_WINDOW(v.window), event_time());
                               if (v.web) gtk_widget_grab_focus(GTK_WIDGET(v.web));
                               return OrderedJson(nullptr);
                             }));
  bridge_.add_module_handler("window|is_visible", window_query([](View& v) {
                               return OrderedJson(gtk_widget_get_visible(v.window) != FALSE);
                             }));
  bridge_.add_module_handler(
      "window|is_focused", window_query([](View& v) {
        return OrderedJson(gtk_window_is_active(GTK_WINDOW(v.window)) != FALSE);
      }));
  bridge_.add_module_handler(
      "window|is_decorated", window_query([](View& v) {
        return OrderedJson(gtk_window_get_decorated(GTK_WINDOW(v.window)) != FALSE);
      }));
  bridge_.add_module_handler(
      "window|is_resizable", window_query([](View& v) {
        return OrderedJson(gtk_window_get_resizable(GTK_WINDOW(v.window)) != FALSE);
      }));
  bridge_.add_module_handler(
      "window|is_maximized", window_query([](View& v) {
        return OrderedJson(gtk_window_is_maximized(GTK_WINDOW(v.window)) != FALSE);
      }));
  bridge_.add_module_handler("window|title", window_query([](View& v) {
                               const char* t = gtk_window_get_title(GTK_WINDOW(v.window));
                               return OrderedJson(t ? t : "");
                             }));
  bridge_.add_module_handler("window|inner_size", window_query([](View& v) {
                               const int scale = gtk_widget_get_scale_factor(v.window);
                               return size_json(gtk_widget_get_allocated_width(v.window) * scale,
                                                gtk_widget_get_allocated_height(v.window) * scale);
                             }));
  bridge_.add_module_handler("window|scale_factor", window_query([](View& v) {
                               return OrderedJson(gtk_widget_get_scale_factor(v.window));
                             }));

  bridge_.add_module_handler(
      "dialog|open", [this](const Json& args, const Sender& sender, Reply reply) {
        const Json& options =
            args.is_object() && args.contains("options") && args["options"].is_object()
                ? args["options"]
                : args;
        auto flag = [&](const char* key) {
          return options.is_object() && options.contains(key) && options[key].is_boolean() &&
                 options[key].get<bool>();
        };
        std::string title;
        if (options.is_object() && options.contains("title") && options["title"].is_string()) {
          title = options["title"].get<std::string>();
        }
        const bool directory = flag("directory");
        const bool multiple = flag("multiple");
        View* owner = find(sender.label);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.empty() ? nullptr : title.c_str(),
            owner && owner->window ? GTK_WINDOW(owner->window) : nullptr,
            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
            nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        struct Pending {
          Reply reply;
          bool multiple;
        };
        auto* pending = new Pending{std::move(reply), multiple};
        g_signal_connect(dialog, "response",
                         G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                           std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                           OrderedJson answer = nullptr;
                           if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             OrderedJson list = OrderedJson::array();
                             for (GSList* f = files; f; f = f->next) {
                               list.push_back(static_cast<const char*>(f->data));
                             }
                             g_slist_free_full(files, g_free);
                             if (p->multiple) {
                               answer = std::move(list);
                             } else if (!list.empty()) {
                               answer = list[0];
                             }
                           }
                           p->reply(Bridge::to_text(answer));
                           g_object_unref(d);
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      });

  bridge_.add_module_handler("process|restart", [this](const Json&, const Sender&, Reply reply) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::string> args = options_.argv;
    if (args.empty()) args.push_back("/proc/self/exe");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No descriptor of this process survives into the new one, and it starts with the user's
    // umask, as this one did.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    platform::restore_thread_umask(umask_before_);
    execv(options_.executable.c_str(), argv.data());
    const int err = errno;
    (void)platform::keep_thread_files_private();
    reply(fail(fmt::format("could not restart: {}", std::strerror(err))));
  });
}

}  // namespace pindor::shell
