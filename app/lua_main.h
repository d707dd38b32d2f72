// The body of zelko-lua, shared with test hosts that publish extra classes:
//
//   zelko-lua [--bundle DIR] [--documents DIR] SCRIPT.lua [ARGS...]
//
// Builds what the application's init builds for scripts: an I/O server with
// the application's mounts over the bundle (default_bundle when --bundle is
// not given) and the Documents folder, and the configuration from
// etc:config.json, both put in the engine context. Then creates the "lua"
// script server over a file_script_host, runs import.lua (server init),
// every registration function, then `extra` (when given), sets `arg` (arg[0]
// the script path, arg[1..] ARGS) and runs SCRIPT.lua, a host path.
// Scripts are found in the "script" mount first (downloaded scripts, then
// the bundle's home/script64.pdb), then in DIR/script of each bundle, the
// engine's default scripts (the "script" folder beside the program) and the
// folder of SCRIPT.lua. Returns 0 when the script ran to its end, 1 on a
// script error (the report on standard error), 2 on bad usage.
#pragma once

namespace zelko::script {
class registrar;
}

namespace zelko::sys {

using extra_registration = void (*)(script::registrar& r);

int lua_main(int argc, char** argv, extra_registration extra, const char* default_bundle);

}  // namespace zelko::sys
