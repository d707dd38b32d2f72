/*
 * Builds sound files in memory for decoder tests: little-endian RIFF WAVE files written through
 * put16 and put32, and a big-endian FLAC stream whose frames each hold one constant subframe.
 * make_wav and make_wav8 produce whole files. riff_chunk, wav_format and riff_wave assemble files
 * whose header fields may disagree with their contents, and zero_channel_wav uses that freedom.
 */
#include "support/wav.h"

#include <cmath>
#include <cstdint>

namespace zelko::test {

namespace {
void put32(std::string& s, uint32_t v) {
  // The low byte comes first, as RIFF requires.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
}  // namespace

std::string make_wav(double seconds, double hz) {
  const uint32_t rate = 22050;
  // The fraction is truncated: 0.5 s gives 11025 frames and 22050 data bytes.
  uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::string s = "RIFF";
  // The value 36 covers "WAVE" (4), the fmt chunk header and body (8 + 16) and the data chunk
  // header (8).
  put32(s, 36 + frames * 2);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);  // PCM
  put16(s, 1);  // mono
  put32(s, rate);
  put32(s, rate * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // The amplitude is 8000 of 32767. Passing through int16_t keeps the two's-complement bits of
    // negative samples.
    put16(s, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate))));
  }
  return s;
}

std::string make_wav8(uint32_t rate, uint32_t bytes, uint32_t declared) {
  // Only the announced length changes. The file still holds exactly `bytes` samples, so a larger
  // `declared` makes a truncated file.
  if (declared == 0) declared = bytes;
  std::string s = "RIFF";
  put32(s, 36 + declared);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);  // PCM
  put16(s, 1);  // mono
  put32(s, rate);
  put32(s, rate);
  put16(s, 1);
  put16(s, 8);
  s += "data";
  put32(s, declared);
  // 0x80 is the midpoint of unsigned 8-bit samples, so every sample is silence.
  s.append(bytes, static_cast<char>(0x80));
  return s;
}

std::string riff_chunk(const std::string& type, const std::string& body, int64_t declared) {
  std::string s = type;
  put32(s, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared));
  return s + body;
}

std::string wav_format(uint16_t encoding, uint16_t channels, uint32_t rate, uint16_t block_align, uint16_t bits) {
  std::string s;
  put16(s, encoding);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * block_align);
  put16(s, block_align);
  put16(s, bits);
  return s;
}

std::string riff_wave(const std::string& chunks) {
  std::string s = "RIFF";
  // The 4 counts the "WAVE" tag that precedes the chunks.
  put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

std::string zero_channel_wav() {
  // The data chunk announces two bytes the file ends before.
  return riff_wave(riff_chunk("fmt ", wav_format(1, 0, 22050, 0, 16)) + riff_chunk("data", "", 2));
}

std::string flat_flac(uint32_t frames, uint64_t total, uint32_t announced_channels, uint32_t rate, uint32_t frame_rate,
                      uint32_t block) {
  // This is a CRC-8 with polynomial 0x07, initial value 0, taken most significant bit first.
  auto crc8 = [](const std::string& d) {
    uint8_t c = 0;
    for (unsigned char b : d) {
      c ^= b;
      for (int i = 0; i < 8; ++i) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return static_cast<char>(c);
  };
  // This is a CRC-16 with polynomial 0x8005 and initial value 0, taken most significant bit first.
  auto crc16 = [](const std::string& d) {
    uint16_t c = 0;
    for (unsigned char b : d) {
      c ^= static_cast<uint16_t>(b << 8);
      for (int i = 0; i < 8; ++i) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
    }
    return c;
  };
  auto be = [](uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  // Stream information: block sizes, frame sizes unknown, then rate (20
  // bits), channels - 1 (3), bits - 1 (5) and the total (36), then no MD5.
  std::string file = std::string("fLaC\x80\x00\x00\x22", 8) + be(65535, 2) + be(65535, 2) + be(0, 6) +
                     be(uint64_t{rate} << 44 | uint64_t{announced_channels - 1} << 41 | uint64_t{15} << 36 | total, 8) + std::string(16, '\0');
  for (uint32_t n = 0; n < frames; ++n) {
    // Fixed block size given in 16 bits after the frame number (UTF-8),
    // rate from the stream information or in 16 bits after the block size,
    // mono, 16 bits.
    std::string frame("\xFF\xF8\x70\x08", 4);
    if (frame_rate) frame[2] = '\x7D';
    // The frame number is coded in the UTF-8 pattern. For example, n = 200 gives 0xC3 0x88, since
    // 200 = 3 * 64 + 8.
    if (n < 0x80) {
      frame += static_cast<char>(n);
    } else if (n < 0x800) {
      frame += static_cast<char>(0xC0 | n >> 6);
      frame += static_cast<char>(0x80 | (n & 0x3F));
    } else {
      frame += static_cast<char>(0xE0 | n >> 12);
      frame += static_cast<char>(0x80 | (n >> 6 & 0x3F));
      frame += static_cast<char>(0x80 | (n & 0x3F));
    }
    // The stored value is one less than the block, so 65535 samples are written as 0xFFFE.
    frame += be(block - 1, 2);
    if (frame_rate) frame += be(frame_rate, 2);
    // The CRC-8 covers the header from the sync bytes through the optional rate. Without a rate,
    // the frame totals 4 + 1 + 2 + 1 + 3 + 2 = 13 bytes for n below 0x80.
    frame += crc8(frame);
    frame += std::string("\x00\x03\xE8", 3);  // a constant subframe of 1000
    // The CRC-16 covers the whole frame, including the header CRC and the subframe.
    frame += be(crc16(frame), 2);
    file += frame;
  }
  return file;
}

}  // namespace zelko::test
