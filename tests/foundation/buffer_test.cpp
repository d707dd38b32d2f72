/*
 * Exercises pBuffer, a growable byte block whose single position is shared by read, write and
 * seek, and which keeps a NUL right after its data and a 16-byte aligned start. Writes grow the
 * block either by doubling or to the exact need, while reserve and tryReserve set an exact
 * capacity. mapBlock, fitMappedBlock and heapBlock move the data between a page mapping and the
 * heap, and each move keeps the bytes, the NUL and the position. Other cases cover clamped seeks,
 * short reads, byte equality, names, the shared string record, failing file writes, and refused or
 * impossible sizes.
 */
#include "foundation/buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko {
namespace {

// Copies exactly size() bytes, so embedded NULs are kept and the terminator after the data is left
// out.
std::string bytes_of(pBuffer& b) { return std::string(b.getData(), static_cast<size_t>(b.size())); }

TEST(BufferTest, NewBufferIsEmpty) {
  pPtr<pBuffer> b(new pBuffer);
  EXPECT_EQ(b->size(), 0);
  EXPECT_EQ(b->capacity(), 0);
  EXPECT_EQ(b->getData(), nullptr);
  EXPECT_TRUE(b->eof());
  EXPECT_STREQ(b->getName(), "");
}

TEST(BufferTest, WriteGrowsAlignsAndTerminates) {
  pPtr<pBuffer> b(new pBuffer);
  b->write("12345", 5);
  EXPECT_EQ(b->capacity(), 16);
  EXPECT_EQ(b->size(), 5);
  EXPECT_EQ(b->tell(), 5);
  EXPECT_EQ(b->getData()[5], '\0');
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->getData()) % 16, 0u);
}

// Traced from size 5 and capacity 16, where each write also needs room for the NUL. Adding 10
// needs 16, which fits, so the capacity stays 16. Adding 20 needs 26; doubling gives 32, which is
// enough, so 32 is chosen. Adding 40 needs 46, more than the 32 that doubling gives, so the need
// wins.
TEST(BufferTest, GrowthTable) {
  // From capacity 16 and size 5: doubling beats the need, or the need wins.
  struct row {
    int32_t more;
    int32_t capacity;
  };
  const row rows[] = {{10, 16}, {20, 32}, {40, 46}};
  for (const auto& r : rows) {
    pPtr<pBuffer> b(new pBuffer);
    b->write("12345", 5);
    std::string more(static_cast<size_t>(r.more), 'x');
    b->write(more.data(), r.more);
    EXPECT_EQ(b->capacity(), r.capacity) << r.more;
    EXPECT_EQ(b->size(), 5 + r.more);
    EXPECT_EQ(bytes_of(*b), "12345" + more);
    EXPECT_EQ(b->getData()[b->size()], '\0');
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->getData()) % 16, 0u);
  }
}

TEST(BufferTest, Constructors) {
  std::string hundred(100, 'q');
  pPtr<pBuffer> b(new pBuffer(hundred.data(), 100));
  // The copy gets room for its data plus the NUL: 100 + 1.
  EXPECT_EQ(b->capacity(), 101);
  EXPECT_EQ(b->size(), 100);
  EXPECT_EQ(b->tell(), 0);
  EXPECT_EQ(bytes_of(*b), hundred);

  pPtr<pBuffer> z(new pBuffer(100));
  EXPECT_EQ(z->capacity(), 100);
  EXPECT_EQ(z->size(), 100);
  EXPECT_EQ(z->tell(), 0);
  EXPECT_EQ(bytes_of(*z), std::string(100, '\0'));
  // The kept byte behind the data is a NUL.
  EXPECT_EQ(z->getData()[100], '\0');
  // The next write grows, since the NUL needs room inside the capacity.
  z->seek(0, 2);
  // Appending one byte at size 100 needs 100 + 1 + 1 = 102, more than the capacity of 100, so the
  // block doubles to 200.
  z->write("a", 1);
  EXPECT_EQ(z->size(), 101);
  EXPECT_EQ(z->capacity(), 200);

  pPtr<pBuffer> small(new pBuffer("ab", 2));
  // Small copies are rounded up to 16, the same first capacity that a write to an empty buffer
  // gets.
  EXPECT_EQ(small->capacity(), 16);
}

TEST(BufferTest, OverwriteInsideKeepsSizeAndPutsNulIntoData) {
  pPtr<pBuffer> b(new pBuffer("abcdef", 6));
  b->seek(1, 0);
  b->write("X", 1);
  // The NUL is written after every write, even one inside the data, so the 'c' at offset 2 is
  // replaced by NUL.
  EXPECT_EQ(bytes_of(*b), std::string("aX\0def", 6));
  EXPECT_EQ(b->size(), 6);
  EXPECT_EQ(b->tell(), 2);
  // initFromString appends at the position too: it does not empty the buffer.
  b->initFromString("YZ", 2);
  // "YZ" lands at offsets 2 and 3 and its NUL replaces the 'e' at offset 4, while the size stays
  // 6.
  EXPECT_EQ(bytes_of(*b), std::string("aXYZ\0f", 6));
}

TEST(BufferTest, SeekClampsTable) {
  struct row {
    int32_t start, offset;
    int whence;
    int32_t want;
  };
  // whence 0 seeks from the start, 1 from the position, 2 from the end; the result is clamped into
  // [0, size]. For example, 3 - 4 = -1 clamps to 0, 6 + 10 = 16 clamps to 6, and the unknown
  // whence 3 leaves the position at 3.
  const row rows[] = {{3, -5, 0, 0}, {3, 10, 2, 6}, {3, 1, 3, 3}, {3, 2, 1, 5},
                      {3, -4, 1, 0}, {3, -2, 2, 4}, {0, 2147483647, 1, 6}};
  for (const auto& r : rows) {
    pPtr<pBuffer> b(new pBuffer("abcdef", 6));
    b->seek(r.start, 0);
    b->seek(r.offset, r.whence);
    EXPECT_EQ(b->tell(), r.want) << r.offset << " " << r.whence;
  }
  pPtr<pBuffer> b(new pBuffer("abcdef", 6));
  b->seek(2147483647, 2);  // size + offset computed without wrapping
  EXPECT_EQ(b->tell(), 6);
}

TEST(BufferTest, ReadCopiesWhatIsLeft) {
  pPtr<pBuffer> b(new pBuffer("abcdef", 6));
  b->seek(2, 0);
  char out[10] = {};
  // read returns only what is left after the position: 4 of the 10 bytes asked for.
  EXPECT_EQ(b->read(out, 10), 4);
  EXPECT_EQ(std::string(out, 4), "cdef");
  EXPECT_TRUE(b->eof());
  EXPECT_EQ(b->read(out, 10), 0);
  EXPECT_EQ(b->read(out, 0), 0);
  EXPECT_EQ(b->read(out, -3), -3);
}

TEST(BufferTest, ReserveIsExact) {
  pPtr<pBuffer> b(new pBuffer("abc", 3));
  // reserve sets the capacity to exactly what is asked, keeps the bytes, and never shrinks; the
  // later reserve(8) changes nothing.
  b->reserve(1000);
  EXPECT_EQ(b->capacity(), 1000);
  EXPECT_EQ(bytes_of(*b), "abc");
  b->reserve(8);
  EXPECT_EQ(b->capacity(), 1000);
  pPtr<pBuffer> e(new pBuffer);
  e->reserve(3);
  EXPECT_EQ(e->capacity(), 3);
  e->write("ab", 2);  // 0 + 2 + 1 fits exactly
  EXPECT_EQ(e->capacity(), 3);
}

// A block moved into a mapping of its own keeps the bytes, the NUL, the
// position and the alignment; it is cut back to its data, and growth past it
// goes on in a new mapping.
TEST(BufferTest, MappedBlockKeepsTheDataThroughGrowthAndCuts) {
  pPtr<pBuffer> b(new pBuffer("abcdef", 6));
  b->seek(2, 0);
  // The mapping gets exactly the capacity asked for, and the position of 2 survives the move.
  ASSERT_TRUE(b->mapBlock(1 << 20));
  EXPECT_TRUE(b->isMapped());
  EXPECT_EQ(b->capacity(), 1 << 20);
  EXPECT_EQ(bytes_of(*b), "abcdef");
  EXPECT_EQ(b->getData()[6], '\0');
  EXPECT_EQ(b->tell(), 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->getData()) % 16, 0u);
  b->seek(0, 2);
  const std::string more(100000, 'x');
  b->write(more.data(), static_cast<int32_t>(more.size()));
  // The cut leaves the capacity above the size, for the NUL, but within one 4096-byte page of it.
  b->fitMappedBlock();
  EXPECT_GT(b->capacity(), b->size());
  EXPECT_LT(b->capacity(), b->size() + 4096);
  const int32_t fitted = b->capacity();
  b->write(more.data(), static_cast<int32_t>(more.size()));  // past the cut: grows
  EXPECT_TRUE(b->isMapped());
  EXPECT_GT(b->capacity(), fitted);
  EXPECT_EQ(bytes_of(*b), "abcdef" + more + more);
  EXPECT_EQ(b->getData()[b->size()], '\0');

  pPtr<pBuffer> e(new pBuffer);
  // A negative size and INT32_MAX are refused, and the buffer stays on the heap; a size of 0 is
  // accepted and grows on the first write.
  EXPECT_FALSE(e->mapBlock(-1));
  EXPECT_FALSE(e->mapBlock(2147483647));
  EXPECT_FALSE(e->isMapped());
  ASSERT_TRUE(e->mapBlock(0));
  e->write("ab", 2);
  EXPECT_EQ(bytes_of(*e), "ab");
  pPtr<pBuffer> heap(new pBuffer("ab", 2));
  heap->fitMappedBlock();  // a heap block is left as it is
  EXPECT_EQ(heap->capacity(), 16);
  EXPECT_FALSE(heap->isMapped());
}

// A mapped block grows in place or moves its pages, and stays one mapping
// with the bytes, the NUL and the position; heapBlock moves it back into the
// heap whole.
TEST(BufferTest, MappedBlockGrowsAndMovesBackToTheHeapWhole) {
  pPtr<pBuffer> b(new pBuffer);
  ASSERT_TRUE(b->mapBlock(4096));
  std::string all;
  for (int i = 0; i < 12; ++i) {
    // The pieces double from 3000 bytes up to 3000 << 11 = 6,144,000, 12,285,000 bytes in all.
    // Each tryReserve adds 1 for the NUL, so no write inside the loop has to grow the block
    // itself.
    const std::string piece(static_cast<size_t>(3000 << i), static_cast<char>('a' + i));
    ASSERT_TRUE(b->tryReserve(b->size() + static_cast<int32_t>(piece.size()) + 1));
    EXPECT_TRUE(b->isMapped());
    b->write(piece.data(), static_cast<int32_t>(piece.size()));
    all += piece;
  }
  EXPECT_EQ(bytes_of(*b), all);
  EXPECT_EQ(b->getData()[b->size()], '\0');
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->getData()) % 16, 0u);
  EXPECT_TRUE(b->tryReserve(10)) << "already that much";
  b->seek(5, 0);
  // The heap copy's capacity is exactly the size asked for, and the position of 5 is kept.
  ASSERT_TRUE(b->heapBlock(b->size() + 100));
  EXPECT_FALSE(b->isMapped());
  EXPECT_EQ(b->capacity(), b->size() + 100);
  EXPECT_EQ(bytes_of(*b), all);
  EXPECT_EQ(b->getData()[b->size()], '\0');
  EXPECT_EQ(b->tell(), 5);
  pPtr<pBuffer> e(new pBuffer);
  EXPECT_FALSE(e->heapBlock(-1));
  ASSERT_TRUE(e->heapBlock(0));
  // Even a zero-capacity heap block has a readable NUL at its start, unlike a new buffer's null
  // data.
  EXPECT_EQ(e->getData()[0], '\0');
}

// Every buffer hands out the same record, refilled on each call, so a reference kept from a's call
// shows b's data and length after b's call.
TEST(BufferTest, AsBufferStringIsOneSharedRecord) {
  pPtr<pBuffer> a(new pBuffer(std::string("a\0b", 3).data(), 3));
  pPtr<pBuffer> b(new pBuffer("xyz!", 4));
  pBufferString& first = a->asBufferString();
  EXPECT_EQ(first.length, 3);
  pBufferString& second = b->asBufferString();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.data, b->getData());
  EXPECT_EQ(first.length, 4);
  EXPECT_STREQ(b->asStr(), "xyz!");
}

// Only length and bytes count: b's capacity of 500 and its position make no difference, two empty
// buffers are equal, and null never is.
TEST(BufferTest, EqualsComparesBytesOnly) {
  pPtr<pBuffer> a(new pBuffer("hello", 5));
  pPtr<pBuffer> b(new pBuffer);
  b->reserve(500);
  b->write("hello", 5);
  EXPECT_TRUE(a->equals(b.get()));
  b->seek(0, 2);
  b->write("!", 1);
  EXPECT_FALSE(a->equals(b.get()));
  pPtr<pBuffer> c(new pBuffer("hellO", 5));
  EXPECT_FALSE(a->equals(c.get()));
  pPtr<pBuffer> e1(new pBuffer), e2(new pBuffer("", 0));
  EXPECT_TRUE(e1->equals(e2.get()));
  EXPECT_FALSE(a->equals(nullptr));
}

TEST(BufferTest, Names) {
  pPtr<pBuffer> b(new pBuffer);
  b->setName("ui:a.png");
  EXPECT_STREQ(b->getName(), "ui:a.png");
  b->setName(nullptr);
  // A null name comes back as null, unlike the "" of a buffer whose name was never set.
  EXPECT_EQ(b->getName(), nullptr);
}

TEST(BufferTest, WriteToFile) {
  test::temp_dir dir;
  pPtr<pBuffer> empty(new pBuffer);
  EXPECT_TRUE(empty->writeToFile(dir.file("empty.bin").c_str()));
  EXPECT_EQ(dir.read("empty.bin"), "");

  std::string bytes("a\0b\xff", 4);
  pPtr<pBuffer> b(new pBuffer(bytes.data(), 4));
  EXPECT_TRUE(b->writeToFile(dir.file("b.bin").c_str()));
  EXPECT_EQ(dir.read("b.bin"), bytes);

  // A file in a folder that does not exist cannot be opened, so writeToFile returns false.
  EXPECT_FALSE(b->writeToFile(dir.file("missing/b.bin").c_str()));
}

TEST(BufferTest, WriteToFullDiskIsAFailure) {
  // The file is opened, but no byte fits: as on a full disk, the write fails
  // (here past a file-size limit of 0, with EFBIG instead of a signal).
  test::temp_dir dir;
  const std::string path = dir.file("full.bin");
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of ending the
  // test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  test::log_capture log;
  pPtr<pBuffer> b(new pBuffer("data", 4));
  const bool written = b->writeToFile(path.c_str());
  // The old limit and handler come back before any assertion, since a failing ASSERT below would
  // return and leave them set for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  ASSERT_EQ(log.messages("buffer").size(), 1u);
  EXPECT_NE(log.messages("buffer")[0].find(path), std::string::npos);
  // The single log line names the file and how many bytes were written out of how many.
  EXPECT_NE(log.messages("buffer")[0].find("0 of 4 bytes"), std::string::npos);
}

TEST(BufferTest, WritePastTheSizeLimitIsRefused) {
  test::log_capture log;
  pPtr<pBuffer> b(new pBuffer("abc", 3));
  b->write("x", 2147483647);  // never read: the length check comes first
  EXPECT_EQ(b->size(), 3);
  EXPECT_EQ(b->capacity(), 16);
  EXPECT_EQ(bytes_of(*b), "abc");
  EXPECT_EQ(log.messages("buffer").size(), 1u);
  // A size the block cannot hold leaves an empty buffer with no data at all.
  pPtr<pBuffer> z(new pBuffer(2147483647));
  EXPECT_EQ(z->size(), 0);
  EXPECT_EQ(z->getData(), nullptr);
}

TEST(BufferDeathTest, ImpossibleGrowthStopsWithTheAssertion) {
  pPtr<pBuffer> b(new pBuffer("abc", 3));
  // make_room is only for real growth: it asserts a positive count and a need above the capacity,
  // and 3 + 1 still fits in 16.
  EXPECT_DEATH(b->make_room(0), "num_bytes > 0");
  EXPECT_DEATH(b->make_room(1), "\\(this->_size \\+ num_bytes\\) > this->_capacity");
}

}  // namespace
}  // namespace zelko
