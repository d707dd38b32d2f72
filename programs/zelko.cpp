// zelko: the application, started the way the device's shell starts it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/composition.h"
#include "app/shell/options.h"
#include "app/shell/shell.h"
#include "foundation/log.h"
#include "platform/process_heap.h"

int main(int argc, char** argv) {
  // Runs first, before any option parsing.
  zelko::platform::prepare_process_heap();
  zelko::shell::options opts;
  std::string error;
  // Arguments after the program name; a parse error prints the message and usage on stderr and
  // exits 1.
  if (!zelko::shell::parse_options(std::vector<std::string>(argv + 1, argv + argc), opts, error)) {
    std::fprintf(stderr, "zelko: %s\n%s", error.c_str(), zelko::shell::usage());
    return 1;
  }
  if (opts.help) {
    zelko::console_print("%s", zelko::shell::help_text(ZELKO_DEMO_BUNDLE).c_str());
    return 0;
  }
  // Help is answered before this default and before the engine is composed.
  if (opts.bundle.empty()) opts.bundle = ZELKO_DEMO_BUNDLE;
  zelko::sys::compose_engine();
  return zelko::shell::run(opts);
}
