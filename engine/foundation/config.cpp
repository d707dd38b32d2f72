#include "foundation/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/buffer.h"
#include "foundation/json/value.h"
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

// What a JSON root that is no object holds, for the log line.
const char* describe(const pValue& root) {
  switch (root.type()) {
    case arrayValue:
      return "an array";
    case stringValue:
      return "a string";
    case booleanValue:
      return "a boolean";
    case nullValue:
      return "null";
    default:
      return "a number";
  }
}

}  // namespace

pConfig::pConfig() = default;

pConfig::~pConfig() = default;

void pConfig::setIOServer(const pPtr<io::pIOServer>& server) { io_ = server; }

bool pConfig::load(const char* path) {
  path_ = path;
  if (!io_ || !path) return false;
  // The copy that stands first in the mount's order is the configuration,
  // also when it gives no bytes: open alone would pass over an empty file to
  // the next copy (an empty downloaded etc/config.json to the bundle's), and
  // the game would run on settings other than the ones it was given, without
  // a word. exist remembers that first copy, and open reads through it.
  const bool there = io_->exist(path, 0, false);
  pPtr<pBuffer> buffer = there ? io_->open(path) : nullptr;
  if (!buffer) {
    // A missing file is a game without settings; one that is there but gives
    // no bytes (empty, unreadable) is a mistake worth a line.
    if (there)
      log_message("pConfig", "error: %s: the file is empty or cannot be read (every key takes its default)",
                  path);
    return false;
  }
  // What was read before the first error stays, so the keys above a typo
  // still count; the error itself is one line naming the file and the place.
  pValue::parse_error error;
  if (!root_.parse(buffer->getData(), &error)) {
    log_message("pConfig", "error: %s:%d:%d: %s (the keys after it are not read)", path, error.line,
                error.column, error.message.c_str());
    return false;
  }
  if (root_.type() != objectValue) {
    // Sections are members of one object: any other text has no keys.
    log_message("pConfig", "error: %s: the text is %s, not a JSON object (every key takes its default)", path,
                describe(root_));
    return false;
  }
  return true;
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
