/*
 * Runs argv[0] by its path, with no PATH search (posix_spawn, not posix_spawnp). Its standard
 * input comes from one pipe, its standard output goes to /dev/null and its standard error goes to
 * a second pipe. A poll loop then writes `input` without blocking while draining standard error,
 * and the child is reaped only after standard error reaches end of file. Only failing to make a
 * pipe or to spawn produces an error.
 */
#include "platform/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

extern char** environ;

namespace pindor::platform {

Result<ProgramOutcome> run_program(const std::vector<std::string>& argv, std::string_view input) {
  if (argv.empty()) return fail("no program given");
  int in[2], err[2];
  // Both pipes are O_CLOEXEC, so the child keeps only the copies that dup2 places on descriptors 0
  // and 2, and those lose the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return fail(last_os_error());
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const std::string message = last_os_error();
    ::close(in[0]);
    ::close(in[1]);
    return fail(message);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so rc is what gets formatted.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(err[1]);
  // in[0] and err[1] are already closed here on every path; if err[1] stayed open in this process,
  // the read below would never see end of file after the child exits.
  if (rc != 0) {
    ::close(in[1]);
    ::close(err[0]);
    return fail(argv[0] + ": " + os_error_message(rc));
  }

  // Feed the input while draining standard error, so neither side can block the other. A
  // program that exits without reading everything must not kill us with SIGPIPE: the signal
  // is blocked on this thread and a pending one is taken away afterwards.
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  ProgramOutcome outcome;
  int to_child = in[1];
  size_t written = 0;
  // With no input, stdin is closed at once, so the child reads end of file and only standard error
  // is polled.
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  } else {
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  }
  for (;;) {
    pollfd fds[2] = {{err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    // The count is 1 once to_child is -1, so fds[1] is then never looked at.
    if (::poll(fds, to_child >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // POLLERR and POLLHUP also lead to a write, which then fails (SIGPIPE is blocked) and ends the
    // feeding.
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // it stopped reading
      if (written == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      const ssize_t n = ::read(err[0], buf, sizeof buf);
      // Zero means every writer of the standard error pipe is gone; apart from a poll error, this
      // is the only way out of the loop.
      if (n <= 0) break;
      // The cap is checked before appending, so the output can pass it by up to one read: 65530
      // bytes plus 4096 gives 69626.
      if (outcome.error_output.size() < 65536)
        outcome.error_output.append(buf, static_cast<size_t>(n));
    }
  }
  if (to_child >= 0) ::close(to_child);
  ::close(err[0]);
  const timespec no_wait{0, 0};
  // A zero timeout takes away each SIGPIPE already pending from the writes above, so restoring the
  // mask does not deliver one.
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 reports 137.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace pindor::platform
