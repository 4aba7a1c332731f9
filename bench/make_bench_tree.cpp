// Writes a seeded, home-like folder tree for the benchmarks: the same seed and count give the
// same names, sizes, contents and dates on every machine.
//
// usage: make_bench_tree FOLDER [FILES] [SEED]     (defaults: 200000 files, seed 1)
//
// The tree mixes document, photo, music, video, download and project folders with names built
// from everyday words, years and version marks ("Budget 2023 final.xlsx", "IMG_4821.jpg").
// Modification times spread over five years before a fixed day. Most files hold a few KiB, one
// in twenty 32 to 128 KiB; about 5% repeat an earlier file's contents (duplicate groups); about
// 0.5% are large (64 MiB to 1 GiB), written sparse: one distinct first block, the rest a hole,
// so the tree stays near 1.5 GB on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_tree.h"

namespace fs = std::filesystem;

namespace {

using bench::kWords;
constexpr std::array kMarks = {"",    "",     "",      "",     " final", " v2",
                               " v3", " (1)", " copy", " old", " draft", " signed"};

struct Kind {
  const char* folder;
  std::vector<const char*> extensions;
  bool numbered;  // camera- or track-style names instead of words
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"Documents", {"pdf", "docx", "xlsx", "txt", "odt", "md", "pptx"}, false},
      {"Downloads", {"zip", "pdf", "deb", "tar.gz", "exe", "dmg", "iso", "csv"}, false},
      {"Pictures", {"jpg", "jpeg", "png", "heic", "gif"}, true},
      {"Music", {"mp3", "flac", "m4a", "ogg"}, true},
      {"Videos", {"mp4", "mkv", "mov"}, true},
      {"Desktop", {"txt", "png", "pdf", "docx"}, false},
      {"Projects", {"cpp", "h", "py", "js", "ts", "json", "md", "txt"}, false},
  };
  return k;
}

[[noreturn]] void die(const std::string& what, const fs::path& path) {
  std::fprintf(stderr, "make_bench_tree: %s %s: %s\n", what.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

class TreeWriter {
 public:
  TreeWriter(fs::path root, uint64_t seed) : root_(std::move(root)), random_(seed) {}

  void write(size_t files) {
    const auto& all = kinds();
    // Shares of the tree per top folder, in the order of kinds(): documents and pictures
    // dominate a home folder, projects bring many small files.
    const std::array<int, 7> weights = {30, 10, 22, 8, 3, 4, 23};
    std::discrete_distribution<size_t> pick_kind(weights.begin(), weights.end());
    grow_folders(files, weights);
    for (size_t i = 0; i < files; ++i) {
      const size_t k = pick_kind(random_);
      const Kind& kind = all[k];
      const fs::path& folder = folders_[k][below(folders_[k].size())].first;
      const std::string ext = kind.extensions[below(kind.extensions.size())];
      fs::path path = folder / (name_for(kind) + "." + ext);
      // Two draws of the same words in one folder get the running number, as a second
      // download of a file does.
      if (!paths_.insert(path.native()).second) {
        path = folder / (name_for(kind) + " (" + std::to_string(i) + ")." + ext);
        paths_.insert(path.native());
      }
      write_file(path);
    }
    std::printf("make_bench_tree: %zu files in %zu folders under %s: %zu duplicates, %zu large\n",
                files, folder_count_, root_.c_str(), duplicates_, large_);
  }

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  const char* word() { return kWords[below(kWords.size())]; }
  int year() { return 2019 + static_cast<int>(below(6)); }

  // The folders of each top folder, grown as a tree: each new folder goes below a random
  // earlier one, at most four levels deep, so that folders hold about 15 files on average.
  void grow_folders(size_t files, const std::array<int, 7>& weights) {
    const auto& all = kinds();
    const int total_weight = std::accumulate(weights.begin(), weights.end(), 0);
    folders_.resize(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
      auto& list = folders_[k];
      list.push_back({root_ / all[k].folder, 0});
      const size_t wanted = std::max<size_t>(1, files * weights[k] / total_weight / 15);
      while (list.size() < wanted) {
        const auto [parent, depth] = list[below(list.size())];
        if (depth >= 4) continue;
        std::string part;
        switch (below(3)) {
          case 0:
            part = std::to_string(year());
            break;
          case 1:
            part = capitalised(word());
            break;
          default:
            part = capitalised(word()) + " " + word();
            break;
        }
        list.push_back({parent / part, depth + 1});
      }
      for (const auto& [folder, depth] : list) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) die("cannot create", folder);
      }
      folder_count_ += list.size();
    }
  }

  std::string name_for(const Kind& kind) {
    std::string name;
    if (kind.numbered && chance(0.7)) {
      static constexpr std::array kPrefixes = {"IMG_", "DSC", "PXL_", "Track ", "VID_"};
      name = kPrefixes[below(kPrefixes.size())] + std::to_string(1000 + below(9000));
    } else {
      name = capitalised(word());
      if (chance(0.6)) name += std::string(chance(0.5) ? " " : "_") + word();
      if (chance(0.5)) name += " " + std::to_string(year());
      name += kMarks[below(kMarks.size())];
    }
    return name;
  }

  static std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
  }

  void write_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create", path);
    std::string body;
    off_t size = 0;
    if (chance(0.005)) {
      // Large: a distinct first block, then a hole up to the full size.
      body = "large " + path.native() + "\n";
      size = static_cast<off_t>((64 + below(960)) << 20);
      ++large_;
    } else if (!bodies_.empty() && chance(0.05)) {
      body = bodies_[below(bodies_.size())];
      ++duplicates_;
    } else {
      // Mostly small files; one in twenty of 32 to 128 KiB, the sizes the duplicate search
      // hashes.
      body.resize(chance(0.05) ? (32 << 10) + below(96 << 10) : 16 + below(4096));
      for (size_t at = 0; at < body.size(); at += 8) {
        uint64_t bits = random_();
        for (size_t k = at; k < std::min(at + 8, body.size()); ++k, bits >>= 8) {
          body[k] = static_cast<char>('a' + (bits & 0xFF) % 26);
        }
      }
      if (bodies_.size() < 2048) bodies_.push_back(body);
    }
    if (::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
      die("cannot write", path);
    }
    if (size > 0 && ::ftruncate(fd, size) != 0) die("cannot extend", path);
    // Five years before a fixed day, so that a rerun gives the same dates.
    constexpr int64_t kLastDay = 1767225600;  // 2026-01-01 00:00:00 UTC
    const int64_t age = static_cast<int64_t>(below(5 * 365 * 86400));
    const timespec times[2] = {{kLastDay - age, 0}, {kLastDay - age, 0}};
    if (::futimens(fd, times) != 0) die("cannot date", path);
    ::close(fd);
  }

  fs::path root_;
  std::mt19937_64 random_;
  std::vector<std::string> bodies_;
  // Per top folder: each folder and its depth below the top folder.
  std::vector<std::vector<std::pair<fs::path, int>>> folders_;
  size_t folder_count_ = 0;
  std::set<std::string> paths_;
  size_t duplicates_ = 0;
  size_t large_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: make_bench_tree FOLDER [FILES] [SEED]\n", stderr);
    return 2;
  }
  const size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  std::error_code ec;
  if (fs::exists(argv[1], ec) && !fs::is_empty(argv[1], ec)) {
    std::fprintf(stderr, "make_bench_tree: %s is not empty\n", argv[1]);
    return 1;
  }
  TreeWriter(argv[1], seed).write(files);
  return 0;
}
