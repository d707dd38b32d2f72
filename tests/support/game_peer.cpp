/*
 * Starts the game server script through start_python_peer and takes the port from its first stdout
 * line, "PORT <n>". Test programs in the build folder share one key folder, so it is set up under
 * an exclusive flock on a sibling ".lock" file. That lock is held until the constructor returns or
 * throws. log() rereads the whole log file on each call, and logged() rescans it until a line
 * matches or 5 s pass.
 */
#include "support/game_peer.h"
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelko::test {


game_peer::game_peer(const std::string& protocol, const std::string& scenario, bool compress) {
  std::string script = peer_source_dir() + "/tests/peers/game_server.py";
  // The keys are made once and kept in the build folder (one folder per
  // test program without it); a lock keeps test programs that start peers
  // at the same time from making them twice.
  static temp_dir own_keys;
  const char* bin = std::getenv("ZELKO_BINARY_DIR");
  // Without ZELKO_BINARY_DIR the keys go under a temp_dir that lasts for the whole test program,
  // so all its peers reuse them.
  keys_ = bin && *bin ? std::string(bin) + "/tests/peer_keys" : own_keys.file("keys");
  ::mkdir(keys_.c_str(), 0755);
  int lock = ::open((keys_ + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  // A lock file that cannot be opened lets the start go on unlocked rather than fail.
  if (lock >= 0) ::flock(lock, LOCK_EX);
  struct unlock_at_end {
    int fd;
    ~unlock_at_end() {
      if (fd >= 0) ::close(fd);  // closing drops the lock
    }
  } unlock{lock};
  const std::string& keys = keys_;
  std::string log = dir_.file("peer.log");
  std::vector<std::string> args = {script, "--protocol", protocol, "--scenario", scenario, "--keys", keys,
                                   "--log", log, "--lifetime", "120"};
  if (compress) args.push_back("--compress");
  pid_ = start_python_peer("game_peer", args, &to_child_, &from_child_);
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Bytes are gathered until a newline arrives, and anything after it is ignored. A poll timeout
  // loops back to the deadline check, which throws.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) throw std::runtime_error("game_peer: no port line in time");
    pollfd p{from_child_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[128];
    ssize_t n = ::read(from_child_, buf, sizeof buf);
    // End of file or a read error means the server exited before writing a whole line.
    if (n <= 0) throw std::runtime_error("game_peer: the server ended");
    line.append(buf, static_cast<size_t>(n));
  }
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("game_peer: no port line: " + line);
  // For example, "PORT 40123" gives 40123, since atoi stops at the first non-digit.
  port_ = std::atoi(line.c_str() + 5);
}

game_peer::~game_peer() { end_peer_process(pid_, to_child_, from_child_); }

// A missing key file gives an empty text.
std::string game_peer::key(const std::string& name) const {
  std::ifstream f(keys_ + "/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> game_peer::log() const {
  std::vector<std::string> out;
  std::ifstream f(dir_.file("peer.log"));
  std::string line;
  while (std::getline(f, line)) out.push_back(line);
  return out;
}

bool game_peer::logged(const std::string& text, bool prefix) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    for (const auto& l : log())
      if (prefix ? l.rfind(text, 0) == 0 : l == text) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 10);
  }
}

}  // namespace zelko::test
