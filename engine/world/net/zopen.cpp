#include "world/net/zopen.h"

#include <cstring>
#include <new>

namespace zelko::net {

zstate* zopen(const char* mode, int bits) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w') || mode[1] != '\0') return nullptr;
  if (bits == 0) bits = 12;
  if (bits < 9 || bits > 12) return nullptr;
  auto* z = new (std::nothrow) zstate();
  if (!z) return nullptr;
  std::memset(z->prefix, 0, sizeof z->prefix);
  std::memset(z->suffix, 0, sizeof z->suffix);
  z->mode = mode[0];
  z->bits = bits;
  z->table_size = 1 << bits;
  return z;
}

void zclose(zstate* z) { delete z; }

namespace {

// The next code, or -1 when fewer than `bits` bits remain.
inline int getcode(zstate* z, const uint8_t* in, size_t in_len) {
  size_t total = in_len * 8;
  if (z->bitpos + static_cast<size_t>(z->bits) > total) return -1;
  size_t b = z->bitpos >> 3;
  unsigned shift = static_cast<unsigned>(z->bitpos & 7);
  uint32_t v = in[b];
  if (b + 1 < in_len) v |= static_cast<uint32_t>(in[b + 1]) << 8;
  if (b + 2 < in_len) v |= static_cast<uint32_t>(in[b + 2]) << 16;
  z->bitpos += static_cast<size_t>(z->bits);
  return static_cast<int>((v >> shift) & ((1u << z->bits) - 1));
}

// Writes the string of code (known to be below next_free) to out; false when
// the chain is longer than the table (a damaged table), which cannot happen
// for entries built here but is checked all the same.
inline bool expand(zstate* z, int code, std::vector<uint8_t>& out, uint8_t* first) {
  int sp = 0;
  while (code >= 256) {
    if (sp >= static_cast<int>(sizeof z->stack)) return false;
    z->stack[sp++] = z->suffix[code];
    code = z->prefix[code];
  }
  *first = static_cast<uint8_t>(code);
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(sp) + 1);
  uint8_t* dst = out.data() + at;
  *dst++ = static_cast<uint8_t>(code);
  while (sp > 0) *dst++ = z->stack[--sp];
  return true;
}

}  // namespace

zread_result zread(zstate* z, const uint8_t* in, size_t in_len, std::vector<uint8_t>& out,
                   size_t message_start, size_t max_out) {
  if (z->step == 3) return zread_error;
  if (z->step == 0) {
    for (int c = 0; c < 256; ++c) {
      z->prefix[c] = 0;
      z->suffix[c] = static_cast<uint8_t>(c);
    }
    z->next_free = lzw_first_free;
    z->step = 1;
  }
  auto fail = [z] {
    z->step = 3;
    return zread_error;
  };
  for (;;) {
    if (out.size() - message_start > max_out) return fail();
    int code = getcode(z, in, in_len);
    if (code < 0) return zread_more;
    if (z->step == 1) {
      // First code of a message: a data code that defines nothing.
      if (code == lzw_clear || code == lzw_eob || code >= z->next_free) return fail();
      uint8_t first;
      if (!expand(z, code, out, &first)) return fail();
      z->prev_code = code;
      z->prev_first = first;
      z->step = 2;
      continue;
    }
    if (code == lzw_clear) {
      for (int c = 0; c < 256; ++c) z->prefix[c] = 0;
      z->next_free = lzw_eob;
      continue;
    }
    if (code == lzw_eob) {
      z->bitpos = (z->bitpos + 7) & ~static_cast<size_t>(7);
      z->step = 1;
      return zread_end;
    }
    uint8_t first;
    if (code > z->next_free || (code == z->next_free && z->prev_code < 0)) return fail();
    if (code == z->next_free) {
      // The string this very code defines: the previous string and its own
      // first byte.
      if (!expand(z, z->prev_code, out, &first)) return fail();
      out.push_back(first);
    } else if (!expand(z, code, out, &first)) {
      return fail();
    }
    if (z->next_free < z->table_size) {
      z->prefix[z->next_free] = static_cast<uint16_t>(z->prev_code);
      z->suffix[z->next_free] = first;
      ++z->next_free;
    }
    z->prev_code = code;
    z->prev_first = first;
  }
}

}  // namespace zelko::net
