// Process entry: "--mcp" anywhere among the arguments serves the MCP tool server on standard
// input and output; otherwise the windowed application starts.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mcp") == 0) {
      std::fputs("Pindor MCP: not available in this build\n", stderr);
      return 1;
    }
  }
  std::fputs("Pindor: the window shell is not available in this build\n", stderr);
  return 101;
}
