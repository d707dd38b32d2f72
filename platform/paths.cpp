/*
 * Keeps the two folder roots in one static record, built on first use and guarded by its own
 * mutex. The setters store a path with its trailing slashes removed. The getters copy the value
 * out under the lock and fall back to a default while it is empty, so setting "" restores the
 * default.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <mutex>

namespace zelko::platform {

namespace {

struct paths {
  std::mutex mutex;
  std::string bundle;
  std::string documents;
};

paths& state() {
  static paths p;
  return p;
}

// Only trailing slashes go, and a lone "/" stays: "/a//" becomes "/a".
std::string strip_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string default_documents() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/zelko/Documents";
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the folder is relative to the working directory.
  return std::string(home && *home ? home : ".") + "/.local/share/zelko/Documents";
}

}  // namespace

std::string bundle_path() {
  paths& p = state();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.bundle.empty() ? std::string(".") : p.bundle;
}

std::string documents_path() {
  paths& p = state();
  std::lock_guard<std::mutex> lock(p.mutex);
  // The default is worked out again on each call, so environment changes after start show up here.
  return p.documents.empty() ? default_documents() : p.documents;
}

void set_bundle_path(const std::string& path) {
  paths& p = state();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.bundle = strip_slash(path);
}

void set_documents_path(const std::string& path) {
  paths& p = state();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.documents = strip_slash(path);
}

}  // namespace zelko::platform
