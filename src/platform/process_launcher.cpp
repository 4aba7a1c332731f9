#include "platform/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/os_error.h"
#include "platform/private_files.h"

namespace pindor::platform {
namespace {

// The executable that execvp would run, resolved before forking so the child only calls
// async-signal-safe functions.
Result<std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  const std::string_view search = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  int first_error = ENOENT;
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    std::string folder(search.substr(start, end - start));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      first_error = EACCES;
    }
    start = end + 1;
  }
  return fail(os_error_message(first_error));
}

// Writes errno to `fd` and ends the process; used only between fork and exec.
[[noreturn]] void fail_child(int fd, int err) {
  [[maybe_unused]] const ssize_t n = write(fd, &err, sizeof err);
  _exit(127);
}

}  // namespace

Status launch_detached(const std::string& program, const std::vector<std::string>& args) {
  auto resolved = resolve_program(program);
  if (!resolved) return resolved.take_error();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The program opens the user's files with the user's own umask, not the private one of the
  // thread that starts it (keep_thread_files_private).
  const std::optional<mode_t> mask = user_umask();

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail(last_os_error());

  const pid_t child = fork();
  if (child < 0) {
    const std::string message = last_os_error();
    close(report[0]);
    close(report[1]);
    return fail(message);
  }
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild < 0) fail_child(report[1], errno);
    if (grandchild > 0) _exit(0);
    setsid();
    if (mask) umask(*mask);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) fail_child(report[1], errno);
    if (dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0) {
      fail_child(report[1], errno);
    }
    if (null_fd > STDERR_FILENO) close(null_fd);
    execv(resolved->c_str(), argv.data());
    fail_child(report[1], errno);
  }

  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) return fail(os_error_message(child_error));
  return {};
}

}  // namespace pindor::platform
