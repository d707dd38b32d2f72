#include "foundation/io/update_protocol.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "foundation/io/name_check.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko {

std::string inflate_string(const std::string& compressed) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed while decompressing.");
  if (compressed.size() > UINT32_MAX) {
    inflateEnd(&zs);
    throw std::runtime_error("Exception during zlib decompression: (" + std::to_string(Z_BUF_ERROR) +
                             ") input too large");
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());

  std::string out;
  int ret;
  char chunk[32768];
  do {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    ret = inflate(&zs, 0);
    if (out.size() < zs.total_out) out.append(chunk, zs.total_out - out.size());
    if (out.size() > update::max_inflated_size) {
      inflateEnd(&zs);
      throw std::runtime_error("Exception during zlib decompression: (" + std::to_string(Z_MEM_ERROR) +
                               ") inflated size over the limit");
    }
  } while (ret == Z_OK);
  std::string msg = or_empty(zs.msg);
  inflateEnd(&zs);
  if (ret != Z_STREAM_END)
    throw std::runtime_error("Exception during zlib decompression: (" + std::to_string(ret) + ") " + msg);
  return out;
}

namespace {

constexpr size_t name_buffer_size = 512;

// An archive entry may only name a place under the destination: relative,
// no ".." part, no backslash (another system's separator), no drive prefix.
const char* entry_refusal(const char* name, size_t stored_length) {
  size_t len = std::strlen(name);
  if (stored_length >= name_buffer_size) return "name longer than the name buffer";
  if (len != stored_length) return "name holds a NUL byte";
  if (len == 0) return "empty name";
  if (name[0] == '/') return "absolute name";
  if (std::strchr(name, '\\')) return "backslash in name";
  if (len >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return "drive prefix in name";
  const char* part = name;
  for (;;) {
    const char* end = std::strchr(part, '/');
    size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
    if (n == 2 && part[0] == '.' && part[1] == '.') return "\"..\" in name";
    if (!end) break;
    part = end + 1;
  }
  return nullptr;
}

bool is_link(const unz_file_info& info) {
  // Unix hosts keep the mode in the upper half of the external attributes.
  unsigned host = static_cast<unsigned>(info.version >> 8);
  unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  return host == 3 && (mode & S_IFMT) == S_IFLNK;
}

// Creates every folder on path up to its last "/", failures ignored.
void make_parents(const std::string& path) {
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    ::mkdir(path.substr(0, i).c_str(), 0775);
}

// Copies the open entry into out_path; false on a read, write or check error.
bool copy_entry(unzFile zf, const std::string& out_path) {
  int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    console_print("could not open destination file\n");
    return false;
  }
  char buf[8192];
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zf, buf, sizeof buf);
    if (n < 0) {
      console_print("error %d\n", n);
      ok = false;
      break;
    }
    if (n == 0) break;
    const char* p = buf;
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
    if (!ok) {
      console_print("could not write destination file\n");
      break;
    }
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// minizip refuses to open an archive without entries; such an archive is
// only its end record ("PK\5\6", entry counts 0), which is found here.
bool is_empty_zip(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::string tail(22 + 65535, '\0');
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  bool empty = false;
  if (size >= 22) {
    long n = std::min<long>(size, static_cast<long>(tail.size()));
    if (std::fseek(f, size - n, SEEK_SET) == 0 && std::fread(tail.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n)) {
      tail.resize(static_cast<size_t>(n));
      size_t at = tail.rfind(std::string("PK\5\6", 4));
      if (at != std::string::npos && at + 22 <= tail.size())
        empty = tail[at + 8] == 0 && tail[at + 9] == 0 && tail[at + 10] == 0 && tail[at + 11] == 0;
    }
  }
  std::fclose(f);
  return empty;
}

}  // namespace

int unzip_to_dir(const char* archive, const char* destination) {
  unzFile zf = unzOpen(archive);
  if (!zf) {
    if (is_empty_zip(archive)) return 0;
    console_print("%s: not found\n", archive);
    return -1;
  }
  unz_global_info global;
  if (unzGetGlobalInfo(zf, &global) != UNZ_OK) {
    console_print("could not read file global info\n");
    unzClose(zf);
    return -1;
  }
  if (global.number_entry == 0) {
    unzClose(zf);
    return 0;
  }
  const std::string dest = destination;
  int result = 0;
  for (uLong i = 0; i < global.number_entry; ++i) {
    char name[name_buffer_size];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      console_print("could not read file info\n");
      unzClose(zf);
      return -1;
    }
    name[sizeof name - 1] = '\0';
    const char* refusal = entry_refusal(name, info.size_filename);
    if (!refusal && is_link(info)) refusal = "symbolic link";
    if (refusal) {
      log_message("update", "unzip %s: refused entry \"%s\": %s", archive, name, refusal);
      result = -1;
    } else if (name[std::strlen(name) - 1] == '/') {
      console_print("dir:%s\n", name);
      std::string dir = dest + name;
      make_parents(dir);
    } else {
      console_print("file:%s\n", name);
      if (unzOpenCurrentFile(zf) != UNZ_OK) {
        console_print("could not open file\n");
        unzClose(zf);
        return -1;
      }
      std::string out = dest + name;
      make_parents(out);
      console_print("dest dir:%s\t dest file:%s\n", destination, out.c_str());
      bool ok = copy_entry(zf, out);
      // Closing checks the entry's CRC once it was read to its end.
      int closed = unzCloseCurrentFile(zf);
      if (!ok || closed != UNZ_OK) {
        log_message("update", "unzip %s: entry \"%s\" failed: %s", archive, name,
                    ok ? "CRC mismatch" : "read or write error");
        unzClose(zf);
        return -1;
      }
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zf) != UNZ_OK) {
      console_print("cound not read next file\n");
      unzClose(zf);
      return -1;
    }
  }
  unzClose(zf);
  return result;
}

namespace update {

std::vector<int> version_fields(const std::string& version) {
  std::vector<int> out;
  for (auto& f : split(version, ".")) {
    if (out.size() == 3) break;
    out.push_back(std::atoi(f.c_str()));
  }
  return out;
}

bool is_major_not_older(const std::string& a, const std::string& b) {
  auto fa = version_fields(a);
  auto fb = version_fields(b);
  if (fa.size() < 3 || fb.size() < 3) return false;
  return fa[0] <= fb[0];
}

bool needs_update(const std::string& server, const std::string& current) {
  auto n = version_fields(server);
  auto c = version_fields(current);
  if (n.size() < 3 || c.size() < 3) return false;
  bool up_to_date = n[0] < c[0] || n[1] < c[1] || (n[1] <= c[1] && n[2] <= c[2]);
  return !up_to_date;
}

std::vector<std::string> expire_list(const file_map& server, const file_map& local) {
  std::vector<std::string> out;
  for (auto& [name, digest] : server) {
    auto it = local.find(name);
    if (it == local.end() || it->second != digest) out.push_back(name);
  }
  return out;
}

std::string make_file_url(const std::string& root, const std::string& name, std::time_t now) {
  char stamp[128];
  std::snprintf(stamp, sizeof stamp, "?%d", static_cast<int32_t>(now));
  return root + "/" + name + stamp;
}

bool is_md5_digest(const std::string& digest) {
  if (digest.size() != 32) return false;
  for (unsigned char c : digest)
    if (!std::isxdigit(c)) return false;
  return true;
}

std::string md5_hex(const void* bytes, size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes, size, md, &len, EVP_md5(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

bool body_matches_digest(const void* bytes, size_t size, const std::string& digest) {
  if (!is_md5_digest(digest)) return true;
  std::string have = md5_hex(bytes, size);
  for (size_t i = 0; i < 32; ++i)
    if (std::tolower(static_cast<unsigned char>(digest[i])) != have[i]) return false;
  return true;
}

bool is_safe_relative_name(const std::string& name) {
  // A colon would make "tmp:" + name parse as another mount's path.
  return name.find('\0') == std::string::npos && name.find(':') == std::string::npos &&
         io::is_safe_name(name.c_str());
}

}  // namespace update
}  // namespace zelko
