// Test helpers for the virtual file system: a bundle and a Documents folder
// in temporary folders, an I/O server, and resource databases made with
// SQLite.
#pragma once

#include <map>
#include <string>

#include "foundation/io/io_server.h"
#include "foundation/ref.h"
#include "support/resource_db.h"
#include "support/temp_dir.h"

namespace zelko::test {

// Points "bundle:" and "appdoc:" at fresh temporary folders and creates the
// I/O server for the scope of the object; clears the path cache around it.
class io_world {
 public:
  io_world();
  ~io_world();
  io_world(const io_world&) = delete;
  io_world& operator=(const io_world&) = delete;

  io::pIOServer& server() { return *server_; }
  temp_dir bundle;
  temp_dir documents;
  temp_dir scratch;

 private:
  pPtr<io::pIOServer> server_;
};

// The bytes of a buffer as a string ("" for null).
std::string text_of(const class zelko::pBuffer* buffer);

}  // namespace zelko::test
