// What a game sees of the network: the zelko program run headless and paced
// (60 refreshes a second, one network poll a refresh, or with --interval 333
// every second refresh as a game's default logic interval has it) on a bench
// bundle
// whose start script (bench/net_pace/start.lua) runs each case against the
// loopback game-server peers:
//   rpc_key      refreshes until the RPC session key arrives
//   rpc_1mib     refreshes until a 1 MiB RPC message comes back echoed
//   client_200k  refreshes until a 200000-byte client-connection frame
//                comes back echoed
//   rpc_stream   bytes a refresh of a stream of 64 KiB RPC messages (the
//                next one sent from netUpdate once the last is back)
//   rpc_request  replies a refresh when each reply is answered at once from
//                handleProtocolBuff
//   rpc_burst    refreshes over which 5000 small server messages arrive
//   accept_40    refreshes until a listener of the script's own has taken 40
//                connections started in one refresh
// A case that waits longer than --cap refreshes (default 400) says so.
//
//   net_pace_bench [--zelko PROGRAM] [--runs N] [--only a,b,...] [--cap N]
//                  [--interval 166|333]
//
// PROGRAM defaults to this build's zelko; any zelko with the same script API
// can be given, an older build's too. Each run is a fresh program; the
// table has one column a run. Exit status 0 when every run ran every case.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net_pace.h"

using namespace zelko::bench;

int main(int argc, char** argv) {
  std::string program = std::string(ZELKO_BINARY_DIR_DEFAULT) + "/programs/zelko";
  int runs = 3, cap = 400, interval = 166;
  std::vector<std::string> cases = net_pace_cases();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--zelko" && has_value) {
      program = argv[++i];
    } else if (a == "--runs" && has_value) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--interval" && has_value) {
      interval = std::atoi(argv[++i]);
    } else if (a == "--cap" && has_value) {
      cap = std::max(10, std::atoi(argv[++i]));
    } else if (a == "--only" && has_value) {
      cases.clear();
      std::stringstream in(argv[++i]);
      for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) cases.push_back(part);
    } else {
      std::fprintf(stderr,
                   "usage: net_pace_bench [--zelko PROGRAM] [--runs N] [--only a,b,...] [--cap N]"
                   " [--interval 166|333]\n");
      return 2;
    }
  }
  std::printf("program: %s, logic interval %d\n", program.c_str(), interval);
  std::vector<net_pace_run> results;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    results.push_back(run_net_pace(program, cases, cap, interval));
    if (!results.back().ok) {
      ok = false;
      const std::string& out = results.back().output;
      std::fprintf(stderr, "run %d did not finish; its last output:\n%s\n", r + 1,
                   out.substr(out.size() > 3000 ? out.size() - 3000 : 0).c_str());
    }
  }
  for (const auto& c : cases) {
    std::string unit;
    std::printf("%-12s", c.c_str());
    for (const auto& r : results) {
      auto it = r.figures.find(c);
      if (it == r.figures.end()) {
        std::printf(" %10s", "-");
        continue;
      }
      unit = it->second.unit;
      std::printf(" %10s", it->second.measured ? it->second.value.c_str() : ">cap");
    }
    std::printf("  %s\n", unit.c_str());
  }
  return ok ? 0 : 1;
}
