#include "platform/device_id.h"

#include <openssl/rand.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/log.h"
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

}  // namespace

std::string persistent_device_id() {
  std::string folder = documents_path();
  std::string file = folder + "/device_id";
  {
    std::ifstream in(file);
    std::string stored;
    if (in && std::getline(in, stored) && is_uuid(stored)) return stored;
  }
  std::string id = new_uuid();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows in the write below
  std::ofstream out(file, std::ios::trunc);
  out << id << '\n';
  out.close();
  if (!out) {
    log_message("device", "[%s] cannot keep the device identifier: %s; it will change next run",
                file.c_str(), std::strerror(errno));
  }
  return id;
}

}  // namespace zelko::platform
