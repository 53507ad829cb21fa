// What a load leaves behind in memory: through the front end with every reader registered, as the
// debugger loads, only the store holds what a load made, and freeing the store gives all of it back.
#include <malloc.h>

#include <fstream>

#include "debuginfo/record_arena.h"
#include "reader_load_fixture.h"
#include "readers/text_file.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZDB_ASAN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZDB_ASAN_HEAP 1
#endif
#ifdef ZDB_ASAN_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace zdb::readers::test {
namespace {

// Under ASan its own allocator serves every block and glibc's counters stay at zero.
size_t heap_in_use() {
#ifdef ZDB_ASAN_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

size_t chunk_bytes() {
  return size_t{dbg::record_chunks.next_chunk - dbg::record_chunks.free_count} * dbg::record_chunk_size;
}

class LoadMemoryTest : public ReaderLoadTest {
 protected:
  void free_store() {
    dbg::free_debug_information();
    dbg::free_object_list();
  }
};

// The readers tried before the ELF reader read the whole file to test its format: none may keep it.
TEST_F(LoadMemoryTest, OnlyTheStoreHoldsALoadAndFreeingItGivesEverythingBack) {
  const std::string elf = fixture_in("elf", "large_1000.elf");
  const size_t heap_before = heap_in_use(), chunks_before = chunk_bytes();
  ASSERT_EQ(dbg::store_memory_bytes(), 0u);

  ASSERT_TRUE(load(elf));
  const size_t store = dbg::store_memory_bytes();
  const size_t held = heap_in_use() - heap_before + chunk_bytes() - chunks_before;
  ASSERT_GT(store, 1000000u);
  constexpr size_t slack = 64 * 1024;  // the command window's lines of the load
  EXPECT_LE(held, store + slack) << "held " << held << " bytes for a store of " << store;
  EXPECT_GE(held + slack, store) << "the store counts bytes it does not hold";

  free_store();
  EXPECT_EQ(dbg::store_memory_bytes(), 0u);
  EXPECT_EQ(chunk_bytes(), chunks_before);
  EXPECT_LE(heap_in_use(), heap_before + slack);
}

TEST(ReadFileBytes, WholeFilesWhetherOrNotTheirSizeIsKnown) {
  const auto folder = scratch_folder("read_file_bytes");
  const std::string empty = (folder / "empty").string(), some = (folder / "some").string();
  std::ofstream(empty).close();
  std::string text(100000, 'x');
  text[0] = 'A';
  text.back() = 'Z';
  std::ofstream(some, std::ios::binary) << text;
  file_bytes bytes;
  std::vector<uint8_t> plain;
  ASSERT_TRUE(read_file_bytes(some, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  // Around the large-page size, where the buffer comes straight from the system: whole, and each
  // buffer given back as it was taken when the next read replaces it.
  for (const size_t size : {size_t{1} << 21, (size_t{1} << 21) - 1, (size_t{5} << 20) + 3}) {
    std::string big(size, '\0');
    for (size_t k = 0; k < size; ++k) big[k] = char(k * 131 + k / 4099);
    const std::string name = (folder / "big").string();
    std::ofstream(name, std::ios::binary | std::ios::trunc) << big;
    ASSERT_TRUE(read_file_bytes(name, bytes)) << size;
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big) << size;
  }
  ASSERT_TRUE(read_file_bytes(some, plain));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
  ASSERT_TRUE(read_file_bytes(empty, bytes));
  EXPECT_TRUE(bytes.empty());
  // A file the system gives no size for is read to its end.
  ASSERT_TRUE(read_file_bytes("/proc/self/status", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(5, bytes.size())), "Name:");
  EXPECT_FALSE(read_file_bytes((folder / "missing").string(), bytes));
}

}  // namespace
}  // namespace zdb::readers::test
