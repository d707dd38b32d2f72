#include "platform/audio_headers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/byte_order.h"

namespace zelko::platform {

namespace {

// A "synchsafe" ID3 size, seven bits a byte, read as the mixer reads it:
// without dropping a top bit that should be clear.
uint32_t synchsafe(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 21) + (static_cast<uint32_t>(p[1]) << 14) +
         (static_cast<uint32_t>(p[2]) << 7) + p[3];
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char text[200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// The fields every sound's format shares: the readers divide by the
// channels and the frame size, and size their resampler from the rate.
std::string format_fault(const char* where, unsigned channels, uint32_t rate, unsigned bits) {
  if (channels == 0 || channels > max_sound_channels) {
    return format("its %s gives %u channels (a sound has 1 to %u)", where, channels, max_sound_channels);
  }
  if (rate == 0 || rate >= sound_rate_limit) {
    return format("its %s gives a sample rate of %u Hz (a sound has 1 to %u)", where, rate, sound_rate_limit - 1);
  }
  if (bits == 0 || bits > 64) return format("its %s gives %u bits a sample (a sound has 1 to 64)", where, bits);
  return "";
}

// The ID3v2 tag at the start of d, read as the mixer's tag reader reads it:
// of the title, artist, album and copyright frames of a version 3 or 4 tag
// it decodes as many bytes as the frame announces, out of a buffer of 1,024.
std::string id3v2_fault(const uint8_t* d, size_t n, const char* what) {
  constexpr size_t buffer = 1024;
  if (n < 10 || std::memcmp(d, "ID3", 3) != 0 || d[3] == 0xFF || d[4] == 0xFF) return "";
  if ((d[6] | d[7] | d[8] | d[9]) & 0x80) return "";  // no tag the reader takes
  const unsigned version = d[3];
  if (version != 3 && version != 4) return "";  // version 2 decodes only what it read
  size_t at = 10;
  size_t end = 10 + static_cast<size_t>(synchsafe(d + 6));
  if (d[5] & 0x40) {  // an extended header
    if (n < 14) return "";
    const size_t extended = synchsafe(d + 10);
    at += extended + 4;
    end += extended + 4;
  }
  if (d[5] & 0x10) end += 10;  // a footer
  while (at < end && at + 10 <= n) {
    const uint8_t* frame = d + at;
    if (std::memcmp(frame, "\0\0\0\0", 4) == 0) break;
    const uint32_t size = version == 4 ? synchsafe(frame + 4) : get_be32(frame + 4);
    static const char* const decoded[] = {"TIT2", "TPE1", "TALB", "TCOP"};
    for (const char* key : decoded) {
      if (std::memcmp(frame, key, 4) == 0 && size >= buffer) {
        return format("its %s frame %.4s is %u bytes long (the mixer reads tag texts of up to %zu)", what, key,
                      size, buffer - 1);
      }
    }
    // A long frame is skipped from its start, not from its end: the next
    // one is looked for where the reader looks.
    at += size < buffer ? 10 + size : size;
  }
  return "";
}

struct riff_chunk {
  char type[5];
  size_t at;      // the chunk's header
  uint32_t size;  // as announced
  bool fits;      // its body lies within the file
};

// The chunks of a RIFF WAVE file, read from the first after the form type:
// with their pad bytes (as the mixer's sample loader reads them) or without
// (as its stream reader does, which also stops at a chunk of length 0).
std::vector<riff_chunk> riff_chunks(const uint8_t* d, size_t n, bool padded) {
  std::vector<riff_chunk> chunks;
  for (size_t at = 12; n - at >= 8;) {
    riff_chunk c{};
    std::memcpy(c.type, d + at, 4);
    c.at = at;
    c.size = get_le32(d + at + 4);
    c.fits = c.size <= n - at - 8;
    if (c.size == 0 && !padded) break;
    chunks.push_back(c);
    if (!c.fits) break;
    at += 8 + static_cast<size_t>(c.size);
    if (padded) at += c.size & 1;
    if (at > n) break;
  }
  return chunks;
}

// The stream reader copies each of the title, artist, album and copyright
// texts of a LIST INFO chunk up to the text's ending zero byte.
std::string list_fault(const uint8_t* body, uint32_t size) {
  if (size < 4) return format("its LIST chunk is %u bytes long, too short for its list type", size);
  if (std::memcmp(body, "INFO", 4) != 0) return "";
  static const char* const copied[] = {"INAM", "IART", "IALB", "BCPR"};
  for (size_t i = 4; i < size - 4;) {
    bool is_copied = false;
    for (const char* key : copied) is_copied = is_copied || std::memcmp(body + i, key, 4) == 0;
    if (!is_copied) {
      ++i;
      continue;
    }
    i += 4;
    if (i + 4 > size) return "its LIST chunk ends inside an entry's length";
    const uint32_t length = get_le32(body + i);
    if (length > size) continue;  // the reader passes over it
    i += 4;
    if (i >= size || !std::memchr(body + i, 0, size - i)) {
      return format("its LIST entry %.4s has no ending zero byte inside the chunk", body + i - 8);
    }
    i += length;
  }
  return "";
}

// The WAV encodings the mixer's readers decode: PCM, Microsoft ADPCM, IEEE
// float, A-law, mu-law, IMA ADPCM, and the extensible form that names one of
// them.
bool mixer_plays_wav_encoding(unsigned tag) {
  switch (tag) {
    case 0x0001: case 0x0002: case 0x0003: case 0x0006: case 0x0007: case 0x0011: case 0xFFFE:
      return true;
    default:
      return false;
  }
}

// The name of a WAV encoding the mixer does not decode, for the refusal.
const char* wav_encoding_name(unsigned tag) {
  switch (tag) {
    case 0x0000: return "unknown";
    case 0x0022: return "DSP Group TrueSpeech";
    case 0x0031: return "GSM 6.10";
    case 0x0040: return "G.721 ADPCM";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MPEG layer III";
    case 0x0064: return "G.726 ADPCM";
    case 0x0065: return "G.722 ADPCM";
    case 0x00FF: return "AAC";
    case 0x0161: return "Windows Media Audio";
    default: return nullptr;
  }
}

// The fields of a WAV format chunk the readers divide by and size from. The
// encoding comes first: a file in an encoding no reader decodes is refused
// for that, whatever its other fields say (a GSM file gives 0 bits a sample,
// as its encoding has no sample size).
std::string wav_format_fault(const riff_chunk& c, const uint8_t* d) {
  const uint8_t* body = d + c.at + 8;
  if (!c.fits) return format("its 'fmt ' chunk announces %u bytes, past the end of the file", c.size);
  if (c.size < 16) return format("its format chunk is cut short (%u bytes)", c.size);
  const unsigned tag = get_le16(body);
  if (!mixer_plays_wav_encoding(tag)) {
    const char* name = wav_encoding_name(tag);
    return name ? format("its WAV format chunk gives encoding 0x%04X (%s), which the mixer does not play", tag, name)
                : format("its WAV format chunk gives encoding 0x%04X, which the mixer does not play", tag);
  }
  std::string fault = format_fault("WAV format chunk", get_le16(body + 2), get_le32(body + 4), get_le16(body + 14));
  if (fault.empty() && get_le16(body + 12) == 0) fault = "its WAV format chunk gives a block align of 0";
  return fault;
}

std::string wav_fault(const uint8_t* d, size_t n) {
  // As the stream reader reads the file, which measures the sound.
  const std::vector<riff_chunk> chunks = riff_chunks(d, n, false);
  const riff_chunk* fmt = nullptr;
  const riff_chunk* data = nullptr;
  for (const riff_chunk& c : chunks) {
    const uint8_t* body = d + c.at + 8;
    const bool is_fmt = std::strcmp(c.type, "fmt ") == 0, is_data = std::strcmp(c.type, "data") == 0;
    if (is_fmt || is_data) {
      if ((is_fmt ? fmt : data) != nullptr) return format("it holds two '%s' chunks", c.type);
      (is_fmt ? fmt : data) = &c;
    }
    // A sound cut short plays what it holds; every other chunk the reader
    // takes in must be whole.
    const bool read_whole = std::strcmp(c.type, "smpl") == 0 || std::strcmp(c.type, "LIST") == 0 ||
                            std::strcmp(c.type, "id3 ") == 0;
    if (read_whole && !c.fits) {
      return format("its '%s' chunk announces %u bytes, past the end of the file", c.type, c.size);
    }
    if (is_fmt) {
      std::string fault = wav_format_fault(c, d);
      if (!fault.empty()) return fault;
    } else if (std::strcmp(c.type, "smpl") == 0) {
      // 36 bytes of fields, then 24 bytes for each loop it announces.
      if (c.size < 36) return format("its sampler chunk is cut short (%u bytes)", c.size);
      const uint32_t loops = get_le32(body + 28);
      if (36 + 24 * static_cast<uint64_t>(loops) > c.size) {
        return format("its sampler chunk announces %u loops but holds %u", loops, (c.size - 36) / 24);
      }
    } else if (std::strcmp(c.type, "LIST") == 0) {
      std::string fault = list_fault(body, c.size);
      if (!fault.empty()) return fault;
    } else if (std::strcmp(c.type, "id3 ") == 0) {
      std::string fault = id3v2_fault(body, c.size, "ID3 chunk's");
      if (!fault.empty()) return fault;
    }
  }
  // As the sample loader reads it, which decodes the sound: the first format
  // and data chunks, pad bytes counted.
  const riff_chunk* loader_fmt = nullptr;
  const riff_chunk* loader_data = nullptr;
  const std::vector<riff_chunk> padded = riff_chunks(d, n, true);
  for (const riff_chunk& c : padded) {
    if (!loader_fmt && std::strcmp(c.type, "fmt ") == 0) loader_fmt = &c;
    if (!loader_data && std::strcmp(c.type, "data") == 0) loader_data = &c;
  }
  if (loader_fmt) {
    std::string fault = wav_format_fault(*loader_fmt, d);
    if (!fault.empty()) return fault;
  }
  // Both must come to the same format and data, or the sound is measured by
  // one and decoded by another: a chunk of odd length (its pad byte counted
  // by one reader and not the other) could show each its own.
  if (fmt && data && loader_fmt && loader_data && (loader_fmt->at != fmt->at || loader_data->at != data->at)) {
    return "its chunks are read differently with and without pad bytes (a chunk of odd length before its sound)";
  }
  return "";
}

// An 80-bit extended float sample rate, converted as the mixer converts it.
uint32_t aiff_rate(const uint8_t* s) {
  if (s[0] & 0x80) return 0;
  if (s[0] <= 0x3F) return 1;
  if (s[0] > 0x40) return 0x4000000;
  if (s[0] == 0x40 && s[1] > 0x1C) return 800000000;
  return ((static_cast<uint32_t>(s[2]) << 23) | (static_cast<uint32_t>(s[3]) << 15) |
          (static_cast<uint32_t>(s[4]) << 7) | (s[5] >> 1)) >>
         (29 - s[1]);
}

// An 8SVX sound (8-bit mono), which only the sample loader reads: it takes
// in as many bytes as the BODY chunk announces before reading them, and its
// rate from the VHDR chunk.
std::string svx_fault(const uint8_t* d, size_t n) {
  for (size_t at = 12; n - at >= 8;) {
    const uint32_t size = get_be32(d + at + 4);
    if (size == 0) break;  // where the loader stops
    const bool fits = size <= n - at - 8;
    if (std::memcmp(d + at, "BODY", 4) == 0 && !fits) {
      return format("its 'BODY' chunk announces %u bytes, past the end of the file", size);
    }
    if (std::memcmp(d + at, "VHDR", 4) == 0) {
      if (!fits || size < 14) return format("its VHDR chunk is cut short (%u bytes)", size);
      std::string fault = format_fault("8SVX VHDR chunk", 1, get_be16(d + at + 8 + 12), 8);
      if (!fault.empty()) return fault;
    }
    at += 8 + static_cast<size_t>(size) + (size & 1);
    if (at > n) break;
  }
  return "";
}

std::string aiff_fault(const uint8_t* d, size_t n) {
  if (std::memcmp(d + 8, "8SVX", 4) == 0) return svx_fault(d, n);
  const bool aifc = std::memcmp(d + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(d + 8, "AIFF", 4) != 0) return "";  // no reader takes it
  bool comm = false, ssnd = false;
  uint64_t sound_bytes = 0;
  size_t sound_at = 0;
  for (size_t at = 12; n - at >= 8;) {
    const uint8_t* body = d + at + 8;
    const uint32_t size = get_be32(d + at + 4);
    const bool fits = size <= n - at - 8;
    char type[5] = {};
    std::memcpy(type, d + at, 4);
    const bool read_whole = std::strcmp(type, "COMM") == 0 || std::strcmp(type, "SSND") == 0 ||
                            std::strcmp(type, "NAME") == 0 || std::strcmp(type, "AUTH") == 0 ||
                            std::strcmp(type, "(c) ") == 0 || std::strcmp(type, "ID3 ") == 0;
    if (read_whole && !fits) return format("its '%s' chunk announces %u bytes, past the end of the file", type, size);
    if (std::strcmp(type, "COMM") == 0) {
      if (comm) return "it holds two 'COMM' chunks";
      comm = true;
      if (size < (aifc ? 22u : 18u)) return format("its COMM chunk is cut short (%u bytes)", size);
      const unsigned channels = get_be16(body);
      const unsigned bits = get_be16(body + 6);
      std::string fault = format_fault("AIFF COMM chunk", channels, aiff_rate(body + 8), bits);
      if (!fault.empty()) return fault;
      sound_bytes = static_cast<uint64_t>(channels) * get_be32(body + 2) * (bits / 8);
    } else if (std::strcmp(type, "SSND") == 0) {
      if (ssnd) return "it holds two 'SSND' chunks";
      ssnd = true;
      if (size < 8) return format("its SSND chunk is cut short (%u bytes)", size);
      sound_at = at + 16 + static_cast<size_t>(get_be32(body));
    } else if (std::strcmp(type, "ID3 ") == 0) {
      std::string fault = id3v2_fault(body, size, "ID3 chunk's");
      if (!fault.empty()) return fault;
    }
    at += 8 + static_cast<size_t>(size) + (size & 1);
    if (at > n) break;
  }
  // The sample loader takes in the whole sound the COMM chunk announces
  // before reading it: it must be there.
  if (comm && ssnd && (sound_at > n || sound_bytes > n - sound_at)) {
    return format("its COMM chunk announces %llu bytes of sound, more than its SSND chunk holds",
                  static_cast<unsigned long long>(sound_bytes));
  }
  return "";
}

std::string stream_rate_fault(const char* where, uint32_t rate) {
  if (rate >= min_stream_rate && rate <= max_stream_rate) return "";
  return format("its %s gives a sample rate of %u Hz (music streams %u to %u Hz)", where, rate, min_stream_rate,
                max_stream_rate);
}

// The encodings the stream reader reads: PCM, IEEE float, A-law, mu-law,
// and the extensible form naming one of them.
bool stream_reads_wav_encoding(const uint8_t* fmt, uint32_t size) {
  unsigned tag = get_le16(fmt);
  if (tag == 0xFFFE && size >= 26) tag = get_le16(fmt + 24);
  return tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007;
}

std::string wav_stream_fault(const uint8_t* d, size_t n) {
  // The first format chunk, as the stream reader finds it.
  for (const riff_chunk& c : riff_chunks(d, n, false)) {
    if (std::strcmp(c.type, "fmt ") != 0) continue;
    const uint8_t* body = d + c.at + 8;
    if (!c.fits || c.size < 16 || !stream_reads_wav_encoding(body, c.size)) return "";
    return stream_rate_fault("WAV format chunk", get_le32(body + 4));
  }
  return "";
}

std::string aiff_stream_fault(const uint8_t* d, size_t n) {
  if (std::memcmp(d + 8, "AIFF", 4) != 0 && std::memcmp(d + 8, "AIFC", 4) != 0) return "";
  for (size_t at = 12; n - at >= 8;) {
    const uint32_t size = get_be32(d + at + 4);
    if (std::memcmp(d + at, "COMM", 4) == 0) {
      if (size < 18 || size > n - at - 8) return "";
      return stream_rate_fault("AIFF COMM chunk", aiff_rate(d + at + 8 + 8));
    }
    at += 8 + static_cast<size_t>(size) + (size & 1);
    if (at > n) break;
  }
  return "";
}

std::string flac_stream_fault(const uint8_t* d, size_t n) {
  const flac_stream_info info = flac_stream_start(d, n);
  return info.found ? stream_rate_fault("FLAC stream information", info.rate) : "";
}

// Every link of an Ogg Vorbis stream begins with a page holding its
// identification header, whose rate the reader converts that link from.
std::string vorbis_stream_fault(const uint8_t* d, size_t n) {
  for (size_t at = 0; at <= n && n - at >= 27;) {
    if (std::memcmp(d + at, "OggS", 4) != 0) {
      ++at;  // a damaged page: the reader looks for the next one
      continue;
    }
    const size_t segments = d[at + 26];
    if (n - at - 27 < segments) break;
    size_t body = at + 27 + segments, length = 0;
    for (size_t i = 0; i < segments; ++i) length += d[at + 27 + i];
    const bool first_of_link = d[at + 5] & 2;
    if (first_of_link && body <= n && n - body >= 16 && d[body] == 1 && std::memcmp(d + body + 1, "vorbis", 6) == 0) {
      std::string fault = stream_rate_fault("Ogg Vorbis identification header", get_le32(d + body + 12));
      if (!fault.empty()) return fault;
    }
    at = body + length;
  }
  return "";
}

}  // namespace

flac_stream_info flac_stream_start(const void* data, size_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  flac_stream_info info;
  size_t at = 0;
  if (d && size >= 10 && std::memcmp(d, "ID3", 3) == 0) {
    // The tag's size as the FLAC decoder reads it, seven bits a byte.
    at = 10 + ((size_t{d[6]} & 0x7F) << 21 | (size_t{d[7]} & 0x7F) << 14 | (size_t{d[8]} & 0x7F) << 7 |
               (size_t{d[9]} & 0x7F));
    if (d[5] & 0x10) at += 10;
  }
  // "fLaC", then the stream information block's header (type 0) and body.
  if (!d || at > size || size - at < 42 || std::memcmp(d + at, "fLaC", 4) != 0 || (d[at + 4] & 0x7F) != 0) return info;
  const uint8_t* body = d + at + 8;
  info.found = true;
  info.frames_at = at + 42;
  info.rate = static_cast<uint32_t>(body[10]) << 12 | static_cast<uint32_t>(body[11]) << 4 | body[12] >> 4;
  return info;
}

size_t audio_tag_skip(const void* data, size_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d) return 0;
  size_t at = 0;
  // Tag after tag, as an encoder that prepends one to a file that has one
  // leaves them.
  while (size - at >= 10 && !id3v2_fault(d + at, size - at, "ID3 tag's").empty()) {
    const uint8_t* tag = d + at;
    const size_t length = 10 + static_cast<size_t>(synchsafe(tag + 6)) + (tag[5] & 0x10 ? 10 : 0);
    at = length >= size - at ? size : at + length;
  }
  return at;
}

std::string audio_header_fault(const void* data, size_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d || size < 12) return "";
  if (std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0) return wav_fault(d, size);
  if (std::memcmp(d, "FORM", 4) == 0) return aiff_fault(d, size);
  return "";
}

std::string audio_stream_fault(const void* data, size_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d || size < 12) return "";
  if (std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0) return wav_stream_fault(d, size);
  if (std::memcmp(d, "FORM", 4) == 0) return aiff_stream_fault(d, size);
  if (std::memcmp(d, "OggS", 4) == 0) return vorbis_stream_fault(d, size);
  return flac_stream_fault(d, size);
}

}  // namespace zelko::platform
