// Times the install of an update archive of many small files into an application folder, against
// GNU tar unpacking the same archive followed by one `sync -f` of its file system.
//
// usage: update_install_bench [FILES] [FOLDER]  (default 100,000 one-byte files, in a fresh
//        folder under the system's temp folder; FOLDER must be on the file system to measure)
//
// The archive holds an application folder (bin/pindor, the helper, the marker) and FILES
// one-byte files in folders of 1,000. Each tool unpacks into a fresh folder of the same file
// system, tar first; one run each, as a run that syncs every file can take minutes.
#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "update/app_folder.h"
#include "update/app_folder_replacement.h"
#include "update/semantic_version.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "update_install_bench: %s\n", message.c_str());
  std::exit(1);
}

struct MemoryArchive {
  archive* a = archive_write_new();
  std::string bytes;

  MemoryArchive() {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(a, this, nullptr, &MemoryArchive::write, nullptr);
  }
  static la_ssize_t write(archive*, void* self, const void* buffer, size_t length) {
    static_cast<MemoryArchive*>(self)->bytes.append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  }
  void add(const std::string& name, mode_t type, const std::string& contents, mode_t mode) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_mtime(entry, 1764579600, 0);
    if (type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
    if (archive_write_header(a, entry) != ARCHIVE_OK) die(archive_error_string(a));
    if (type == AE_IFREG) archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(entry);
  }
  std::string finish() {
    archive_write_close(a);
    archive_write_free(a);
    return std::move(bytes);
  }
};

std::string app_archive(int files) {
  MemoryArchive out;
  out.add("pindor/", AE_IFDIR, "", 0755);
  out.add("pindor/bin/", AE_IFDIR, "", 0755);
  out.add("pindor/bin/pindor", AE_IFREG, "#!/bin/sh\n", 0755);
  out.add("pindor/libexec/", AE_IFDIR, "", 0755);
  for (const auto& file : pindor::update::app_folder_files()) {
    out.add("pindor/" + file, AE_IFREG, file == pindor::update::kAppMarker ? "0.2.2\n" : "x", 0755);
  }
  out.add("pindor/share/", AE_IFDIR, "", 0755);
  for (int i = 0; i < files; ++i) {
    const std::string folder = "pindor/share/" + std::to_string(i / 1000) + "/";
    if (i % 1000 == 0) out.add(folder, AE_IFDIR, "", 0755);
    out.add(folder + std::to_string(i), AE_IFREG, "x", 0644);
  }
  return out.finish();
}

void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

void make_app_folder(const fs::path& folder) {
  write_file(folder / "bin/pindor", "#!/bin/sh\n");
  fs::permissions(folder / "bin/pindor", fs::perms(0755));
  for (const auto& file : pindor::update::app_folder_files()) {
    write_file(folder / file, file == pindor::update::kAppMarker ? "0.2.1\n" : "x");
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path base;
  if (argc > 2) {
    base = fs::path(argv[2]) / ("update-bench-" + std::to_string(::getpid()));
  } else {
    base = fs::temp_directory_path() / ("pindor-update-bench-" + std::to_string(::getpid()));
  }
  fs::create_directories(base);
  const std::string archive = app_archive(files);
  write_file(base / "update.tar.gz", archive);
  std::printf("archive: %d one-byte files, %zu bytes gzip-compressed; load before: %s\n", files,
              archive.size(), load().c_str());

  // GNU tar and one sync of the file system.
  fs::create_directories(base / "tar");
  auto start = Clock::now();
  if (run("tar -xzf '" + (base / "update.tar.gz").string() + "' -C '" + (base / "tar").string() +
          "' && sync -f '" + (base / "tar").string() + "'") != 0) {
    die("tar failed");
  }
  const double tar_seconds = seconds_since(start);
  std::printf("GNU tar -xzf + sync -f: %.2f s (load %s)\n", tar_seconds, load().c_str());

  // The install: unpacked, made durable and exchanged for the old folder.
  const fs::path app = base / "apps/pindor";
  make_app_folder(app);
  const auto version = pindor::update::parse_semantic_version("0.2.2");
  start = Clock::now();
  const auto outcome = pindor::update::replace_app_folder(
      app, archive, *version, pindor::update::system_replacement_seams());
  const double install_seconds = seconds_since(start);
  if (!outcome.status) die(outcome.status.error());
  std::printf("replace_app_folder: %.2f s (load %s)\n", install_seconds, load().c_str());
  std::printf("ratio install / tar: %.2f\n", install_seconds / tar_seconds);
  fs::remove_all(base);
  return 0;
}
