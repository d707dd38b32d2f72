/*
 * A Mersenne twister: the constructor seeds it with 5489, and setting _index to 624 makes the
 * first next() regenerate all 624 words before tempering one. random() reduces a draw modulo the
 * span in unsigned arithmetic.
 */
#include "foundation/random.h"

namespace zelko {

pRandom::pRandom() { initialize(5489u); }

void pRandom::initialize(uint32_t seed) {
  _state[0] = seed;
  for (uint32_t i = 1; i < 624; ++i) {
    _state[i] = 1812433253u * (_state[i - 1] ^ (_state[i - 1] >> 30)) + i;
  }
  _index = 624;
}

uint32_t pRandom::next() {
  if (_index >= 624) {
    // In place and in order: later words use the already regenerated ones.
    for (int i = 0; i < 624; ++i) {
      uint32_t y = (_state[i] & 0x80000000u) | (_state[(i + 1) % 624] & 0x7fffffffu);
      _state[i] = _state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    _index = 0;
  }
  uint32_t y = _state[_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

uint32_t pRandom::random(int32_t min, int32_t max) {
  uint32_t r = next();
  uint32_t lo = static_cast<uint32_t>(min);
  uint32_t span = static_cast<uint32_t>(max) - lo + 1u;
  // For example, min -1 and max 1 give span 3 and results 0xFFFFFFFF, 0 or 1, which read as -1, 0
  // or 1 in int32.
  return span == 0 ? lo + r : lo + r % span;
}

}  // namespace zelko
