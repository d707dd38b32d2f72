#include "foundation/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/buffer.h"
#include "foundation/json/reader.h"
#include "foundation/log.h"

namespace zelko {

namespace {

// The environment's text for "<section>_<key>", or null. A name that does
// not fit the 255-byte buffer is not looked up (a cut name would find a
// different variable).
const char* environment_value(const char* section, const char* key) {
  char name[255];
  int n = std::snprintf(name, sizeof name, "%s_%s", section, key);
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) return nullptr;
  return std::getenv(name);
}

// Line and column (both from 1) of at within text.
void line_and_column(const char* text, const char* at, int& line, int& column) {
  line = 1;
  column = 1;
  for (const char* p = text; p < at && *p; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

}  // namespace

pConfig::pConfig() = default;

pConfig::~pConfig() = default;

void pConfig::setIOServer(const pPtr<io::pIOServer>& server) { io_ = server; }

bool pConfig::load(const char* path) {
  path_ = path;
  if (!io_ || !path) return false;
  pPtr<pBuffer> buffer = io_->open(path);
  if (!buffer) return false;
  const char* text = buffer->getData();
  if (!text) text = "";
  // What was read before the first error stays, so the keys above a typo
  // still count; the error itself is one line naming the file and the place.
  Reader reader;
  if (reader.parse(text, text + std::strlen(text), root_, true) || reader.errors().empty())
    return true;
  const Reader::ErrorInfo& error = reader.errors().front();
  int line = 0;
  int column = 0;
  line_and_column(text, error.extra_ ? error.extra_ : error.token_.start_, line, column);
  log_message("pConfig", "error: %s:%d:%d: %s (the keys after it are not read)", path, line, column,
              error.message_.c_str());
  return false;
}

bool pConfig::save() {
  if (!io_ || !path_) {
    log_message("pConfig", "save %s: no %s", path_ ? path_ : "(no path)",
                io_ ? "path loaded" : "I/O server");
    return false;
  }
  const char* text = root_.toStr();
  pPtr<pBuffer> buffer(new pBuffer);
  buffer->write(text, static_cast<int32_t>(std::strlen(text)));
  if (!io_->save(buffer.get(), path_, 0)) {
    log_message("pConfig", "save %s: no file system of the mount could write it", path_);
    return false;
  }
  return true;
}

const pValue* pConfig::member_of(const char* section, const char* key) {
  if (!root_.isObject()) return nullptr;
  const pValue& s = root_[section];
  if (!s.isObject()) return nullptr;
  const pValue& member = s[key];
  return &member == &pValue::null ? nullptr : &member;
}

int pConfig::getConfigInt(const char* section, const char* key, int def) {
  if (!section || !key) return def;
  if (const char* env = environment_value(section, key)) return std::atoi(env);
  const pValue* member = member_of(section, key);
  if (!member) return def;
  try {
    return member->asInt();
  } catch (const std::runtime_error& e) {
    log_message("pConfig", "%s: %s.%s is no number (%s); using %d", path_ ? path_ : "", section,
                key, e.what(), def);
    return def;
  }
}

const char* pConfig::getConfigStr(const char* section, const char* key, const char* def) {
  // One text for every call: the next call that finds its key overwrites it.
  static std::string found;
  if (!section || !key) return def;
  if (const char* env = environment_value(section, key)) return env;
  const pValue* member = member_of(section, key);
  if (!member) return def;
  if (!member->isString()) {
    log_message("pConfig", "%s: %s.%s is no text; using the default", path_ ? path_ : "", section,
                key);
    return def;
  }
  found = member->asCString();
  return found.c_str();
}

void pConfig::set_member(const char* section, const char* key, pValue value) {
  if (!section || !key) return;
  if (!root_.isObject()) root_ = pValue(objectValue);
  pValue& s = root_[section];
  if (!s.isObject()) s = pValue(objectValue);
  s[key] = std::move(value);
  save();
}

void pConfig::setConfigInt(const char* section, const char* key, int value) {
  set_member(section, key, pValue(value));
}

void pConfig::setConfigStr(const char* section, const char* key, const char* value) {
  set_member(section, key, pValue(value ? value : ""));
}

}  // namespace zelko
