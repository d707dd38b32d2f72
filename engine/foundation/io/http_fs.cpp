#include "foundation/io/http_fs.h"

#include <sys/stat.h>

#include <mutex>

#include "foundation/io/http_transfer.h"
#include "foundation/io/io_server.h"
#include "foundation/text.h"

namespace zelko::io {

namespace {

std::mutex g_settings;
std::string g_base_url;
pPtr<pIOServer> g_io_server;

}  // namespace

void pHttpFS::setBaseUrl(const char* url) {
  std::lock_guard<std::mutex> lock(g_settings);
  g_base_url = or_empty(url);
}

std::string pHttpFS::getBaseUrl() {
  std::lock_guard<std::mutex> lock(g_settings);
  return g_base_url;
}

void pHttpFS::setIOServer(pIOServer* server) {
  pPtr<pIOServer> old;
  {
    std::lock_guard<std::mutex> lock(g_settings);
    old = g_io_server;
    g_io_server = server;
  }
  // old is released here, outside the lock.
}

pPtr<pIOServer> pHttpFS::getIOServer() {
  std::lock_guard<std::mutex> lock(g_settings);
  return g_io_server;
}

bool pHttpFS::init(const char*, const char* text) {
  std::string t = or_empty(text);
  root.assign(t.size() > 7 ? t.c_str() + 7 : "");
  return true;
}

bool pHttpFS::exist(const char* file, int32_t mtime, bool check) {
  if (!check) return mtime != 0;
  pPtr<pIOServer> server = getIOServer();
  if (!server) return false;
  std::string copy = "tmp:" + under_root(file);
  return server->exist(copy.c_str(), mtime, true);
}

pPtr<pBuffer> pHttpFS::open(const char* file, int32_t hint) {
  const std::string url = getBaseUrl() + "/" + under_root(file);
  uint32_t t = hint != 0 ? static_cast<uint32_t>(hint) : remoteFileTime(url);
  const std::string copy = "tmp:" + under_root(file);
  pPtr<pIOServer> server = getIOServer();
  if (server && t != http_no_file_time) {
    // The copy's own time is compared (the path cache would keep answering
    // yes for an older copy), so a newer remote file is fetched again. With
    // no remote time (the HEAD failed) any copy serves.
    pString where = server->getFullPath(copy.c_str());
    struct stat st;
    if (::stat(where.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint32_t>(st.st_mtime) >= t) {
      pPtr<pBuffer> stored = server->open(copy.c_str());
      if (stored) return stored;
    }
  }
  pPtr<pBuffer> body = fetch(url);
  if (body && server) {
    // A file without a remote time is stored unstamped and fetched again.
    server->save(body.get(), copy.c_str(), t == http_no_file_time ? 0 : static_cast<int32_t>(t));
    body->seek(0, 0);
  }
  return body;
}

uint32_t pHttpFS::remoteFileTime(const std::string& url) { return http_remote_file_time(url); }

pPtr<pBuffer> pHttpFS::fetch(const std::string& url) { return http_fetch(url); }

}  // namespace zelko::io
