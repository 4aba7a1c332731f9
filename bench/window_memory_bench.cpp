// The windowed application's memory: starts the real `pindor` on an X display, measures the
// anonymous memory of the whole application (pindor and the WebKit web and network processes
// it started, from /proc/PID/smaps_rollup) once it has settled, then types a scripted run of
// searches into the main window through XTest as a user would (Ctrl+K, the words, Enter) and
// a few into the quick window (Ctrl+Shift+Space, the words, Escape), and measures again.
//
// usage: window_memory_bench PINDOR TREE DATA_HOME [SEARCHES]
//   run it on a display of its own: xvfb-run -a -s "-screen 0 1600x1000x24" window_memory_bench …
//
// The application reads DATA_HOME/com.moravent.pindor/pindor.sqlite (XDG_DATA_HOME=DATA_HOME,
// HOME=DATA_HOME); when that database does not exist yet, TREE (see make_bench_tree) is
// indexed into it first with the real indexer. The website data (local storage) is removed
// before the start, so each run begins as a first start over an existing index.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"

// Last: X11's headers define macros (Status, None, Bool) that clash with ordinary names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "shell/x_input.h"
// clang-format on

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "window_memory_bench: %s\n", message.c_str());
  std::exit(1);
}

void index_tree(const fs::path& db_path, const fs::path& tree) {
  if (auto failed = bench::index_tree(db_path, tree)) die(*failed);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Process {
  int pid = 0;
  int parent = 0;
  std::string name;
};

std::vector<Process> processes() {
  std::vector<Process> all;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = read_text(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    Process p;
    rest >> state >> p.parent;
    if (state == "Z") continue;
    p.pid = std::atoi(entry.path().filename().c_str());
    p.name = stat.substr(open + 1, close - open - 1);
    all.push_back(p);
  }
  return all;
}

// pindor and every WebKit process below it (directly or through a sandbox launcher).
std::vector<Process> application(int pindor) {
  const auto all = processes();
  std::vector<Process> found;
  std::vector<int> parents = {pindor};
  for (const Process& p : all) {
    if (p.pid == pindor) found.push_back(p);
  }
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    for (const Process& p : all) {
      if (p.parent != parent) continue;
      parents.push_back(p.pid);
      if (p.name.starts_with("WebKit")) found.push_back(p);
    }
  }
  return found;
}

// "Anonymous:" of /proc/PID/smaps_rollup, in KiB.
long anonymous_kib(int pid) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Anonymous:")) return std::atol(line.c_str() + 10);
  }
  return 0;
}

void report(const char* when, int pindor) {
  long total = 0;
  std::printf("%s:\n", when);
  int web = 0;
  for (const Process& p : application(pindor)) {
    const long kib = anonymous_kib(p.pid);
    total += kib;
    web += p.name.starts_with("WebKitWebProces");
    std::printf("  %-20s %7d %8.1f MiB\n", p.name.c_str(), p.pid, kib / 1024.0);
  }
  std::printf("  %-20s %7s %8.1f MiB (%d web processes)\n", "whole application", "", total / 1024.0,
              web);
  std::fflush(stdout);
}

class Keys {
 public:
  explicit Keys(Display* x) : x_(x) {}
  void press(KeySym key, bool ctrl = false, bool shift = false) {
    pindor::shell::x_press_keysym(x_, key, ctrl, shift);
    XFlush(x_);
  }
  // A user's pace: one key every 60 ms.
  void type(const std::string& text) {
    for (const char c : text) {
      press(static_cast<KeySym>(static_cast<unsigned char>(c)));
      std::this_thread::sleep_for(60ms);
    }
  }

 private:
  Display* x_;
};

// The queries of the run: the tree's everyday words, then pairs of them.
std::vector<std::string> queries(int count) {
  const std::vector<std::string> words(bench::kWords.begin(), bench::kWords.end());
  std::vector<std::string> out;
  for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
    const size_t n = words.size();
    if (i < static_cast<int>(n)) {
      out.push_back(words[i]);
    } else {
      out.push_back(words[i % n] + " " + words[(i * 7 + 3) % n]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_memory_bench PINDOR TREE DATA_HOME [SEARCHES]\n");
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const fs::path tree = fs::absolute(argv[2]);
  const fs::path data_home = fs::absolute(argv[3]);
  const int searches = argc > 4 ? std::atoi(argv[4]) : 100;
  Display* x = XOpenDisplay(nullptr);
  if (!x) die("no X display (run it under xvfb-run)");
  const fs::path app_data = data_home / "com.moravent.pindor";
  const fs::path db_path = app_data / "pindor.sqlite";
  if (!fs::exists(db_path)) index_tree(db_path, tree);
  fs::remove_all(app_data / "web-data");
  fs::remove_all(app_data / "web-cache");

  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data_home.string(),
                                       "HOME=" + data_home.string(),
                                       std::string("DISPLAY=") + DisplayString(x)};
  for (const char* name : {"PATH", "XDG_RUNTIME_DIR", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env_text.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = exe;
  char* child_argv[] = {program.data(), nullptr};
  pid_t pindor = 0;
  if (posix_spawn(&pindor, exe.c_str(), nullptr, nullptr, child_argv, envp.data()) != 0) {
    die("cannot start " + exe);
  }

  Window main = 0;
  for (auto deadline = Clock::now() + 60s; !main && Clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
    main = pindor::shell::x_find_window(x, DefaultRootWindow(x), "Pindor", pindor);
  }
  if (!main) die("no main window appeared");
  // Settled: the page has drawn and loaded its first lists, the start-up pass is done.
  std::this_thread::sleep_for(20s);
  XSetInputFocus(x, main, RevertToParent, CurrentTime);
  XFlush(x);
  report("idle, 20 s after the start", pindor);

  Keys keys(x);
  const auto run_start = Clock::now();
  for (const std::string& query : queries(searches)) {
    keys.press(XK_k, true);
    std::this_thread::sleep_for(100ms);
    keys.press(XK_a, true);
    keys.type(query);
    std::this_thread::sleep_for(600ms);
    keys.press(XK_Return);
    std::this_thread::sleep_for(1200ms);
  }
  // The quick window: shown, a search, hidden, ten times.
  for (int i = 0; i < 10; ++i) {
    keys.press(XK_space, true, true);
    std::this_thread::sleep_for(800ms);
    keys.type(queries(10)[i]);
    std::this_thread::sleep_for(800ms);
    keys.press(XK_Escape);
    std::this_thread::sleep_for(500ms);
  }
  std::printf("%d searches in the main window and 10 in the quick window in %.0f s\n", searches,
              std::chrono::duration<double>(Clock::now() - run_start).count());
  std::this_thread::sleep_for(10s);
  report("after the run, 10 s later", pindor);
  std::this_thread::sleep_for(50s);
  report("after the run, 60 s later", pindor);

  kill(pindor, SIGTERM);
  int status = 0;
  waitpid(pindor, &status, 0);
  XCloseDisplay(x);
  return 0;
}
