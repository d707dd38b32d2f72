// A Lua server with every registration, a configuration in the engine
// context, and a game-server peer: scripts open connections, the test polls
// the event base and reads the scripts' results.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/game_peer.h"
#include "world/net/net_fixture.h"

namespace zelko::test {

class script_net_fixture : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    config_ = pPtr<pConfig>(new pConfig());
    engine_context().setConfig(config_.get());
    script::register_all(server.get());
  }
  void TearDown() override {
    // The scripts' objects go with the server, before the peer ends.
    lua_fixture::TearDown();
    engine_context().setConfig(nullptr);
    config_ = nullptr;
    ::unsetenv("global_compress");
    peer.reset();
  }
  void start_peer(const std::string& protocol, const std::string& scenario = "normal",
                  bool compress = false) {
    peer = std::make_unique<game_peer>(protocol, scenario, compress);
    ASSERT_TRUE(run("PORT = " + std::to_string(peer->port()) + "\nSERVER_SPKI = [[" +
                    peer->key("server_pub_spki.pem") + "]]\nSERVER_PKCS1 = [[" +
                    peer->key("server_pub_pkcs1.pem") + "]]\nCLIENT = [[" + peer->key("client_priv.pem") +
                    "]]\nCLIENT_2048 = [[" + peer->key("client_priv_2048.pem") + "]]\nK = {}\n"));
  }
  // Polls until the Lua expression is true (bounded).
  bool until(const std::string& expr, int timeout_ms = 10000) {
    return poll_until([&] { return eval("tostring(" + expr + ")") == "true"; }, timeout_ms);
  }

  pPtr<pConfig> config_;
  std::unique_ptr<game_peer> peer;
};

}  // namespace zelko::test
