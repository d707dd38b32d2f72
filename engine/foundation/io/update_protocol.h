// What the update agent and the update server agree on, as pure functions:
// version texts and their comparisons, the file list's expire rule, file
// URLs, the inflation of the compressed file list, the extraction of update
// archives and the check of a downloaded body against its listed digest.
//
// Everything here is thread-safe (no shared state); the agent runs the
// comparisons and the inflation on loader worker 0 and the extraction on the
// main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelko {

// Inflates a zlib stream (with its header). Throws std::runtime_error with
// "inflateInit failed while decompressing." when the stream cannot be set up,
// and "Exception during zlib decompression: (<code>) <zlib message>" when the
// stream is bad, truncated or inflates past update::max_inflated_size.
std::string inflate_string(const std::string& compressed);

// Bounds on what an update archive may write; an archive over them is
// refused before anything is written.
struct unzip_limits {
  uint64_t entry_bytes = uint64_t{512} << 20;  // largest entry
  uint64_t total_bytes = uint64_t{2} << 30;    // all entries together
  // Entries over ratio_floor bytes may inflate at most ratio times their
  // stored size (deflate reaches about 1000 on runs of one byte).
  uint64_t ratio = 200;
  uint64_t ratio_floor = uint64_t{1} << 20;
};

// Extracts every entry of the zip file at the platform path archive into the
// platform folder destination (which must end in "/"). Entries are written
// only inside destination: names with a ".." part, absolute names, names
// with a backslash or a drive colon, names that do not fit the 512-byte name
// buffer, and symbolic links are refused, logged (tag "update") and skipped.
// Sizes are checked against limits first (declared sizes and ratios), then
// while inflating (no entry past its declared size). An archive lands whole
// or not at all: files are written into a staging folder inside destination
// and moved into place only once every entry extracted; when an entry is
// refused or fails, or a file cannot take its place (a folder stands there),
// no file is written or replaced, the folders made for the archive are
// removed again and nothing of the staging is left.
// A folder entry fails the archive too when its folder cannot be made (a
// file of that name stands there).
// With remove_archive the archive file is removed as soon as it is opened
// (read on from the open handle), whatever the outcome: an archive that was
// downloaded into destination and holds an entry of its own name then
// extracts that entry like any other, instead of losing it to the removal.
// Returns 0 when every entry was extracted, -1 when the archive cannot be
// read or is over the limits, an entry was refused, or an entry failed to
// read, check (CRC), write or move into place.
// Progress lines go to standard output.
int unzip_to_dir(const char* archive, const char* destination, const unzip_limits& limits = {},
                 bool remove_archive = false);

namespace update {

// Name -> digest, as the file lists hold them.
using file_map = std::unordered_map<std::string, std::string>;

// Largest file list the agent inflates, and largest body any transfer keeps.
constexpr size_t max_inflated_size = 256u << 20;

// The first three fields of a version text ("1.2.3" -> 1, 2, 3), each read
// like atoi; fewer than three fields gives fewer values.
std::vector<int> version_fields(const std::string& version);

// True exactly when both texts have three fields and a's major is at most b's.
bool is_major_not_older(const std::string& a, const std::string& b);

// With majors already checked: whether the server's version asks for an
// update of the current one (minor first, then patch).
bool needs_update(const std::string& server, const std::string& current);

// The names of the server's list that the local list lacks or lists with
// another digest, in the server map's iteration order.
std::vector<std::string> expire_list(const file_map& server, const file_map& local);

// root + "/" + name + "?" + now (signed 32-bit decimal).
std::string make_file_url(const std::string& root, const std::string& name, std::time_t now);

// Whether digest is 32 hexadecimal digits (an MD5 the body can be checked by).
bool is_md5_digest(const std::string& digest);

// Lower-case hexadecimal MD5 of bytes.
std::string md5_hex(const void* bytes, size_t size);

// A body is acceptable when its listed digest is not an MD5 text, or when it
// is and equals the body's MD5 (letter case ignored).
bool body_matches_digest(const void* bytes, size_t size, const std::string& digest);

// Whether a name from outside (server list, archive entry) is a safe relative
// path: not empty, not absolute, no backslash, no ':' and no ".." part.
bool is_safe_relative_name(const std::string& name);

}  // namespace update
}  // namespace zelko
