// The I/O server's script methods and the two POSIX checks scripts may call.
// Scripts reach the one server through the application's getIOServer.
#include "foundation/buffer.h"
#include "foundation/io/io_server.h"
#include "foundation/io/psysio.h"
#include "foundation/scripting/registration.h"

namespace {

using zelko::io::pIOServer;

void bind_pIOServer(zelko::script::registrar& r) {
  r.cls<pIOServer>()
      .member<&pIOServer::open>("open", true)
      .member<&pIOServer::exist>("exist")
      .member<&pIOServer::mount>("mount")
      .member<&pIOServer::mountFront>("mountFront")
      .member<&pIOServer::mountUpdate>("mountUpdate")
      .member<&pIOServer::mountUpdateFront>("mountUpdateFront")
      .member<&pIOServer::unmountDevice>("unmountDevice")
      .member<&pIOServer::unmountUpdate>("unmountUpdate")
      .member<&pIOServer::getFileTime>("getFileTime")
      .member<&pIOServer::save>("save")
      .member<&pIOServer::remove>("remove")
      .member<&pIOServer::cleanAllFileCache>("cleanAllFileCache");
}

void bind_psysio(zelko::script::registrar& r) {
  r.static_fn<&zelko::io::psysio::fileExist>("zelko::io::psysio", "fileExist");
  r.static_fn<&zelko::io::psysio::directoryExist>("zelko::io::psysio", "directoryExist");
}

}  // namespace

namespace zelko::io {

// This file's registration slots; the subsystem's install function calls it.
void fill_io_server_slots(script::script_api& api) {
  api.fill("zelko::io::pIOServer", bind_pIOServer);
  api.fill("zelko::io::psysio", bind_psysio);
}

}  // namespace zelko::io
