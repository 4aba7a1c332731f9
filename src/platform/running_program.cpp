#include "platform/running_program.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pindor::platform {
namespace {

// The link text of /proc/PID/exe without the mark the kernel adds when the file was replaced.
std::string program_path(const std::string& exe_link) {
  char buffer[4096];
  const ssize_t n = ::readlink(exe_link.c_str(), buffer, sizeof buffer);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

bool is_running_instance_of_this_program(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return true;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  struct stat other {};
  if (::stat(exe.c_str(), &other) != 0) {
    // Gone meanwhile, or a zombie (it has no program any more); anything else cannot be told.
    return errno != ENOENT;
  }
  struct stat self {};
  if (::stat("/proc/self/exe", &self) != 0) return true;
  if (self.st_dev == other.st_dev && self.st_ino == other.st_ino) return true;
  const std::string own = program_path("/proc/self/exe");
  return !own.empty() && own == program_path(exe);
}

}  // namespace pindor::platform
