// LOAD in-process against the simulated board: the reader's object records reach target memory
// exactly as objcopy lays out the PT_LOAD bytes; a missing or foreign file writes nothing and
// clears the RAM-load flag.
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "ppc/run_commands.h"
#include "readers/elf_reader.h"
#include "readers/load_command.h"
#include "shell/app_state.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "tests/ppc/sim_target.h"
#include "tests/readers/reader_test_util.h"
#include "commands/dispatchers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace zdb;
namespace dbg = zdb::debuginfo;

namespace {

// Each test gets its own temporary folder, named after the process id, and a simulated mpc5554
// board.
class E2ELoadCommand : public ::testing::Test {
protected:
  // The debug stores, source modules, registered readers and ELF reader state are reset before the
  // ELF reader is registered and the stores are initialised again, so nothing carries over from an
  // earlier test.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zdb_load_cmd_" + std::to_string(getpid()));
    fs::create_directories(dir);
    t.connect("mpc5554");
    testing_fakes::capture_output();
    shell::app_state.program_folder = dir.string();
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::reset_registered_debug_readers();
    readers::reset_elf_reader_state();
    readers::register_elf_reader();
    dbg::init_debug_stores();
  }
  // The stores are closed before the board is disconnected, and the temporary folder is deleted
  // with everything in it.
  void TearDown() override {
    dbg::close_debug_stores();
    t.close();
    fs::remove_all(dir);
  }
  // Builds the command line as the tokenizer would (code, tokens, raw text) and sends it through
  // the target command dispatcher.
  void load(const std::string& file) {
    commands::dispatch_target_command(shell::command_line(shell::command_code::load, {"LOAD", file}, "load " + file));
  }

  fs::path dir;
  testing_fakes::SimTarget t;
};

TEST_F(E2ELoadCommand, WritesExactlyThePtLoadBytes) {
  // Code and data in two segments with a gap between them.
  const std::string src = ".section .text,\"ax\"\n.globl _start\n_start: li 3,1\n addi 3,3,1\n b .\n"
                          ".section .data,\"aw\"\n.balign 4\n.long 0x11223344, 0x55667788\n.byte 1,2,3\n";
  std::ofstream(dir / "p.s") << src;
  const std::string s = (dir / "p.s").string(), o = (dir / "p.o").string(), e = (dir / "p.elf").string();
  readers::test::run_tool("powerpc-linux-gnu-as -me500 -o " + o + " " + s);
  // The link puts .data 0xF00 bytes after .text. objcopy's binary output runs from 0x40000100 to
  // the end of .data and fills the gap, which is why the image must be longer than 0xF00.
  readers::test::run_tool("powerpc-linux-gnu-ld -N -Ttext=0x40000100 -Tdata=0x40001000 -e _start -o " + e + " " + o);
  readers::test::run_tool("powerpc-linux-gnu-objcopy -O binary " + e + " " + (dir / "p.bin").string());
  const auto image = readers::test::read_bytes((dir / "p.bin").string());
  ASSERT_GT(image.size(), 0xF00u);
  // Fills 0x2000 bytes with 0xEE from 0x40000000, so any write outside the image shows up as
  // changed fill.
  ASSERT_TRUE(t.board->load_bytes(0x40000000, std::vector<uint8_t>(0x2000, 0xEE).data(), 0x2000));

  // The map mode is set to 0 first, so that the change to 1 can only come from this LOAD.
  debuginfo::set_map_mode(0);
  load(e);
  EXPECT_TRUE(readers::ram_load_result());
  EXPECT_EQ(debuginfo::map_mode(), 1);  // source lines come from the debug information
  EXPECT_EQ(t.peek(0x40000100, image.size()), image);
  // Nothing else: the bytes around keep the fill.
  EXPECT_EQ(t.peek(0x400000FC, 4), std::vector<uint8_t>(4, 0xEE));
  EXPECT_EQ(t.peek(uint32_t(0x40000100 + image.size()), 4), std::vector<uint8_t>(4, 0xEE));
  bool timed = false;
  // The timing message must begin a line; rfind(…, 0) == 0 checks that it is a prefix.
  for (const auto& l : testing_fakes::output_lines()) timed = timed || l.rfind("Download time was ", 0) == 0;
  EXPECT_TRUE(timed);
}

TEST_F(E2ELoadCommand, MissingOrForeignFileWritesNothing) {
  std::ofstream(dir / "text.elf") << "not an object file\n";
  const auto before = t.peek(0x40000000, 0x100);
  for (const std::string& name : {(dir / "nothere.elf").string(), (dir / "text.elf").string()}) {
    SCOPED_TRACE(name);
    // The flag is set to true before each load so that the check below sees the load clear it.
    readers::ram_load_result() = true;
    load(name);
    EXPECT_FALSE(readers::ram_load_result());
    EXPECT_EQ(t.peek(0x40000000, 0x100), before);
  }
}

}  // namespace
