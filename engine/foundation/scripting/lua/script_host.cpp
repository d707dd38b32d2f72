#include "foundation/scripting/lua/script_host.h"

#include <cstdio>
#include <cstring>

#include "foundation/io/name_check.h"
#include "foundation/log.h"

namespace zelko::script {

void file_script_host::on_error(const char* report) {
  reports_.emplace_back(report ? report : "");
  if (echo_) {
    std::fprintf(stderr, "script error:\n%s", report ? report : "");
    std::fflush(stderr);
  }
}

pPtr<pBuffer> file_script_host::open_script(const char* name) {
  const char* refusal = name ? io::outside_name_refusal(name) : "no name";
  if (refusal) {
    log_message("script_host", "open_script [%s]: refused name (%s)", name ? name : "(null)",
                refusal);
    return {};
  }
  if (opener_) {
    pPtr<pBuffer> buf = opener_(name);
    if (buf) return buf;
  }
  for (const std::string& folder : folders_) {
    pPtr<pBuffer> buf = read_file(folder + "/" + name);
    if (buf) return buf;
  }
  return {};
}

pPtr<pBuffer> file_script_host::read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return {};
  std::string bytes;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
    bytes.append(chunk, n);
    if (bytes.size() > 0x7ffffff0u) {
      std::fclose(f);
      log_message("script_host", "read [%s]: file too large", path.c_str());
      return {};
    }
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return {};
  return pPtr<pBuffer>(new pBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace zelko::script
