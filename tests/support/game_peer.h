// A loopback game server for one test: tests/peers/game_server.py run as a
// child process on 127.0.0.1 and a free port, speaking one protocol ("kxg",
// "rpc" or "client") in one scenario, with its step log and the PEM keys it
// made for the engine.
//
// The constructor starts the server and waits (bounded) for its port line;
// the destructor ends it. Owned by the test's thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelko::test {

class game_peer {
 public:
  game_peer(const std::string& protocol, const std::string& scenario = "normal",
            bool compress = false);
  ~game_peer();
  game_peer(const game_peer&) = delete;
  game_peer& operator=(const game_peer&) = delete;

  int port() const { return port_; }
  // The PEM text of a key file the server wrote (server_pub_spki.pem,
  // server_pub_pkcs1.pem, client_priv.pem, client_priv_2048.pem).
  std::string key(const std::string& name) const;
  // The server's step log so far, one line each.
  std::vector<std::string> log() const;
  // Whether a log line equals (or, with prefix, begins with) text. The
  // server writes a step's line after the step (a line that says what it
  // sent comes after the send), so a test that has seen the step's effect
  // may ask before the line is there: a line not there yet is waited for,
  // at most 5 s.
  bool logged(const std::string& text, bool prefix = false) const;

 private:
  temp_dir dir_;
  std::string keys_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int port_ = 0;
};

}  // namespace zelko::test
