// The privileged side of an install, run for real: pindor-update-helper (built with the
// committed test key) inside an application folder, and an install by an unprivileged user
// that has to go through pkexec.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/program_runner.h"
#include "testing/as_nobody.h"
#include "update/update_fixture.h"
#include "update/update_installer.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;

class UpdateHelperTest : public testing::AppFolderTest<true> {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    // Readable by every user: one test runs an install as nobody.
    fs::permissions(dir_.path(), fs::perms(0755));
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
  pindor::testing::write_file(dir_ / "in/version", "0.2.2");
  pindor::testing::write_file(dir_ / "in/signature", key_->sign(archive, "version:0.2.2"));
  pindor::testing::write_file(dir_ / "in/archive", archive);
  fs::copy_file(PINDOR_INSTALL_PROBE, dir_ / "in/probe");
  for (int code : {126, 127}) {
    // pkexec answers 126 when the user dismisses the dialog and 127 when authorisation fails.
    const fs::path pkexec = dir_ / "in/pkexec";
    pindor::testing::write_file(pkexec, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    fs::permissions(pkexec, fs::perms(0755));
    for (const auto& f : fs::recursive_directory_iterator(dir_.path())) {
      if (f.is_directory()) fs::permissions(f.path(), fs::perms(0755));
    }
    fs::permissions(dir_ / "in/probe", fs::perms(0755));
    const std::vector<std::string> argv = pindor::testing::as_nobody(
        {(dir_ / "in/probe").string(), (app_ / "bin/pindor").string(), pkexec.string(),
         (dir_ / "in/version").string(), (dir_ / "in/signature").string(),
         (dir_ / "in/archive").string()});
    auto ran = platform::run_program(argv, "");
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran->exit_code, 1) << code;
    EXPECT_EQ(ran->error_output, "Authentication failed or was cancelled\n") << code;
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
  pindor::testing::write_file(dir_ / "in/version", "0.2.2");
  pindor::testing::write_file(dir_ / "in/signature", key_->sign(archive, "version:0.2.2"));
  pindor::testing::write_file(dir_ / "in/archive", archive);
  fs::copy_file(PINDOR_INSTALL_PROBE, dir_ / "in/probe");
  fs::permissions(dir_ / "in/probe", fs::perms(0755));
  ASSERT_EQ(::lchown(dir_.path().c_str(), 65534, 65534), 0);
  for (const auto& f : fs::recursive_directory_iterator(dir_.path())) {
    ASSERT_EQ(::lchown(f.path().c_str(), 65534, 65534), 0) << f.path();
    if (f.is_directory()) fs::permissions(f.path(), fs::perms(0755));
  }
  const std::vector<std::string> argv = pindor::testing::as_nobody(
      {(dir_ / "in/probe").string(), (app_ / "bin/pindor").string(), "/bin/false",
       (dir_ / "in/version").string(), (dir_ / "in/signature").string(),
       (dir_ / "in/archive").string()});
  auto ran = platform::run_program(argv, "");
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_TRUE(ran->error_output.starts_with(
      "The update archive holds an unsafe entry \"pindor/out\": a symbolic link"))
      << ran->error_output;
  EXPECT_EQ(exe(), "#!/bin/sh\necho old\n");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace pindor::update
