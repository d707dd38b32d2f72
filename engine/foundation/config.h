// The engine's configuration: one JSON document read from a virtual path
// through the I/O server, looked up by section, key and default. Every lookup
// first asks the process environment for "<section>_<key>", so a setting can
// be overridden without touching the file. Changes write the whole document
// back through the I/O server.
//
// Ownership: holds a counted handle of the I/O server; the path text is not
// copied (the caller keeps it valid). The function-static result of
// getConfigStr is shared by every caller and replaced by the next call.
// Threads: main thread only, no locks.
#pragma once

#include "foundation/io/io_server.h"
#include "foundation/json/value.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

class pConfig : public script::pScriptable {
 public:
  pConfig();
  ~pConfig() override;

  void setIOServer(const pPtr<io::pIOServer>& server);
  // Reads path (kept, not copied) into the document. False, and the document
  // unchanged, when the file cannot be opened. False too when the text has a
  // JSON error: what was read before it is kept, and one error line under
  // "pConfig" names the file, the line and the column.
  bool load(const char* path);
  // Writes the document to the loaded path. False (and a log line under
  // "pConfig" naming the path and the reason) when it cannot be written.
  bool save();

  // The environment's value when set; else the member's number (a real
  // truncated toward zero, a boolean 0 or 1, null 0); else def. A member
  // that holds no number (a text, array, object, or a number outside the
  // signed 32-bit range) reads as def, with a log line.
  int getConfigInt(const char* section, const char* key, int def);
  // The environment's text when set; else the member's text, valid until the
  // next getConfigStr that finds its key; else def itself. A member that
  // holds no text reads as def, with a log line.
  const char* getConfigStr(const char* section, const char* key, const char* def);
  // Store the value in the document (a section that is no object becomes an
  // empty one) and save. The environment is neither read nor changed.
  void setConfigInt(const char* section, const char* key, int value);
  void setConfigStr(const char* section, const char* key, const char* value);

  const pValue& root() const { return root_; }
  const char* path() const { return path_; }

 private:
  // The member key of section, or null when the root, the section or the
  // member is missing. The section is looked up through the inserting access
  // (a missing section is added as null), as a reader always has.
  const pValue* member_of(const char* section, const char* key);
  void set_member(const char* section, const char* key, pValue value);

  const char* path_ = nullptr;
  pValue root_;
  pPtr<io::pIOServer> io_;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pConfig, void)
