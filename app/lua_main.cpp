/*
 * Runs one Lua script from the command line with the mounts, configuration and registrations the
 * application gives its scripts. It parses the options, reads the script, builds the file system
 * and configuration and puts them in the engine context, and sets the host's search folders. It
 * then creates and registers the Lua server, sets arg and runs the script. The context entries are
 * cleared before config and files are released.
 */
#include "app/lua_main.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "foundation/buffer.h"
#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "foundation/scripting/lua/lua_server.h"
#include "foundation/scripting/lua/script_host.h"
#include "foundation/scripting/registration.h"
#include "platform/paths.h"

extern "C" {
#include <lua.h>
}

namespace zelko::sys {

namespace {

// Splits at the last slash: "a/b.lua" gives "a", "/b.lua" gives "/", and a bare "b.lua" gives ".".
std::string folder_of(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

std::string program_folder() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is kept for it; on failure the current folder is
  // used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return folder_of(buf);
}

int usage() {
  std::fprintf(stderr, "usage: zelko-lua [--bundle DIR] [--documents DIR] SCRIPT.lua [ARGS...]\n");
  return 2;
}

}  // namespace

int lua_main(int argc, char** argv, extra_registration extra, const char* default_bundle) {
  keep_standard_streams_open();
  std::vector<std::string> bundles;
  std::string documents;
  int i = 1;
  for (; i < argc; ++i) {
    // A --bundle or --documents given as the last argument has no value, so it falls through to
    // the unknown-option case and ends in usage.
    if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc) {
      bundles.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--documents") == 0 && i + 1 < argc) {
      documents = argv[++i];
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      return usage();
    } else {
      // The first argument that does not start with -- is the script; everything after it goes to
      // arg, even text that looks like an option.
      break;
    }
  }
  if (i >= argc) return usage();
  std::string script = argv[i];

  pPtr<pBuffer> bytes = script::file_script_host::read_file(script);
  if (!bytes) {
    std::fprintf(stderr, "zelko-lua: cannot read %s\n", script.c_str());
    return 1;
  }

  // The application's file system and configuration, as its init builds
  // them: the "script" mount holds the downloaded scripts, then the
  // bundle's script database.
  if (bundles.empty() && default_bundle && *default_bundle) bundles.emplace_back(default_bundle);
  // Only the first bundle becomes the platform's bundle path; further bundles only add script
  // folders.
  if (!bundles.empty()) platform::set_bundle_path(bundles[0]);
  if (!documents.empty()) platform::set_documents_path(documents);
  pPtr<io::pIOServer> files(new io::pIOServer());
  pPtr<pConfig> config(new pConfig());
  mount_configuration(*files, *config, "etc:config.json");
  mount_scripts(*files);
  mount_update_folders(*files);
  mount_bundle(*files);
  engine_context().setIOServer(files.get());
  engine_context().setConfig(config.get());

  script::file_script_host host;
  io::pIOServer* fs = files.get();
  host.set_opener([fs](const char* name) { return fs->open((std::string("script:") + name).c_str()); });
  for (const std::string& b : bundles) host.add_folder(b + "/script");
  host.add_folder(program_folder() + "/script");
  host.add_folder(folder_of(script));

  std::unique_ptr<script::pScriptServer> server(script::create_script_server("lua"));
  server->init(&host);
  script::register_all(server.get());
  if (extra) {
    script::registrar r(server.get());
    extra(r);
  }

  lua_State* L = static_cast<script::pLuaServer*>(server.get())->state();
  lua_newtable(L);
  for (int k = i; k < argc; ++k) {
    lua_pushstring(L, argv[k]);
    // Indices count from the script: for "zelko-lua a.lua x", arg[0] is "a.lua" and arg[1] is "x".
    lua_rawseti(L, -2, k - i);
  }
  // Stored raw: this runs outside any protected call, where an error from a
  // game's _G metamethod (a strict mode refusing new globals) would end the
  // program; the arguments are the host's, not a global the game declares.
  lua_pushstring(L, "arg");
  // Puts the key beneath the table, the key-then-value order rawset takes.
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);

  bool ok = server->run_script(bytes->getData(), script.c_str(), bytes->size());
  bytes.release();
  server.reset();
  engine_context().setConfig(nullptr);
  engine_context().setIOServer(nullptr);
  config.release();
  files.release();
  return ok ? 0 : 1;
}

}  // namespace zelko::sys
