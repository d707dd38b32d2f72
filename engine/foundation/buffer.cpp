#include "foundation/buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "foundation/assert.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"

namespace zelko {

namespace {

constexpr int64_t max_bytes = std::numeric_limits<int32_t>::max();

// The block is allocated with 20 spare bytes; data sits at the first 16-byte
// boundary past start + 4, and the 4 bytes before it hold the distance back
// to the start.
char* block_alloc(int32_t capacity) {
  char* start = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 20));
  if (!start) return nullptr;
  uintptr_t at = (reinterpret_cast<uintptr_t>(start) + 4 + 15) & ~uintptr_t(15);
  char* data = reinterpret_cast<char*>(at);
  uint32_t distance = static_cast<uint32_t>(data - start);
  std::memcpy(data - 4, &distance, 4);
  return data;
}

// A mapped block: data sits 32 bytes past the start of its mapping, whose
// first 8 bytes hold the mapping's length. A heap block's data is at most 19
// bytes past its start, so the distance tells the kinds apart.
constexpr uint32_t mapped_distance = 32;

uint32_t distance_of(const char* data) {
  uint32_t distance;
  std::memcpy(&distance, data - 4, 4);
  return distance;
}

bool block_is_mapped(const char* data) { return data && distance_of(data) == mapped_distance; }

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Whole pages for capacity bytes of data behind the block's head.
size_t mapping_length(int64_t capacity) {
  const size_t page = page_size();
  return (static_cast<size_t>(capacity) + mapped_distance + page - 1) / page * page;
}

size_t mapping_length_of(const char* data) {
  size_t length;
  std::memcpy(&length, data - mapped_distance, sizeof length);
  return length;
}

// The capacity a mapping of length bytes gives.
int32_t mapped_capacity(size_t length) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(length - mapped_distance), max_bytes));
}

// No swap space is set aside for the mapping: its pages are only memory once
// written, and a block reserved larger than it is filled costs its bytes.
char* map_alloc(int32_t capacity) {
  const size_t length = mapping_length(capacity);
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  std::memcpy(start, &length, sizeof length);
  char* data = static_cast<char*>(start) + mapped_distance;
  std::memcpy(data - 4, &mapped_distance, 4);
  return data;
}

// The mapped block at data moved (or resized in place) to room for capacity
// bytes; null, and the block unchanged, when the system refuses.
char* map_resize(char* data, int32_t capacity) {
  const size_t old_length = mapping_length_of(data);
  const size_t length = mapping_length(capacity);
  void* start = ::mremap(data - mapped_distance, old_length, length, MREMAP_MAYMOVE);
  if (start == MAP_FAILED) return nullptr;
  std::memcpy(start, &length, sizeof length);
  return static_cast<char*>(start) + mapped_distance;
}

void block_free(char* data) {
  if (!data) return;
  const uint32_t distance = distance_of(data);
  if (distance == mapped_distance) {
    ::munmap(data - distance, mapping_length_of(data));
    return;
  }
  std::free(data - distance);
}

}  // namespace

pBuffer::pBuffer() = default;

pBuffer::pBuffer(const void* data, int32_t n) {
  write(data, n);
  _position = 0;
}

pBuffer::pBuffer(int32_t n) {
  if (n < 0 || n >= max_bytes) {
    log_message("buffer", "zero-filled buffer of %d bytes refused: outside 0..%lld", n,
                static_cast<long long>(max_bytes - 1));
    return;
  }
  make_room(n + 1);
  std::memset(_data, 0, static_cast<size_t>(n) + 1);
  _capacity = n;
  _size = n;
  _position = 0;
}

pBuffer::~pBuffer() { block_free(_data); }

void pBuffer::reserve(int32_t n) {
  if (_capacity < n) realloc(n);
}

int32_t pBuffer::size() { return _size; }

void pBuffer::write(const void* bytes, int32_t num_bytes) {
  ZELKO_ASSERT((this->_position >= 0) && (this->_position <= this->_size));
  if (num_bytes < 0) return;
  int64_t end = static_cast<int64_t>(_position) + num_bytes;
  if (end + 1 > max_bytes || static_cast<int64_t>(_size) + num_bytes + 1 > max_bytes) {
    log_message("buffer", "write of %d bytes at %d into [%s] refused: past the 2^31 - 1 byte limit",
                num_bytes, _position, _name.str() ? _name.str() : "");
    return;
  }
  if (end + 1 > _capacity) make_room(num_bytes + 1);
  ZELKO_ASSERT((this->_position + num_bytes) <= this->_capacity);
  if (num_bytes > 0) std::memcpy(_data + _position, bytes, static_cast<size_t>(num_bytes));
  _position += num_bytes;
  _data[_position] = '\0';
  if (_position > _size) _size = _position;
}

void pBuffer::initFromString(const char* text, int32_t num_bytes) {
  // A script's nil reaches here as null; its error names the call.
  if (!text && num_bytes > 0)
    throw std::invalid_argument("initFromString: no text, but " + std::to_string(num_bytes) +
                                " bytes were asked for");
  write(text, num_bytes);
}

int32_t pBuffer::read(void* destination, int32_t count) {
  ZELKO_ASSERT((this->_position >= 0) && (this->_position <= this->_size));
  if (count <= 0) return count;
  int32_t read_bytes = count < _size - _position ? count : _size - _position;
  if (read_bytes > 0) {
    ZELKO_ASSERT((this->_position + read_bytes) <= this->_size);
    std::memcpy(destination, _data + _position, static_cast<size_t>(read_bytes));
    _position += read_bytes;
  }
  return read_bytes;
}

void pBuffer::seek(int32_t offset, int whence) {
  ZELKO_ASSERT((this->_position >= 0) && (this->_position <= this->_size));
  int64_t at = _position;
  switch (whence) {
    case 0:
      at = offset;
      break;
    case 1:
      at = static_cast<int64_t>(_position) + offset;
      break;
    case 2:
      at = static_cast<int64_t>(_size) + offset;
      break;
    default:
      break;
  }
  if (at < 0) at = 0;
  if (at > _size) at = _size;
  _position = static_cast<int32_t>(at);
}

int32_t pBuffer::tell() { return _position; }

bool pBuffer::eof() {
  ZELKO_ASSERT((this->_position >= 0) && (this->_position <= this->_size));
  return _position == _size;
}

char* pBuffer::getData() { return _data; }

void pBuffer::setName(const char* name) { _name.assign(name); }

const char* pBuffer::getName() { return _name.str(); }

bool pBuffer::writeToFile(const char* path) {
  if (!path) return false;
  // A regular file only: a FIFO at the name would hold the caller until
  // something reads it.
  const int fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "buffer");
  if (fd < 0) return false;
  size_t want = static_cast<size_t>(_size);
  size_t wrote = 0;
  int write_errno = 0;
  while (wrote < want) {
    const ssize_t n = ::write(fd, _data + wrote, want - wrote);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_errno = n < 0 ? errno : ENOSPC;
      break;
    }
    wrote += static_cast<size_t>(n);
  }
  bool closed = ::close(fd) == 0;
  if (wrote != want || !closed) {
    log_message("buffer", "write to [%s] failed: %zu of %zu bytes written (%s)", path, wrote, want,
                std::strerror(wrote != want ? write_errno : errno));
    return false;
  }
  return true;
}

bool pBuffer::equals(pBuffer* other) {
  if (!other) return false;
  int32_t n = size();
  if (n != other->size()) return false;
  if (n <= 0) return true;
  return std::memcmp(getData(), other->getData(), static_cast<size_t>(n)) == 0;
}

pBufferString& pBuffer::asBufferString() {
  static pBufferString record;
  record.data = _data;
  record.length = _size;
  return record;
}

void pBuffer::make_room(int32_t num_bytes) {
  ZELKO_ASSERT(num_bytes > 0);
  ZELKO_ASSERT((this->_size + num_bytes) > this->_capacity);
  // 64-bit arithmetic: doubling a large capacity must not wrap.
  int64_t new_capacity = static_cast<int64_t>(_size) + num_bytes;
  if (2 * static_cast<int64_t>(_capacity) > new_capacity) new_capacity = 2 * static_cast<int64_t>(_capacity);
  if (new_capacity <= 16) new_capacity = 16;
  if (new_capacity > max_bytes) new_capacity = max_bytes;
  ZELKO_ASSERT(new_capacity > this->_capacity);
  realloc(static_cast<int32_t>(new_capacity));
}

void pBuffer::realloc(int32_t new_capacity) {
  const bool moved = regrow(new_capacity);
  ZELKO_ASSERT(moved);
}

bool pBuffer::tryReserve(int32_t n) { return _capacity >= n || regrow(n); }

bool pBuffer::regrow(int32_t new_capacity) {
  if (new_capacity < 0) new_capacity = 0;
  const int32_t keep = _size < new_capacity ? _size : new_capacity;
  char* new_buffer = nullptr;
  if (block_is_mapped(_data)) {
    // The kernel moves the pages: nothing is copied, so a growing body is
    // never held twice, and the old range is gone once the call returns.
    new_buffer = map_resize(_data, new_capacity);
    if (!new_buffer) return false;
  } else {
    new_buffer = block_alloc(new_capacity);
    if (!new_buffer) return false;
    if (_data) {
      if (keep > 0) std::memcpy(new_buffer, _data, static_cast<size_t>(keep));
      block_free(_data);
    }
  }
  _data = new_buffer;
  _capacity = new_capacity;
  _size = keep;
  if (_position > keep) _position = keep;
  return true;
}

bool pBuffer::mapBlock(int32_t n) {
  if (n < 0 || n >= max_bytes) return false;
  const int32_t capacity = std::max(n, _data ? _size + 1 : 0);
  char* block = map_alloc(capacity);
  if (!block) return false;
  // A new mapping reads as zeros: the NUL behind the data is there.
  if (_data && _size > 0) std::memcpy(block, _data, static_cast<size_t>(_size));
  block_free(_data);
  _data = block;
  _capacity = capacity;
  return true;
}

bool pBuffer::heapBlock(int32_t n) {
  if (n < 0 || n >= max_bytes) return false;
  const int32_t capacity = std::max(n, _data ? _size + 1 : 0);
  char* block = block_alloc(capacity);
  if (!block) return false;
  if (_data && _size > 0) std::memcpy(block, _data, static_cast<size_t>(_size));
  block[_data ? _size : 0] = '\0';
  block_free(_data);
  _data = block;
  _capacity = capacity;
  return true;
}

void pBuffer::fitMappedBlock() {
  if (!block_is_mapped(_data)) return;
  const size_t length = mapping_length_of(_data);
  const size_t fitted = mapping_length(static_cast<int64_t>(_size) + 1);
  if (fitted >= length) return;
  char* start = _data - mapped_distance;
  if (::munmap(start + fitted, length - fitted) != 0) return;
  std::memcpy(start, &fitted, sizeof fitted);
  _capacity = mapped_capacity(fitted);
}

bool pBuffer::isMapped() const { return block_is_mapped(_data); }

}  // namespace zelko
