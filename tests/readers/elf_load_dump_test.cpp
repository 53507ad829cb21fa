// The dump files of a large firmware-shaped program stay byte for byte what they were when the load
// was first made fast: any change to the store's answers shows up here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/app_state.h"
#include "shell/messages.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "readers/elf_reader.h"
#include "reader_test_util.h"

namespace fs = std::filesystem;
namespace dbg = zdb::debuginfo;
namespace shell = zdb::shell;
using namespace zdb::readers;

namespace {

struct DumpDigest {
  const char* file;
  uint64_t size;
  uint64_t fnv1a;
};

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(ElfLoadDump, LargeProgramDumpsAreUnchanged) {
  const fs::path folder = fs::temp_directory_path() / ("zdb_load_dump_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path saved = fs::current_path();
  fs::current_path(folder);  // "load.dat" goes to the working folder, the others to the program folder
  shell::app_state.program_folder = folder.string();
  shell::reset_output_state();
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_source_modules();
  dbg::reset_registered_debug_readers();
  reset_elf_reader_state();
  register_elf_reader();
  dbg::init_debug_stores();
  dbg::set_load_trace(true);
  std::string name = test::fixture("large_1000.elf");
  const bool loaded = dbg::load_file(name, dbg::load_object_and_debug).loaded;
  dbg::close_debug_stores();

  // Recorded from the load before its store and readers were reworked for speed; type.dat since
  // holds the rows of the arrays of several dimensions too (their types follow each array's).
  const DumpDigest expected[] = {
      {"load.dat", 713769, 0x44666498e4b9b382ull},    {"datalist.dat", 710225, 0x9a5507999c610167ull},
      {"file.dat", 1083, 0x28468f3c91827099ull},      {"line.dat", 583148, 0x5a4fb7eb42107a27ull},
      {"symbol.dat", 2824875, 0x8b57ea6d44f4d34full}, {"address.dat", 1633401, 0x8cd059deac888ffaull},
      {"type.dat", 45265, 0xb0841cadeb8e21a7ull},
  };
  EXPECT_TRUE(loaded);
  for (const DumpDigest& d : expected) {
    const std::string bytes = read_all(folder / d.file);
    EXPECT_EQ(bytes.size(), d.size) << d.file;
    EXPECT_EQ(fnv1a(bytes), d.fnv1a) << d.file << std::hex << " digest 0x" << fnv1a(bytes);
  }
  fs::current_path(saved);
  shell::app_state.program_folder.clear();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  reset_elf_reader_state();
  fs::remove_all(folder);
}

}  // namespace
