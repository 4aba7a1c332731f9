// Bridge: the one dispatch point for every call a page makes through the injected bridge
// object. A call is a JSON message {"cmd": text, "args": value} together with the web view
// that sent it (its label and whether it shows one of our pages — never taken from the
// message). Application commands go to the command table; "find_duplicates", the read-only
// searches ("search_files", "search_folders") and the scan-root changes ("add_scan_root",
// "remove_scan_root") to the worker pool, the searches and the changes each on a connection of
// its own, so that one slow search holds up neither the main loop nor the other, and adding or
// removing a large folder does not freeze the window; the journal commands (executing a
// suggestion, listing and undoing journal entries) to a worker of the bridge's own, one at a
// time, since they may wait for the settling of interrupted moves; module commands through the
// access list to their handlers. Every outcome, decoding failures and exceptions included, comes
// back through the reply exactly once, a worker's from the main loop; replies of calls sent close
// together may come in any order.
//
// Thread safety: handle(), emit() and the handlers run on the main thread; `post` is how work
// finished on a worker gets back there. A job of the shared pool holds only copies and shared
// references (the reading connections, the indexer), never the bridge or the state, so the
// bridge may go before the pool that joins its workers. A journal command holds the state, which
// lives from start-up until the process ends; the bridge's own worker finishes its queued
// commands and is joined when the bridge goes, so the state must outlive the bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/app_control.h"
#include "commands/app_state.h"
#include "commands/reading_connections.h"
#include "commands/worker_pool.h"
#include "core/json_record.h"
#include "shell/app_context.h"
#include "shell/event_hub.h"

namespace pindor::shell {

struct Sender {
  uint64_t view = 0;
  std::string label;      // the window label of the sending web view
  bool our_page = false;  // the page was loaded through our own scheme
};

// The outcome of one call: the JSON text of the value, or the message.
using Reply = std::function<void(Result<std::string>)>;

// A module command's handler; it may reply at once or later (a dialog, a worker).
using ModuleHandler = std::function<void(const Json& args, const Sender& sender, Reply reply)>;

// Runs one event in one page: the page's handler ids and the event object's JSON text
// ({"event": ..., "payload": ...}).
using EventDelivery =
    std::function<void(uint64_t view, const std::vector<int64_t>& handlers, const std::string&)>;

class Bridge {
 public:
  using Post = std::function<void(std::function<void()>)>;

  Bridge(const AppContext& context, AppControl& app, WorkerPool& pool, Post post,
         EventDelivery deliver);

  // The state start-up registers; application commands need it. The searches that run on
  // workers read its database file through connections of their own.
  void set_state(AppState* state);

  // Adds (or replaces) the handler for "{module}|{command}".
  void add_module_handler(const std::string& key, ModuleHandler handler);

  void handle(const Sender& sender, std::string_view message, Reply reply);

  // Sends an event to every subscribed page, or to those of one window label.
  void emit(std::string_view event, const Json& payload,
            std::optional<std::string_view> label = std::nullopt);

  // Sends one message to the callback a page registered with the bridge object's channel().
  void send_to_channel(uint64_t view, int64_t channel, const OrderedJson& message) {
    deliver_(view, {channel}, to_text(message));
  }

  EventHub& events() { return events_; }

  // {"ok":true,"value":...} or {"ok":false,"error":"..."}: what the page's promise decodes.
  static std::string envelope(const Result<std::string>& outcome);
  // JSON text of a value, invalid UTF-8 replaced rather than thrown on.
  static std::string to_text(const OrderedJson& value);

 private:
  void dispatch(const Sender& sender, const std::string& command, const Json& args,
                const Reply& reply);
  void register_builtin_handlers();

  const AppContext& context_;
  AppControl& app_;
  WorkerPool& pool_;
  // The journal commands' own worker: one at a time, in the order sent, and never holding up
  // the shared pool's searches while they wait for a settling of interrupted moves.
  WorkerPool journal_;
  Post post_;
  EventDelivery deliver_;
  AppState* state_ = nullptr;
  std::shared_ptr<ReadingConnections> reading_;  // on state_'s database file
  EventHub events_;
  std::map<std::string, ModuleHandler, std::less<>> modules_;
};

}  // namespace pindor::shell
