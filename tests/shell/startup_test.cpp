#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "testing/temp_dir.h"

namespace {

struct ProcessRun {
  int code = -1;
  std::string output;
};

ProcessRun run_process(const std::string& command) {
  ProcessRun r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 512> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Startup, WithoutADisplayExitsWith101AndOneLine) {
  pindor::testing::TempDir dir;
  const ProcessRun r = run_process("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + dir.path().string() +
                                   " XDG_DATA_HOME=" + dir.path().string() +
                                   " timeout 20 " PINDOR_EXECUTABLE " 2>&1 >/dev/null");
  EXPECT_EQ(r.code, 101);
  EXPECT_TRUE(r.output.starts_with("Pindor: the window shell could not start: ")) << r.output;
  EXPECT_NE(r.output.find("`pindor --mcp` needs no display"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  // Nothing was set up: no data folder was created.
  EXPECT_FALSE(std::filesystem::exists(dir / "com.moravent.pindor"));
}

// The window shell is the module beside the executable; a copy of the executable in a folder
// without it, or beside a file that is no module, says why in one line and exits 101.
TEST(Startup, WithoutAWorkingWindowModuleExitsWith101AndOneLine) {
  struct Case {
    const char* name;
    const char* module;  // the contents of pindor-window.so beside the copy, or null for none
    const char* reason;
  };
  const Case cases[] = {
      {"missing module", nullptr, "pindor-window.so: cannot open shared object file"},
      {"not a module", "not an ELF file", "pindor-window.so: "},
  };
  for (const Case& c : cases) {
    pindor::testing::TempDir dir;
    const auto exe = dir / "pindor";
    std::filesystem::copy_file(PINDOR_EXECUTABLE, exe);
    if (c.module) pindor::testing::write_file(dir / "pindor-window.so", c.module);
    const ProcessRun r =
        run_process("HOME=" + dir.path().string() + " XDG_DATA_HOME=" + dir.path().string() +
                    " timeout 20 " + exe.string() + " 2>&1 >/dev/null");
    EXPECT_EQ(r.code, 101) << c.name;
    EXPECT_TRUE(r.output.starts_with("Pindor: the window shell could not start: " +
                                     (dir / "pindor-window.so").string()))
        << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.name << ": " << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << c.name << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "com.moravent.pindor")) << c.name;
  }
}

}  // namespace
