// The pb module's readers on arbitrary message bytes (what scripts decode
// from the network): varints, tags and fixed-width numbers at every offset
// either decode or raise a script error; nothing reads outside the string.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/scripting/lua/lua_server.h"
#include "foundation/scripting/lua/script_host.h"

namespace {

zelko::script::pScriptServer* server() {
  static zelko::script::file_script_host* host = [] {
    auto* h = new zelko::script::file_script_host();
    h->set_echo(true);
    return h;
  }();
  static zelko::script::pScriptServer* s = [] {
    zelko::script::pScriptServer* srv = zelko::script::create_script_server("lua");
    srv->init(host);
    return srv;
  }();
  return s;
}

const char kReaders[] =
    "local s = ...\n"
    "for p = -1, #s + 1 do\n"
    "  pcall(pb.read_tag, s, p)\n"
    "  pcall(pb.varint_decoder, s, p)\n"
    "  pcall(pb.signed_varint_decoder, s, p)\n"
    "  for _, f in ipairs({73, 105, 81, 113, 102, 100, 0}) do pcall(pb.struct_unpack, f, s, p) end\n"
    "end\n"
    "local io = pb.new_iostring()\n"
    "pcall(io.write, io, s)\n"
    "pcall(io.sub, io, #s % 7, #s)\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string code = "(function(...)\n";
  code += kReaders;
  code += "end)(\"";
  char esc[8];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(esc, sizeof(esc), "\\%03u", static_cast<unsigned>(data[i]));
    code += esc;
  }
  code += "\")\n";
  if (!server()->run_script(code.data(), "pb_fuzz", static_cast<int>(code.size()))) std::abort();
  return 0;
}
