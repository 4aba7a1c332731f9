#include "shell/bridge.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "commands/command_args.h"
#include "commands/command_table.h"
#include "core/json_text.h"
#include "shell/access_list.h"

namespace pindor::shell {
namespace {

// A reply that answers once: later calls (a handler that replied and then threw) are dropped.
Reply once(Reply reply) {
  auto done = std::make_shared<bool>(false);
  return [reply = std::move(reply), done](Result<std::string> outcome) {
    if (*done) return;
    *done = true;
    reply(std::move(outcome));
  };
}

Result<std::string> value_reply(const OrderedJson& value) { return Bridge::to_text(value); }

constexpr const char* kUnexpectedFailure = "unexpected failure in the command bridge";

// Runs `job` on a worker and answers with its outcome from the main loop, through `post`; a
// throw answers `on_throw(what)`, with `what` null for a throw that is no std::exception.
template <typename Job, typename OnThrow>
void answer_from_worker(WorkerPool& pool, const Bridge::Post& post, Reply reply, Job job,
                        OnThrow on_throw) {
  pool.submit(
      [job = std::move(job), on_throw = std::move(on_throw), reply = std::move(reply), post] {
        Result<std::string> outcome = fail("");
        try {
          outcome = job();
        } catch (const std::exception& e) {
          outcome = fail(on_throw(e.what()));
        } catch (...) {
          outcome = fail(on_throw(nullptr));
        }
        post([reply, outcome = std::move(outcome)] { reply(outcome); });
      });
}

}  // namespace

Bridge::Bridge(const AppContext& context, AppControl& app, WorkerPool& pool, Post post,
               EventDelivery deliver)
    : context_(context),
      app_(app),
      pool_(pool),
      journal_(1),
      post_(std::move(post)),
      deliver_(std::move(deliver)) {
  register_builtin_handlers();
}

std::string Bridge::to_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string Bridge::envelope(const Result<std::string>& outcome) {
  if (outcome) return "{\"ok\":true,\"value\":" + *outcome + "}";
  OrderedJson e = OrderedJson::object();
  e["ok"] = false;
  e["error"] = outcome.error();
  return to_text(e);
}

void Bridge::set_state(AppState* state) {
  state_ = state;
  reading_ = state ? ReadingConnections::create(state->db_path) : nullptr;
}

void Bridge::add_module_handler(const std::string& key, ModuleHandler handler) {
  modules_[key] = std::move(handler);
}

void Bridge::handle(const Sender& sender, std::string_view message, Reply reply) {
  reply = once(std::move(reply));
  try {
    // A page's message is read like any text from outside: nested 128 levels or more, it is
    // refused here rather than crash a handler that copies its arguments.
    const auto read = parse_json_text<Json>(message);
    static const Json kNotRead;
    const Json& parsed = read ? *read : kNotRead;
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
      reply(fail("invalid bridge message: expected {\"cmd\": text, \"args\": object}"));
      return;
    }
    const std::string command = parsed["cmd"].get<std::string>();
    static const Json kNoArgs = Json::object();
    auto args_it = parsed.find("args");
    const Json& args = args_it == parsed.end() || args_it->is_null() ? kNoArgs : *args_it;
    dispatch(sender, command, args, reply);
  } catch (const std::exception& e) {
    reply(fail(e.what()));
  } catch (...) {
    reply(fail(kUnexpectedFailure));
  }
}

void Bridge::dispatch(const Sender& sender, const std::string& command, const Json& args,
                      const Reply& reply) {
  if (auto access = check_access(command, sender.label, sender.our_page); !access) {
    reply(access.take_error());
    return;
  }
  if (auto module = parse_module_command(command)) {
    auto handler = modules_.find(module->module + "|" + module->name);
    if (handler == modules_.end()) {
      reply(fail(command_not_found_message(module->name)));
      return;
    }
    handler->second(args, sender, reply);
    return;
  }
  if (!state_) {
    reply(fail("The application is still starting."));
    return;
  }
  if (command == kFindDuplicatesCommand) {
    auto limit = find_duplicates_limit(args);
    if (!limit) {
      reply(limit.take_error());
      return;
    }
    // The search reads file contents; it runs on a worker with its own connection and answers
    // from the main loop when done.
    answer_from_worker(
        pool_, post_, reply,
        [path = state_->db_path, limit = *limit]() -> Result<std::string> {
          auto groups = run_find_duplicates(path, limit);
          return groups ? value_reply(*groups) : Result<std::string>(groups.take_error());
        },
        [](const char* what) {
          return what ? fmt::format("duplicate search failed: {}", what)
                      : std::string("duplicate search failed");
        });
    return;
  }
  if (is_journal_command(command)) {
    // These wait for a settling of interrupted moves that may still be reading whole files, and
    // move files themselves: they run on the journal's own worker, one at a time in the order
    // sent, and answer from the main loop when done. The data folder is resolved here, where
    // the application may be asked.
    answer_from_worker(
        journal_, post_, reply,
        [command, args = Json(args), state = state_,
         folder = app_.app_data_folder()]() -> Result<std::string> {
          auto value = call_journal_command(command, args, *state, folder);
          if (!value) return fail(command_not_found_message(command));
          return *value ? value_reply(**value) : Result<std::string>(value->take_error());
        },
        [](const char* what) { return std::string(what ? what : kUnexpectedFailure); });
    return;
  }
  if (is_reading_search(command)) {
    // Searches read only; each runs on a worker with a connection of its own, so the page's
    // file and folder searches run side by side and the main loop goes on meanwhile. The texts
    // and messages are those of the synchronous path: the same decoding and functions, the
    // same words for a throw.
    answer_from_worker(
        pool_, post_, reply,
        [command, args = Json(args), reading = reading_]() -> Result<std::string> {
          // The connection that served this kind of search last keeps its candidate lists.
          auto db = reading->take(command);
          if (!db) return db.take_error();
          auto value = call_reading_search(command, args, **db);
          if (!value) return fail(command_not_found_message(command));
          return *value ? value_reply(**value) : Result<std::string>(value->take_error());
        },
        [](const char* what) { return std::string(what ? what : kUnexpectedFailure); });
    return;
  }
  if (is_scan_root_change(command)) {
    // They wait for the write lock and rebuild the watcher, which walks the remaining roots;
    // on a worker with a connection of its own the main loop goes on meanwhile.
    answer_from_worker(
        pool_, post_, reply,
        [command, args = Json(args), reading = reading_,
         indexer = state_->indexer]() -> Result<std::string> {
          auto db = reading->take();
          if (!db) return db.take_error();
          auto value = call_scan_root_change(command, args, **db, *indexer);
          if (!value) return fail(command_not_found_message(command));
          return *value ? value_reply(**value) : Result<std::string>(value->take_error());
        },
        [](const char* what) { return std::string(what ? what : kUnexpectedFailure); });
    return;
  }
  auto outcome = call_command(command, args, *state_, app_);
  if (!outcome) {
    reply(fail(command_not_found_message(command)));
    return;
  }
  if (!*outcome) {
    reply(outcome->take_error());
    return;
  }
  reply(value_reply(**outcome));
}

void Bridge::emit(std::string_view event, const Json& payload,
                  std::optional<std::string_view> label) {
  const auto targets = events_.targets(event, label);
  if (targets.empty()) return;
  OrderedJson object = OrderedJson::object();
  object["event"] = event;
  object["payload"] =
      OrderedJson::parse(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::string text = to_text(object);
  for (const auto& target : targets) deliver_(target.view, target.handlers, text);
}

void Bridge::register_builtin_handlers() {
  auto constant = [](OrderedJson value) -> ModuleHandler {
    return [value = std::move(value)](const Json&, const Sender&, Reply reply) {
      reply(value_reply(value));
    };
  };
  add_module_handler("app|version", constant(context_.package.version));
  add_module_handler("app|name", constant(context_.package.display_name));
  add_module_handler("app|identifier", constant(context_.config.identifier));
  add_module_handler("app|supports_multiple_windows", constant(true));

  add_module_handler("event|listen", [this](const Json& args, const Sender& sender, Reply reply) {
    const CommandArgs a("listen", args);
    auto event = a.text("event");
    if (!event) return reply(event.take_error());
    if (!is_valid_event_name(*event)) {
      return reply(
          fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    }
    auto handler = a.int64("handler");
    if (!handler) return reply(handler.take_error());
    events_.listen(sender.view, sender.label, *event, *handler);
    reply(value_reply(*handler));
  });
  add_module_handler("event|unlisten", [this](const Json& args, const Sender& sender, Reply reply) {
    const CommandArgs a("unlisten", args);
    auto event = a.text("event");
    if (!event) return reply(event.take_error());
    auto id = a.int64("eventId");
    if (!id) return reply(id.take_error());
    events_.unlisten(sender.view, *event, *id);
    reply(value_reply(nullptr));
  });
  auto emit_handler = [this](bool targeted) -> ModuleHandler {
    return [this, targeted](const Json& args, const Sender&, Reply reply) {
      const CommandArgs a(targeted ? "emit_to" : "emit", args);
      std::optional<std::string> target;
      if (targeted) {
        auto t = a.text("target");
        if (!t) return reply(t.take_error());
        target = *t;
      }
      auto event = a.text("event");
      if (!event) return reply(event.take_error());
      if (!is_valid_event_name(*event)) {
        return reply(
            fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
      }
      const Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
      if (target) {
        emit(*event, payload, std::string_view(*target));
      } else {
        emit(*event, payload);
      }
      reply(value_reply(nullptr));
    };
  };
  add_module_handler("event|emit", emit_handler(false));
  add_module_handler("event|emit_to", emit_handler(true));
}

}  // namespace pindor::shell
