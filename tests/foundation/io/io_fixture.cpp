#include "io_fixture.h"

#include <sqlite3.h>

#include <stdexcept>

#include "foundation/buffer.h"
#include "foundation/io/path_cache.h"
#include "platform/paths.h"

namespace zelko::test {

io_world::io_world() {
  platform::set_bundle_path(bundle.path());
  platform::set_documents_path(documents.path());
  io::path_cache_clear();
  server_ = new io::pIOServer;
}

io_world::~io_world() {
  server_ = nullptr;
  io::path_cache_clear();
  platform::set_bundle_path("");
  platform::set_documents_path("");
}

void make_pdb(const std::string& path, const std::map<std::string, std::string>& rows) {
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

std::string text_of(const pBuffer* buffer) {
  pBuffer* b = const_cast<pBuffer*>(buffer);
  if (!b || b->size() <= 0) return "";
  return std::string(static_cast<const char*>(b->getData()), static_cast<size_t>(b->size()));
}

}  // namespace zelko::test
