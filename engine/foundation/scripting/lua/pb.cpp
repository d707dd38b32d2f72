// The pb script module: protocol-buffers wire primitives for scripts
// (varints, zigzag, fixed-width little-endian numbers) and the bounded
// output buffer "protobuf.IOString". Runs on the thread of the script state.
//
// Every offset and length is checked against the data: reads outside it and
// varints longer than 10 bytes raise script errors, and numbers outside a
// target type saturate at its limits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/math.h"
#include "foundation/scripting/lua/binding.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zelko::script {

namespace {

// Writes that would take count past this limit are rejected, so data never overflows; the whole
// iostring, buffer included, lives inside one userdata block.
constexpr size_t kIOStringMax = 65535;
constexpr const char* kIOString = "protobuf.IOString";

struct iostring {
  uint64_t count;
  char data[kIOStringMax];
};

iostring* check_iostring(lua_State* L) {
  // Raises a script error unless argument 1 is a userdata carrying the kIOString metatable.
  return static_cast<iostring*>(luaL_checkudata(L, 1, kIOString));
}

int io_tostring(lua_State* L) {
  iostring* s = check_iostring(L);
  lua_pushlstring(L, s->data, s->count);
  return 1;
}

int io_len(lua_State* L) {
  lua_pushnumber(L, static_cast<double>(check_iostring(L)->count));
  return 1;
}

int io_write(lua_State* L) {
  iostring* s = check_iostring(L);
  size_t len = 0;
  const char* bytes = luaL_checklstring(L, 2, &len);
  // The check runs before the copy, so a rejected write changes nothing: with count 65530, a
  // 10-byte write raises and count stays 65530.
  if (s->count + len > kIOStringMax) return luaL_error(L, "Out of range");
  std::memcpy(s->data + s->count, bytes, len);
  s->count += len;
  return 0;
}

int io_sub(lua_State* L) {
  iostring* s = check_iostring(L);
  double from = luaL_checknumber(L, 2);
  double to = luaL_checknumber(L, 3);
  // Positions are 1-based and inclusive like string.sub: from 2 to 4 pushes data[1..3], 3 bytes.
  // Fractions are truncated, and to == from yields one byte.
  if (to < from || to > static_cast<double>(s->count) || from < 1) {
    return luaL_error(L, "Out of range");
  }
  size_t a = static_cast<size_t>(from);
  size_t b = static_cast<size_t>(to);
  lua_pushlstring(L, s->data + a - 1, b - a + 1);
  return 1;
}

int io_clear(lua_State* L) {
  // Only count is reset; later writes overwrite the old bytes.
  check_iostring(L)->count = 0;
  return 0;
}

// Hands bytes to the writer at index 1 (the stack is cut back to it first).
void call_writer(lua_State* L, const char* bytes, size_t len) {
  // Dropping every argument above 1 means the writer, which must be callable, receives only the
  // bytes; errors it raises propagate through lua_call.
  lua_settop(L, 1);
  lua_pushlstring(L, bytes, len);
  lua_call(L, 1, 0);
}

// Seven bits per byte, low group first, with 0x80 set on every byte but the last: 300 gives 0xAC
// 0x02. A 64-bit value needs at most 10 bytes, which is the callers' buffer size.
size_t encode_varint(uint64_t v, char* out) {
  size_t n = 0;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    if (v) byte |= 0x80;
    out[n++] = static_cast<char>(byte);
  } while (v);
  return n;
}

int varint_encoder(lua_State* L) {
  double d = luaL_checknumber(L, 2);
  char buf[10];
  size_t n = encode_varint(saturate<uint64_t>(d), buf);
  call_writer(L, buf, n);
  return 0;
}

int signed_varint_encoder(lua_State* L) {
  double d = luaL_checknumber(L, 2);
  char buf[10];
  // A negative value goes through its two's-complement uint64 pattern, so -1 encodes as ten bytes.
  size_t n = encode_varint(static_cast<uint64_t>(saturate<int64_t>(d)), buf);
  call_writer(L, buf, n);
  return 0;
}

// The position argument at idx, checked to lie in the string.
size_t check_position(lua_State* L, int idx) {
  double p = luaL_checknumber(L, idx);
  // Positions here are zero-based byte offsets; negative and NaN values raise, and huge values
  // saturate and then fail the bounds check in varint_length.
  if (p < 0 || std::isnan(p)) luaL_error(L, "Out of range");
  return static_cast<size_t>(saturate<int64_t>(p));
}

// Length of the varint at p; raises when it is cut off or longer than 10 bytes.
size_t varint_length(lua_State* L, const char* s, size_t n, size_t p) {
  // Stops at the first byte with the high bit clear, counting it: AC 02 at p = 0 gives 2. More
  // than 10 bytes, or data ending first, falls through to the error.
  for (size_t k = p; k < n && k - p < 10; ++k) {
    if (static_cast<uint8_t>(s[k]) < 0x80) return k - p + 1;
  }
  // luaL_error does not return, so the return below is never reached.
  luaL_error(L, "error data %s, len:%d", p < n ? s + p : "", -1);
  return 0;
}

// The varint the arguments name: string 1 from the position in argument 2;
// raises as check_position and varint_length do.
struct varint_at {
  const char* s;
  size_t p;  // first byte
  size_t k;  // byte count
};
varint_at check_varint(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  size_t p = check_position(L, 2);
  return {s, p, varint_length(L, s, n, p)};
}

uint64_t decode_varint(const char* s, size_t p, size_t k) {
  uint64_t v = 0;
  // Each byte's low 7 bits are placed 7*j bits up; on the tenth byte the shift is 63, so bits
  // beyond 64 are dropped.
  for (size_t j = 0; j < k; ++j) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[p + j]) & 0x7f) << (7 * j);
  return v;
}

int read_tag(lua_State* L) {
  varint_at v = check_varint(L);
  // The tag comes back as its raw bytes plus the offset just past it, so callers can compare tags
  // as strings and continue reading from there.
  lua_pushlstring(L, v.s + v.p, v.k);
  lua_pushnumber(L, static_cast<double>(v.p + v.k));
  return 2;
}

int varint_decoder(lua_State* L) {
  varint_at v = check_varint(L);
  lua_pushnumber(L, static_cast<double>(decode_varint(v.s, v.p, v.k)));
  lua_pushnumber(L, static_cast<double>(v.p + v.k));
  return 2;
}

int signed_varint_decoder(lua_State* L) {
  varint_at v = check_varint(L);
  // Reinterpreting the bits as int64 lets the ten-byte encoding of -1 decode back to -1.
  lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(decode_varint(v.s, v.p, v.k))));
  lua_pushnumber(L, static_cast<double>(v.p + v.k));
  return 2;
}

// Copies v's bytes to buf (host byte order); their count.
template <class T>
size_t put_bytes(char* buf, T v) {
  std::memcpy(buf, &v, sizeof v);
  return sizeof v;
}

// The T whose bytes stand at at (host byte order).
template <class T>
T get_bytes(const char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

int format_letter(lua_State* L, int idx) {
  // The format is passed as a number; only its low byte is compared against character codes such
  // as 'I' or 'q'.
  return static_cast<int>(saturate<int64_t>(luaL_checknumber(L, idx)) & 0xff);
}

// Arguments are writer, format, value; the bytes are in host order, and 'f' narrows the double to
// float before copying.
int struct_pack(lua_State* L) {
  int letter = format_letter(L, 2);
  double d = luaL_checknumber(L, 3);
  char buf[8];
  size_t n = 0;
  switch (letter) {
    case 'I': n = put_bytes(buf, saturate<uint32_t>(d)); break;
    case 'i': n = put_bytes(buf, saturate<int32_t>(d)); break;
    case 'Q': n = put_bytes(buf, saturate<uint64_t>(d)); break;
    case 'q': n = put_bytes(buf, saturate<int64_t>(d)); break;
    case 'f': n = put_bytes(buf, static_cast<float>(d)); break;
    case 'd': n = put_bytes(buf, d); break;
    default:
      return luaL_error(L, "Unknown, format");
  }
  call_writer(L, buf, n);
  return 0;
}

int struct_unpack(lua_State* L) {
  int letter = format_letter(L, 1);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 2, &n);
  size_t width = 0;
  switch (letter) {
    case 'I':
    case 'i':
    case 'f': width = 4; break;
    case 'Q':
    case 'q':
    case 'd': width = 8; break;
    default: return luaL_error(L, "Unknown, format");
  }
  size_t p = check_position(L, 3);
  // Written as n - p < width rather than p + width > n so the sum cannot overflow: with n = 10, p
  // = 8 and width 4, 2 < 4 raises.
  if (p > n || n - p < width) return luaL_error(L, "Out of range");
  const char* at = s + p;
  double out = 0;
  switch (letter) {
    case 'I': out = get_bytes<uint32_t>(at); break;
    case 'i': out = get_bytes<int32_t>(at); break;
    case 'Q': out = static_cast<double>(get_bytes<uint64_t>(at)); break;
    case 'q': out = static_cast<double>(get_bytes<int64_t>(at)); break;
    case 'f': out = get_bytes<float>(at); break;
    case 'd': out = get_bytes<double>(at); break;
  }
  lua_pushnumber(L, out);
  return 1;
}

int zig_zag_encode32(lua_State* L) {
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(saturate<int64_t>(luaL_checknumber(L, 1))));
  // n >> 31 is all ones for negatives, so -1 becomes 1, 1 becomes 2 and -2 becomes 3; the input is
  // first saturated to int64 and then cut to its low 32 bits.
  uint32_t v = (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
  lua_pushnumber(L, v);
  return 1;
}

int zig_zag_decode32(lua_State* L) {
  uint32_t n = static_cast<uint32_t>(saturate<int64_t>(luaL_checknumber(L, 1)));
  // 0u - (n & 1) is an all-ones mask for odd n: 3 gives 1 ^ 0xFFFFFFFF, which is -2.
  int32_t v = static_cast<int32_t>((n >> 1) ^ (0u - (n & 1)));
  lua_pushnumber(L, v);
  return 1;
}

int zig_zag_encode64(lua_State* L) {
  int64_t n = saturate<int64_t>(luaL_checknumber(L, 1));
  uint64_t v = (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
  // The result is reinterpreted as signed before it is pushed, so encodings with the top bit set
  // come out negative.
  lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(v)));
  return 1;
}

int zig_zag_decode64(lua_State* L) {
  uint64_t n = saturate<uint64_t>(luaL_checknumber(L, 1));
  int64_t v = static_cast<int64_t>((n >> 1) ^ (0ull - (n & 1)));
  lua_pushnumber(L, static_cast<double>(v));
  return 1;
}

int new_iostring(lua_State* L) {
  // The block is the full iostring size on every call; only count is set, and the metatable must
  // already be registered by luaopen_pb.
  auto* s = static_cast<iostring*>(lua_newuserdata(L, sizeof(iostring)));
  s->count = 0;
  luaL_getmetatable(L, kIOString);
  lua_setmetatable(L, -2);
  return 1;
}

// These functions go into the metatable itself; because __index points back at it, s:write(...)
// resolves here and #s reaches __len.
const luaL_Reg kIOStringMethods[] = {
    {"__tostring", io_tostring}, {"__len", io_len}, {"write", io_write},
    {"sub", io_sub},             {"clear", io_clear}, {nullptr, nullptr},
};

const luaL_Reg kPbFunctions[] = {
    {"varint_encoder", varint_encoder},
    {"signed_varint_encoder", signed_varint_encoder},
    {"read_tag", read_tag},
    {"struct_pack", struct_pack},
    {"struct_unpack", struct_unpack},
    {"varint_decoder", varint_decoder},
    {"signed_varint_decoder", signed_varint_decoder},
    {"zig_zag_decode32", zig_zag_decode32},
    {"zig_zag_encode32", zig_zag_encode32},
    {"zig_zag_decode64", zig_zag_decode64},
    {"zig_zag_encode64", zig_zag_encode64},
    {"new_iostring", new_iostring},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_pb(lua_State* L) {
  // Builds and fills the IOString metatable and pops it, then leaves the pb table on the stack as
  // the module's single return value.
  luaL_newmetatable(L, kIOString);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kIOStringMethods);
  lua_pop(L, 1);
  luaL_register(L, "pb", kPbFunctions);
  return 1;
}

}  // namespace zelko::script
