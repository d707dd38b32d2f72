#include "foundation/io/dbfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "foundation/buffer.h"
#include "foundation/io/fpath.h"
#include "foundation/log.h"
#include "foundation/math.h"
#include "foundation/regular_file.h"
#include "platform/paths.h"

namespace zelko::io {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS resource (file_name varchar(260) PRIMARY KEY, md5 var_char(32), "
    "file_data BLOB)";

// Reads release SQLite's memory once the process uses this much.
constexpr sqlite3_int64 kMemoryMark = 6291456;

bool busy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Prepares query, which takes one file name, and steps it; while the
// database is busy it steps again 1 ms later, at most retries times. Null,
// with *rc the preparation's result, when the query cannot be prepared; else
// the statement, which the caller finalizes, with *rc the last step's result.
sqlite3_stmt* look_up(sqlite3* db, const char* query, const char* file, int retries, int* rc) {
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_bind_text(stmt, 1, file, -1, SQLITE_STATIC);
  *rc = sqlite3_step(stmt);
  for (int sleeps = 0; busy(*rc) && sleeps < retries; ++sleeps) {
    sleep_ms(1);
    *rc = sqlite3_step(stmt);
  }
  return stmt;
}

// Why the database's "resource" is not the plain table the look-ups are
// made for, or "" when it is. A view or a virtual table runs what the file
// says on every look-up (a recursive view never ends), and a generated
// column computes its value on every read (a zeroblob of a gigabyte), so
// neither is taken from a file.
std::string layout_refusal(sqlite3* db) {
  std::string refusal;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "select type, sql from sqlite_master where name = 'resource' collate nocase", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    refusal = std::string("its schema cannot be read: ") + sqlite3_errmsg(db);
  } else if (sqlite3_step(stmt) != SQLITE_ROW) {
    refusal = "it has no \"resource\" table";
  } else {
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    if (!type || std::string(type) != "table") {
      refusal = std::string("\"resource\" is a ") + (type ? type : "nameless entry") + ", not a table";
    } else if (sql && sqlite3_strnicmp(sql, "create virtual", 14) == 0) {
      refusal = "\"resource\" is a virtual table";
    }
  }
  sqlite3_finalize(stmt);
  if (!refusal.empty()) return refusal;
  // Column 6 of table_xinfo is "hidden": 2 and 3 mark generated columns.
  if (sqlite3_prepare_v2(db, "pragma table_xinfo(resource)", -1, &stmt, nullptr) != SQLITE_OK) {
    refusal = std::string("its schema cannot be read: ") + sqlite3_errmsg(db);
  } else {
    while (refusal.empty() && sqlite3_step(stmt) == SQLITE_ROW) {
      if (sqlite3_column_int(stmt, 6) != 0) {
        const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        refusal = std::string("\"resource\" has the generated column ") + (column ? column : "");
      }
    }
  }
  sqlite3_finalize(stmt);
  return refusal;
}

}  // namespace

bool sqlite_is_threadsafe() {
  static const bool safe = [] {
    bool ok = sqlite3_threadsafe() != 0;
    if (!ok) log_message("_db", "sqlite is not the thread-safe build: resource databases refused");
    return ok;
  }();
  return safe;
}

pDBFS::~pDBFS() {
  if (db) sqlite3_close(db);
}

bool pDBFS::init(const char*, const char* text) {
  if (!text || !sqlite_is_threadsafe()) return false;
  std::string t = text;
  std::string path;
  int flags = SQLITE_OPEN_READONLY;
  if (t.rfind("bundle:", 0) == 0) {
    path = platform::bundle_path() + "/" + t.substr(7);
  } else if (t.rfind("appdoc:", 0) == 0) {
    path = platform::documents_path() + "/" + t.substr(7);
    flags = SQLITE_OPEN_READWRITE;
  } else {
    path = t;
  }
  // A missing file would otherwise become a new empty database, and SQLite
  // would wait for ever opening a FIFO.
  if (!regular_file_or_missing(path.c_str(), "_db")) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    log_message("_db", "open failed %s: no such database file", path.c_str());
    return false;
  }
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    log_message("_db", "open failed %d: %s: %s\n", rc, path.c_str(), sqlite3_errstr(rc));
    sqlite3_close(db);
    db = nullptr;
    return false;
  }
  const std::string refusal = layout_refusal(db);
  if (!refusal.empty()) {
    log_message("_db", "open failed: %s: %s", path.c_str(), refusal.c_str());
    sqlite3_close(db);
    db = nullptr;
    return false;
  }
  file_ = path;
  return true;
}

void pDBFS::report(const char* what, const char* file, int rc) const {
  log_message("_db", "%s: %s %s failed %d: %s", file_.c_str(), what, file, rc, sqlite3_errstr(rc));
}

bool pDBFS::exist(const char* file, int32_t, bool) {
  if (!db || !file) return false;
  int rc = 0;
  sqlite3_stmt* stmt =
      look_up(db, "select file_name from resource where file_name = ?", file, 1000, &rc);
  if (!stmt) {
    report("look up", file, rc);
    return false;
  }
  sqlite3_finalize(stmt);
  // No row is a plain answer; anything else (a damaged page, a lock held
  // past the waiting time) is a database fault worth naming.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) report("look up", file, rc);
  return rc == SQLITE_ROW;
}

pString pDBFS::fullPath(const fpath&) { return pString(); }

pPtr<pBuffer> pDBFS::open(const char* file, int32_t) {
  if (!db || !file) return nullptr;
  int rc = 0;
  sqlite3_stmt* stmt = look_up(db, "select * from resource where file_name = ?", file, 100, &rc);
  if (!stmt) {
    report("read", file, rc);
    return nullptr;
  }
  if (rc != SQLITE_ROW) {
    sqlite3_finalize(stmt);
    // A file the index lists can still sit on a damaged page: the caller
    // gets no buffer, the log says which file of which database and why.
    if (rc != SQLITE_DONE) report("read", file, rc);
    return nullptr;
  }
  pPtr<pBuffer> buf(new pBuffer);
  int length = sqlite3_column_bytes(stmt, 2);
  const void* blob = sqlite3_column_blob(stmt, 2);
  if (blob && length > 0) buf->write(blob, length);
  buf->seek(0, 0);
  sqlite3_finalize(stmt);
  sqlite3_int64 used = sqlite3_memory_used();
  if (used >= kMemoryMark) {
    sqlite3_db_release_memory(db);
    log_message("db", "sqlite memory %dM", static_cast<int>(used / 1048576));
  }
  return buf;
}

}  // namespace zelko::io
