#include "platform/running_program.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/same_entry.h"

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

bool started_then(pid_t pid, std::optional<uint64_t> start_time) {
  if (!start_time) return true;
  const auto now = process_start_time(pid);
  // An entry that cannot be read (the process ended meanwhile) tells nothing against it; the
  // checks that follow decide.
  return !now || *now == *start_time;
}

}  // namespace

std::optional<uint64_t> process_start_time(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "PID (name) state ...": the name may hold spaces and parentheses, so the fields are
  // counted from the last closing parenthesis; the state is field 3, the start time field 22.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
  }
  uint64_t ticks = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    ticks = ticks * 10 + static_cast<uint64_t>(c - '0');
  }
  return ticks;
}

uint64_t own_start_time() {
  static const uint64_t start = process_start_time(::getpid()).value_or(0);
  return start;
}

bool is_running_instance_of_this_program(pid_t pid, std::optional<uint64_t> start_time) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return !start_time || *start_time == own_start_time();
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  if (!started_then(pid, start_time)) return false;
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  struct stat other {};
  if (::stat(exe.c_str(), &other) != 0) {
    // Gone meanwhile, or a zombie (it has no program any more); anything else cannot be told.
    return errno != ENOENT;
  }
  struct stat self {};
  if (::stat("/proc/self/exe", &self) != 0) return true;
  if (same_node(self, other)) return true;
  const std::string own = program_path("/proc/self/exe");
  return !own.empty() && own == program_path(exe);
}

}  // namespace pindor::platform
