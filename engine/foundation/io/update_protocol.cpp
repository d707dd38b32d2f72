#include "foundation/io/update_protocol.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/io/name_check.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"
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

// An archive entry may only name a place under the destination, and its
// whole stored name must fit the name buffer.
const char* entry_refusal(const char* name, size_t stored_length) {
  if (stored_length >= name_buffer_size) return "name longer than the name buffer";
  return io::outside_name_refusal(std::string_view(name, stored_length));
}

bool is_link(const unz_file_info& info) {
  // Unix hosts keep the mode in the upper half of the external attributes.
  unsigned host = static_cast<unsigned>(info.version >> 8);
  unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  return host == 3 && (mode & S_IFMT) == S_IFLNK;
}

// Creates every folder on path up to its last "/", failures ignored; the
// folders it made are added to made, outermost first.
void make_parents(const std::string& path, std::vector<std::string>& made) {
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    std::string dir = path.substr(0, i);
    if (::mkdir(dir.c_str(), 0775) == 0) made.push_back(dir);
  }
}

// Copies the open entry into out_path, at most limit bytes; false on a read,
// write or check error, or when the entry inflates past limit.
bool copy_entry(unzFile zf, const std::string& out_path, uint64_t limit) {
  int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    console_print("could not open destination file\n");
    return false;
  }
  char buf[8192];
  bool ok = true;
  uint64_t written = 0;
  for (;;) {
    int n = unzReadCurrentFile(zf, buf, sizeof buf);
    if (n < 0) {
      console_print("error %d\n", n);
      ok = false;
      break;
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    if (written > limit) {
      console_print("entry larger than it declared\n");
      ok = false;
      break;
    }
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

// Why the archive's declared sizes are refused, or "" when they fit the
// limits. Reads the whole directory and leaves the archive at its first entry.
std::string size_refusal(unzFile zf, uLong entries, const unzip_limits& limits) {
  uint64_t total = 0;
  for (uLong i = 0; i < entries; ++i) {
    char name[name_buffer_size];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return "could not read file info";
    name[sizeof name - 1] = '\0';
    const uint64_t size = info.uncompressed_size;
    const uint64_t packed = std::max<uint64_t>(info.compressed_size, 1);
    total += size;
    if (size > limits.entry_bytes)
      return "entry \"" + std::string(name) + "\" declares " + std::to_string(size) +
             " bytes, over the limit of " + std::to_string(limits.entry_bytes);
    if (size > limits.ratio_floor && size / packed >= limits.ratio)
      return "entry \"" + std::string(name) + "\" inflates " + std::to_string(packed) + " bytes to " +
             std::to_string(size) + ", over the ratio of " + std::to_string(limits.ratio);
    if (total > limits.total_bytes)
      return "entries declare more than the limit of " + std::to_string(limits.total_bytes) +
             " bytes";
    if (i + 1 < entries && unzGoToNextFile(zf) != UNZ_OK) return "cound not read next file";
  }
  if (unzGoToFirstFile(zf) != UNZ_OK) return "could not go back to the first file";
  return "";
}

// The extraction of one archive as one change: every file is written into a
// private staging folder beside the destination first, and moved into place
// only once the whole archive extracted. A file it replaces is moved aside
// and put back when a later move fails, and the folders it made are removed
// again, so a failed extraction leaves the destination as it was.
class staging {
 public:
  explicit staging(const std::string& dest) : dest_(dest) {
    make_parents(dest, made_);
    std::string pattern = dest + ".unzipping.XXXXXX";
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~staging() {
    if (!committed_) {
      // Innermost first; a folder something else filled meanwhile stays.
      for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  staging(const staging&) = delete;
  staging& operator=(const staging&) = delete;

  bool ok() const { return !dir_.empty(); }
  // Folders made under the destination for this archive.
  std::vector<std::string>& made() { return made_; }
  // Where the entry of final_path is written first.
  std::string add(const std::string& final_path) {
    std::string temp = dir_ + "/" + std::to_string(files_.size());
    files_.push_back({temp, final_path});
    return temp;
  }
  // Moves every staged file into place, or none; why it failed, else "".
  std::string commit() {
    // An entry named twice lands once, with its later bytes.
    std::unordered_map<std::string, size_t> last;
    for (size_t i = 0; i < files_.size(); ++i) last[files_[i].final_path] = i;
    struct placed {
      const std::string* final_path;
      std::string backup;  // the file it replaced, moved aside; "" when none
    };
    std::vector<placed> done;
    std::string failure;
    for (size_t i = 0; i < files_.size() && failure.empty(); ++i) {
      const file& f = files_[i];
      if (last[f.final_path] != i) continue;
      const std::string name = f.final_path.substr(dest_.size());
      if (f.final_path.compare(0, dir_.size() + 1, dir_ + "/") == 0) {
        failure = "\"" + name + "\" names the staging folder";
        break;
      }
      struct stat st;
      std::string backup;
      if (::lstat(f.final_path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          failure = "\"" + name + "\" is a folder";
          break;
        }
        backup = dir_ + "/old." + std::to_string(i);
        if (::rename(f.final_path.c_str(), backup.c_str()) != 0) {
          failure = "\"" + name + "\" cannot be replaced: " + std::strerror(errno);
          break;
        }
      }
      if (::rename(f.temp.c_str(), f.final_path.c_str()) != 0) {
        failure = "\"" + name + "\" cannot be moved into place: " + std::strerror(errno);
        if (!backup.empty()) ::rename(backup.c_str(), f.final_path.c_str());
        break;
      }
      done.push_back({&f.final_path, backup});
    }
    if (failure.empty()) {
      committed_ = true;
      return "";
    }
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (it->backup.empty()) ::unlink(it->final_path->c_str());
      else ::rename(it->backup.c_str(), it->final_path->c_str());
    }
    return failure;
  }

 private:
  struct file {
    std::string temp;
    std::string final_path;
  };
  std::string dest_;
  std::string dir_;
  std::vector<file> files_;
  std::vector<std::string> made_;
  bool committed_ = false;
};

// minizip refuses to open an archive without entries; such an archive is
// only its end record ("PK\5\6", entry counts 0), which is found here.
bool is_empty_zip(const char* path) {
  FILE* f = std::fopen(path, "rbe");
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

int unzip_to_dir(const char* archive, const char* destination, const unzip_limits& limits, bool remove_archive) {
  // minizip opens the archive by its name and would wait for ever on a FIFO.
  if (!regular_file_or_missing(archive, "io")) return -1;
  unzFile zf = unzOpen(archive);
  if (!zf) {
    const bool empty = is_empty_zip(archive);
    if (remove_archive) ::unlink(archive);
    if (empty) return 0;
    console_print("%s: not found\n", archive);
    return -1;
  }
  // minizip reads on from its open handle: the name is free before any
  // entry (one of the same name included) is moved into place.
  if (remove_archive) ::unlink(archive);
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
  const std::string refused = size_refusal(zf, global.number_entry, limits);
  if (!refused.empty()) {
    log_message("update", "unzip %s: refused archive: %s", archive, refused.c_str());
    unzClose(zf);
    return -1;
  }
  const std::string dest = destination;
  staging staged(dest);
  if (!staged.ok()) {
    log_message("update", "unzip %s: no staging folder beside %s: %s", archive, destination, std::strerror(errno));
    unzClose(zf);
    return -1;
  }
  uint64_t total = 0;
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
      // The archive lands as a whole or not at all; the other entries are
      // still looked at so that every refused name is logged.
      log_message("update", "unzip %s: refused entry \"%s\": %s", archive, name, refusal);
      result = -1;
    } else if (result != 0) {
      // Nothing of this archive lands: no need to extract the rest.
    } else if (name[std::strlen(name) - 1] == '/') {
      console_print("dir:%s\n", name);
      make_parents(dest + name, staged.made());
      // make_parents ignores failures (a folder that is there already): the
      // entry's folder must stand now, or the archive does not land.
      const std::string folder = dest + std::string(name, std::strlen(name) - 1);
      struct stat st;
      const bool found = ::lstat(folder.c_str(), &st) == 0;
      const int error = errno;
      if (!found || !S_ISDIR(st.st_mode)) {
        log_message("update", "unzip %s: entry \"%s\" failed: no folder can be made there (%s)", archive, name,
                    found ? "a file stands there" : std::strerror(error));
        unzClose(zf);
        return -1;
      }
    } else {
      console_print("file:%s\n", name);
      if (unzOpenCurrentFile(zf) != UNZ_OK) {
        console_print("could not open file\n");
        log_message("update", "unzip %s: entry \"%s\" failed: could not open it", archive, name);
        unzClose(zf);
        return -1;
      }
      std::string out = dest + name;
      make_parents(out, staged.made());
      console_print("dest dir:%s\t dest file:%s\n", destination, out.c_str());
      std::string temp = staged.add(out);
      // No entry inflates past what it declared, and the whole archive stays
      // within its limit whatever the directory said.
      const uint64_t room = std::min<uint64_t>(info.uncompressed_size, limits.total_bytes - total);
      bool ok = copy_entry(zf, temp, room);
      total += info.uncompressed_size;
      // Closing checks the entry's CRC once it was read to its end.
      int closed = unzCloseCurrentFile(zf);
      if (!ok || closed != UNZ_OK) {
        log_message("update", "unzip %s: entry \"%s\" failed: %s", archive, name,
                    ok ? "CRC mismatch" : "read or write error, or larger than declared");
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
  if (result != 0) return result;
  const std::string failure = staged.commit();
  if (!failure.empty()) {
    log_message("update", "unzip %s: nothing extracted: %s", archive, failure.c_str());
    return -1;
  }
  return 0;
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
  return !io::outside_name_refusal(name);
}

}  // namespace update
}  // namespace zelko
