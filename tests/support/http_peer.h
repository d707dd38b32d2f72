// A loopback HTTP server for one test: tests/peers/http_server.py run as a
// child process on 127.0.0.1 and a free port, serving files from a temporary
// folder, with per-path switches (ranges ignored, bodies cut, first tries
// failed, delays, redirects, archive-information answers) and a request log.
//
// The constructor starts the server and waits (bounded) for its port line;
// the destructor ends it. Owned by the test's thread; the server itself
// answers on its own threads, so engine code on any thread may call it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelko::test {

class http_peer {
 public:
  struct request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // the text after "?", or empty
    std::string range;  // the Range header, or "-"
    int status = 0;
    std::string body;   // the request body (POST)
  };

  // tls: serve HTTPS only, with a self-signed certificate for 127.0.0.1
  // (cert_file()) that no client trusts unless told to.
  explicit http_peer(bool tls = false);
  ~http_peer();
  http_peer(const http_peer&) = delete;
  http_peer& operator=(const http_peer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with tls) followed by path.
  std::string url(const std::string& path = "") const;
  // The server's certificate (PEM) when it speaks HTTPS, else "".
  std::string cert_file() const { return tls_ ? state_.file("cert.pem") : std::string(); }

  // Serves bytes at the URL path (e.g. "/static/etc/version.ini"); a non-zero
  // mtime (Unix seconds) stamps the file, which HEAD reports as Last-Modified.
  void put(const std::string& path, const std::string& bytes, std::time_t mtime = 0);
  // Replaces the switches of one path with a JSON object text, e.g.
  // R"({"cut_after": 300})"; "{}" clears them. Resets the path's counter.
  void set(const std::string& path, const std::string& switches_json);
  // Lets the answers of path held by "hold_after" go on (they close).
  void release(const std::string& path);
  // Drops every switch.
  void clear();
  // How many generated answers of path were sent whole so far.
  int sent(const std::string& path);

  // The request log so far, oldest first; with a path, only its requests.
  std::vector<request> requests() const;
  std::vector<request> requests(const std::string& path) const;

  // The served folder (URL path "/x" is root()/x).
  const std::string& root() const { return root_.path(); }

 private:
  // Sends one command; what the server answered after "ok ".
  std::string command(const std::string& json_line);
  std::string read_line(int timeout_ms);

  temp_dir root_;
  temp_dir state_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::string pending_;
};

// Escapes a text for a JSON string literal (quotes included).
std::string json_quote(const std::string& text);

}  // namespace zelko::test
