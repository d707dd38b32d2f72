/*
 * Fills the script registration slots for the downloader, the I/O server, the update agent and
 * script HTTP, then sets a factory that returns a new pHttpFS on each call.
 */
#include "foundation/io/io_install.h"

#include "foundation/io/http_fs.h"
#include "foundation/scripting/registration.h"

namespace zelko::io {

// Defined beside the classes they register.
void fill_http_downloader_slots(script::script_api& api);
void fill_io_server_slots(script::script_api& api);
void fill_script_http_slots(script::script_api& api);
void fill_update_agent_slots(script::script_api& api);

void install_io(script::script_api& api) {
  fill_http_downloader_slots(api);
  fill_io_server_slots(api);
  fill_update_agent_slots(api);
  fill_script_http_slots(api);
  set_http_filesystem_factory([]() -> ffilesystem* { return new pHttpFS(); });
}

}  // namespace zelko::io
