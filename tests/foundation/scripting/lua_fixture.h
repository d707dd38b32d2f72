// A Lua server over a file_script_host that finds the engine's import.lua.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/scripting/lua/lua_server.h"
#include "foundation/scripting/lua/script_host.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zelko::test {

class lua_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host.set_echo(false);
    const char* src = std::getenv("ZELKO_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    host.add_folder(std::string(src) + "/engine/foundation/scripting/lua");
    server.reset(static_cast<script::pLuaServer*>(script::create_script_server("lua")));
    server->init(&host);
    ASSERT_TRUE(server->initialized());
  }
  void TearDown() override { server.reset(); }

  bool run(const std::string& code, const char* name = "test") {
    return server->run_script(code.data(), name, static_cast<int>(code.size()));
  }
  // Runs `return <expr>` and gives the result as text ("nil" for nil).
  std::string eval(const std::string& expr) {
    lua_State* L = server->state();
    int top = lua_gettop(L);
    std::string code = "return " + expr;
    std::string out = "<error>";
    if (luaL_loadbuffer(L, code.data(), code.size(), "eval") == 0 && lua_pcall(L, 0, 1, 0) == 0) {
      const char* s = lua_tostring(L, -1);
      out = s ? s : (lua_isnil(L, -1) ? "nil" : lua_typename(L, lua_type(L, -1)));
    } else {
      const char* s = lua_tostring(L, -1);
      out = std::string("<error>") + (s ? s : "");
    }
    lua_settop(L, top);
    return out;
  }

  script::file_script_host host;
  std::unique_ptr<script::pLuaServer> server;
};

}  // namespace zelko::test
