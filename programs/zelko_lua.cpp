// zelko-lua: runs one Lua script with the engine's script API over the
// application's files (see app/lua_main.h); the bundle defaults to the
// built demo bundle, as zelko's does.
#include "app/composition.h"
#include "app/lua_main.h"

int main(int argc, char** argv) {
  zelko::sys::compose_engine();
  return zelko::sys::lua_main(argc, argv, nullptr, ZELKO_DEMO_BUNDLE);
}
