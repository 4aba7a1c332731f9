#include "update/updater.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>

#include "platform/program_runner.h"
#include "update/staging_folders.h"
#include "update/update_fixture.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;
using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;

// A TLS update server offering 0.2.2 and an application folder of 0.2.1 to install into.
class UpdaterTest : public testing::AppFolderTest<> {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    testing::clear_proxies();
    archive_ = testing::make_archive(testing::app_entries("0.2.2"));
    signature_ = key_->sign(archive_, "version:0.2.2");
  }
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoints = {server_.url("/latest.json")};
    s.pubkey = key_->pubkey;
    s.running_version = "0.2.1";
    s.transport = testing::test_transport();
    s.installer.executable = app_ / "bin/pindor";
    s.installer.pubkey = key_->pubkey;
    return s;
  }
  HttpTestResponse serve(const HttpTestRequest& request) {
    if (request.target == "/a.tar.gz") {
      HttpTestResponse r;
      r.body = archive_;
      return r;
    }
    OrderedJson m = OrderedJson::object();
    m["version"] = "0.2.2";
    m["url"] = server_.url("/a.tar.gz");
    m["signature"] = signature_;
    std::string body = m.dump();
    if (!extra_.empty()) body.insert(body.size() - 1, ",\"extra\":" + extra_);
    return pindor::testing::json_response(body);
  }
  static int64_t rid(const Result<OrderedJson>& offer) {
    EXPECT_TRUE(offer.ok() && offer->is_object()) << (offer ? offer->dump() : offer.error());
    return offer && offer->is_object() ? (*offer)["rid"].get<int64_t>() : -1;
  }

  std::string archive_, signature_;
  std::string extra_;  // a further member's value, written into the manifest as it stands
  HttpTestServer server_{[this](const HttpTestRequest& r) { return serve(r); },
                         testing::certificate()};
};

const DownloadEvents kNoEvents = [](const OrderedJson&) {};

TEST_F(UpdaterTest, HandlesAreKnownAndEachUpdateInstallsOnce) {
  Updater updater(settings());
  struct Case {
    std::string name;
    std::function<Result<OrderedJson>()> call;
    std::string error;
  };
  const std::vector<Case> unknown = {
      {"no rid", [&] { return updater.download_and_install(Json::object(), kNoEvents); },
       "missing required key rid"},
      {"unknown rid",
       [&] {
         return updater.download_and_install({{"rid", 99}}, kNoEvents);
       },
       "The update handle is not known; check for updates again."},
      {"unknown update of install",
       [&] {
         return updater.install({{"updateRid", 99}, {"bytesRid", 98}});
       },
       "The downloaded update is not known; download it again."},
  };
  for (const auto& c : unknown) EXPECT_EQ(c.call().error(), c.error) << c.name;

  const int64_t first = rid(updater.check(Json::object()));
  auto installed = updater.download_and_install({{"rid", first}}, kNoEvents);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(installed->is_null());
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");

  // The same pending update once more, by either path.
  EXPECT_EQ(updater.download_and_install({{"rid", first}}, kNoEvents).error(),
            "This update has already been installed.");
  EXPECT_EQ(updater.download({{"rid", first}}, kNoEvents).error(),
            "This update has already been installed.");

  // A new check still offers 0.2.2 (it compares with the running 0.2.1), but its halves may not
  // install it over the folder that already holds it.
  const int64_t second = rid(updater.check(Json::object()));
  EXPECT_NE(second, first);
  auto bytes = updater.download({{"rid", second}}, kNoEvents);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(updater.install({{"updateRid", second}, {"bytesRid", *bytes}}).error(),
            "The update 0.2.2 is not newer than the installed version 0.2.2.");
  EXPECT_EQ(updater.install({{"updateRid", 99}, {"bytesRid", *bytes}}).error(),
            "The update handle is not known; check for updates again.");
}

TEST_F(UpdaterTest, OneInstallAtATime) {
  // The first install stops inside its exchange until the second one has been refused.
  std::mutex mu;
  std::condition_variable cv;
  bool exchanging = false, release = false;
  UpdaterSettings s = settings();
  s.installer.seams.exchange = [&](int dir, const std::string& a, const std::string& b) {
    std::unique_lock lock(mu);
    exchanging = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return system_replacement_seams().exchange(dir, a, b);
  };
  Updater updater(std::move(s));
  const int64_t first = rid(updater.check(Json::object()));
  const int64_t second = rid(updater.check(Json::object()));
  auto running = std::async(std::launch::async, [&] {
    return updater.download_and_install({{"rid", first}}, kNoEvents);
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return exchanging; }));
  }
  for (int64_t r : {first, second}) {
    EXPECT_EQ(updater.download_and_install({{"rid", r}}, kNoEvents).error(),
              "Another update is being installed.")
        << r;
  }
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  auto done = running.get();
  EXPECT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
}

// A one-part link ("pindor -> x") threw out of the install and left the install flag set, so
// every later install of the run answered "Another update is being installed.".
TEST_F(UpdaterTest, AFailedOrThrowingInstallNeverBlocksTheNextOne) {
  int exchanges = 0;
  UpdaterSettings s = settings();
  s.installer.seams.exchange = [&](int dir, const std::string& a, const std::string& b) {
    if (++exchanges == 1) throw std::runtime_error("the exchange blew up");
    return system_replacement_seams().exchange(dir, a, b);
  };
  Updater updater(std::move(s));

  auto entries = testing::app_entries("0.2.2");
  entries.insert(entries.begin(), {"pindor", AE_IFLNK, "", 0777, "x"});
  archive_ = testing::make_archive(entries);
  signature_ = key_->sign(archive_, "version:0.2.2");
  auto refused =
      updater.download_and_install({{"rid", rid(updater.check(Json::object()))}}, kNoEvents);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "The update archive holds an unsafe entry \"pindor\": the top entry is not a folder.");

  archive_ = testing::make_archive(testing::app_entries("0.2.2"));
  signature_ = key_->sign(archive_, "version:0.2.2");
  const int64_t good = rid(updater.check(Json::object()));
  EXPECT_THROW((void)updater.download_and_install({{"rid", good}}, kNoEvents), std::runtime_error);
  EXPECT_EQ(leftovers().size(), 1u);  // the thrown-out install's staging
  auto installed = updater.download_and_install({{"rid", good}}, kNoEvents);
  EXPECT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
  EXPECT_TRUE(leftovers().empty());
}

// An install killed part way (after the exchange, say) left its staging folder or the old tree
// beside the application folder until an install of a newer version: the clean-up ran only
// inside the replacement, and a check that offers nothing runs no install.
TEST_F(UpdaterTest, AKilledInstallsLeftoversGoWithTheNextCheckThatOffersNothing) {
  UpdaterSettings s = settings();
  s.running_version = "0.2.2";  // the server's 0.2.2 is nothing newer
  const fs::path lock_file = app_.parent_path() / kInstallLockName;
  // Before any install there is nothing to clean, and the check makes no lock file.
  auto nothing = Updater(s).check(Json::object());
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_TRUE(nothing->is_null());
  EXPECT_FALSE(fs::exists(lock_file));

  // The probe installs as the app does, with the committed key it is built with.
  const auto key = testing::SigningKey::committed(dir_ / "committed");
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  pindor::testing::write_file(dir_ / "in/version", "0.2.2");
  pindor::testing::write_file(dir_ / "in/signature", key.sign(archive, "version:0.2.2"));
  pindor::testing::write_file(dir_ / "in/archive", archive);
  for (const std::string step : {"staging_made", "entries_written", "synced", "exchanged"}) {
    fs::remove_all(app_);
    testing::make_app_folder(app_, "0.2.1");
    auto killed = platform::run_program(
        {PINDOR_INSTALL_PROBE, (app_ / kExecutablePath).string(), "/bin/false",
         (dir_ / "in/version").string(), (dir_ / "in/signature").string(),
         (dir_ / "in/archive").string(), step},
        "");
    ASSERT_TRUE(killed.ok());
    EXPECT_EQ(killed->exit_code, 128 + SIGKILL) << step << ": " << killed->error_output;
    EXPECT_EQ(leftovers().size(), 1u) << step;

    auto offer = Updater(s).check(Json::object());
    ASSERT_TRUE(offer.ok()) << step << ": " << offer.error();
    EXPECT_TRUE(offer->is_null()) << step;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << step;
    EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker),
              step == "exchanged" ? "0.2.2\n" : "0.2.1\n")
        << step;
    EXPECT_TRUE(fs::exists(lock_file)) << step;
  }
}

// The manifest is not signed: a host that serves one nested a hundred thousand levels deep
// crashed the copies and writes of the offer (SIGSEGV at every start).
TEST_F(UpdaterTest, ADeeplyNestedManifestIsRefusedWithoutACrash) {
  struct Case {
    int depth;  // of the whole manifest, its own object being the first level
    bool read;
  };
  for (const Case c : {Case{127, true}, Case{128, false}, Case{100000, false}}) {
    extra_ = std::string(c.depth - 1, '[') + std::string(c.depth - 1, ']');
    Updater updater(settings());
    auto offer = updater.check(Json::object());
    if (c.read) {
      ASSERT_TRUE(offer.ok()) << offer.error();
      // The offer carries the manifest as received, its keys in their order.
      const OrderedJson& raw = (*offer)["rawJson"];
      EXPECT_EQ(raw.begin().key(), "version");
      EXPECT_EQ(raw["extra"].dump(), extra_);
      EXPECT_TRUE(updater.download({{"rid", rid(offer)}}, kNoEvents).ok());
    } else {
      ASSERT_FALSE(offer.ok()) << c.depth;
      EXPECT_EQ(offer.error(), "the updater response is not valid JSON") << c.depth;
    }
  }
}

TEST(UpdaterSettingsTest, EveryEndpointMustBeHttps) {
  struct Case {
    OrderedJson endpoints;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{"https://updates.example/assets/installers/pindor/latest.json"}, true},
      {{"http://updates.example/assets/installers/pindor/latest.json"}, false},
      {{"https://a.example/latest.json", "ftp://b.example/latest.json"}, false},
      {{"HTTPS-like://a.example/"}, false},
      {{42}, false},
  };
  for (const auto& c : cases) {
    OrderedJson section = OrderedJson::object();
    section["endpoints"] = c.endpoints;
    section["pubkey"] = "a2V5";
    auto s = updater_settings(section, "0.2.1", "/opt/pindor/bin/pindor");
    EXPECT_EQ(s.ok(), c.ok) << c.endpoints.dump();
    if (!s) {
      EXPECT_EQ(s.error(),
                "The configured updater endpoint must use a secure protocol like `https`.");
    } else {
      EXPECT_EQ(s->installer.pubkey, "a2V5");
      EXPECT_EQ(s->installer.executable, "/opt/pindor/bin/pindor");
    }
  }
}

}  // namespace
}  // namespace pindor::update
