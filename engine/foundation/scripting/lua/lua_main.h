// The body of zelko-lua, shared with test hosts that publish extra classes:
//
//   zelko-lua [--bundle DIR] [--documents DIR] SCRIPT.lua [ARGS...]
//
// Creates the "lua" script server over a file_script_host, runs import.lua
// (server init), every registration function, then `extra` (when given),
// sets `arg` (arg[0] the script path, arg[1..] ARGS) and runs SCRIPT.lua, a
// host path. With --bundle, an I/O server is made over the bundle (and the
// Documents folder) whose "script" mount (downloaded scripts, then the
// bundle's home/script64.pdb) is asked first; then scripts are found in
// DIR/script of each bundle, the engine's default scripts (the "script"
// folder beside the program) and the folder of SCRIPT.lua. Returns 0 when the script ran to its end, 1 on a script
// error (the report on standard error), 2 on bad usage.
#pragma once

namespace zelko::script {

class registrar;

using extra_registration = void (*)(registrar& r);

int lua_main(int argc, char** argv, extra_registration extra);

}  // namespace zelko::script
