// A resource database (".pdb": an SQLite file with the table "resource" of
// file_name, md5, file_data) served as a read-only file system.
//
// One connection per mount, shared by the main thread and the loader's
// threads; SQLite's serialized mode orders the calls on it. The database file
// must exist; databases in the bundle and plain paths open read-only.
#pragma once

#include <string>

#include "foundation/io/rooted_filesystem.h"

struct sqlite3;

namespace zelko::io {

class pDBFS : public read_only_filesystem<ffilesystem> {
 public:
  ~pDBFS() override;

  // Opens "bundle:<sub>", "appdoc:<sub>" or a platform path; false (logged)
  // when the file is missing, is not a database, or has no "resource" table.
  bool init(const char* mount, const char* text) override;
  bool exist(const char* file, int32_t mtime, bool check) override;
  // A packed file has no platform path: the empty text.
  pString fullPath(const fpath& path) override;
  pPtr<pBuffer> open(const char* file, int32_t hint) override;

  sqlite3* db = nullptr;

 private:
  // One "_db" line naming the file, this database and SQLite's reason.
  void report(const char* what, const char* file, int rc) const;

  std::string file_;  // the database's platform path, for the log
};

// Whether the linked SQLite is the thread-safe build; logged once when not.
bool sqlite_is_threadsafe();

}  // namespace zelko::io
