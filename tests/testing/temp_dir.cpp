#include "testing/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pindor::testing {

TempDir::TempDir() {
  // The random part is spelled with two letters only: tests search paths for short words
  // ("q3", "07"), and mkdtemp's letters and digits would now and then hold one of them.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    uint32_t bits = random();
    std::string name = "pindor-test-";
    for (int i = 0; i < 32; ++i, bits >>= 1) name += (bits & 1) ? 'x' : 'z';
    const auto candidate = std::filesystem::temp_directory_path() / name;
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      // Canonical, so tests compare against the paths the code stores (roots are canonical).
      path_ = std::filesystem::canonical(candidate);
      return;
    }
    if (errno != EEXIST || attempt > 100) throw std::runtime_error("cannot create a temp folder");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    out.push_back(e.path().filename());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void set_mtime(const std::filesystem::path& path, long long unix_seconds) {
  const struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed for " + path.string());
  }
}

}  // namespace pindor::testing
