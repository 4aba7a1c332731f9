// Unprivileged users and a group made for one test program with useradd and groupadd, removed
// when the program's suite ends: the tests of the privileged install let them own folders and
// race the installer with their own rights. They are made only where this process is root and
// the system lets it add users; the tests skip otherwise.
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_runner.h"
#include "testing/as_nobody.h"

namespace pindor::update::testing {

struct TestUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // its only group

  // `command` prefixed so that it runs as this user, in its one group.
  std::vector<std::string> run_as(std::vector<std::string> command) const {
    std::vector<std::string> argv = {pindor::testing::kSetpriv, "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(gid), "--clear-groups"};
    for (auto& part : command) argv.push_back(std::move(part));
    return argv;
  }
};

// Two users: `installer`, in a group of its own, who presses Update, and `racer`, whose only
// group is `group`, the group of the shared folders.
class TestUsers {
 public:
  // None, with the reason in `why`, where users cannot be made here.
  static std::unique_ptr<TestUsers> make(std::string& why) {
    if (::geteuid() != 0) {
      why = "needs root: the test makes users of its own (useradd)";
      return nullptr;
    }
    auto users = std::unique_ptr<TestUsers>(new TestUsers());
    const std::string stem = "pdt" + std::to_string(::getpid());
    users->group_name_ = stem + "g";
    if (!users->admin({"/usr/sbin/groupadd", users->group_name_}, why)) return nullptr;
    users->made_group_ = true;
    if (!users->add(stem + "i", {"-U"}, users->installer, why) ||
        !users->add(stem + "r", {"-N", "-g", users->group_name_}, users->racer, why)) {
      return nullptr;
    }
    users->group = users->racer.gid;
    return users;
  }

  ~TestUsers() {
    std::string ignored;
    for (const auto& name : made_) admin({"/usr/sbin/userdel", name}, ignored);
    if (made_group_) admin({"/usr/sbin/groupdel", group_name_}, ignored);
  }

  TestUser installer;
  TestUser racer;
  gid_t group = 0;

 private:
  TestUsers() = default;

  // Runs a user administration command; several test programs may run at once, and these
  // commands refuse to run while another one holds the system's user files, so they take
  // turns on one lock file.
  static bool admin(std::vector<std::string> command, std::string& why) {
    const auto lock = std::filesystem::temp_directory_path() / "pindor-test-users.lock";
    std::vector<std::string> argv = {"/usr/bin/flock", lock.string()};
    for (auto& part : command) argv.push_back(std::move(part));
    auto ran = platform::run_program(argv, "");
    if (ran && ran->exit_code == 0) return true;
    why =
        "cannot make test users here: " + argv[2] + ": " + (ran ? ran->error_output : ran.error());
    return false;
  }

  bool add(const std::string& name, std::vector<std::string> group_options, TestUser& user,
           std::string& why) {
    std::vector<std::string> argv = {"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin"};
    for (auto& option : group_options) argv.push_back(std::move(option));
    argv.push_back(name);
    if (!admin(argv, why)) return false;
    made_.push_back(name);
    const passwd* pw = ::getpwnam(name.c_str());
    if (!pw) {
      why = "cannot make test users here: " + name + " was made but cannot be found";
      return false;
    }
    user = {name, pw->pw_uid, pw->pw_gid};
    return true;
  }

  std::string group_name_;
  bool made_group_ = false;
  std::vector<std::string> made_;
};

}  // namespace pindor::update::testing
