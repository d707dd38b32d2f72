// zelko: the application, started the way the device's shell starts it.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/composition.h"
#include "app/shell/options.h"
#include "app/shell/shell.h"
#include "foundation/log.h"

namespace {

// The GL driver frees and takes back tens of kilobytes of scene and vertex
// blocks every frame. With glibc's default 128 KiB trim threshold each free
// hands the top of the heap back to the kernel and the next frame faults it
// in again page by page, which cost about as much main-thread time as the
// frame's own work. Keep up to 32 MiB of freed memory before trimming; a
// steady frame loop then allocates from memory it already has.
void keep_freed_memory() {
  constexpr int keep = 32 << 20;
  mallopt(M_TRIM_THRESHOLD, keep);
  mallopt(M_MMAP_THRESHOLD, keep);
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  zelko::shell::options opts;
  std::string error;
  if (!zelko::shell::parse_options(std::vector<std::string>(argv + 1, argv + argc), opts, error)) {
    std::fprintf(stderr, "zelko: %s\n%s", error.c_str(), zelko::shell::usage());
    return 1;
  }
  if (opts.help) {
    zelko::console_print("%s", zelko::shell::help_text(ZELKO_DEMO_BUNDLE).c_str());
    return 0;
  }
  if (opts.bundle.empty()) opts.bundle = ZELKO_DEMO_BUNDLE;
  zelko::sys::compose_engine();
  return zelko::shell::run(opts);
}
