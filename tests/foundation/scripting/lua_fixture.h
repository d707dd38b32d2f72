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

// The server and its host, for fixtures that derive from another test
// class; start() before use.
struct lua_session {
  // True when the server came up.
  bool start() {
    host.set_echo(false);
    const char* src = std::getenv("ZELKO_SOURCE_DIR");
    if (!src) return false;
    host.add_folder(std::string(src) + "/engine/foundation/scripting/lua");
    server.reset(static_cast<script::pLuaServer*>(script::create_script_server("lua")));
    server->init(&host);
    return server->initialized();
  }

  bool run(const std::string& code, const char* name = "test") {
    return server->run_script(code.data(), name, static_cast<int>(code.size()));
  }
  // Runs `return <expr>` and gives the result as text ("nil" for nil,
  // "true" or "false" for a boolean, the type name for other values that
  // are not text or numbers).
  std::string eval(const std::string& expr) {
    lua_State* L = server->state();
    int top = lua_gettop(L);
    std::string code = "return " + expr;
    std::string out = "<error>";
    if (luaL_loadbuffer(L, code.data(), code.size(), "eval") == 0 && lua_pcall(L, 0, 1, 0) == 0) {
      if (lua_isboolean(L, -1)) {
        out = lua_toboolean(L, -1) ? "true" : "false";
      } else {
        const char* s = lua_tostring(L, -1);
        out = s ? s : (lua_isnil(L, -1) ? "nil" : lua_typename(L, lua_type(L, -1)));
      }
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

class lua_fixture : public ::testing::Test, public lua_session {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("ZELKO_SOURCE_DIR"), nullptr);
    ASSERT_TRUE(start());
  }
  void TearDown() override { server.reset(); }
};

}  // namespace zelko::test
