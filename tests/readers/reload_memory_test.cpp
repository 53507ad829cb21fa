// Loading the same file again, with a clear between, keeps the heap where the previous load left it:
// a debugger that reloads must not grow by what each load leaves behind.
#include <malloc.h>

#include "reader_load_fixture.h"

namespace zdb::readers::test {
namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

using ReloadMemoryTest = ReaderLoadTest;

TEST_F(ReloadMemoryTest, RepeatedLoadsAndClearsDoNotGrowTheHeap) {
  // Local detail blocks and extras (ImageCraft DEFLOCAL), long interned names (a map), and the two inputs
  // a fuzz run once reported as leaking.
  const std::string files[] = {fixture_in("imagecraft", "app.dbg"), fixture_in("map", "app.map"),
                               fixture_in("imagecraft", "fuzz_leak_report.dbg"),
                               fixture_in("map", "fuzz_leak_report.map")};
  auto round = [&] {
    for (const std::string& f : files) {
      load(f);
      load(f);  // over the first load, without a clear
      dbg::reset_debug_stores();
      dbg::init_debug_stores();
      shell::output_state.output.clear();
      commands.clear();  // the fake host's log of the commands a load ran (START sets the PC)
      commands.shrink_to_fit();
    }
  };
  round();  // tables settle at their sizes
  round();
  const size_t settled = heap_in_use();
  for (int i = 0; i < 20; ++i) round();
  // A record's list left behind costs at least 32 bytes a load: 20 rounds would leave several KiB.
  EXPECT_LT(heap_in_use(), settled + 1024) << "settled at " << settled;
}

}  // namespace
}  // namespace zdb::readers::test
