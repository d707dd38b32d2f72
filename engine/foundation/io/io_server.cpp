/*
 * Implements the virtual file system's mount table and a process-wide cache that maps exact path
 * texts to the file system that answered exist, or to null for a recorded absence. Mounting splits
 * a ";" list, builds one file system per text from its prefix or suffix, and inserts it under the
 * mount name. Access calls resolve the path, copy the mount's list under the mutex, then ask each
 * file system in order outside the lock. A generation counter lets exist drop a cache store when
 * an erase or clear happened during its search, so save and remove invalidate the cache around
 * their writes.
 */
#include "foundation/io/io_server.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/bundle.h"
#include "foundation/io/dbfs.h"
#include "foundation/io/fpath.h"
#include "foundation/io/localdir.h"
#include "foundation/io/name_check.h"
#include "foundation/io/path_cache.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko::io {

// ---- path cache -----------------------------------------------------------

namespace {

struct path_cache {
  std::mutex mutex;
  // The value may be null, which records that no file system had the path; 100 is only the initial
  // bucket count.
  std::unordered_map<std::string, pPtr<ffilesystem>> entries{100};
  // Raised by every erase and clear; a store carrying an older value is ignored.
  uint64_t generation = 0;
};

// Never destroyed: loader threads and static objects may still use it at exit.
// Entries are dropped by the server's destructor (cleanAllFileCache).
path_cache& cache() {
  static path_cache* c = new path_cache;
  return *c;
}

// While null, an "httpfs:" text yields no file system, so its mount is logged and skipped.
http_filesystem_factory g_http_factory = nullptr;

bool ends_with(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  // The n >= m test keeps text + n - m from pointing before the string.
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The kind of file system a mounted text names.
ffilesystem* create_filesystem(const char* text) {
  // The ".pdb" suffix is tested first, so "httpfs:x.pdb" becomes a pDBFS; a text of no known form
  // falls through to a local directory.
  if (ends_with(text, ".pdb")) return new pDBFS;
  if (starts_with(text, "httpfs:")) return g_http_factory ? g_http_factory() : nullptr;
  if (starts_with(text, "bundle:") || starts_with(text, "appdoc:")) return new fbundle;
  return new flocaldir;
}

}  // namespace

bool path_cache_lookup(const std::string& text, pPtr<ffilesystem>& fs) {
  path_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.entries.find(text);
  // A hit can still hand back a null fs, which means a known absence, and true is returned either
  // way.
  if (it == c.entries.end()) return false;
  fs = it->second;
  return true;
}

uint64_t path_cache_generation() {
  path_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.generation;
}

void path_cache_store(const std::string& text, const pPtr<ffilesystem>& fs, uint64_t generation) {
  path_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Example: exist reads generation 4, a save clears the cache (now 5), and the later store tagged
  // 4 is discarded instead of caching a stale answer.
  if (generation != c.generation) return;
  c.entries[text] = fs;
}

void path_cache_erase(const std::string& text) {
  // Declared before the lock, so it is destroyed after the lock is released and the file system's
  // destructor runs outside the mutex.
  pPtr<ffilesystem> dropped;
  path_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Raised even when text is not cached, so every search in flight loses its store.
  ++c.generation;
  auto it = c.entries.find(text);
  if (it != c.entries.end()) {
    dropped = std::move(it->second);
    c.entries.erase(it);
  }
}

void path_cache_clear() {
  std::unordered_map<std::string, pPtr<ffilesystem>> dropped;
  {
    path_cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.generation;
    dropped.swap(c.entries);
  }
  // File systems whose last handle was a cache entry end here, outside the lock.
}

size_t path_cache_size() {
  path_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.entries.size();
}

void set_http_filesystem_factory(http_filesystem_factory factory) { g_http_factory = factory; }

int32_t ffilesystem::getFileTime(const char*) { return 0; }

// ---- server ---------------------------------------------------------------

pIOServer::pIOServer() {
  // Resource databases share one connection between threads: refuse them
  // from the start when SQLite is not the thread-safe build.
  sqlite_is_threadsafe();
  // Registers this object as the engine context's I/O server.
  engine_context().setIOServer(this);
}

pIOServer::~pIOServer() {
  // Clears the context's pointer only when it still names this server.
  if (engine_context().ioServer() == this) engine_context().setIOServer(nullptr);
  // Cached handles would keep this server's file systems (and their open
  // databases) alive past it.
  path_cache_clear();
}

pIOServer* pIOServer::instance() { return engine_context().ioServer(); }

std::list<pPtr<ffilesystem>>& pIOServer::getMountList(const std::string& name) {
  return mounts_[name];
}

unsigned pIOServer::mountPaths(const char* name, const char* list, bool append) {
  if (!name || !list) return 0;
  unsigned count = 0;
  for (const std::string& piece : split(list, ";")) {
    pPtr<ffilesystem> fs(create_filesystem(piece.c_str()));
    // The file system is created and initialised before the mutex is taken; only the list
    // insertion is locked.
    if (!fs || !fs->init(name, piece.c_str())) {
      log_message("io", "mount filesystem failed:\t%s -> %s", name, piece.c_str());
      continue;
    }
    // The mounted text is recorded so unmountDevice and mountedTexts can match and report it.
    fs->path.assign(piece.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    std::list<pPtr<ffilesystem>>& fss = getMountList(name);
    if (append) {
      fss.push_back(fs);
    } else {
      fss.push_front(fs);
    }
    // Only texts that mounted are counted.
    ++count;
  }
  return count;
}

unsigned pIOServer::mountUpdatePaths(const char* name, const char* sub, bool append) {
  std::string text = std::string("appdoc:tmp/") + (or_empty(sub));
  return mountPaths(name, text.c_str(), append);
}

unsigned pIOServer::mount(const char* name, const char* list) { return mountPaths(name, list, true); }

unsigned pIOServer::mountFront(const char* name, const char* list) {
  return mountPaths(name, list, false);
}

unsigned pIOServer::mountUpdate(const char* name, const char* sub) {
  return mountUpdatePaths(name, sub, true);
}

unsigned pIOServer::mountUpdateFront(const char* name, const char* sub) {
  return mountUpdatePaths(name, sub, false);
}

bool pIOServer::unmountDevice(const char* name, const char* text) {
  if (!name || !text) return false;
  // Filled under the lock but destroyed after it, so the last handle to a file system never dies
  // under the mutex.
  std::list<pPtr<ffilesystem>> removed;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = mounts_.find(name);
  if (it == mounts_.end()) {
    // An unknown mount name changes nothing and returns false.
    console_print("unmount can't find path: %s\n", name);
    return false;
  }
  std::list<pPtr<ffilesystem>>& fss = it->second;
  for (auto f = fss.begin(); f != fss.end();) {
    if ((*f)->path == text) {
      // The successor is taken first because splice moves node f into removed.
      auto next = std::next(f);
      removed.splice(removed.end(), fss, f);
      f = next;
    } else {
      ++f;
    }
  }
  return !removed.empty();
}

bool pIOServer::unmountUpdate(const char* name, const char* sub) {
  if (!name || !sub) return false;
  std::string text = std::string("appdoc:tmp/") + sub;
  return unmountDevice(name, text.c_str());
}

bool pIOServer::resolve(const char* text, fpath& out) {
  out.assign(text);
  // The mount's own root (an empty path) is inside it.
  const char* refusal = *out.path() ? outside_name_refusal(out.path()) : nullptr;
  if (refusal) {
    log_message("io", "refused path %s: %s", out.full(), refusal);
    return false;
  }
  return true;
}

bool pIOServer::mount_snapshot(const char* name, std::vector<pPtr<ffilesystem>>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = mounts_.find(name);
  if (it == mounts_.end()) return false;
  // Copies counted handles, so the file systems stay alive while callers use them without the
  // lock.
  out.assign(it->second.begin(), it->second.end());
  return true;
}

bool pIOServer::exist(const char* path, int32_t mtime, bool check) {
  if (!path) return false;
  std::string key = path;
  pPtr<ffilesystem> cached;
  // A cached answer is returned without looking at mtime or check.
  if (path_cache_lookup(key, cached)) return bool(cached);
  // Read before the search, so an invalidation during it voids the store.
  uint64_t generation = path_cache_generation();
  fpath p;
  if (!resolve(path, p)) return false;
  std::vector<pPtr<ffilesystem>> fss;
  if (!mount_snapshot(p.device(), fss)) return false;
  for (const pPtr<ffilesystem>& fs : fss) {
    if (fs->exist(p.path(), mtime, check)) {
      path_cache_store(key, fs, generation);
      return true;
    }
  }
  // The absence is cached too, so repeated misses skip the search.
  path_cache_store(key, nullptr, generation);
  return false;
}

pPtr<pBuffer> pIOServer::open(const char* path) {
  if (!path) return nullptr;
  fpath p;
  pPtr<ffilesystem> cached;
  if (path_cache_lookup(path, cached)) {
    // A cached null means absent and returns at once; open itself never stores into the cache.
    if (!cached || !resolve(path, p)) return nullptr;
    return cached->open(p.path(), 0);
  }
  if (!resolve(path, p)) return nullptr;
  std::vector<pPtr<ffilesystem>> fss;
  if (!mount_snapshot(p.device(), fss)) return nullptr;
  for (const pPtr<ffilesystem>& fs : fss) {
    pPtr<pBuffer> buf = fs->open(p.path(), 0);
    if (buf) return buf;
  }
  return nullptr;
}

bool pIOServer::save(pBuffer* buffer, const char* path, int32_t mtime) {
  // Cleared before the write as well as after it, so no entry survives from before the file
  // changed.
  path_cache_clear();
  if (!buffer || !path) return false;
  fpath p;
  if (!resolve(path, p)) return false;
  std::vector<pPtr<ffilesystem>> fss;
  if (!mount_snapshot(p.device(), fss)) return false;
  bool saved = false;
  for (const pPtr<ffilesystem>& fs : fss) {
    // The first file system that accepts the write ends the loop.
    if (fs->save(buffer, p.path(), mtime)) {
      saved = true;
      break;
    }
  }
  // Again after the write: an exist on another thread may have cached the
  // file's absence while it was being written.
  path_cache_clear();
  return saved;
}

bool pIOServer::remove(const char* path) {
  if (!path) return false;
  // Erased before and after removal: only this exact text is dropped, and the second erase drops
  // an answer cached while the file was being removed.
  path_cache_erase(path);
  fpath p;
  if (!resolve(path, p)) return false;
  std::vector<pPtr<ffilesystem>> fss;
  if (!mount_snapshot(p.device(), fss)) return false;
  bool removed = false;
  for (const pPtr<ffilesystem>& fs : fss) {
    if (fs->remove(p.path())) {
      removed = true;
      break;
    }
  }
  path_cache_erase(path);
  return removed;
}

int32_t pIOServer::getFileTime(const char* path) {
  if (!path) return 0;
  fpath p;
  if (!resolve(path, p)) return 0;
  std::vector<pPtr<ffilesystem>> fss;
  if (!mount_snapshot(p.device(), fss)) return 0;
  for (const pPtr<ffilesystem>& fs : fss) {
    // The first file system that has the file supplies the time; the path cache is not consulted.
    if (fs->exist(p.path(), 0, true)) return fs->getFileTime(p.path());
  }
  return 0;
}

void pIOServer::cleanAllFileCache() { path_cache_clear(); }

pString pIOServer::getFullPath(const char* path) {
  pString result;
  if (!path) return result;
  // exist fills the cache and the lookup then reads it; if a clear runs in between, the text
  // itself is returned.
  if (exist(path, 0, true)) {
    pPtr<ffilesystem> cached;
    fpath p;
    if (path_cache_lookup(path, cached) && cached && resolve(path, p)) return cached->fullPath(p);
  }
  result.assign(path);
  return result;
}

pString pIOServer::getTmpPath() {
  pPtr<ffilesystem> first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mounts_.find("tmp");
    if (it != mounts_.end() && !it->second.empty()) first = it->second.front();
  }
  if (!first) {
    pString tmp;
    tmp.assign("tmp/");
    return tmp;
  }
  // An empty relative path asks the file system for its own root.
  return first->fullPath(fpath(""));
}

std::vector<std::string> pIOServer::mountedTexts(const char* name) {
  std::vector<std::string> texts;
  std::vector<pPtr<ffilesystem>> fss;
  if (name && mount_snapshot(name, fss)) {
    // A null stored text is reported as an empty string.
    for (const pPtr<ffilesystem>& fs : fss) texts.push_back(fs->path.str() ? fs->path.str() : "");
  }
  return texts;
}

}  // namespace zelko::io
