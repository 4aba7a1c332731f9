/*
 * Registers the four update commands on the bridge; each one runs its call on the shared Updater
 * as a job on the worker pool. The download events and the final answer are posted back to the
 * main loop, so the bridge is only touched there. The bridge is captured by reference, so it must
 * outlive every handler registered here.
 */
#include "shell/updater_handlers.h"

#include <exception>
#include <utility>

namespace pindor::shell {
namespace {

using Post = std::function<void(std::function<void()>)>;
using Job = std::function<Result<OrderedJson>(const update::DownloadEvents&)>;

}  // namespace

void register_updater_handlers(Bridge& bridge, WorkerPool& pool, Post post_to_main,
                               std::shared_ptr<update::Updater> updater) {
  // Runs `job` on a worker; events and the answer hop back to the main loop.
  auto on_worker = [&bridge, &pool, post_to_main](const Json& args, const Sender& sender,
                                                  Reply reply, Job job) {
    // The channel is optional: if `onEvent` is missing or is not an integer, the events callback
    // below returns at once and the events are dropped.
    std::optional<int64_t> channel;
    if (args.is_object() && args.contains("onEvent") && args["onEvent"].is_number_integer()) {
      channel = args["onEvent"].get<int64_t>();
    }
    // The sender's view id is copied here, so the events reach the page that made the call after
    // the handler has returned.
    const uint64_t view = sender.view;
    update::DownloadEvents events = [&bridge, post_to_main, channel, view](const OrderedJson& e) {
      if (!channel) return;
      post_to_main([&bridge, channel, view, e] { bridge.send_to_channel(view, *channel, e); });
    };
    pool.submit([job = std::move(job), events, reply, post_to_main] {
      // This failure placeholder is replaced on every path below: by the job's value, its error or
      // the exception's message.
      Result<std::string> outcome = fail("");
      try {
        auto value = job(events);
        // A successful value is turned into text on the worker; an error Result is passed on
        // unchanged.
        outcome = value ? Result<std::string>(Bridge::to_text(*value))
                        : Result<std::string>(value.take_error());
      } catch (const std::exception& e) {
        outcome = fail(e.what());
      }
      // The reply is only ever called from the main loop.
      post_to_main([reply, outcome = std::move(outcome)] { reply(outcome); });
    });
  };
  // Binds a command key to a member call on the shared updater. The handler copies `args` into the
  // job because the job runs after the handler has returned.
  auto add = [&bridge, on_worker](const char* key,
                                  std::function<Result<OrderedJson>(update::Updater&, const Json&,
                                                                    const update::DownloadEvents&)>
                                      call,
                                  std::shared_ptr<update::Updater> u) {
    bridge.add_module_handler(
        key, [on_worker, call, u](const Json& args, const Sender& sender, Reply reply) {
          on_worker(args, sender, std::move(reply),
                    [u, call, args](const update::DownloadEvents& events) {
                      return call(*u, args, events);
                    });
        });
  };
  // "check" and "install" ignore the events; "download" and "download_and_install" pass them to
  // the updater.
  add(
      "updater|check",
      [](update::Updater& u, const Json& a, const update::DownloadEvents&) { return u.check(a); },
      updater);
  add(
      "updater|download",
      [](update::Updater& u, const Json& a, const update::DownloadEvents& e) {
        return u.download(a, e);
      },
      updater);
  add(
      "updater|install",
      [](update::Updater& u, const Json& a, const update::DownloadEvents&) { return u.install(a); },
      updater);
  add(
      "updater|download_and_install",
      [](update::Updater& u, const Json& a, const update::DownloadEvents& e) {
        return u.download_and_install(a, e);
      },
      updater);
}

}  // namespace pindor::shell
