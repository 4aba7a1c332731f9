#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "update/staging_folders.h"
#include "update/update_fixture.h"
#include "update/update_installer.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;

class UpdateInstallTest : public testing::AppFolderTest<> {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    settings_.executable = app_ / "bin/pindor";
    settings_.pubkey = key_->pubkey;
  }
  Status install(const std::string& archive, const std::string& version = "0.2.2") {
    return install_update(settings_, archive, key_->sign(archive, "version:" + version), version);
  }

  InstallerSettings settings_;
};

TEST_F(UpdateInstallTest, AGoodArchiveReplacesTheFolderKeepingItsMode) {
  fs::permissions(app_, fs::perms(0750));
  auto entries = testing::app_entries("0.2.2");
  entries.push_back({"pindor/lib/", AE_IFDIR, "", 0755});
  entries.push_back({"pindor/lib/setuid", AE_IFREG, "x", 04775});
  entries.push_back({"pindor/lib/shared", AE_IFREG, "y", 0666});
  entries.push_back({"pindor/lib/same", AE_IFREG, "", 0644, "", "pindor/lib/shared"});
  entries.push_back({"pindor/lib/link", AE_IFLNK, "", 0777, "../bin/pindor"});
  const Status s = install(testing::make_archive(entries));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
  EXPECT_EQ(pindor::testing::read_file(app_ / ".pindor-app"), "0.2.2\n");
  struct stat st;
  ASSERT_EQ(::stat(app_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat((app_ / "lib/setuid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((app_ / "lib/shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(pindor::testing::read_file(app_ / "lib/same"), "y");
  EXPECT_TRUE(leftovers().empty());

  // A second install in the same run may not go back to what the first replaced, nor repeat.
  EXPECT_EQ(install(testing::make_archive(testing::app_entries("0.2.2"))).error(),
            "The update 0.2.2 is not newer than the installed version 0.2.2.");
  EXPECT_TRUE(install(testing::make_archive(testing::app_entries("0.2.3")), "0.2.3").ok());
}

TEST_F(UpdateInstallTest, UnsafeArchivesAreRefusedAndLeaveTheOldFolder) {
  const auto with = [](std::vector<ArchiveEntry> extra) {
    auto entries = testing::app_entries("0.2.2");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return testing::make_archive(entries);
  };
  std::string truncated = testing::make_archive(testing::app_entries("0.2.2"));
  truncated.resize(truncated.size() / 2);
  struct Case {
    std::string name, archive, error;
  };
  const std::vector<Case> cases = {
      {"absolute", with({{"/etc/pindor", AE_IFREG, "x"}}),
       "The update archive holds an unsafe entry"},
      {"dot dot", with({{"pindor/../escape", AE_IFREG, "x"}}),
       "The update archive holds an unsafe entry"},
      {"link out", with({{"pindor/out", AE_IFLNK, "", 0777, "../../etc"}}),
       "The update archive holds an unsafe entry \"pindor/out\": a symbolic link"},
      {"absolute link", with({{"pindor/abs", AE_IFLNK, "", 0777, "/etc/passwd"}}),
       "The update archive holds an unsafe entry"},
      {"hard link out", with({{"pindor/h", AE_IFREG, "", 0644, "", "/etc/passwd"}}),
       "The update archive holds an unsafe entry"},
      {"device", with({{"pindor/dev", AE_IFCHR, "", 0644}}),
       "The update archive holds an unsafe entry \"pindor/dev\": only folders, files and links"},
      {"two top folders", with({{"other/x", AE_IFREG, "x"}}),
       "The update archive holds an unsafe entry \"other/x\": the archive has more than one top"},
      {"a name that is not UTF-8", with({{"pindor/caf\xe9.txt", AE_IFREG, "x"}}),
       "The update archive holds an unsafe entry \"pindor/caf\uFFFD.txt\": its name or its link's "
       "target is not UTF-8."},
      {"a link target that is not UTF-8", with({{"pindor/l", AE_IFLNK, "", 0777, "caf\xe9"}}),
       "The update archive holds an unsafe entry \"pindor/l\": its name or its link's target is "
       "not UTF-8."},
      {"truncated gzip", truncated, "The update archive could not be read"},
      {"no marker",
       testing::make_archive({{"p/", AE_IFDIR, "", 0755}, {"p/bin/pindor", AE_IFREG, "x", 0755}}),
       "The update archive holds no Pindor application folder."},
  };
  for (const auto& c : cases) {
    const Status s = install(c.archive);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_TRUE(s.error().starts_with(c.error)) << c.name << ": " << s.error();
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "escape")) << c.name;
  }
}

// Each archive of `cases` is refused with its message, leaves the old folder and no staging,
// and writes nothing outside.
class UpdateRefusalTest : public UpdateInstallTest {
 protected:
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;  // after the entries of a good 0.2.2 folder
    std::string error;                  // the message's start
    bool before = false;                // the entries come first instead
  };
  void expect_refused(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      auto entries = testing::app_entries("0.2.2");
      entries.insert(c.before ? entries.begin() : entries.end(), c.entries.begin(),
                     c.entries.end());
      const Status s = install(testing::make_archive(entries));
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_TRUE(s.error().starts_with(c.error)) << c.name << ": " << s.error();
      EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
      EXPECT_TRUE(leftovers().empty()) << c.name;
    }
  }
};

// `resolves_inside` threw std::length_error for a link of one component ("pindor -> x"),
// which aborted the helper and left its staging; a top hard link or file named the staging
// folder itself.
TEST_F(UpdateRefusalTest, AOnePartLinkOrAnyTopEntryThatIsNotAFolderIsRefused) {
  const std::string why = "\": the top entry is not a folder.";
  expect_refused({
      {"one-part link",
       {{"pindor", AE_IFLNK, "", 0777, "x"}},
       "The update archive holds an unsafe entry \"pindor" + why,
       true},
      {"one-part link last",
       {{"pindor", AE_IFLNK, "", 0777, "bin"}},
       "The update archive holds an unsafe entry \"pindor" + why},
      {"top hard link",
       {{"pindor", AE_IFREG, "", 0644, "", "pindor/bin/pindor"}},
       "The update archive holds an unsafe entry \"pindor" + why},
      {"top file",
       {{"pindor", AE_IFREG, "x"}},
       "The update archive holds an unsafe entry \"pindor" + why,
       true},
  });
}

// libarchive's no-overwrite mode skipped an existing path and reported success: a repeated
// file was dropped, a file entry over a folder set the folder's mode, a folder over a file
// was skipped, and "a", "./a" and "a//" counted as different names.
TEST_F(UpdateRefusalTest, AmbiguousArchivesAreRefused) {
  const std::string unsafe = "The update archive holds an unsafe entry";
  expect_refused({
      {"a file twice", {{"pindor/bin/pindor", AE_IFREG, "second", 0755}}, unsafe},
      {"a file over a folder", {{"pindor/bin", AE_IFREG, "x", 0644}}, unsafe},
      {"a folder over a file", {{"pindor/bin/pindor/", AE_IFDIR, "", 0755}}, unsafe},
      {"a file over a made parent",
       {{"pindor/a/b", AE_IFREG, "x"}, {"pindor/a", AE_IFREG, "y"}},
       unsafe},
      {"below a file", {{"pindor/f", AE_IFREG, "x"}, {"pindor/f/g", AE_IFREG, "y"}}, unsafe},
      {"dot spelling", {{"pindor/./.pindor-app", AE_IFREG, "0.9.9\n"}}, unsafe},
      {"slash spelling", {{"pindor//libexec/pindor-update-helper/", AE_IFREG, "x"}}, unsafe},
      {"a link over a file", {{"pindor/bin/pindor", AE_IFLNK, "", 0777, "../libexec"}}, unsafe},
  });
  // A folder named again is no ambiguity.
  auto entries = testing::app_entries("0.2.2");
  entries.push_back({"pindor/bin/", AE_IFDIR, "", 0755});
  entries.push_back({"pindor/./bin", AE_IFDIR, "", 0755});
  const Status s = install(testing::make_archive(entries));
  EXPECT_TRUE(s.ok()) << s.error();
}

// Links were checked as text, each against the earlier entries: "a -> ." then "b -> a/.."
// passed, and the installed b led to the application folder's parent.
TEST_F(UpdateRefusalTest, LinksThatLeadOutThroughOtherLinksAreRefusedInAnyOrder) {
  const std::string out = "\": a symbolic link that leads outside the application folder.";
  expect_refused({
      {"a then b",
       {{"pindor/a", AE_IFLNK, "", 0777, "."}, {"pindor/b", AE_IFLNK, "", 0777, "a/.."}},
       "The update archive holds an unsafe entry \"pindor/b" + out},
      {"b then a",
       {{"pindor/b", AE_IFLNK, "", 0777, "a/.."}, {"pindor/a", AE_IFLNK, "", 0777, "."}},
       "The update archive holds an unsafe entry \"pindor/b" + out},
      {"through a folder link",
       {{"pindor/lib/", AE_IFDIR, "", 0755},
        {"pindor/up", AE_IFLNK, "", 0777, "lib/x/../../bin"},
        {"pindor/lib/x", AE_IFLNK, "", 0777, "../.."}},
       "The update archive holds an unsafe entry \"pindor/"},
  });
  // Links that stay inside through other links are kept.
  auto entries = testing::app_entries("0.2.2");
  entries.push_back({"pindor/a", AE_IFLNK, "", 0777, "bin"});
  entries.push_back({"pindor/b", AE_IFLNK, "", 0777, "a/../libexec"});
  const Status s = install(testing::make_archive(entries));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(pindor::testing::read_file(app_ / "b/pindor-update-helper"), "helper");
}

// A 2 MB signed archive unpacked to a 2 GiB file. The declared sizes are counted before
// anything is written, so an archive whose header claims more is refused at that header.
TEST_F(UpdateRefusalTest, AnArchiveThatUnpacksBeyondTheCapIsRefused) {
  auto entries = testing::app_entries("0.2.2");
  entries.push_back({"pindor/big", AE_IFREG, "x", 0644});
  std::string tar = testing::make_archive(entries, /*gzip=*/false);
  // The header of pindor/big (a ustar block: name at 0, size at 124, checksum at 148) is
  // rewritten to declare 1 GiB and one byte.
  size_t at = 0;
  while (tar.compare(at, 11, std::string("pindor/big\0", 11)) != 0) at += 512;
  ASSERT_LT(at, tar.size());
  std::snprintf(tar.data() + at + 124, 12, "%011llo", (1ULL << 30) + 1);
  std::memset(tar.data() + at + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[at + i]);
  std::snprintf(tar.data() + at + 148, 8, "%06o", sum);
  const Status s = install(testing::gzip(tar));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "The update archive unpacks to more than 1 GiB.");
  EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
  EXPECT_TRUE(leftovers().empty());
}

// After a kill mid-install, or an old tree with a read-only folder, ".pindor-update-*"
// folders stayed beside the application folder for ever.
TEST_F(UpdateInstallTest, LeftoverStagingAndOldTreesAreRemovedByTheNextInstall) {
  const fs::path parent = app_.parent_path();
  const auto leave = [&] {
    // A partial new tree with a folder its owner may not enter, an old tree with a read-only one.
    pindor::testing::write_file(parent / ".pindor-update-aaaaaa/locked/inner/f", "x");
    fs::permissions(parent / ".pindor-update-aaaaaa/locked", fs::perms::none);
    testing::make_app_folder(parent / ".pindor-update-bbbbbb", "0.2.0");
    fs::permissions(parent / ".pindor-update-bbbbbb/bin", fs::perms(0555));
  };
  leave();
  // What stays: a "-previous" tree, a link and a file under the prefix (the link's target
  // untouched), another user's folder, and the folder holding the running executable.
  testing::make_app_folder(parent / ".pindor-update-cccccc-previous", "0.2.0");
  pindor::testing::write_file(dir_ / "elsewhere/keep", "keep");
  fs::create_directory_symlink(dir_ / "elsewhere", parent / ".pindor-update-link");
  pindor::testing::write_file(parent / ".pindor-update-file", "x");
  std::vector<std::string> kept = {".pindor-update-cccccc-previous", ".pindor-update-file",
                                   ".pindor-update-link", ".pindor-update-running"};
  if (::geteuid() == 0) {
    fs::create_directories(parent / ".pindor-update-other/sub");
    ASSERT_EQ(::lchown((parent / ".pindor-update-other").c_str(), 65534, 65534), 0);
    kept.push_back(".pindor-update-other");
  }
  testing::make_app_folder(parent / ".pindor-update-running", "0.2.0");
  const auto sorted_leftovers = [&] {
    auto names = leftovers();
    std::sort(names.begin(), names.end());
    return names;
  };
  std::sort(kept.begin(), kept.end());

  {
    const int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    remove_leftover_staging(fd, parent, parent / ".pindor-update-running/bin/pindor");
    ::close(fd);
  }
  EXPECT_EQ(sorted_leftovers(), kept);
  EXPECT_EQ(pindor::testing::read_file(dir_ / "elsewhere/keep"), "keep");

  // Every install cleans up first (the running executable is now the test program).
  leave();
  const Status s = install(testing::make_archive(testing::app_entries("0.2.2")));
  ASSERT_TRUE(s.ok()) << s.error();
  std::erase(kept, ".pindor-update-running");
  EXPECT_EQ(sorted_leftovers(), kept);
  EXPECT_EQ(pindor::testing::read_file(dir_ / "elsewhere/keep"), "keep");
}

// Unmounts, when it goes, every mount below `folder`, wherever an install moved it.
struct UnmountBelow {
  fs::path folder;
  ~UnmountBelow() {
    std::ifstream info("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(info, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point.starts_with(folder.string() + "/")) points.push_back(point);
    }
    for (auto p = points.rbegin(); p != points.rend(); ++p) ::umount2(p->c_str(), MNT_DETACH);
  }
};

// A bind mount of the same file system, as a ".pindor-update-*" leftover or inside one, has
// the leftover's device: the clean-up entered it and emptied the mounted folder, then failed
// on the mount point with "Device or resource busy". So did the removal of the old tree, for
// a folder mounted inside the application folder.
TEST_F(UpdateInstallTest, TheLeftoverCleanUpNeverEmptiesAMountedFolder) {
  const fs::path parent = app_.parent_path();
  struct Case {
    std::string name;
    fs::path mount_point;
    bool file = false;   // a file mounted on a file
    bool moved = false;  // inside the application folder: the exchange moves it aside
  };
  const std::vector<Case> cases = {
      {"the leftover itself", parent / ".pindor-update-bbbbbb"},
      {"inside a real leftover", parent / ".pindor-update-cccccc/inner"},
      {"deep inside a real leftover", parent / ".pindor-update-dddddd/a/b/c"},
      {"a file inside a real leftover", parent / ".pindor-update-eeeeee/f", true},
      {"inside the application folder", app_ / "data", false, true},
  };
  const fs::path kept = dir_ / "kept";
  std::string version = "0.2.1";
  for (const auto& c : cases) {
    fs::remove_all(kept);
    pindor::testing::write_file(kept / "sub/inner.txt", "inner");
    pindor::testing::write_file(kept / "keep.txt", "keep");
    const fs::path source = c.file ? kept / "keep.txt" : kept;
    if (c.file) {
      pindor::testing::write_file(c.mount_point, "");
    } else {
      fs::create_directories(c.mount_point);
    }
    pindor::testing::write_file(c.mount_point.parent_path() / "beside.txt", "gone");
    if (::mount(source.c_str(), c.mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      const int err = errno;
      if (err == EPERM || err == EACCES) {
        GTEST_SKIP() << "needs to mount: a bind mount is not allowed here (" << std::strerror(err)
                     << "); run the tests as root where mounting works";
      }
      FAIL() << c.name << ": mount: " << std::strerror(err);
    }
    const UnmountBelow unmount{dir_.path()};

    version = "0.2." + std::to_string(std::stoi(version.substr(4)) + 1);
    const Status s = install(testing::make_archive(testing::app_entries(version)), version);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(pindor::testing::read_file(kept / "keep.txt"), "keep") << c.name;
    if (!c.file) EXPECT_EQ(pindor::testing::read_file(kept / "sub/inner.txt"), "inner") << c.name;
    // What holds the mount point stays; what lies beside it in a real leftover goes.
    fs::path mounted = c.mount_point;
    if (c.moved) {
      for (const auto& name : leftovers()) {
        if (fs::exists(parent / name / "data")) mounted = parent / name / "data";
      }
      EXPECT_NE(mounted, c.mount_point) << c.name << ": no old tree holds the mount";
    }
    if (!c.file) EXPECT_EQ(pindor::testing::read_file(mounted / "keep.txt"), "keep") << c.name;
    EXPECT_TRUE(fs::exists(mounted)) << c.name;
    if (mounted.parent_path() != parent) {
      EXPECT_FALSE(fs::exists(mounted.parent_path() / "beside.txt")) << c.name;
    }
  }
}

// Mounts `type` at `point` with `options`; false (with the reason in `why`) where this system
// does not let the test mount it.
bool mount_here(const char* type, const fs::path& point, const std::string& options,
                std::string& why) {
  fs::create_directories(point);
  if (::mount(type, point.c_str(), type, 0, options.c_str()) == 0) return true;
  const int err = errno;
  why = std::string(type) + " with " + options + ": " + std::strerror(err);
  if (err != EPERM && err != EACCES && err != ENODEV) ADD_FAILURE() << "mount " << why;
  return false;
}

// On an overlay whose lower and upper layers lie on other file systems (xino off), files show
// their layer's device and folders the overlay's: the removal took every file for a mount
// point. With redirect_dir the old version stayed whole as ".pindor-update-*" ("...: a mount
// point; ... left in place"); without it, each refused attempt left its staging copy.
TEST_F(UpdateInstallTest, OnAnOverlayOfOtherFileSystemsFilesAreNoMountPoints) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
  struct Case {
    std::string name, options;
    bool installs;  // else the exchange is refused (a lower folder cannot be moved)
  };
  const std::vector<Case> cases = {
      {"redirect_dir on", "xino=off,redirect_dir=on", true},
      {"redirect_dir off", "xino=off,redirect_dir=off", false},
      {"xino auto", "xino=auto,redirect_dir=on", true},
  };
  for (const auto& c : cases) {
    const fs::path top = dir_ / "overlay";
    const UnmountBelow unmount{dir_.path()};
    std::string why;
    if (!mount_here("tmpfs", top / "lower", "size=16m", why) ||
        !mount_here("tmpfs", top / "upper", "size=16m", why)) {
      GTEST_SKIP() << "needs to mount: " << why;
    }
    fs::create_directories(top / "upper/data");
    fs::create_directories(top / "upper/work");
    const fs::path lower_app = top / "lower/apps/pindor";
    testing::make_app_folder(lower_app, "0.2.1");
    pindor::testing::write_file(lower_app / "share/notes.txt", "notes");
    if (!mount_here("overlay", top / "merged",
                    "lowerdir=" + (top / "lower").string() +
                        ",upperdir=" + (top / "upper/data").string() +
                        ",workdir=" + (top / "upper/work").string() + "," + c.options,
                    why)) {
      GTEST_SKIP() << "needs to mount: " << why;
    }
    const fs::path apps = top / "merged/apps";
    settings_.executable = apps / "pindor/bin/pindor";
    // The files really do show another device than their folders.
    struct stat file_st, folder_st;
    ASSERT_EQ(::stat((apps / "pindor/.pindor-app").c_str(), &file_st), 0);
    ASSERT_EQ(::stat((apps / "pindor").c_str(), &folder_st), 0);
    if (c.options.starts_with("xino=off")) EXPECT_NE(file_st.st_dev, folder_st.st_dev) << c.name;

    const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
    for (int attempt = 0; attempt < (c.installs ? 1 : 3); ++attempt) {
      const Status s = install(archive);
      if (c.installs) {
        EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
      } else {
        EXPECT_EQ(s.error(), "temp directory is not on the same mount point as the app") << c.name;
      }
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(apps)) {
      if (e.path().filename() != "pindor" && e.path().filename() != kInstallLockName) {
        left.push_back(e.path().filename().string());
      }
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(pindor::testing::read_file(apps / "pindor" / kAppMarker),
              c.installs ? "0.2.2\n" : "0.2.1\n")
        << c.name;
  }
}

// With a small file system as the application's parent, a full disk read "The update could
// not be unpacked: Write failed", or "{staging}/.pindor-app: could not be written" naming a
// folder already removed.
TEST_F(UpdateInstallTest, ADiskFullFailureSaysTheDiskIsFullAndNamesWhatStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const fs::path small = dir_ / "small";
  const fs::path app = small / "pindor";
  settings_.executable = app / "bin/pindor";
  // Archives with a file that leaves from a few pages to none for the rest of the tree (some
  // with an empty marker, so that the disk fills just before the marker is written), and one
  // far beyond the disk.
  std::vector<std::pair<long, bool>> sizes;  // KiB beyond what is free, an empty marker
  for (long beyond = -40; beyond <= 8; beyond += 4) sizes.push_back({beyond, true});
  for (long beyond = -8; beyond <= 8; beyond += 4) sizes.push_back({beyond, false});
  sizes.push_back({2048, false});
  int failed = 0;
  for (const auto& [beyond, empty_marker] : sizes) {
    const UnmountBelow unmount{dir_.path()};
    std::string why;
    if (!mount_here("tmpfs", small, "size=2m", why)) GTEST_SKIP() << "needs to mount: " << why;
    testing::make_app_folder(app, "0.2.1");
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(small.c_str(), &vfs), 0);
    const long free_kib = static_cast<long>(vfs.f_bavail * vfs.f_frsize / 1024);
    // The big file, then the marker last.
    auto entries = testing::app_entries("0.2.2");
    const auto marker = std::find_if(entries.begin(), entries.end(),
                                     [](const auto& e) { return e.name == "pindor/.pindor-app"; });
    ArchiveEntry marker_entry = *marker;
    entries.erase(marker);
    if (empty_marker) marker_entry.contents.clear();
    entries.push_back({"pindor/share/", AE_IFDIR, "", 0755});
    entries.push_back(
        {"pindor/share/data", AE_IFREG, std::string(size_t(free_kib + beyond) * 1024, 'd')});
    entries.push_back(marker_entry);
    const std::string name =
        std::to_string(beyond) + " KiB beyond" + (empty_marker ? ", an empty marker" : "");
    const Status s = install(testing::make_archive(entries));
    if (s.ok()) continue;
    ++failed;
    EXPECT_EQ(s.error(), "The update could not be unpacked into " + small.string() +
                             ": No space left on device (os error 28)")
        << name;
    EXPECT_EQ(pindor::testing::read_file(app / kAppMarker), "0.2.1\n") << name;
    for (const auto& e : fs::directory_iterator(small)) {
      EXPECT_TRUE(e.path() == app || e.path().filename() == kInstallLockName)
          << name << ": " << e.path();
    }
  }
  EXPECT_GT(failed, 0);
}

// The clean-up leaves the folders of an install that holds the lock, and that install's
// lock refuses a second one.
TEST_F(UpdateInstallTest, ARunningInstallKeepsItsFoldersAndRefusesASecondOne) {
  auto lock = InstallLock::take(app_.parent_path());
  ASSERT_TRUE(lock.ok()) << lock.error();
  fs::create_directories(app_.parent_path() / ".pindor-update-busy");
  EXPECT_EQ(install(testing::make_archive(testing::app_entries("0.2.2"))).error(),
            "Another update is being installed.");
  EXPECT_EQ(leftovers(), std::vector<std::string>{".pindor-update-busy"});
  EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
}

TEST_F(UpdateInstallTest, InjectedFaultsAreReportedAndRecoveredFrom) {
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  // EXDEV on the exchange.
  settings_.seams.exchange = [](int, const std::string&, const std::string&) { return EXDEV; };
  EXPECT_EQ(install(archive).error(), "temp directory is not on the same mount point as the app");
  EXPECT_TRUE(leftovers().empty());

  // No exchange on this file system: two renames do it.
  settings_.seams.exchange = [](int, const std::string&, const std::string&) { return EINVAL; };
  ASSERT_TRUE(install(archive).ok());
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
  EXPECT_TRUE(leftovers().empty());

  // The second rename fails and so does putting the old folder back.
  const std::string next = testing::make_archive(testing::app_entries("0.2.3"));
  int calls = 0;
  settings_.seams.rename_no_replace = [&](int dir, const std::string& from, const std::string& to) {
    return ++calls == 1 ? system_replacement_seams().rename_no_replace(dir, from, to) : EIO;
  };
  const Status s = install(next, "0.2.3");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with(
      "failed to install the update and to restore the previous app, which was left at "))
      << s.error();
  const fs::path left_at = s.error().substr(s.error().rfind(' ') + 1);
  EXPECT_EQ(pindor::testing::read_file(left_at / "bin/pindor"), "#!/bin/sh\necho pindor 0.2.2\n");
}

TEST_F(UpdateInstallTest, AnUnwritableFolderGoesThroughThePrivilegedHelper) {
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  settings_.seams.exchange = [](int, const std::string&, const std::string&) { return EACCES; };
  std::vector<std::string> argv_seen;
  std::string input_seen;
  if (::geteuid() != 0) {
    // The folders here are this user's: no one is asked for rights that would let pkexec run
    // a helper this user may replace.
    settings_.run = [&](const std::vector<std::string>& argv,
                        std::string_view) -> Result<platform::ProgramOutcome> {
      argv_seen = argv;
      return platform::ProgramOutcome{0, ""};
    };
    EXPECT_EQ(install(archive).error(),
              "Pindor can't update itself here safely: " + (app_ / kHelperPath).string() +
                  " can be changed by other users. Update it with administrator rights another "
                  "way, or move it to a folder of its own.");
    EXPECT_TRUE(argv_seen.empty());
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
    EXPECT_TRUE(leftovers().empty());
    return;
  }
  // As root, every folder from the helper up is root's and the temp folder sticky.
  for (int code : {126, 127, 1, 0}) {
    settings_.run = [&, code](const std::vector<std::string>& argv,
                              std::string_view input) -> Result<platform::ProgramOutcome> {
      argv_seen = argv;
      input_seen = std::string(input);
      return platform::ProgramOutcome{code, "pkexec chatter\nThe helper's own reason.\n"};
    };
    const Status s = install(archive);
    if (code == 0) {
      EXPECT_TRUE(s.ok());
    } else if (code == 1) {
      EXPECT_EQ(s.error(), "The helper's own reason.");
    } else {
      EXPECT_EQ(s.error(), "Authentication failed or was cancelled") << code;
    }
  }
  EXPECT_EQ(argv_seen,
            (std::vector<std::string>{"/usr/bin/pkexec", "--disable-internal-agent",
                                      (app_ / "libexec/pindor-update-helper").string()}));
  EXPECT_TRUE(input_seen.starts_with("0.2.2\n"));
  EXPECT_TRUE(input_seen.ends_with(archive));
  EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateInstallTest, OnlyAnInstalledAppFolderIsReplaced) {
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  fs::remove(app_ / ".pindor-app");
  EXPECT_EQ(install(archive).error(), "Failed to determine updater package extract path.");
  settings_.executable = "/usr/bin/true";
  EXPECT_EQ(install(archive).error(), "Failed to determine updater package extract path.");
}

}  // namespace
}  // namespace pindor::update
