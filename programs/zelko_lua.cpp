// zelko-lua: runs one Lua script with the engine's script API (see lua_main.h).
#include "foundation/scripting/lua/lua_main.h"

int main(int argc, char** argv) { return zelko::script::lua_main(argc, argv, nullptr); }
