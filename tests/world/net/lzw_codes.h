// Packs 12-bit codes least-significant bit first, as the kxg server sends
// them; end_block pads to the next byte as the decoder expects after 257.
#pragma once

#include <cstdint>
#include <vector>

namespace zelko::test {

class lzw_codes {
 public:
  lzw_codes& put(int code) {
    acc_ |= static_cast<uint64_t>(code & 0xFFF) << nbits_;
    nbits_ += 12;
    while (nbits_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      nbits_ -= 8;
    }
    return *this;
  }
  lzw_codes& end_block() {
    put(257);
    if (nbits_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    nbits_ = 0;
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int nbits_ = 0;
};

}  // namespace zelko::test
