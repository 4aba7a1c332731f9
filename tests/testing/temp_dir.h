// Small fixtures for tests: a temporary folder removed at the end, and files written into it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pindor::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view contents = "");
std::string read_file(const std::filesystem::path& path);
// The names of the entries in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);
// Sets the modification time of `path` to `unix_seconds`.
void set_mtime(const std::filesystem::path& path, long long unix_seconds);

}  // namespace pindor::testing
