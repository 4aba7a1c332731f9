// The update channel's module commands "updater|check", "updater|download", "updater|install"
// and "updater|download_and_install". Each runs on the worker pool (network and disk block)
// and answers from the main loop; download events go to the calling page's channel `onEvent`.
//
// Thread safety: register on the main thread; the handlers then run there.
#pragma once

#include <functional>
#include <memory>

#include "commands/worker_pool.h"
#include "shell/bridge.h"
#include "update/updater.h"

namespace pindor::shell {

void register_updater_handlers(Bridge& bridge, WorkerPool& pool,
                               std::function<void(std::function<void()>)> post_to_main,
                               std::shared_ptr<update::Updater> updater);

}  // namespace pindor::shell
