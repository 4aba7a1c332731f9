// Fixtures for the update tests: a minisign key pair and signatures made by the minisign
// tool, gzip-compressed tar archives written with libarchive, and a TLS test server.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/app_folder.h"
#include "update/staging_folders.h"
#include "update/transfer_options.h"

namespace pindor::update::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key pair in its own folder, made by `minisign -G -W`.
struct SigningKey {
  std::filesystem::path folder;
  std::string pubkey;  // Base64 of the .pub file, as the configuration holds it

  SigningKey(const std::filesystem::path& dir, std::string pub)
      : folder(dir), pubkey(std::move(pub)) {}
  explicit SigningKey(const std::filesystem::path& dir) : folder(dir) {
    std::filesystem::create_directories(folder);
    run("minisign -G -W -p '" + (folder / "k.pub").string() + "' -s '" +
        (folder / "k.sec").string() + "' >/dev/null");
    pubkey = base64(pindor::testing::read_file(folder / "k.pub"));
  }

  // The key pair committed under tests/update/keys, which the test builds of the helper and of
  // the app carry built in; copied into `dir`, where signing writes its scratch files.
  static SigningKey committed(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path keys = PINDOR_SOURCE_DIR "/tests/update/keys";
    std::filesystem::copy_file(keys / "test.pub", dir / "k.pub");
    std::filesystem::copy_file(keys / "test.key", dir / "k.sec");
    return SigningKey(dir, base64(pindor::testing::read_file(dir / "k.pub")));
  }

  // Base64 of the .minisig file for `data` with `trusted` as its trusted comment.
  std::string sign(std::string_view data, const std::string& trusted, bool legacy = false) const {
    const auto file = folder / "data";
    pindor::testing::write_file(file, data);
    run(std::string("minisign -S -W -q ") + (legacy ? "-l " : "") + "-s '" +
        (folder / "k.sec").string() + "' -m '" + file.string() + "' -x '" +
        (folder / "data.sig").string() + "' -t '" + trusted + "' >/dev/null");
    return base64(pindor::testing::read_file(folder / "data.sig"));
  }
};

struct ArchiveEntry {
  std::string name;
  mode_t type = AE_IFREG;
  std::string contents;
  mode_t mode = 0644;
  std::string link;      // symlink target
  std::string hardlink;  // earlier entry's name
};

// The entries as a tar archive, gzip-compressed unless `gzip` is false.
inline std::string make_archive(const std::vector<ArchiveEntry>& entries, bool gzip = true) {
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  std::vector<char> buffer(size_t{64} << 20);
  size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFREG && e.hardlink.empty()) archive_entry_set_size(entry, e.contents.size());
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && e.hardlink.empty())
      archive_write_data(a, e.contents.data(), e.contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// `bytes` gzip-compressed.
inline std::string gzip(const std::string& bytes) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  std::vector<char> buffer(bytes.size() + 4096);
  size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_write_header(a, entry);
  archive_write_data(a, bytes.data(), bytes.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// The entries of an application folder of `version` under the top folder `top`.
inline std::vector<ArchiveEntry> app_entries(const std::string& version,
                                             const std::string& top = "pindor") {
  std::vector<ArchiveEntry> entries = {
      {top + "/", AE_IFDIR, "", 0755, "", ""},
      {top + "/bin/", AE_IFDIR, "", 0755, "", ""},
      {top + "/bin/pindor", AE_IFREG, "#!/bin/sh\necho pindor " + version + "\n", 0755, "", ""},
      {top + "/libexec/", AE_IFDIR, "", 0755, "", ""},
      {top + "/libexec/pindor-update-helper", AE_IFREG, "helper", 0755, "", ""},
      {top + "/.pindor-app", AE_IFREG, version + "\n", 0644, "", ""}};
  for (const auto& file : app_folder_files()) {  // the window module, in builds with one
    if (file != kAppMarker && file != kHelperPath) {
      entries.push_back({top + "/" + file, AE_IFREG, "module", 0644, "", ""});
    }
  }
  return entries;
}

// Lays out an installed application folder of `version` at `folder`.
inline void make_app_folder(const std::filesystem::path& folder, const std::string& version) {
  pindor::testing::write_file(folder / "bin/pindor", "#!/bin/sh\necho old\n");
  std::filesystem::permissions(folder / "bin/pindor", std::filesystem::perms(0755));
  pindor::testing::write_file(folder / "libexec/pindor-update-helper", "old helper");
  pindor::testing::write_file(folder / ".pindor-app", version + "\n");
  for (const auto& file : app_folder_files()) {
    if (!std::filesystem::exists(folder / file)) pindor::testing::write_file(folder / file, "old");
  }
}

}  // namespace pindor::update::testing

namespace pindor::update::testing {

// One certificate for the whole test program (made once, on first use); its folder, key
// included, is removed when the program ends.
inline const pindor::testing::TestCertificate& certificate() {
  static const pindor::testing::TempDir folder;
  static const auto cert = pindor::testing::make_test_certificate(folder.path().string());
  return cert;
}

// The channel's own limits, trusting the test certificate. A test of the stall limit sets a
// short one itself, for the server that stalls: any other reply may be held up far longer than
// that on a busy machine (the server thread not yet run, a TLS handshake waiting for a CPU).
inline TransportSettings test_transport() {
  TransportSettings t;
  t.ca_file = certificate().cert_file;
  return t;
}

inline void clear_proxies() {
  for (const char* v :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(v);
  }
}

// Tests around an installed application folder of 0.2.1 at {temp}/opt/pindor, with one
// signing key per test suite: a fresh one, or the committed one that test builds carry.
template <bool kCommittedKey = false>
class AppFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_folder_ = new pindor::testing::TempDir();
    key_ = new SigningKey(kCommittedKey ? SigningKey::committed(key_folder_->path() / "key")
                                        : SigningKey(key_folder_->path() / "key"));
  }
  // The key pair's folder holds its secret key: removed with the suite.
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
    delete key_folder_;
    key_folder_ = nullptr;
  }
  void SetUp() override {
    app_ = dir_ / "opt" / "pindor";
    make_app_folder(app_, "0.2.1");
  }
  // What lies beside the folder: staging folders or old trees left behind (the install lock's
  // file stays there on purpose).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(app_.parent_path())) {
      if (e.path() != app_ && e.path().filename() != kInstallLockName) {
        names.push_back(e.path().filename().string());
      }
    }
    return names;
  }
  std::string exe() const { return pindor::testing::read_file(app_ / "bin/pindor"); }

  static inline pindor::testing::TempDir* key_folder_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  pindor::testing::TempDir dir_;
  std::filesystem::path app_;
};

}  // namespace pindor::update::testing
