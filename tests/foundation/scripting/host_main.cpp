// zelko-lua with the test-only classes of shapes.h published after the
// engine's registrations.
#include "app/composition.h"
#include "app/lua_main.h"
#include "shapes.h"

int main(int argc, char** argv) {
  zelko::sys::compose_engine();
  return zelko::sys::lua_main(argc, argv, &zelko::test::register_shapes, ZELKO_DEMO_BUNDLE);
}
