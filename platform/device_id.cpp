#include "platform/device_id.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "platform/paths.h"

namespace zelko::platform {

namespace {

bool is_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // No entropy source: still an identifier, only less unique.
    for (unsigned char& c : b) c = static_cast<unsigned char>(std::rand());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

// The identifier the file open at fd holds, or "" when it holds none.
std::string stored_id(int fd) {
  char text[64];
  ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return "";
  std::string line(text, static_cast<size_t>(n));
  line.resize(std::min(line.size(), line.find('\n')));
  return is_uuid(line) ? line : "";
}

void report_not_kept(const std::string& file) {
  log_message("device", "[%s] cannot keep the device identifier: %s; it will change next run", file.c_str(),
              std::strerror(errno));
}

// The identifier this run answered and the file it belongs to: one run
// answers one identifier, also when the file could not keep it (every call
// would otherwise make a new one, and log again).
struct answered_id {
  std::string file;
  std::string id;
};

answered_id& answered() {
  static answered_id a;
  return a;
}

const std::string& remember(const std::string& file, const std::string& id) {
  answered() = {file, id};
  return answered().id;
}

}  // namespace

std::string persistent_device_id() {
  const std::string folder = documents_path();
  const std::string file = folder + "/device_id";
  if (answered().file == file) return answered().id;
  // Regular files only: a FIFO at the name would hold the caller. Anything
  // else there cannot keep an identifier either; the refusal names it.
  bool refused = false;
  int fd = open_regular_file(file.c_str(), O_RDONLY, 0, "device", &refused);
  if (refused) return remember(file, new_uuid());
  if (fd >= 0) {
    std::string stored = stored_id(fd);
    ::close(fd);
    if (!stored.empty()) return remember(file, stored);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows in the open below
  // Two runs that start together on a new device (the game opened twice)
  // must agree on one identifier. The file is read again, and written when
  // it still holds none, under an exclusive lock: the later run waits and
  // reads what the earlier one wrote, instead of taking the file for empty
  // and writing an identifier of its own over it. Where the folder has no
  // locks the file is read and written all the same.
  fd = open_regular_file(file.c_str(), O_RDWR | O_CREAT, 0644, "device");
  if (fd < 0) {
    report_not_kept(file);
    return remember(file, new_uuid());
  }
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string id = stored_id(fd);
  if (id.empty()) {
    id = new_uuid();
    const std::string line = id + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      report_not_kept(file);
    }
  }
  ::close(fd);  // and with it the lock
  return remember(file, id);
}

}  // namespace zelko::platform
