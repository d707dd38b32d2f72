// Paced runs of the zelko program against the loopback game-server peers
// (tests/peers/game_server.py): the start script bench/net_pace/start.lua
// runs network cases the way a game does, at 60 display refreshes a second
// and one network poll a refresh (or every second refresh), and prints
// what each case took in refreshes (or bytes a refresh). Any zelko program with the same script
// API can be run, so the figures of older builds can be set beside this
// build's.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "support/game_peer.h"
#include "support/temp_dir.h"

namespace zelko::bench {

// The cases of bench/net_pace/start.lua, in the order they run.
inline const std::vector<std::string>& net_pace_cases() {
  static const std::vector<std::string> all = {"rpc_key",    "rpc_1mib",  "client_200k", "rpc_stream",
                                               "rpc_request", "rpc_burst", "accept_40"};
  return all;
}

struct net_pace_figure {
  bool measured = false;  // false: the case gave up after its cap
  std::string value;      // as the script printed it
  std::string unit;
};

struct net_pace_run {
  bool ok = false;  // the program ran every case and ended normally
  std::map<std::string, net_pace_figure> figures;
  std::string output;
};

// Runs program (a zelko binary) headless and paced on a fresh bench bundle
// with the given cases; cap: refreshes a case waits before it gives up;
// interval: the game's logic interval (166 polls the network on every
// refresh, 333 on every second one).
inline net_pace_run run_net_pace(const std::string& program, const std::vector<std::string>& cases, int cap = 400,
                                 int interval = 166) {
  namespace fs = std::filesystem;
  net_pace_run r;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT, bin = ZELKO_BINARY_DIR_DEFAULT;
  // The peers find their script in the source tree and keep their keys in
  // the build tree, made once.
  setenv("ZELKO_SOURCE_DIR", src.c_str(), 0);
  setenv("ZELKO_BINARY_DIR", bin.c_str(), 0);
  test::game_peer rpc("rpc"), burst("rpc", "burst"), client("client");
  test::temp_dir dir;
  auto lua_text = [](const std::string& s) { return "[==[" + s + "]==]"; };
  std::string head = "RPC_PORT = " + std::to_string(rpc.port()) + "\nBURST_PORT = " + std::to_string(burst.port()) +
                     "\nCLIENT_PORT = " + std::to_string(client.port()) +
                     "\nSERVER_KEY = " + lua_text(rpc.key("server_pub_pkcs1.pem")) +
                     "\nCLIENT_KEY = " + lua_text(rpc.key("client_priv.pem")) + "\nCAP = " + std::to_string(cap) +
                     "\nINTERVAL = " + std::to_string(interval) + "\nCASES = {";
  for (const auto& c : cases) head += "'" + c + "', ";
  head += "}\n";
  const fs::path root = dir.path();
  if (!write_file(root / "src/xv/start.lua", head + read_file(src + "/bench/net_pace/start.lua")) ||
      !write_file(root / "bundle/etc/config.json", "{\"global\": {\"collect\": \"opengl\"}}\n") ||
      !finish_bundle(root, src, bin)) {
    r.output = "cannot make the bench bundle under " + root.string();
    return r;
  }
  // Every case waits at most cap refreshes; the script ends the run itself.
  const long frames = static_cast<long>(cases.size() + 1) * (cap + 10);
  process_run p = run_process({program, "--headless", "--frames", std::to_string(frames), "--bundle",
                               (root / "bundle").string(), "--documents", (root / "docs").string()},
                              {"netpace: done"}, {});
  r.output = p.output;
  const std::string key = "netpace: ";
  for (size_t at = p.output.find(key); at != std::string::npos; at = p.output.find(key, at + 1)) {
    const size_t from = at + key.size();
    const size_t end = p.output.find('\n', from);
    std::string line = p.output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    size_t s1 = line.find(' ');
    if (s1 == std::string::npos) continue;
    size_t s2 = line.find(' ', s1 + 1);
    net_pace_figure f;
    f.value = line.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    f.unit = s2 == std::string::npos ? "" : line.substr(s2 + 1);
    f.measured = f.value != "none";
    r.figures[line.substr(0, s1)] = f;
  }
  r.ok = p.ok && r.figures.size() >= cases.size();
  return r;
}

}  // namespace zelko::bench
