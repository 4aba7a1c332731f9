// Times `pindor --mcp` as an assistant uses it when it starts the server for each request:
// from the process start to the "initialize" reply, and to the reply of one "search_files"
// call; then the resident memory and the shared objects of an idle server after "initialize".
// When plocate is installed, each search's start is followed by one of `plocate -i` for the
// same word over the same tree (its database made with `updatedb -l 0 -U TREE`), so that both
// are timed in the same run on a machine whose load changes.
//
// usage: mcp_start_bench PINDOR TREE DATA_HOME [RUNS]
//
// The server reads DATA_HOME/com.moravent.pindor/pindor.sqlite (XDG_DATA_HOME=DATA_HOME); when
// that database does not exist yet, TREE (see make_bench_tree) is indexed into it first with the
// real indexer. Each figure is the median of RUNS starts (default 10), with the fastest beside;
// a search's figures are its time to the reply, the processor time of the whole process (user
// and system, to its exit) and its largest resident size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "mcp_start_bench: %s\n", message.c_str());
  std::exit(1);
}

void index_tree(const fs::path& db_path, const fs::path& tree) {
  if (auto failed = bench::index_tree(db_path, tree)) die(*failed);
}

double cpu_seconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One server process with pipes on its standard input and output.
class Server {
 public:
  Server(const std::string& exe, const std::string& data_home) : start_(Clock::now()) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data_home, "HOME=" + data_home};
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = exe, flag = "--mcp";
    char* argv[] = {program.data(), flag.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      die("cannot start " + exe);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Server() { finish(); }

  // Closes its input and waits for its end; the processor time (s) and largest resident size
  // (MiB) of the whole process.
  std::pair<double, double> finish() {
    if (pid_ < 0) return usage_;
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    ::close(out_);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    usage_ = {cpu_seconds(usage), static_cast<double>(usage.ru_maxrss) / 1024.0};
    return usage_;
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("write");
  }

  // Seconds from the process start until a reply line holding `id_text` has arrived.
  double seconds_to_reply(const std::string& id_text) {
    while (true) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.find(id_text) != std::string::npos) {
          if (line.find("\"error\"") != std::string::npos) die("error reply: " + line);
          return std::chrono::duration<double>(Clock::now() - start_).count();
        }
      }
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) die("the server ended before its reply " + id_text);
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid() const { return pid_; }

 private:
  Clock::time_point start_;
  std::pair<double, double> usage_{0, 0};
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::string search_call(const std::string& query) {
  return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_files",)"
         R"("arguments":{"query":")" +
         query + R"("}}})";
}

double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::set<std::string> shared_objects(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> objects;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      objects.insert(line.substr(slash));
    }
  }
  return objects;
}

struct Figure {
  std::vector<double> samples;
  void print(const std::string& name, const char* unit, double scale) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-34s median %8.1f %s   fastest %8.1f %s\n", name.c_str(),
                samples[samples.size() / 2] * scale, unit, samples.front() * scale, unit);
  }
};

// `plocate -i -d DB WORD` with its output thrown away, as a shell user would run it: seconds to
// its end, and its processor time and largest resident size as for a server.
struct ProgramRun {
  double seconds;
  double cpu;
  double resident_mib;
};

ProgramRun run_plocate(const fs::path& db, const std::string& word) {
  std::string program = "plocate", i = "-i", d = "-d", db_text = db.string(), w = word;
  char* argv[] = {program.data(), i.data(), d.data(), db_text.data(), w.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "plocate", &actions, nullptr, argv, environ) != 0)
    die("cannot run plocate");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(usage),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

bool have_plocate() { return std::system("command -v plocate >/dev/null 2>&1") == 0; }

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("usage: mcp_start_bench PINDOR TREE DATA_HOME [RUNS]\n", stderr);
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const fs::path tree = fs::absolute(argv[2]);
  const fs::path data_home = fs::absolute(argv[3]);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 10;
  signal(SIGPIPE, SIG_IGN);

  const fs::path db_path = data_home / "com.moravent.pindor" / "pindor.sqlite";
  if (!fs::exists(db_path)) index_tree(db_path, tree);

  Figure initialize, rss;
  size_t objects = 0;
  std::set<std::string> object_names;
  for (int run = 0; run < runs; ++run) {
    Server server(exe, data_home.string());
    server.send(kInitialize);
    initialize.samples.push_back(server.seconds_to_reply(R"("id":1)"));
    server.send(kInitialized);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rss.samples.push_back(resident_mib(server.pid()));
    object_names = shared_objects(server.pid());
    objects = object_names.size();
  }
  initialize.print("initialize reply", "ms", 1000);
  const bool plocate = have_plocate();
  const fs::path plocate_db = data_home / "plocate.db";
  if (plocate && !fs::exists(plocate_db)) {
    const std::string command =
        "updatedb -l 0 -U '" + tree.string() + "' -o '" + plocate_db.string() + "'";
    if (std::system(command.c_str()) != 0) die("updatedb failed");
  }
  std::printf("load average %.1f before the searches\n", load_average());
  for (const char* query : {"report", "budget", "minutes"}) {
    Figure search, search_cpu, search_rss, located, located_cpu, located_rss;
    for (int run = 0; run < runs; ++run) {
      {
        Server server(exe, data_home.string());
        server.send(kInitialize);
        server.send(kInitialized);
        server.send(search_call(query));
        search.samples.push_back(server.seconds_to_reply(R"("id":2)"));
        const auto [cpu, resident] = server.finish();
        search_cpu.samples.push_back(cpu);
        search_rss.samples.push_back(resident);
      }
      if (plocate) {
        const ProgramRun p = run_plocate(plocate_db, query);
        located.samples.push_back(p.seconds);
        located_cpu.samples.push_back(p.cpu);
        located_rss.samples.push_back(p.resident_mib);
      }
    }
    const std::string word = std::string("\"") + query + "\"";
    search.print("search_files " + word + " reply", "ms", 1000);
    search_cpu.print("  processor time", "ms", 1000);
    search_rss.print("  largest resident size", "MiB", 1);
    if (plocate) {
      located.print("plocate -i " + word, "ms", 1000);
      located_cpu.print("  processor time", "ms", 1000);
      located_rss.print("  largest resident size", "MiB", 1);
    }
  }
  std::printf("load average %.1f after the searches\n", load_average());
  rss.print("idle resident memory", "MiB", 1);
  std::printf("%-28s %zu\n", "shared objects mapped", objects);
  if (std::getenv("MCP_START_BENCH_LIST")) {
    for (const auto& name : object_names) std::printf("  %s\n", name.c_str());
  }
  return 0;
}
