// Process entry: "--mcp" anywhere among the arguments serves the MCP tool server on standard
// input and output; otherwise the window shell starts from the module pindor-window.so in the
// executable's own folder. The executable links no window library, so the MCP mode starts
// without loading them.
//
// Exit codes: those of the mode that runs; 101 when the window module cannot be loaded, after
// one line on standard error.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mcp/mcp_server.h"
#include "platform/executable_path.h"

namespace {

constexpr const char* kWindowModule = "pindor-window.so";
constexpr const char* kWindowEntry = "pindor_window_main";

int start_window_shell(int argc, char** argv) {
  using Entry = int (*)(int, char**);
  std::string failure;
  if (auto exe = pindor::platform::executable_path(); !exe) {
    failure = exe.error();
  } else {
    const auto module = std::filesystem::path(*exe).parent_path() / kWindowModule;
    if (void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowEntry))) {
        return entry(argc, argv);
      }
    }
    const char* text = dlerror();
    failure = text ? text : "unknown loader failure";
  }
  std::fprintf(stderr, "Pindor: the window shell could not start: %s\n", failure.c_str());
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {  // the program's own name counts too
    if (std::strcmp(argv[i], "--mcp") == 0) {
      return pindor::mcp::serve();
    }
  }
  return start_window_shell(argc, argv);
}
