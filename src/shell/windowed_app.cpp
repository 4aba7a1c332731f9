#include "shell/windowed_app.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/app_state.h"
#include "core/app_database.h"
#include "core/file_database.h"
#include "index/indexer.h"
#include "organize/move_record.h"
#include "platform/app_paths.h"
#include "shell/app_context.h"
#include "shell/asset_table.h"
#include "shell/gtk_shell.h"
#include "shell/quick_shortcut.h"
#include "shell/updater_handlers.h"
#include "update/updater.h"

namespace pindor::shell {
namespace {

[[noreturn]] void exit_now(int code) {
  // Background threads (index pass, watcher, duplicate search) still use objects that
  // destructors would tear down; the process ends without running any.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// The configuration is built on a thread with an 8 MiB stack, as the window shell expects.
std::optional<AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = build_app_context(interface_assets());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("Pindor: unable to create thread with 8MiB stack\n", stderr);
    exit_now(101);
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

struct Running {
  std::unique_ptr<AppContext> context;
  std::unique_ptr<GtkShell> shell;
  std::shared_ptr<Indexer> indexer;
  std::unique_ptr<AppState> state;
  std::string executable;  // as it was at start
};

Status set_up(Running& app) {
  auto data_folder = platform::app_data_folder();
  if (!data_folder) {
    return fail("Could not resolve app data directory: no home folder (HOME is not set)");
  }
  const std::filesystem::path db_path = app_database_path(*data_folder);
  auto db = open_app_database(*data_folder, FolderCreation::kRequired);
  if (!db) return db.take_error();
  EventEmitter emitter = app.shell->event_emitter();
  app.indexer = std::make_shared<Indexer>(db_path, emitter);
  app.state = std::make_unique<AppState>(std::move(*db), db_path, app.indexer);
  app.shell->set_state(app.state.get());
  // Moves that a killed run left half done are settled off the main thread.
  app.shell->workers().submit([&db = app.state->db] { (void)settle_interrupted_moves(db); });
  app.indexer->reindex();
  // Rows of folders removed in a run that ended before they were all gone.
  app.indexer->remove_rows_of_removed_roots();
  app.indexer->rewatch();
  setup_quick_shortcut(*app.shell);
  // Builds without an update section register no update commands at all.
  if (updates_enabled(*app.context)) {
    auto settings = update::updater_settings(app.context->config.plugins[kUpdaterPlugin],
                                             app.context->package.version, app.executable);
    if (!settings) return settings.take_error();
#ifdef PINDOR_UPDATE_CA_FILE
    settings->transport.ca_file = PINDOR_UPDATE_CA_FILE;  // a test build's local server
#endif
    register_updater_handlers(
        app.shell->bridge(), app.shell->workers(),
        [shell = app.shell.get()](std::function<void()> job) {
          shell->post_to_main(std::move(job));
        },
        std::make_shared<update::Updater>(std::move(*settings)));
  }
  return {};
}

}  // namespace

void run_windowed_app(int argc, char** argv) {
  // GTK sees only the program name: no argument but "--mcp" means anything to Pindor.
  int gtk_argc = argc > 0 ? 1 : 0;
  char* gtk_args[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  char** gtk_argv = gtk_args;
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &error)) {
    std::string reason = error && error->message ? error->message : "cannot open display";
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    // GTK names the display only when given on the command line; name the one it tried.
    if (reason.ends_with(": ")) {
      reason.resize(reason.size() - 2);
      if (x11 && *x11) {
        reason += std::string(": ") + x11;
      } else if (wayland && *wayland) {
        reason += std::string(": ") + wayland;
      } else {
        reason += ": neither DISPLAY nor WAYLAND_DISPLAY is set";
      }
    }
    std::fputs(fmt::format("Pindor: the window shell could not start: {} (`pindor --mcp` needs "
                           "no display)\n",
                           reason)
                   .c_str(),
               stderr);
    if (error) g_error_free(error);
    exit_now(101);
  }

  // The window shell's services: native dialogs and process control need nothing more than
  // GTK; the global shortcut needs keybinder's hook on the display.
  init_global_shortcuts();

  auto* app = new Running();  // lives until the process ends
  std::error_code exe_error;
  app->executable = std::filesystem::read_symlink("/proc/self/exe", exe_error).string();
  if (exe_error) app->executable = "/proc/self/exe";
  auto context = build_context_on_big_stack();
  if (!context) {
    std::fputs("Pindor: building the application context failed\n", stderr);
    exit_now(101);
  }
  app->context = std::make_unique<AppContext>(std::move(*context));

  GtkShell::Options options;
  options.data_folder = platform::app_data_folder();
  options.on_main_destroyed = [] { exit_now(0); };
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  options.executable = app->executable;
  app->shell = std::make_unique<GtkShell>(*app->context, std::move(options));
  app->shell->open_configured_windows();

  if (auto status = set_up(*app); !status) {
    std::fputs(fmt::format("Failed to setup app: error encountered during setup hook: {}\n",
                           status.error())
                   .c_str(),
               stderr);
    exit_now(101);
  }
  gtk_main();
  exit_now(0);
}

}  // namespace pindor::shell
