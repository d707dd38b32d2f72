/*
 * Reads an optional JSON settings file from the Documents folder and pulls typed members out of
 * it. Each reader falls back to a default on a missing file, bad JSON, a non-object root or a
 * member of the wrong type. Names used to build Documents paths are screened before a path is
 * made.
 */
#include "platform/standin_config.h"

#include "foundation/json/reader.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "platform/paths.h"

namespace zelko::platform {

bool read_standin_file(const char* tag, const char* file_name, pValue& root) {
  // Cleared first so any failure leaves root a default pValue rather than an earlier value.
  root = pValue();
  std::string path = documents_path() + "/" + file_name;
  // A regular file only: a FIFO at the name would hold the caller.
  std::string text;
  // Passing text.max_size() sets no practical size limit on the file.
  if (!read_regular_file(path.c_str(), tag, text.max_size(), text)) return false;
  Reader reader;
  pValue parsed;
  if (!reader.parse(text, parsed, false) || parsed.type() != objectValue) {
    log_message(tag, "[%s] not a JSON object; the stand-in keeps its defaults", path.c_str());
    return false;
  }
  root = parsed;
  return true;
}

std::string member_text(const pValue& object, const char* key, const char* fallback) {
  if (object.type() != objectValue) return fallback;
  const pValue& v = object[key];
  return v.isString() ? v.asString() : fallback;
}

bool member_bool(const pValue& object, const char* key, bool fallback) {
  if (object.type() != objectValue) return fallback;
  const pValue& v = object[key];
  return v.isBool() ? v.asBool() : fallback;
}

int member_int(const pValue& object, const char* key, int fallback) {
  if (object.type() != objectValue) return fallback;
  const pValue& v = object[key];
  if (v.isInt()) return v.asInt();
  // Floats truncate toward zero: 2.9 gives 2, -2.9 gives -2.
  if (v.isFloat()) return static_cast<int>(v.asFloat());
  return fallback;
}

double member_number(const pValue& object, const char* key, double fallback) {
  if (object.type() != objectValue) return fallback;
  const pValue& v = object[key];
  if (v.isInt()) return v.asInt();
  if (v.isFloat()) return v.asFloat();
  return fallback;
}

bool is_safe_relative_name(const std::string& name) {
  // Refuses empty names, absolute paths and any backslash before looking at the components.
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  // The <= lets a trailing slash yield a final empty component; empty and "." components pass and
  // only a component exactly ".." is refused, so "a/../b" fails while "a/..b" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::string documents_file(const char* tag, const std::string& name) {
  if (!is_safe_relative_name(name)) {
    // Logs at most 200 characters of the name, and the caller gets an empty path.
    log_message(tag, "[%.200s] refused: names stay inside the Documents folder", name.c_str());
    return "";
  }
  return documents_path() + "/" + name;
}

}  // namespace zelko::platform
