// Resource databases for tests and benchmarks: the SQLite file with the
// table "resource" (file_name, md5, file_data) that the database file system
// serves. Header only and free of any test framework, so benchmarks can use
// it too.
#pragma once

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>

namespace zelko::test {

// Writes the rows (file name to bytes) into the database at path, creating
// the file and table when missing and replacing rows of the same name.
// Throws std::runtime_error when the file cannot be opened or a row is not
// written.
inline void make_pdb(const std::string& path, const std::map<std::string, std::string>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS resource (file_name varchar(260) PRIMARY KEY, md5 "
               "var_char(32), file_data BLOB)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO resource VALUES (?, ?, ?)", -1, &stmt, nullptr);
  for (const auto& [name, bytes] : rows) {
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, "00000000000000000000000000000000", -1, SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert " + name);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace zelko::test
