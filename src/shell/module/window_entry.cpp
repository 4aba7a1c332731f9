// The window module's one exported symbol: the process entry loads pindor-window.so and calls
// it when "--mcp" is not among the arguments, so the MCP mode never loads GTK or WebKitGTK.
#include "shell/windowed_app.h"

extern "C" __attribute__((visibility("default"))) int pindor_window_main(int argc, char** argv) {
  pindor::shell::run_windowed_app(argc, argv);
}
