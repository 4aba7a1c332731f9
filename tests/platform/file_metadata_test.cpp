#include "platform/file_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A folder on tmpfs when the machine has one: it keeps any 64-bit time, where ext4 keeps
// 1901..2446 only.
class WideTimeFolder {
 public:
  WideTimeFolder() {
    char pattern[] = "/dev/shm/pindor-test-XXXXXX";
    if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~WideTimeFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path path(const TempDir& fallback) const { return path_.empty() ? fallback.path() : path_; }

 private:
  fs::path path_;
};

// Files dated after 2262 or before 1677 lie outside the nanoseconds a signed 64-bit number
// holds; the multiplication overflowed (undefined behaviour) instead of holding at the ends.
TEST(FileMetadata, ModifiedNsSaturatesInsteadOfOverflowingFarFromTheEpoch) {
  TempDir temp;
  WideTimeFolder wide;
  const struct {
    const char* label;
    int64_t seconds;
    long nanoseconds;
    int64_t modified_ns;
    std::optional<int64_t> modified_time;
  } cases[] = {
      {"2026", 1'789'000'000, 5, 1'789'000'000'000'000'005, 1'789'000'000},
      {"half a second before the epoch", -1, 500'000'000, -500'000'000, std::nullopt},
      {"the last nanosecond that fits", 9'223'372'036, 854'775'807, kMax, 9'223'372'036},
      {"one nanosecond later", 9'223'372'036, 854'775'808, kMax, 9'223'372'036},
      {"the year 2300", 10'413'792'000, 123, kMax, 10'413'792'000},
      {"the first nanosecond that fits", -9'223'372'037, 145'224'192, kMin, std::nullopt},
      {"one nanosecond earlier", -9'223'372'037, 145'224'191, kMin, std::nullopt},
      {"the year 1600", -11'676'096'000, 0, kMin, std::nullopt},
  };
  int far_dates_checked = 0;
  for (const auto& c : cases) {
    const fs::path file = wide.path(temp) / (std::string(c.label) + ".txt");
    write_file(file, "x");
    const struct timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << c.label;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    if (st.st_mtim.tv_sec != c.seconds || st.st_mtim.tv_nsec != c.nanoseconds) {
      // This file system cannot keep that date; it holds it at its own limits.
      continue;
    }
    auto m = read_metadata(file, FollowLinks::kNo);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->modified_ns, c.modified_ns) << c.label;
    EXPECT_EQ(m->modified_time, c.modified_time) << c.label;
    if (c.modified_ns == kMax || c.modified_ns == kMin) ++far_dates_checked;
  }
  if (far_dates_checked == 0) GTEST_SKIP() << "no file system here keeps a date beyond 2262";
}

}  // namespace
}  // namespace pindor::platform
