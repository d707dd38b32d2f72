/*
 * Starts the HTTP server script with a served root and a state folder that holds its request log
 * and certificate. It then talks to the server over two pipes: each command is one JSON line
 * written to the child, and the child answers with one line read back, "ok" or "ok <value>" on
 * success. read_line keeps the bytes after a newline in pending_, so the port line and later
 * answers come out in order even when reads split or join them. The server writes the request log
 * to a file, and requests() rereads it on every call.
 */
#include "support/http_peer.h"
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelko::test {

namespace {

// Undoes the log's escapes: \t, \n and \r become control characters, and a backslash before any
// other character yields that character, so the log text a\tb gives a, tab, b. A lone trailing
// backslash stays as it is.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string json_quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

http_peer::http_peer(bool tls) : tls_(tls) {
  std::string script = peer_source_dir() + "/tests/peers/http_server.py";
  std::string log = state_.file("requests.log");
  std::string root = root_.path();
  std::string cert = state_.file("cert.pem");
  std::vector<std::string> args = {script, "--root", root, "--log", log, "--lifetime", "120"};
  if (tls_) {
    args.push_back("--tls");
    args.push_back(cert);
  }
  pid_ = start_python_peer("http_peer", args, &to_child_, &from_child_);
  // Allows thirty seconds for the port line; read_line throws on a timeout or when the server has
  // ended.
  std::string line = read_line(30000);
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("http_peer: no port line: " + line);
  port_ = std::atoi(line.c_str() + 5);
}

http_peer::~http_peer() { end_peer_process(pid_, to_child_, from_child_); }

std::string http_peer::read_line(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) throw std::runtime_error("http_peer: no answer from the server in time");
    pollfd p{from_child_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("http_peer: the server ended");
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string http_peer::command(const std::string& json_line) {
  std::string line = json_line + "\n";
  if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("http_peer: cannot send a command");
  std::string answer = read_line(30000);  // generous: a loaded machine may be slow to answer
  // Any other answer is the server's error text and is thrown.
  if (answer != "ok" && answer.rfind("ok ", 0) != 0) throw std::runtime_error("http_peer: " + answer);
  // "ok 3" returns "3", and a bare "ok" returns an empty text.
  return answer.size() > 3 ? answer.substr(3) : std::string();
}

std::string http_peer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void http_peer::put(const std::string& path, const std::string& bytes, std::time_t mtime) {
  // One leading slash is dropped, so "/a/b" and "a/b" both write root()/a/b.
  std::string rel = path.empty() || path[0] != '/' ? path : path.substr(1);
  root_.write(rel, bytes);
  // Zero keeps the file's time of writing; any other value becomes both its access and its
  // modification time.
  if (mtime != 0) {
    utimbuf t{mtime, mtime};
    ::utime(root_.file(rel).c_str(), &t);
  }
}

void http_peer::set(const std::string& path, const std::string& switches_json) {
  command("{\"path\":" + json_quote(path) + ",\"set\":" + switches_json + "}");
}

void http_peer::release(const std::string& path) { command("{\"release\":" + json_quote(path) + "}"); }

void http_peer::clear() { command("{\"clear\":true}"); }

int http_peer::sent(const std::string& path) {
  // An empty or non-numeric answer counts as 0.
  return std::atoi(command("{\"sent\":" + json_quote(path) + "}").c_str());
}

std::vector<http_peer::request> http_peer::requests() const {
  std::vector<request> out;
  std::ifstream f(state_.file("requests.log"));
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream s(line);
    std::string col;
    while (std::getline(s, col, '\t')) cols.push_back(col);
    while (cols.size() < 6) cols.emplace_back();
    request r;
    r.method = cols[0];
    r.path = cols[1];
    r.query = cols[2];
    r.range = cols[3];
    r.status = std::atoi(cols[4].c_str());
    r.body = unescape(cols[5]);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<http_peer::request> http_peer::requests(const std::string& path) const {
  std::vector<request> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace zelko::test
