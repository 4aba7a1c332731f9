// Process entry: "--mcp" anywhere among the arguments serves the MCP tool server on standard
// input and output; otherwise the windowed application starts.
#include <cstdio>
#include <cstring>

#include "mcp/mcp_server.h"
#if PINDOR_HAVE_SHELL
#include "shell/windowed_app.h"
#endif

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {  // the program's own name counts too
    if (std::strcmp(argv[i], "--mcp") == 0) {
      return pindor::mcp::serve();
    }
  }
#if PINDOR_HAVE_SHELL
  pindor::shell::run_windowed_app(argc, argv);
#else
  std::fputs("Pindor: the window shell is not available in this build\n", stderr);
  return 101;
#endif
}
