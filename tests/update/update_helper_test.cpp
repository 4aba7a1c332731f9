// The privileged side of an install, run for real: pindor-update-helper (built with the
// committed test key) inside an application folder, and an install by an unprivileged user
// that has to go through pkexec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <fstream>

#include "platform/program_runner.h"
#include "testing/as_nobody.h"
#include "testing/scoped_env.h"
#include "update/shell_words.h"
#include "update/staging_folders.h"
#include "update/update_fixture.h"
#include "update/update_installer.h"

extern char** environ;

namespace pindor::update {
namespace {

namespace fs = std::filesystem;

// A command running beside the test until this object goes: its standard input is a pipe
// closed then, and the constructor returns once the command has written its first line.
class BackgroundCommand {
 public:
  explicit BackgroundCommand(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    ::close(out[0]);
  }
  ~BackgroundCommand() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string first_line_;
};

// An app folder's archive holding "pindor/share/café.txt" and a link to it named "lien-é",
// written as pax with the names in UTF-8 records.
std::string archive_with_non_ascii_name(const std::string& version) {
  auto entries = testing::app_entries(version);
  entries.push_back({"pindor/share/", AE_IFDIR, "", 0755});
  entries.push_back({"pindor/share/caf\u00e9.txt", AE_IFREG, "caf\u00e9"});
  entries.push_back({"pindor/share/lien-\u00e9", AE_IFLNK, "", 0777, "caf\u00e9.txt"});
  // libarchive writes the name in UTF-8 when it can read it in the thread's locale.
  const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  const locale_t before = ::uselocale(utf8);
  const std::string tar = testing::make_archive(entries, /*gzip=*/false);
  ::uselocale(before);
  ::freelocale(utf8);
  EXPECT_NE(tar.find("path=pindor/share/caf\u00e9.txt\n"), std::string::npos);
  return testing::gzip(tar);
}

std::string chain_refusal(const fs::path& at) {
  return "Pindor can't update itself here safely: " + at.string() +
         " can be changed by other users. Update it with administrator rights another way, or "
         "move it to a folder of its own.";
}

class UpdateHelperTest : public testing::AppFolderTest<true> {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    // Readable by every user: one test runs an install as nobody.
    fs::permissions(dir_.path(), fs::perms(0755));
    put_helper();
  }
  // The test helper into the folder, in place of what an install left there.
  void put_helper() {
    fs::copy_file(PINDOR_TEST_HELPER, app_ / kHelperPath, fs::copy_options::overwrite_existing);
  }
  // Runs the folder's helper with `input` on standard input.
  platform::ProgramOutcome run_helper(const std::string& input,
                                      std::vector<std::string> extra_args = {}) {
    std::vector<std::string> argv = {(app_ / kHelperPath).string()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    auto ran = platform::run_program(argv, input);
    EXPECT_TRUE(ran.ok());
    return ran ? *ran : platform::ProgramOutcome{-1, ""};
  }
  // Installs `archive` (signed for 0.2.2) as the user nobody, the way the app does, with
  // `pkexec` standing in for pkexec. The probe and its input lie in {temp}/in.
  platform::ProgramOutcome install_as_nobody(const std::string& archive, const std::string& pkexec,
                                             const std::string& version = "0.2.2",
                                             fs::path app = {}) {
    if (app.empty()) app = app_;
    pindor::testing::write_file(dir_ / "in/version", version);
    pindor::testing::write_file(dir_ / "in/signature", key_->sign(archive, "version:" + version));
    pindor::testing::write_file(dir_ / "in/archive", archive);
    fs::copy_file(PINDOR_INSTALL_PROBE, dir_ / "in/probe", fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / "in", fs::perms(0755));
    fs::permissions(dir_ / "in/probe", fs::perms(0755));
    auto ran = platform::run_program(
        pindor::testing::as_nobody({(dir_ / "in/probe").string(), (app / "bin/pindor").string(),
                                    pkexec, (dir_ / "in/version").string(),
                                    (dir_ / "in/signature").string(),
                                    (dir_ / "in/archive").string()}),
        "");
    EXPECT_TRUE(ran.ok());
    return ran ? *ran : platform::ProgramOutcome{-1, ""};
  }
  // A pkexec that notes each call in {temp}/asked/prompts and answers "dismissed".
  std::string noting_pkexec() {
    fs::create_directories(dir_ / "asked");
    fs::permissions(dir_ / "asked", fs::perms(0777));
    const fs::path pkexec = dir_ / "asked/pkexec";
    pindor::testing::write_file(
        pkexec, "#!/bin/sh\necho asked >>'" + (dir_ / "asked/prompts").string() + "'\nexit 126\n");
    fs::permissions(pkexec, fs::perms(0755));
    return pkexec.string();
  }
  int prompts() const {
    std::ifstream in(dir_ / "asked/prompts");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Gives the whole application folder and what holds it to nobody.
  void give_to_nobody(const fs::path& top) {
    ASSERT_EQ(::lchown(top.c_str(), 65534, 65534), 0);
    for (const auto& f : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(::lchown(f.path().c_str(), 65534, 65534), 0) << f.path();
    }
  }
  // What in `top` (itself included) is not nobody's.
  static std::vector<std::string> not_nobodys(const fs::path& top) {
    std::vector<std::string> out;
    struct stat st;
    if (::lstat(top.c_str(), &st) == 0 && (st.st_uid != 65534 || st.st_gid != 65534))
      out.push_back(top.string());
    for (const auto& f : fs::recursive_directory_iterator(top)) {
      if (::lstat(f.path().c_str(), &st) == 0 && (st.st_uid != 65534 || st.st_gid != 65534))
        out.push_back(f.path().string());
    }
    return out;
  }
  // A pkexec that answers `code` without running anything.
  std::string fake_pkexec(int code) {
    const fs::path pkexec = dir_ / "pkexec";
    pindor::testing::write_file(pkexec, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    fs::permissions(pkexec, fs::perms(0755));
    return pkexec.string();
  }
};

TEST_F(UpdateHelperTest, RefusesWhatItCannotTrustAndLeavesTheFolder) {
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const std::string signature = key_->sign(archive, "timestamp:1\tversion:0.2.2");
  std::string changed = archive;
  changed[changed.size() / 2] ^= 0x01;
  const std::string old_archive = testing::make_archive(testing::app_entries("0.2.1"));
  // A one-part link threw std::length_error in the helper, which aborted and left staging.
  auto linked_entries = testing::app_entries("0.2.2");
  linked_entries.insert(linked_entries.begin(), {"pindor", AE_IFLNK, "", 0777, "x"});
  const std::string linked = testing::make_archive(linked_entries);
  struct Case {
    std::string name, input, error;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"changed bytes",
       helper_input("0.2.2", signature, changed),
       "The update signature does not match the downloaded archive.",
       {}},
      {"not above the folder's version",
       helper_input("0.2.1", key_->sign(old_archive, "version:0.2.1"), old_archive),
       "The update 0.2.1 is not newer than the installed version 0.2.1.",
       {}},
      {"a version the signature does not name",
       helper_input("0.2.3", signature, archive),
       "The update was signed for version 0.2.2 but the update endpoint announced version 0.2.3. "
       "The endpoint response may have been tampered with to force installing a different "
       "release.",
       {}},
      {"a path given to it",
       helper_input("0.2.2", signature, archive),
       "pindor-update-helper takes no arguments.",
       {"/tmp/elsewhere"}},
      {"input cut short", "0.2.2\n", "The update helper's input is incomplete.", {}},
      {"a one-part link as the top entry",
       helper_input("0.2.2", key_->sign(linked, "version:0.2.2"), linked),
       "The update archive holds an unsafe entry \"pindor\": the top entry is not a folder.",
       {}},
  };
  for (const auto& c : cases) {
    const auto ran = run_helper(c.input, c.args);
    EXPECT_EQ(ran.exit_code, 1) << c.name;
    EXPECT_EQ(ran.error_output, c.error + "\n") << c.name;
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker), "0.2.1\n") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

TEST_F(UpdateHelperTest, AGoodRunExchangesTheFolder) {
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const auto ran =
      run_helper(helper_input("v0.2.2", key_->sign(archive, "version:0.2.2"), archive));
  ASSERT_EQ(ran.exit_code, 0) << ran.error_output;
  EXPECT_EQ(ran.error_output, "");
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
  EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker), "0.2.2\n");
  EXPECT_EQ(pindor::testing::read_file(app_ / kHelperPath), "helper");  // the archive's own
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateHelperTest, AnUnwritableFolderAsksPkexecAndACancelLeavesItIntact) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the install runs as nobody (setpriv) in a folder owned by root";
  }
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  for (const auto& f : fs::recursive_directory_iterator(dir_.path())) {
    if (f.is_directory()) fs::permissions(f.path(), fs::perms(0755));
  }
  for (int code : {126, 127}) {
    // pkexec answers 126 when the user dismisses the dialog and 127 when authorisation fails.
    const auto ran = install_as_nobody(archive, fake_pkexec(code));
    EXPECT_EQ(ran.exit_code, 1) << code;
    EXPECT_EQ(ran.error_output, "Authentication failed or was cancelled\n") << code;
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << code;
    EXPECT_TRUE(leftovers().empty()) << code;
  }
}

// A refused archive that held a mode-0000 folder left its staging behind for a user other
// than root: the folder could not be listed to be removed.
TEST_F(UpdateHelperTest, ARefusedArchiveWithAClosedFolderLeavesNoStaging) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the install runs as nobody (setpriv) in a folder nobody owns";
  }
  auto entries = testing::app_entries("0.2.2");
  entries.push_back({"pindor/closed/", AE_IFDIR, "", 0000});
  entries.push_back({"pindor/closed/f", AE_IFREG, "x"});
  entries.push_back({"pindor/out", AE_IFLNK, "", 0777, "../../etc"});
  const std::string archive = testing::make_archive(entries);
  ASSERT_EQ(::lchown(dir_.path().c_str(), 65534, 65534), 0);
  for (const auto& f : fs::recursive_directory_iterator(dir_.path())) {
    ASSERT_EQ(::lchown(f.path().c_str(), 65534, 65534), 0) << f.path();
    if (f.is_directory()) fs::permissions(f.path(), fs::perms(0755));
  }
  const auto ran = install_as_nobody(archive, "/bin/false");
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_TRUE(ran.error_output.starts_with(
      "The update archive holds an unsafe entry \"pindor/out\": a symbolic link"))
      << ran.error_output;
  EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
  EXPECT_TRUE(leftovers().empty());
}

// libarchive converts pax names, which are UTF-8, to the thread's locale: the helper, which
// never sets one, refused "pindor/share/café.txt" with "The update archive could not be read:
// Pathname can't be converted from UTF-8 to current locale." whatever LANG said, and so did
// an app run under LANG=C.
TEST_F(UpdateHelperTest, ANonAsciiNameInAPaxArchiveInstallsThroughTheHelperAndInProcess) {
  InstallerSettings settings;
  settings.executable = app_ / "bin/pindor";
  settings.pubkey = key_->pubkey;
  settings.pkexec = "/bin/false";
  int patch = 1;
  for (const char* lang : {"C", "C.UTF-8"}) {
    for (const bool helper : {true, false}) {
      const std::string name = std::string(helper ? "helper" : "in process") + ", LANG=" + lang;
      const std::string version = "0.2." + std::to_string(++patch);
      const std::string archive = archive_with_non_ascii_name(version);
      const std::string signature = key_->sign(archive, "version:" + version);
      pindor::testing::ScopedEnv env;
      env.set("LANG", lang);
      env.set("LC_ALL", lang);
      if (helper) {
        put_helper();
        const auto ran = run_helper(helper_input(version, signature, archive));
        EXPECT_EQ(ran.exit_code, 0) << name << ": " << ran.error_output;
      } else {
        // As the app's window toolkit does at start.
        std::setlocale(LC_ALL, "");
        const Status s = install_update(settings, archive, signature, version);
        std::setlocale(LC_ALL, "C");
        EXPECT_TRUE(s.ok()) << name << ": " << s.error();
      }
      EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker), version + "\n") << name;
      EXPECT_EQ(pindor::testing::read_file(app_ / "share/caf\u00e9.txt"), "caf\u00e9") << name;
      EXPECT_EQ(pindor::testing::read_file(app_ / "share/lien-\u00e9"), "caf\u00e9") << name;
      EXPECT_TRUE(leftovers().empty()) << name;
    }
  }
}

// The install lock was a flock on the application folder's parent, which every user who may
// open that folder can take: while nobody held it, every install, the root helper's too,
// answered "Another update is being installed.".
TEST_F(UpdateHelperTest, AnotherUsersLockOnTheParentDoesNotBlockAnInstall) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the lock on the parent is held by nobody (setpriv)";
  }
  const fs::path parent = app_.parent_path();
  fs::permissions(parent, fs::perms(0755));
  const BackgroundCommand held(pindor::testing::as_nobody(
      {"/usr/bin/flock", parent.string(), "/bin/sh", "-c", "echo held; exec cat >/dev/null"}));
  ASSERT_EQ(held.first_line(), "held");

  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const auto ran = run_helper(helper_input("0.2.2", key_->sign(archive, "version:0.2.2"), archive));
  EXPECT_EQ(ran.exit_code, 0) << ran.error_output;
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.2\n");
  InstallerSettings settings;
  settings.executable = app_ / "bin/pindor";
  settings.pubkey = key_->pubkey;
  const std::string next = testing::make_archive(testing::app_entries("0.2.3"));
  const Status s = install_update(settings, next, key_->sign(next, "version:0.2.3"), "0.2.3");
  EXPECT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.3\n");

  // The lock file is root's alone: nobody cannot even open it.
  const fs::path lock_file = parent / kInstallLockName;
  struct stat st;
  ASSERT_EQ(::lstat(lock_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  auto nobody = platform::run_program(
      pindor::testing::as_nobody({"/usr/bin/flock", "-n", lock_file.string(), "true"}), "");
  ASSERT_TRUE(nobody.ok());
  EXPECT_NE(nobody->exit_code, 0);

  // Two installs at once still exclude each other: this process's against the helper's.
  auto lock = InstallLock::take(parent);
  ASSERT_TRUE(lock.ok()) << lock.error();
  put_helper();
  const std::string third = testing::make_archive(testing::app_entries("0.2.4"));
  const auto refused = run_helper(helper_input("0.2.4", key_->sign(third, "version:0.2.4"), third));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.error_output, "Another update is being installed.\n");
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.3\n");
}

// The lock file is made and opened only where the user may: links and what is not a regular
// file of this user's are refused, and an install refused for them leaves everything.
TEST_F(UpdateHelperTest, TheLockFileIsNeverFollowedOrTakenFromSomeoneElse) {
  const fs::path parent = app_.parent_path();
  const fs::path lock_file = parent / kInstallLockName;
  const std::string refusal = lock_file.string() + ": not a lock file of this installer.";
  pindor::testing::write_file(dir_ / "target", "target");
  struct Case {
    std::string name;
    std::function<void()> make;
    bool root_only = false;
  };
  const std::vector<Case> cases = {
      {"a link", [&] { fs::create_symlink(dir_ / "target", lock_file); }},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "nowhere", lock_file); }},
      {"a folder", [&] { fs::create_directory(lock_file); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); }},
      {"a second name of another file", [&] { fs::create_hard_link(dir_ / "target", lock_file); }},
      {"another user's file",
       [&] {
         pindor::testing::write_file(lock_file, "");
         ASSERT_EQ(::chown(lock_file.c_str(), 65534, 65534), 0);
       },
       true},
  };
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const std::string input = helper_input("0.2.2", key_->sign(archive, "version:0.2.2"), archive);
  for (const auto& c : cases) {
    if (c.root_only && ::geteuid() != 0) continue;
    c.make();
    const auto ran = run_helper(input);
    EXPECT_EQ(ran.exit_code, 1) << c.name;
    EXPECT_EQ(ran.error_output, refusal + "\n") << c.name;
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_EQ(pindor::testing::read_file(dir_ / "target"), "target") << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.name;
    fs::remove_all(lock_file);
  }
  // A lock file of this user's that others could open was made by no install of this
  // installer: it is refused and left as it is, never narrowed to 0600 by whoever runs.
  pindor::testing::write_file(lock_file, "");
  fs::permissions(lock_file, fs::perms(0644));
  const auto ran = run_helper(input);
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_EQ(ran.error_output, refusal + "\n");
  EXPECT_EQ((fs::status(lock_file).permissions() & fs::perms::all), fs::perms(0644));
  fs::remove(lock_file);
  // The one an install makes is 0600, and used again by the next.
  ASSERT_EQ(run_helper(input).exit_code, 0);
  EXPECT_EQ((fs::status(lock_file).permissions() & fs::perms::all), fs::perms(0600));

  // Root (the app run as root) uses the lock file of the user whose folder holds the
  // application (an install by that user made it), and so excludes that user's installs; the
  // file stays theirs.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(lock_file.c_str(), 65534, 65534), 0);
  InstallerSettings settings;
  settings.executable = app_ / "bin/pindor";
  settings.pubkey = key_->pubkey;
  const std::string next = testing::make_archive(testing::app_entries("0.2.3"));
  const Status by_root = install_update(settings, next, key_->sign(next, "version:0.2.3"), "0.2.3");
  EXPECT_TRUE(by_root.ok()) << by_root.error();
  EXPECT_EQ(exe(), "#!/bin/sh\necho pindor 0.2.3\n");
  struct stat st;
  ASSERT_EQ(::lstat(lock_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// InstallLock::take opened the parent folder for reading: under a root-owned parent of mode
// 0711 it failed with "Permission denied" and asked for no privilege, so the helper was
// never offered.
TEST_F(UpdateHelperTest, AFolderTheUserCannotOpenOrWriteGoesThroughTheHelper) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the install runs as nobody (setpriv) beside a folder of root's";
  }
  const fs::path parent = app_.parent_path();
  struct Case {
    std::string name;
    fs::perms parent_mode;
    bool root_lock_file = false;  // the helper made the lock file before
    std::string error = "Authentication failed or was cancelled";
  };
  const std::vector<Case> cases = {
      {"a parent nobody may not read", fs::perms(0711)},
      {"a parent nobody may not write", fs::perms(0755)},
      {"a lock file nobody may not open", fs::perms(0755), true},
      // Where anyone may rename entries of the parent, no rights are asked for at all.
      {"a lock file nobody may not open, in a parent anyone may write", fs::perms(0777), true,
       chain_refusal(parent)},
  };
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const std::string pkexec = noting_pkexec();
  int asked = 0;
  for (const auto& c : cases) {
    fs::remove_all(parent / kInstallLockName);
    if (c.root_lock_file) ASSERT_TRUE(InstallLock::take(parent).ok()) << c.name;
    fs::permissions(parent, c.parent_mode);
    const auto ran = install_as_nobody(archive, pkexec);
    EXPECT_EQ(ran.exit_code, 1) << c.name;
    EXPECT_EQ(ran.error_output, c.error + "\n") << c.name;
    if (c.error.starts_with("Authentication")) ++asked;
    EXPECT_EQ(prompts(), asked) << c.name;
    fs::permissions(parent, fs::perms(0755));
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// In a sticky folder that others may write, another user's link at the lock name made the
// open fail with EACCES (not ELOOP), and so did another user's 0600 file anywhere: the lock
// took that for "needs privilege", the administrator prompt appeared, and the install then
// failed with "Permission denied" (root gets EACCES there too).
TEST_F(UpdateHelperTest, AForeignEntryAtTheLockNameIsRefusedWithoutAPrompt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the entries are daemon's and the install runs as nobody";
  }
  const fs::path parent = app_.parent_path();
  const fs::path lock_file = parent / kInstallLockName;
  const std::string refusal = lock_file.string() + ": not a lock file of this installer.";
  give_to_nobody(app_);
  const std::string archive = testing::make_archive(testing::app_entries("0.2.2"));
  const std::string pkexec = noting_pkexec();
  struct Case {
    std::string name;
    fs::perms parent_mode;
    std::function<void()> make;
  };
  const auto daemons = [&] { ASSERT_EQ(::lchown(lock_file.c_str(), 1, 1), 0); };
  const std::vector<Case> cases = {
      {"another user's link, sticky parent", fs::perms(01777),
       [&] {
         fs::create_symlink(dir_ / "nowhere", lock_file);
         daemons();
       }},
      {"another user's link to a folder, sticky parent", fs::perms(01777),
       [&] {
         fs::create_directory_symlink(dir_.path(), lock_file);
         daemons();
       }},
      {"another user's 0600 file, sticky parent", fs::perms(01777),
       [&] {
         pindor::testing::write_file(lock_file, "");
         fs::permissions(lock_file, fs::perms(0600));
         daemons();
       }},
      {"another user's 0600 file, open parent", fs::perms(0777),
       [&] {
         pindor::testing::write_file(lock_file, "");
         fs::permissions(lock_file, fs::perms(0600));
         daemons();
       }},
      {"another user's FIFO, sticky parent", fs::perms(01777),
       [&] {
         ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
         daemons();
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(lock_file);
    fs::permissions(parent, c.parent_mode);
    c.make();
    const auto ran = install_as_nobody(archive, pkexec);
    EXPECT_EQ(ran.exit_code, 1) << c.name;
    EXPECT_EQ(ran.error_output, refusal + "\n") << c.name;
    EXPECT_EQ(prompts(), 0) << c.name;
    // Root's lock says the same; the helper, as root, does not even look: the user may change
    // it (their own, like the whole application folder here).
    auto lock = InstallLock::take(parent);
    ASSERT_FALSE(lock.ok()) << c.name;
    EXPECT_EQ(lock.error(), refusal) << c.name;
    const auto by_root =
        run_helper(helper_input("0.2.2", key_->sign(archive, "version:0.2.2"), archive));
    EXPECT_EQ(by_root.exit_code, 1) << c.name;
    EXPECT_EQ(by_root.error_output, chain_refusal(app_ / kHelperPath) + "\n") << c.name;
    EXPECT_EQ(exe(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  fs::remove_all(lock_file);
  fs::permissions(parent, fs::perms(0755));
}

// Once root had made the lock file (0600, root's) in a folder the user owns, every later
// install of theirs asked for administrator rights; after a helper install the application
// folder itself was root's, so every update after that needed rights too. The helper no
// longer works in a folder the user may change at all; the app run as root still installs
// there for the folder's owner.
TEST_F(UpdateHelperTest, ARootInstallInAFolderTheUserOwnsLeavesItTheUsers) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the folder is nobody's and the next install runs as nobody";
  }
  const fs::path parent = app_.parent_path();
  const fs::path lock_file = parent / kInstallLockName;
  const std::string pkexec = noting_pkexec();
  struct Case {
    std::string name;
    bool users_lock;  // the lock file an earlier install of the user's made
  };
  const std::vector<Case> cases = {
      {"no lock file yet", false},
      {"beside the user's lock file", true},
  };
  int patch = 1;
  for (const auto& c : cases) {
    fs::remove_all(lock_file);
    fs::permissions(app_, fs::perms(0750));
    put_helper();
    give_to_nobody(parent);
    if (c.users_lock) {
      ASSERT_TRUE(InstallLock::take(parent).ok()) << c.name;
      ASSERT_EQ(::lchown(lock_file.c_str(), 65534, 65534), 0);
    }
    const std::string version = "0.2." + std::to_string(++patch);
    const std::string archive = testing::make_archive(testing::app_entries(version));
    const std::string signature = key_->sign(archive, "version:" + version);
    // The helper refuses before it reads anything: the user may change it (it is theirs) and
    // the folder.
    const auto by_helper = run_helper(helper_input(version, signature, archive));
    EXPECT_EQ(by_helper.exit_code, 1) << c.name;
    EXPECT_EQ(by_helper.error_output, chain_refusal(app_ / kHelperPath) + "\n") << c.name;

    InstallerSettings settings;
    settings.executable = app_ / "bin/pindor";
    settings.pubkey = key_->pubkey;
    settings.pkexec = pkexec;
    const Status s = install_update(settings, archive, signature, version);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker), version + "\n") << c.name;
    EXPECT_EQ(not_nobodys(parent), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(fs::status(app_).permissions() & fs::perms::all, fs::perms(0750)) << c.name;
    EXPECT_EQ(fs::status(lock_file).permissions() & fs::perms::all, fs::perms(0600)) << c.name;

    // The user's next install runs in-process, without a prompt.
    const std::string next = "0.2." + std::to_string(++patch);
    const auto ran =
        install_as_nobody(testing::make_archive(testing::app_entries(next)), pkexec, next);
    EXPECT_EQ(ran.exit_code, 0) << c.name << ": " << ran.error_output;
    EXPECT_EQ(prompts(), 0) << c.name;
    EXPECT_EQ(pindor::testing::read_file(app_ / kAppMarker), next + "\n") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// With the application folder root's and its parent the user's, the exchange succeeds
// in-process and the old tree stayed as a root-owned ".pindor-update-*" with "could not remove
// an old update folder: ...: Permission denied", skipped by every later clean-up. The advice
// put the path in single quotes without escaping a quote in it: a folder named "x' /etc '"
// gave a command that removes /etc as well when pasted.
TEST_F(UpdateHelperTest, ARootOwnedOldVersionInAFolderTheUserOwnsIsReportedOnceAndLeftToRoot) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the old folder is root's and the install runs as nobody";
  }
  const std::string pkexec = noting_pkexec();
  for (const std::string parent_name : {"opt", "x' /etc '", "two words\nand a line"}) {
    const fs::path parent = dir_ / parent_name;
    const fs::path app = parent / "pindor";
    if (parent_name != "opt") {
      testing::make_app_folder(app, "0.2.1");
      fs::permissions(parent, fs::perms(0755));
    }
    ASSERT_EQ(::lchown(parent.c_str(), 65534, 65534), 0);
    const auto ran = install_as_nobody(testing::make_archive(testing::app_entries("0.2.2")), pkexec,
                                       "0.2.2", app);
    ASSERT_EQ(ran.exit_code, 0) << parent_name << ": " << ran.error_output;
    EXPECT_EQ(prompts(), 0) << parent_name;
    EXPECT_EQ(pindor::testing::read_file(app / kAppMarker), "0.2.2\n") << parent_name;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(parent)) {
      if (e.path().filename().string().starts_with(kStagingPrefix)) {
        left.push_back(e.path().filename().string());
      }
    }
    ASSERT_EQ(left.size(), 1u) << parent_name;
    const std::string old_tree = (parent / left[0]).string();
    // Said once, with what to do; the command, read back by a shell, removes the old tree
    // alone.
    const std::string said = "Pindor: the previous version was left at " + old_tree +
                             ": it belongs to root, so this user cannot remove it; remove it "
                             "with administrator rights (sudo rm -rf ";
    ASSERT_TRUE(ran.error_output.starts_with(said)) << parent_name << ": " << ran.error_output;
    ASSERT_TRUE(ran.error_output.ends_with(")\n")) << parent_name << ": " << ran.error_output;
    const std::string command =
        "sudo rm -rf " +
        ran.error_output.substr(said.size(), ran.error_output.size() - said.size() - 2);
    EXPECT_EQ(testing::shell_words(command),
              (std::vector<std::string>{"sudo", "rm", "-rf", old_tree}))
        << parent_name << ": " << command;

    // Not again by the next install.
    const auto again = install_as_nobody(testing::make_archive(testing::app_entries("0.2.3")),
                                         pkexec, "0.2.3", app);
    ASSERT_EQ(again.exit_code, 0) << parent_name << ": " << again.error_output;
    EXPECT_EQ(again.error_output, "") << parent_name;
    EXPECT_TRUE(fs::exists(old_tree)) << parent_name;
    // Nor does the helper, as root, touch it: it refuses in folders the user may change (the
    // new tree is the user's own).
    fs::copy_file(PINDOR_TEST_HELPER, app / kHelperPath, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::lchown((app / kHelperPath).c_str(), 0, 0), 0);
    const std::string archive = testing::make_archive(testing::app_entries("0.2.4"));
    const auto by_root =
        platform::run_program({(app / kHelperPath).string()},
                              helper_input("0.2.4", key_->sign(archive, "version:0.2.4"), archive));
    ASSERT_TRUE(by_root.ok());
    EXPECT_EQ(by_root->error_output, chain_refusal(app / "libexec") + "\n") << parent_name;
    EXPECT_TRUE(fs::exists(old_tree)) << parent_name;
  }
}

}  // namespace
}  // namespace pindor::update
