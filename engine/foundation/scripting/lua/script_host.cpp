/*
 * Collects script error reports and finds script text by name. on_error stores each report, with
 * null stored as an empty text, and echoes it to standard error unless echo is off. open_script
 * refuses a name the name check rejects, then asks the opener, then tries each folder in the order
 * added, returning the first non-empty buffer. read_file loads one regular file under a size cap
 * into a new buffer.
 */
#include "foundation/scripting/lua/script_host.h"

#include <cstdio>
#include <cstring>

#include "foundation/io/name_check.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"

namespace zelko::script {

void file_script_host::on_error(const char* report) {
  reports_.emplace_back(report ? report : "");
  if (echo_) {
    std::fprintf(stderr, "script error:\n%s", report ? report : "");
    std::fflush(stderr);
  }
}

pPtr<pBuffer> file_script_host::open_script(const char* name) {
  // A null name is refused as "no name" without calling the name check.
  const char* refusal = name ? io::outside_name_refusal(name) : "no name";
  if (refusal) {
    log_message("script_host", "open_script [%s]: refused name (%s)", name ? name : "(null)",
                refusal);
    return {};
  }
  if (opener_) {
    pPtr<pBuffer> buf = opener_(name);
    // An empty answer from the opener falls through to the folders.
    if (buf) return buf;
  }
  for (const std::string& folder : folders_) {
    pPtr<pBuffer> buf = read_file(folder + "/" + name);
    if (buf) return buf;
  }
  return {};
}

pPtr<pBuffer> file_script_host::read_file(const std::string& path) {
  // A regular file only: a FIFO at the name would hold the script host.
  std::string bytes;
  bool too_large = false;
  // The cap stays below the int32_t maximum, so the size cast below cannot overflow.
  if (!read_regular_file(path.c_str(), "script_host", 0x7ffffff0u, bytes, &too_large)) {
    if (too_large) log_message("script_host", "read [%s]: file too large", path.c_str());
    return {};
  }
  return pPtr<pBuffer>(new pBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace zelko::script
