// zelko-lua with two more globals for the sweeps: context_config() and
// context_io_server() give the configuration and the I/O server that the
// host put in the engine context (the application hands them out through
// its own object, which this host does not build).
#include "app/composition.h"
#include "app/lua_main.h"
#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/scripting/registrar.h"

namespace {

zelko::pConfig* context_config() { return zelko::engine_context().config(); }
zelko::io::pIOServer* context_io_server() { return zelko::engine_context().ioServer(); }

void register_context(zelko::script::registrar& r) {
  r.global<&context_config>("context_config").global<&context_io_server>("context_io_server");
}

}  // namespace

int main(int argc, char** argv) {
  zelko::sys::compose_engine();
  return zelko::sys::lua_main(argc, argv, &register_context, ZELKO_DEMO_BUNDLE);
}
