#include "update/updater.h"

#include <fmt/format.h>

#include "platform/executable_path.h"
#include "update/app_folder.h"
#include "update/staging_folders.h"

namespace pindor::update {
namespace {

Result<RequestOptions> request_options(const Json& args) {
  RequestOptions o;
  if (!args.is_object()) return o;
  if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
    if (!h->is_array()) return fail("`headers` must be a list of name and value pairs");
    for (const Json& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail("`headers` must be a list of name and value pairs");
      }
      o.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
    if (!t->is_number() || t->get<double>() < 0) {
      return fail("`timeout` must be a number of milliseconds");
    }
    o.timeout = std::chrono::milliseconds(static_cast<int64_t>(t->get<double>()));
  }
  return o;
}

Result<int64_t> handle_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_number_integer()) {
    return fail(fmt::format("missing required key {}", key));
  }
  return args[key].get<int64_t>();
}

}  // namespace

Result<UpdaterSettings> updater_settings(const OrderedJson& section,
                                         const std::string& running_version,
                                         const std::filesystem::path& executable) {
  UpdaterSettings s;
  s.running_version = running_version;
  if (auto e = section.find("endpoints"); e != section.end() && e->is_array()) {
    for (const auto& url : *e) {
      const std::string text = url.is_string() ? url.get<std::string>() : "";
      if (!text.starts_with("https://")) {
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
      }
      s.endpoints.push_back(text);
    }
  }
  if (auto k = section.find("pubkey"); k != section.end() && k->is_string()) {
    s.pubkey = k->get<std::string>();
  }
  s.installer.executable = executable;
  s.installer.pubkey = s.pubkey;
  return s;
}

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)),
      running_(parse_semantic_version(settings_.running_version).value_or(SemanticVersion{})) {}

Result<OrderedJson> Updater::check(const Json& args) {
  auto options = request_options(args);
  if (!options) return options.take_error();
  auto found = check_for_update(settings_.endpoints, running_, *options, settings_.transport);
  if (!found) return found.take_error();
  if (!*found) {
    remove_leftovers();
    return OrderedJson(nullptr);
  }
  const UpdateManifest& m = (*found)->manifest;
  OrderedJson offer = OrderedJson::object();
  offer["rid"] = 0;
  offer["currentVersion"] = settings_.running_version;
  offer["version"] = m.version.text();
  offer["date"] = m.pub_date ? OrderedJson(*m.pub_date) : OrderedJson(nullptr);
  offer["body"] = m.notes ? OrderedJson(*m.notes) : OrderedJson(nullptr);
  offer["rawJson"] = *m.raw;
  std::lock_guard lock(mu_);
  offer["rid"] = next_rid_;
  pending_.emplace(next_rid_++, Pending{std::move(**found)});
  return offer;
}

void Updater::remove_leftovers() const {
  const auto folder = app_folder_of(settings_.installer.executable);
  if (!folder) return;
  const auto running = platform::executable_path();
  remove_leftovers_beside(*folder,
                          running ? std::filesystem::path(*running) : std::filesystem::path());
}

Result<Updater::Pending> Updater::pending(int64_t rid) {
  std::lock_guard lock(mu_);
  auto it = pending_.find(rid);
  if (it == pending_.end()) return fail("The update handle is not known; check for updates again.");
  return it->second;
}

Result<std::string> Updater::fetch(int64_t rid, const Json& args, const DownloadEvents& on_event) {
  auto options = request_options(args);
  if (!options) return options.take_error();
  auto update = pending(rid);
  if (!update) return update.take_error();
  if (update->installed) return fail("This update has already been installed.");
  return download_update(update->update.archive.url, *options, settings_.transport, on_event);
}

Result<OrderedJson> Updater::download(const Json& args, const DownloadEvents& on_event) {
  auto rid = handle_arg(args, "rid");
  if (!rid) return rid.take_error();
  auto bytes = fetch(*rid, args, on_event);
  if (!bytes) return bytes.take_error();
  std::lock_guard lock(mu_);
  const int64_t handle = next_rid_++;
  downloads_.emplace(handle, std::move(*bytes));
  return OrderedJson(handle);
}

Status Updater::install_bytes(int64_t rid, const std::string& bytes) {
  Pending update;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(rid);
    if (it == pending_.end())
      return fail("The update handle is not known; check for updates again.");
    if (it->second.installed) return fail("This update has already been installed.");
    if (installing_) return fail("Another update is being installed.");
    installing_ = true;
    update = it->second;
  }
  // Cleared on every way out, a throw included, so that one failed install never blocks the
  // later ones of this run.
  struct ClearInstalling {
    Updater& self;
    ~ClearInstalling() {
      std::lock_guard lock(self.mu_);
      self.installing_ = false;
    }
  } clear{*this};
  Status done = install_update(settings_.installer, bytes, update.update.archive.signature,
                               update.update.manifest.version.text());
  if (done) {
    std::lock_guard lock(mu_);
    pending_[rid].installed = true;
  }
  return done;
}

Result<OrderedJson> Updater::install(const Json& args) {
  auto rid = handle_arg(args, "updateRid");
  if (!rid) return rid.take_error();
  auto bytes_rid = handle_arg(args, "bytesRid");
  if (!bytes_rid) return bytes_rid.take_error();
  std::string bytes;
  {
    std::lock_guard lock(mu_);
    auto it = downloads_.find(*bytes_rid);
    if (it == downloads_.end())
      return fail("The downloaded update is not known; download it again.");
    bytes = it->second;
  }
  if (auto s = install_bytes(*rid, bytes); !s) return s.take_error();
  return OrderedJson(nullptr);
}

Result<OrderedJson> Updater::download_and_install(const Json& args,
                                                  const DownloadEvents& on_event) {
  auto rid = handle_arg(args, "rid");
  if (!rid) return rid.take_error();
  auto bytes = fetch(*rid, args, on_event);
  if (!bytes) return bytes.take_error();
  if (auto s = install_bytes(*rid, *bytes); !s) return s.take_error();
  return OrderedJson(nullptr);
}

}  // namespace pindor::update
