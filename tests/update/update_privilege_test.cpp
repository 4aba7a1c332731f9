// Installs of application folders that root owns, with users made for the test: which folder
// chains pkexec is asked for at all and the helper acts in, and what a second local user can
// make root change while it installs, each swap made at a point between two steps of the
// replacement (not by a timed race) with that user's own rights.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/program_runner.h"
#include "update/app_folder_replacement.h"
#include "update/staging_folders.h"
#include "update/test_users.h"
#include "update/update_fixture.h"
#include "update/update_installer.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;
using pindor::testing::read_file;
using pindor::testing::write_file;
using testing::TestUser;

std::string chain_refusal(const fs::path& at) {
  return "Pindor can't update itself here safely: " + at.string() +
         " can be changed by other users. Update it with administrator rights another way, or "
         "move it to a folder of its own.";
}

// Every entry of `top` (itself included) with what an install could change of it: type and
// mode, owner and group, size, modification time and a link's target.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> out;
  const auto note = [&](const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    const std::string link = S_ISLNK(st.st_mode) ? fs::read_symlink(path).string() : "";
    out[path.lexically_relative(top).string()] =
        fmt::format("{:o} {}:{} {} {}.{} {}", st.st_mode, st.st_uid, st.st_gid, st.st_size,
                    st.st_mtim.tv_sec, st.st_mtim.tv_nsec, link);
  };
  note(top);
  if (fs::is_directory(fs::symlink_status(top))) {
    for (const auto& e : fs::recursive_directory_iterator(top)) note(e.path());
  }
  return out;
}

// The entries of `folder` that root owns, but for `allowed` and what lies below those.
std::vector<std::string> roots_entries(const fs::path& folder,
                                       const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_uid == 0) out.push_back(name);
  }
  return out;
}

// Whether every folder from `folder` up is root's and written by no one else unless sticky:
// the temp folder must be so for any chain below it to be root's alone.
bool root_only_up_from(fs::path folder) {
  for (;; folder = folder.parent_path()) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || st.st_uid != 0 ||
        ((st.st_mode & 022) && !(st.st_mode & S_ISVTX))) {
      return false;
    }
    if (folder == folder.parent_path()) return true;
  }
}

class PrivilegedInstallTest : public testing::AppFolderTest<true> {
 protected:
  static void SetUpTestSuite() {
    AppFolderTest::SetUpTestSuite();
    users_ = testing::TestUsers::make(why_).release();
  }
  static void TearDownTestSuite() {
    delete users_;
    users_ = nullptr;
    AppFolderTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (!users_) GTEST_SKIP() << why_;
    AppFolderTest::SetUp();
    // Readable by the test's users, who run installs and swaps below it.
    fs::permissions(dir_.path(), fs::perms(0755));
    if (!root_only_up_from(dir_.path())) {
      GTEST_SKIP() << "the folders above " << dir_.path()
                   << " may be changed by users other than root; set TMPDIR to a folder of "
                      "root's";
    }
    fs::create_directories(dir_ / "asked");
    fs::permissions(dir_ / "asked", fs::perms(0777));
    write_file(dir_ / "asked/pkexec",
               "#!/bin/sh\necho \"$@\" >>'" + (dir_ / "asked/prompts").string() + "'\nexit 126\n");
    fs::permissions(dir_ / "asked/pkexec", fs::perms(0755));
  }

  const TestUser& installer() const { return users_->installer; }
  const TestUser& racer() const { return users_->racer; }
  gid_t group() const { return users_->group; }

  // A folder at `path` (made when missing) with that owner, group and mode.
  static void folder(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  // An application folder of 0.2.1 at `app` with the test helper, all of it `uid`'s.
  static void app_folder(const fs::path& app, uid_t uid, gid_t gid) {
    testing::make_app_folder(app, "0.2.1");
    fs::copy_file(PINDOR_TEST_HELPER, app / kHelperPath, fs::copy_options::overwrite_existing);
    fs::permissions(app / kHelperPath, fs::perms(0755));
    ASSERT_EQ(::lchown(app.c_str(), uid, gid), 0);
    for (const auto& f : fs::recursive_directory_iterator(app)) {
      ASSERT_EQ(::lchown(f.path().c_str(), uid, gid), 0) << f.path();
    }
  }
  std::string archive(const std::string& version) const {
    return testing::make_archive(testing::app_entries(version));
  }
  std::string helper_input(const std::string& version) const {
    const std::string bytes = archive(version);
    return update::helper_input(version, key_->sign(bytes, "version:" + version), bytes);
  }
  // The helper of `app`, run as root (as pkexec would) with a signed 0.2.2.
  platform::ProgramOutcome run_helper(const fs::path& app) const {
    auto ran = platform::run_program({(app / kHelperPath).string()}, helper_input("0.2.2"));
    EXPECT_TRUE(ran.ok());
    return ran ? *ran : platform::ProgramOutcome{-1, ""};
  }
  // Installs a signed 0.2.2 as `user`, the way the app started from `app` does, with the
  // noting pkexec.
  platform::ProgramOutcome install_as(const TestUser& user, const fs::path& app) {
    const std::string bytes = archive("0.2.2");
    write_file(dir_ / "in/version", "0.2.2");
    write_file(dir_ / "in/signature", key_->sign(bytes, "version:0.2.2"));
    write_file(dir_ / "in/archive", bytes);
    fs::copy_file(PINDOR_INSTALL_PROBE, dir_ / "in/probe", fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / "in", fs::perms(0755));
    fs::permissions(dir_ / "in/probe", fs::perms(0755));
    auto ran = platform::run_program(
        user.run_as({(dir_ / "in/probe").string(), (app / kExecutablePath).string(),
                     (dir_ / "asked/pkexec").string(), (dir_ / "in/version").string(),
                     (dir_ / "in/signature").string(), (dir_ / "in/archive").string()}),
        "");
    EXPECT_TRUE(ran.ok());
    return ran ? *ran : platform::ProgramOutcome{-1, ""};
  }
  int prompts() const {
    std::ifstream in(dir_ / "asked/prompts");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Runs `script` with /bin/sh as `user`; the step must succeed with their rights alone.
  static void as_user(const TestUser& user, const std::string& script) {
    auto ran = platform::run_program(user.run_as({"/bin/sh", "-c", script}), "");
    ASSERT_TRUE(ran.ok());
    ASSERT_EQ(ran->exit_code, 0) << user.name << ": " << script << "\n" << ran->error_output;
  }
  static std::string marker(const fs::path& app) { return read_file(app / kAppMarker); }

  // The folders that hold the application folder in the swap tests: the racer's own, or a
  // group folder root:group 2775 that the racer may write as a member; `outer` holds `parent`
  // and is the same kind.
  struct Parent {
    std::string name;
    bool group;
  };
  static std::vector<Parent> parents() {
    return {{"a parent of the racer's own", false}, {"a group parent (2775)", true}};
  }
  // Lays out {base}/g/p/pindor for `kind`: the application folder root's, `g` and `p` of
  // that kind. Answers the application folder.
  fs::path lay_out(const fs::path& base, const Parent& kind) {
    folder(base, 0, 0, 0755);
    for (const fs::path& f : {base / "g", base / "g/p"}) {
      if (kind.group) {
        folder(f, 0, group(), 02775);
      } else {
        folder(f, racer().uid, racer().gid, 0755);
      }
    }
    app_folder(base / "g/p/pindor", 0, 0);
    return base / "g/p/pindor";
  }
  // The racer's first move once root has made its staging folder in `p`: that folder moved
  // aside (to "theirs") and a folder of the racer's own put at its name.
  void take_staging_name(const fs::path& p) const {
    as_user(racer(),
            "cd '" + p.string() +
                "' && for d in .pindor-update-*; do mv \"$d\" theirs && mkdir \"$d\"; done");
  }
  // What a refused swap must leave: `victim` as it was, the application folder at 0.2.1 and
  // nothing of root's in `p` but that folder and the lock file (root's staging folder, wherever
  // the racer moved it in `p`, is gone).
  static void expect_untouched(const fs::path& victim,
                               const std::map<std::string, std::string>& was, const fs::path& app,
                               const std::string& name) {
    EXPECT_EQ(snapshot(victim), was) << name;
    EXPECT_EQ(marker(app), "0.2.1\n") << name;
    EXPECT_EQ(roots_entries(app.parent_path(), {"pindor", kInstallLockName}),
              std::vector<std::string>{})
        << name;
  }
  static ReplacementOutcome install_as_root(const fs::path& app,
                                            std::function<void(ReplacementStep)> between) {
    ReplacementSeams seams = system_replacement_seams();
    seams.between = std::move(between);
    return replace_app_folder(app, testing::make_archive(testing::app_entries("0.2.2")),
                              *parse_semantic_version("0.2.2"), seams);
  }

  static inline testing::TestUsers* users_ = nullptr;
  static inline std::string why_;
};

// pkexec was asked for, and the helper then acted as root, in any folder: one whose parent a
// user may rename entries of let that user swap the staging folder, the lock or the whole
// application folder for their own or for links. Each chain is installed into by the
// installing user the way the app does (a prompt, a refusal before any prompt, or in-process),
// and the helper run as root says the same or installs.
TEST_F(PrivilegedInstallTest, PkexecIsAskedForOnlyWhereRootAloneCanChangeTheFolders) {
  enum Expect { prompts_then_helper_installs, refused, installs_in_process };
  struct Chain {
    std::string name;
    std::function<fs::path(const fs::path&)> lay_out;  // answers the application folder
    Expect app;
    std::string refused_at;  // below the row's folder: the app's and the helper's refusal
  };
  const auto root_dirs = [](const fs::path& base, const std::vector<std::string>& names,
                            mode_t mode = 0755) {
    fs::path at = base;
    for (const auto& name : names) folder(at /= name, 0, 0, mode);
    return at;
  };
  const std::vector<Chain> chains = {
      {"a root-only chain, as under /opt",
       [&](const fs::path& base) {
         const fs::path p = root_dirs(base, {"opt"});
         app_folder(p / "pindor", 0, 0);
         return p / "pindor";
       },
       prompts_then_helper_installs, ""},
      {"a sticky world-writable folder above the parent",
       [&](const fs::path& base) {
         folder(base / "tmp", 0, 0, 01777);
         const fs::path p = root_dirs(base / "tmp", {"opt"});
         app_folder(p / "pindor", 0, 0);
         return p / "pindor";
       },
       prompts_then_helper_installs, ""},
      {"a parent of another user's",
       [&](const fs::path& base) {
         folder(base / "home", racer().uid, racer().gid, 0755);
         app_folder(base / "home/pindor", 0, 0);
         return base / "home/pindor";
       },
       refused, "home"},
      {"a group-writable parent (2775) of a group the user is not in",
       [&](const fs::path& base) {
         folder(base / "shared", 0, group(), 02775);
         app_folder(base / "shared/pindor", 0, 0);
         return base / "shared/pindor";
       },
       refused, "shared"},
      {"a group-writable libexec",
       [&](const fs::path& base) {
         const fs::path p = root_dirs(base, {"opt"});
         app_folder(p / "pindor", 0, 0);
         folder(p / "pindor/libexec", 0, group(), 0775);
         return p / "pindor";
       },
       refused, "opt/pindor/libexec"},
      {"a group-writable helper",
       [&](const fs::path& base) {
         const fs::path p = root_dirs(base, {"opt"});
         app_folder(p / "pindor", 0, 0);
         EXPECT_EQ(::chown((p / "pindor" / kHelperPath).c_str(), 0, group()), 0);
         fs::permissions(p / "pindor" / kHelperPath, fs::perms(0775));
         return p / "pindor";
       },
       refused, "opt/pindor/libexec/pindor-update-helper"},
      {"a world-writable folder above the parent that is not sticky",
       [&](const fs::path& base) {
         folder(base / "open", 0, 0, 0777);
         const fs::path p = root_dirs(base / "open", {"opt"});
         app_folder(p / "pindor", 0, 0);
         return p / "pindor";
       },
       refused, "open"},
      {"a folder above the parent of another user's",
       [&](const fs::path& base) {
         folder(base / "home", racer().uid, racer().gid, 0755);
         const fs::path p = root_dirs(base / "home", {"opt"});
         app_folder(p / "pindor", 0, 0);
         return p / "pindor";
       },
       refused, "home"},
      {"a sticky parent",
       [&](const fs::path& base) {
         folder(base / "tmp", 0, 0, 01777);
         app_folder(base / "tmp/pindor", 0, 0);
         return base / "tmp/pindor";
       },
       refused, "tmp"},
      // The user may exchange root's folder in a folder of their own, so no rights are asked
      // for; the helper would not work there.
      {"a parent of the installing user's own",
       [&](const fs::path& base) {
         folder(base / "home", installer().uid, installer().gid, 0755);
         app_folder(base / "home/pindor", 0, 0);
         return base / "home/pindor";
       },
       installs_in_process, "home"},
      {"an application folder of the installing user's own",
       [&](const fs::path& base) {
         folder(base / "home", installer().uid, installer().gid, 0755);
         app_folder(base / "home/pindor", installer().uid, installer().gid);
         return base / "home/pindor";
       },
       installs_in_process, "home/pindor/libexec/pindor-update-helper"},
  };
  int row = 0;
  for (const auto& c : chains) {
    const fs::path base = dir_ / "chains" / std::to_string(++row);
    folder(dir_ / "chains", 0, 0, 0755);
    folder(base, 0, 0, 0755);
    const fs::path app = c.lay_out(base);
    const int asked = prompts();
    if (c.app == prompts_then_helper_installs) {
      const auto ran = install_as(installer(), app);
      EXPECT_EQ(ran.exit_code, 1) << c.name;
      EXPECT_EQ(ran.error_output, "Authentication failed or was cancelled\n") << c.name;
      EXPECT_EQ(prompts(), asked + 1) << c.name;
      EXPECT_EQ(marker(app), "0.2.1\n") << c.name;
      const auto by_root = run_helper(app);
      EXPECT_EQ(by_root.exit_code, 0) << c.name << ": " << by_root.error_output;
      EXPECT_EQ(marker(app), "0.2.2\n") << c.name;
      continue;
    }
    // The helper refuses first, before it reads its input, whatever that holds.
    const std::string refusal = chain_refusal(base / c.refused_at);
    const auto by_root = run_helper(app);
    EXPECT_EQ(by_root.exit_code, 1) << c.name;
    EXPECT_EQ(by_root.error_output, refusal + "\n") << c.name;
    EXPECT_EQ(marker(app), "0.2.1\n") << c.name;
    const auto ran = install_as(installer(), app);
    EXPECT_EQ(prompts(), asked) << c.name;
    if (c.app == refused) {
      EXPECT_EQ(ran.exit_code, 1) << c.name;
      EXPECT_EQ(ran.error_output, refusal + "\n") << c.name;
      EXPECT_EQ(marker(app), "0.2.1\n") << c.name;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(app.parent_path())) {
        if (e.path().filename().string().starts_with(kStagingPrefix)) {
          left.push_back(e.path().filename());
        }
      }
      EXPECT_EQ(left, std::vector<std::string>{}) << c.name;
    } else {
      EXPECT_EQ(ran.exit_code, 0) << c.name << ": " << ran.error_output;
      EXPECT_EQ(marker(app), "0.2.2\n") << c.name;
    }
  }
}

// A: with the staging folder exchanged for one of the racer's and then, once root had made
// bin in it, for a link to a root-only folder holding bin/ (0700), libarchive's fix-ups at the
// end followed the name: the root-only bin/ became 0755, sometimes with root's pindor in it.
TEST_F(PrivilegedInstallTest, AStagingFolderSwappedForALinkLeadsNoFixUpOutside) {
  int n = 0;
  for (const auto& kind : parents()) {
    const fs::path base = dir_ / ("a" + std::to_string(++n));
    const fs::path app = lay_out(base, kind);
    const fs::path p = app.parent_path();
    folder(base / "victim", 0, 0, 0700);
    folder(base / "victim/bin", 0, 0, 0700);
    write_file(base / "victim/bin/keep", "keep");
    const auto victim = snapshot(base / "victim");
    const auto outcome = install_as_root(app, [&](ReplacementStep step) {
      if (step == ReplacementStep::staging_made) {
        take_staging_name(p);
      } else if (step == ReplacementStep::entries_written) {
        as_user(racer(), "cd '" + p.string() +
                             "' && for d in .pindor-update-*; do rmdir \"$d\" && ln -s '" +
                             (base / "victim").string() + "' \"$d\"; done");
      }
    });
    ASSERT_FALSE(outcome.status.ok()) << kind.name;
    EXPECT_TRUE(outcome.status.error().starts_with("failed to install the update: " + p.string() +
                                                   "/.pindor-update-"))
        << kind.name << ": " << outcome.status.error();
    EXPECT_TRUE(outcome.status.error().ends_with(" was moved or replaced meanwhile"))
        << kind.name << ": " << outcome.status.error();
    expect_untouched(base / "victim", victim, app, kind.name);
  }
}

// B: with the staging folder swapped for the racer's own and the bin root made in it swapped
// for a link to a root 0750 folder, root wrote the archive's pindor (0755, root's), the window
// module or the helper there, and created .pindor-app (opened with O_TRUNC) in a foreign
// folder; with the folder that holds the application folder swapped for a link, root created
// its lock file or a staging folder in the folder the link named.
TEST_F(PrivilegedInstallTest, NothingIsWrittenThroughALinkPutAtAStagingOrParentName) {
  int n = 0;
  for (const auto& kind : parents()) {
    const fs::path base = dir_ / ("b" + std::to_string(++n));
    const fs::path app = lay_out(base, kind);
    const fs::path p = app.parent_path();
    folder(base / "victim", 0, 0, 0750);
    write_file(base / "victim/keep", "keep");
    const auto victim = snapshot(base / "victim");
    // The staging folder exchanged for the racer's own, and bin in it, once made, for a link.
    const auto staged = install_as_root(app, [&](ReplacementStep step) {
      if (step == ReplacementStep::staging_made) {
        take_staging_name(p);
      } else if (step == ReplacementStep::entry_made) {
        as_user(racer(), "cd '" + p.string() +
                             "' && for d in .pindor-update-*; do if [ -d \"$d/bin\" ] && [ ! -L "
                             "\"$d/bin\" ]; then mv \"$d/bin\" \"$d/bin-made\" && ln -s '" +
                             (base / "victim").string() + "' \"$d/bin\"; fi; done");
      }
    });
    EXPECT_FALSE(staged.status.ok()) << kind.name;
    expect_untouched(base / "victim", victim, app, kind.name);

    // The folder that holds the application folder, renamed and replaced by a link to the
    // victim once root has opened it: the install goes on in the renamed folder alone.
    as_user(racer(), "rm -rf '" + p.string() + "/.pindor-update-'*");
    const auto moved = install_as_root(app, [&](ReplacementStep step) {
      if (step != ReplacementStep::parent_opened) return;
      as_user(racer(), "cd '" + (base / "g").string() + "' && mv p p-aside && ln -s '" +
                           (base / "victim").string() + "' p");
    });
    EXPECT_TRUE(moved.status.ok()) << kind.name << ": " << moved.status.error();
    EXPECT_EQ(snapshot(base / "victim"), victim) << kind.name;
    EXPECT_EQ(marker(base / "g/p-aside/pindor"), "0.2.2\n") << kind.name;
  }
}

// C: a root-owned file (0640, secret) that the user moved to the lock's name was taken for
// root's lock, set to 0600 and given to the folder's owner, who could then read it; root also
// removed a root-owned folder the user had renamed to a staging name.
TEST_F(PrivilegedInstallTest, ARootFileAtTheLockNameOrARootFolderAtAStagingNameIsLeftAlone) {
  int n = 0;
  for (const auto& kind : parents()) {
    const fs::path base = dir_ / ("c" + std::to_string(++n));
    const fs::path app = lay_out(base, kind);
    const fs::path p = app.parent_path();
    const fs::path lock_file = p / kInstallLockName;
    folder(base / "home", racer().uid, racer().gid, 0700);
    write_file(base / "home/secret", "secret");
    ASSERT_EQ(::chmod((base / "home/secret").c_str(), 0640), 0);
    // A folder of root's in the racer's folder (an earlier install as root, say).
    folder(p / "roots", 0, 0, 0755);
    write_file(p / "roots/f", "kept");
    as_user(racer(), "mv '" + (base / "home/secret").string() + "' '" + lock_file.string() + "'");
    const auto secret = snapshot(lock_file);

    const auto outcome = install_as_root(app, {});
    EXPECT_EQ(outcome.status.error(), lock_file.string() + ": not a lock file of this installer.")
        << kind.name;
    const auto by_helper = run_helper(app);
    EXPECT_EQ(by_helper.error_output, chain_refusal(p) + "\n") << kind.name;
    EXPECT_EQ(snapshot(lock_file), secret) << kind.name;
    auto read = platform::run_program(racer().run_as({"/bin/cat", lock_file.string()}), "");
    ASSERT_TRUE(read.ok());
    EXPECT_NE(read->exit_code, 0) << kind.name;
    EXPECT_EQ(marker(app), "0.2.1\n") << kind.name;

    // Without it, root's install makes its own lock and leaves root's folder that the racer
    // renamed to a staging name.
    as_user(racer(), "cd '" + p.string() + "' && rm -f " + kInstallLockName +
                         " && mv roots .pindor-update-zzzzzz");
    const auto kept = snapshot(p / ".pindor-update-zzzzzz");
    const auto installed = install_as_root(app, {});
    EXPECT_TRUE(installed.status.ok()) << kind.name << ": " << installed.status.error();
    EXPECT_EQ(snapshot(p / ".pindor-update-zzzzzz"), kept) << kind.name;
  }
}

// D: in a shared folder root:staff 2775, another member moved the application folder aside
// and put their own in its place, whose helper was a script; the next user who pressed Update
// was asked to authorize it and pkexec ran the script as root. The owner of a parent of their
// own could do the same.
TEST_F(PrivilegedInstallTest, AnApplicationFolderAnotherUserPutInPlaceIsNeverRunAsRoot) {
  int n = 0;
  for (const auto& kind : parents()) {
    const fs::path base = dir_ / ("d" + std::to_string(++n));
    const fs::path app = lay_out(base, kind);
    const fs::path p = app.parent_path();
    folder(base / "victim", 0, 0, 0755);
    const auto victim = snapshot(base / "victim");
    // Between the start of the app (which recorded its path) and the press of Update.
    as_user(racer(), "cd '" + p.string() + "' && cp -R pindor theirs && printf '#!/bin/sh\\nid >" +
                         (base / "victim/ran").string() + "\\n' > theirs/" + kHelperPath +
                         " && mv pindor pindor-moved && mv theirs pindor");
    const auto ran = install_as(installer(), app);
    EXPECT_EQ(ran.exit_code, 1) << kind.name;
    EXPECT_EQ(ran.error_output, chain_refusal(app / kHelperPath) + "\n") << kind.name;
    EXPECT_EQ(prompts(), 0) << kind.name;

    // Nor does a copy of the real helper that they put there work for them, run as root.
    as_user(racer(), "cp '" PINDOR_TEST_HELPER "' '" + (app / kHelperPath).string() + "'");
    const auto by_root = run_helper(app);
    EXPECT_EQ(by_root.exit_code, 1) << kind.name;
    EXPECT_EQ(by_root.error_output, chain_refusal(app / kHelperPath) + "\n") << kind.name;
    EXPECT_EQ(snapshot(base / "victim"), victim) << kind.name;
    EXPECT_EQ(marker(app), "0.2.1\n") << kind.name;
    EXPECT_EQ(marker(p / "pindor-moved"), "0.2.1\n") << kind.name;
  }
}

}  // namespace
}  // namespace pindor::update
