// The engine's byte container: whole files, downloads, network messages,
// texture and sound data, and the scripts' byte strings.
//
// A growable block with one read/write position, kept NUL-terminated after
// each write so text can be read straight from it. Capacity, size and
// position are 32-bit byte counts; the data block is 16-byte aligned. The
// block comes from the heap, or, for a buffer that asks (mapBlock), is an
// anonymous mapping of its own.
// Ownership: counted (pPtr); scripts may hold it. No lock: a buffer belongs
// to one thread at a time (a loader worker fills it, the finished task hands
// it to the main thread).
#pragma once

#include <cstdint>

#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "foundation/text.h"

namespace zelko {

// (pointer, length) view of a buffer's bytes, NULs included.
struct pBufferString {
  const char* data = nullptr;
  int32_t length = 0;
};

class pBuffer : public script::pScriptable {
 public:
  // Empty: no block, capacity, size and position 0.
  pBuffer();
  // A copy of n bytes: size n, capacity max(n + 1, 16), position 0.
  pBuffer(const void* data, int32_t n);
  // n zero bytes: size and capacity n (one more NUL byte behind), position 0.
  explicit pBuffer(int32_t n);
  ~pBuffer() override;
  pBuffer(const pBuffer&) = delete;
  pBuffer& operator=(const pBuffer&) = delete;

  // Grows the block to exactly n bytes when smaller.
  virtual void reserve(int32_t n);
  virtual int32_t size();
  // Copies num_bytes at the position, moves past them and stores a NUL there;
  // size grows when the write ends past it. A write that would take the
  // buffer past 2^31 - 1 bytes is refused, logged and leaves it unchanged.
  virtual void write(const void* bytes, int32_t num_bytes);
  // Same as write (forwards to it); does not empty the buffer first. Null
  // text with a positive count throws std::invalid_argument.
  virtual void initFromString(const char* text, int32_t num_bytes);
  // Copies up to count bytes from the position; returns how many (a count of
  // 0 or less is returned as it came and copies nothing).
  virtual int32_t read(void* destination, int32_t count);
  // whence 0: from the start, 1: from the position, 2: from the end; any
  // other whence keeps the position. The result is clamped into 0..size.
  virtual void seek(int32_t offset, int whence);
  virtual int32_t tell();
  virtual bool eof();
  // Null for a buffer that never grew.
  virtual char* getData();
  virtual void setName(const char* name);
  // "" for the empty name, null after setName(null).
  virtual const char* getName();
  // Writes the size bytes to a host path (created or truncated). False when
  // the file cannot be opened or not every byte reaches it.
  virtual bool writeToFile(const char* path);
  // Same size and same bytes; capacity and position do not matter.
  virtual bool equals(pBuffer* other);

  int32_t capacity() const { return _capacity; }
  // The data read as a C text.
  const char* asStr() const { return _data; }
  // Fills and returns one process-wide record with (data, size); the next
  // call overwrites it. Main thread only.
  pBufferString& asBufferString();

  // Growth: room for num_bytes more past the size. A mapped block stays
  // mapped: its pages are moved to a larger range, never copied. Both
  // abort the program when the memory cannot be had.
  void make_room(int32_t num_bytes);
  void realloc(int32_t new_capacity);
  // Grows the block to exactly n bytes when smaller, as realloc does; false,
  // and nothing changed, when the memory (or address space) for it cannot
  // be had. For holders that must fail cleanly: a download's body.
  bool tryReserve(int32_t n);

  // Moves the data into a block outside the heap: an anonymous mapping of
  // the buffer's own with room for n bytes (at least the size and its NUL);
  // size and position stay. Only the pages written become memory, though
  // the whole room counts against the process's address space, and the
  // whole block goes back to the system when the buffer is freed (the heap
  // may keep a freed block resident). A large body that arrives in pieces
  // of unknown number is gathered in one such block, which grows without
  // copies, and so is never held twice. False, and nothing changed, when n
  // is outside 0..2^31 - 2 or the mapping cannot be made.
  bool mapBlock(int32_t n);
  // The way back: moves the data into a heap block with room for n bytes (at
  // least the size and its NUL). False, and nothing changed, when the heap
  // has no room for it. For a holder whose mapping cannot grow: a heap arena
  // may still have room in the address space it has already set aside.
  bool heapBlock(int32_t n);
  // Gives back the whole pages of a mapped block past the size and its NUL;
  // the capacity becomes what is left. Nothing for a heap block.
  void fitMappedBlock();
  bool isMapped() const;

 private:
  bool regrow(int32_t new_capacity);

  int32_t _capacity = 0;
  int32_t _size = 0;
  int32_t _position = 0;
  char* _data = nullptr;
  pString _name;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pBuffer, void)
ZELKO_SCRIPT_VALUE(zelko::pBufferString, void)
