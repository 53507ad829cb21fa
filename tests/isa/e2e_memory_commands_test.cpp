// DUMP, UPLOAD_SREC, DASM, MM, ASM and EVAL typed as command lines, on the simulated board.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "isa/assembler_window.h"
#include "isa/disasm_hooks.h"
#include "isa/memory_commands.h"
#include "ppc/run_state.h"
#include "shell/srecord_writer.h"
#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/window_commands.h"
#include "tests/ppc/sim_target.h"

namespace fs = std::filesystem;
using namespace zdb;

namespace {

constexpr uint32_t sram = 0x40000100;
constexpr uint32_t sram_end = 0x40010000;  // the first byte past the board's SRAM: a bus-error hole

class E2EMemoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    t.connect("mpc5554");
    isa::disasm_target.install(isa::ppc_disasm_target());
    isa::reset_memory_commands_state();
    isa::reset_asm_window_state();
    shell::reset_command_table_state();
    shell::load_target_command_table();
    shell::load_gui_command_table();
    testing_fakes::capture_output();
    dir = fs::temp_directory_path() / ("zdb_memcmd_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    shell::close_all_macro_files();
    shell::console_state.key_waiting = false;
    ppc::run_state().target_running = false;
    t.close();
    fs::remove_all(dir);
  }
  // Runs one typed line through the host dispatcher; returns what it wrote.
  std::vector<std::string> run(const std::string& line) {
    return testing_fakes::run_host_line(line);
  }
  void put(uint32_t at, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(t.board->load_bytes(at, bytes.data(), bytes.size()));
  }
  // A macro file that plays the given lines to the command reading them.
  void play(const std::string& lines) {
    std::ofstream(dir / "m.mac") << lines;
    ASSERT_TRUE(shell::open_macro_file((dir / "m.mac").string()));
    shell::gui_status.set_macro_playing(true);  // as the command window does when it plays a file
  }

  testing_fakes::SimTarget t;
  fs::path dir;
};

std::vector<uint8_t> counting_bytes(size_t n, uint8_t from = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
  return v;
}

TEST_F(E2EMemoryCommands, DumpUnitsWidthsAndHoles) {
  put(sram, counting_bytes(16, 0xF0));
  put(sram_end - 4, {0xA1, 0xA2, 0xA3, 0xA4});
  using lines = std::vector<std::string>;
  const std::string head = "Dumping memory data, Press any key to abort.";
  EXPECT_EQ(run("dump.w 40000100 4000010F"), (lines{head, "40000100 F0F1 F2F3 F4F5 F6F7 F8F9 FAFB FCFD FEFF"}));
  EXPECT_EQ(run("dump.w 40000100 4000010F 4"),
            (lines{head, "40000100 F0F1 F2F3 F4F5 F6F7", "40000108 F8F9 FAFB FCFD FEFF"}));
  EXPECT_EQ(run("dump.l 40000100 40000107"), (lines{head, "40000100 F0F1F2F3 F4F5F6F7"}));
  EXPECT_EQ(run("dump 40000100 40000102"), (lines{head, "40000100 F0 F1 F2"}));
  // Across the end of SRAM: every unreadable byte shows as XX, also inside a word or long.
  EXPECT_EQ(run("dump 4000FFFE 40010001"), (lines{head, "4000FFFE A3 A4 XX XX"}));
  EXPECT_EQ(run("dump.w 4000FFFE 40010001"), (lines{head, "4000FFFE A3A4 XXXX"}));
  EXPECT_EQ(run("dump.l 4000FFFC 40010003"), (lines{head, "4000FFFC A1A2A3A4 XXXXXXXX"}));
  // The top of memory neither wraps nor loops, and addresses above 0x80000000 are not negative.
  const auto top = run("dump.l FFFFFFF8 FFFFFFFF");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[1].substr(0, 9), "FFFFFFF8 ");
}

TEST_F(E2EMemoryCommands, DumpRefusesBadRangesAndStopsAtAKey) {
  struct {
    const char* line;
    const char* says;
  } rows[] = {
      {"dump", "Error in starting address."},
      {"dump 1000", "Error in ending address."},
      {"dump 2000 1000", "Second parameter unrecognizable or invalid."},
      {"dump.w 1000 100F zz", "Error in width specifier"},
      {"dump.w 1000 100F 0", "Error in width specifier"},
      {"dump 1000 100F 4 5", "Too many parameters. See HELP."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const auto out = run(r.line);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.back(), r.says);
  }
  ppc::run_state().target_running = true;
  EXPECT_EQ(run("dump 1000 100F").back(), "Command invalid while in \"running\" mode.");
  ppc::run_state().target_running = false;
  shell::console_state.key_waiting = true;
  EXPECT_EQ(run("dump 40000100 400001FF").back(), "Operator interrupt.");
  EXPECT_FALSE(shell::console_state.key_waiting);  // the key was taken
}

// The records read back by srec_cat hold exactly the board's bytes.
TEST_F(E2EMemoryCommands, UploadSrecReadsBackThroughSrecCat) {
  const auto bytes = counting_bytes(40, 0x30);
  put(sram, bytes);
  const auto out = run("upload_srec 40000100 40000127");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], "Uploading S records, Press any key to abort.");
  EXPECT_EQ(out[1].substr(0, 12), "S31540000100");
  EXPECT_EQ(out[4], "S9030000FC");
  EXPECT_EQ(out[5], "done.");
  {
    std::ofstream f(dir / "up.s19");
    for (size_t i = 1; i < out.size() - 1; ++i) f << out[i] << "\n";
  }
  const std::string command = "srec_cat " + (dir / "up.s19").string() + " -offset -0x40000100 -o " +
                              (dir / "up.bin").string() + " -binary 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "srec_cat is needed (scripts/setup installs srecord)";
  std::ifstream in(dir / "up.bin", std::ios::binary);
  const std::vector<uint8_t> back{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(back, bytes);
}

TEST_F(E2EMemoryCommands, UploadSrecStopsWithoutEndRecordAtAHoleOrAKey) {
  put(sram_end - 4, {1, 2, 3, 4});
  auto out = run("upload_srec 4000FFFC 40010003");
  EXPECT_EQ(out, (std::vector<std::string>{"Uploading S records, Press any key to abort.",
                                           "Attempt to use invalid or uninitialized memory.",
                                           shell::srecord_line(sram_end - 4, {1, 2, 3, 4})}));
  shell::console_state.key_waiting = true;
  out = run("upload_srec 40000100 40000101");
  EXPECT_EQ(out.back(), "done.");  // a key waiting at the start: no data, only the end
  EXPECT_EQ(out[out.size() - 2], "S9030000FC");
}

TEST_F(E2EMemoryCommands, SrecordTypeFollowsTheRecordsLastAddress) {
  const std::vector<uint8_t> one{0xAB};
  struct {
    uint32_t at;
    size_t n;
    const char* type;
  } rows[] = {{0xFFFF, 1, "S1"}, {0xFFF1, 16, "S2"}, {0xFFFFF0, 16, "S2"}, {0xFFFFF1, 16, "S3"}, {0x1000000, 1, "S3"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at);
    EXPECT_EQ(shell::srecord_line(r.at, std::vector<uint8_t>(r.n, 0xAB)).substr(0, 2), r.type);
  }
  EXPECT_EQ(shell::srecord_line(0x1000, {0x01, 0x02}), "S10510000102E7");
}

TEST_F(E2EMemoryCommands, DasmContinuesWhereTheLastStopped) {
  put(sram, {0x38, 0x60, 0x00, 0x05, 0x38, 0x63, 0x00, 0x01, 0x4E, 0x80, 0x00, 0x20});
  EXPECT_EQ(run("dasm").back(), "Unrecognizable or improper parameter value.");  // nothing to continue
  auto out = run("dasm 40000100");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("LI R3,0005"), std::string::npos) << out[0];
  out = run("dasm");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("ADDI R3,R3,0001"), std::string::npos) << out[0];
  out = run("dasm 40000100 4000010C");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[2].find("BLR"), std::string::npos) << out[2];
  EXPECT_EQ(run("dasm zz").back(), "Unrecognizable or improper parameter value.");
  EXPECT_EQ(run("dasm 40000110 40000100").back(), "Second address must be greater than first.");
  out = run("dasm FFFFFFFC FFFFFFFF");  // the last word: one line, then the wrap ends it
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(E2EMemoryCommands, MemoryModifyValuesAndTerminators) {
  put(sram, std::vector<uint8_t>(16, 0));
  EXPECT_TRUE(run("mm 40000100 11 22 33").empty());
  EXPECT_EQ(t.peek(sram, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0}));
  run("mm.w 40000104 1234 ABCD");
  run("mm.l 40000108 DEADBEEF");
  EXPECT_EQ(t.peek(sram + 4, 8), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0xDE, 0xAD, 0xBE, 0xEF}));
  // A byte above FF is refused and not written; the next value goes to the next byte.
  EXPECT_EQ(run("mm 40000100 100 44").back(), "Unrecognizable or improper parameter value.");
  EXPECT_EQ(t.peek(sram, 2), (std::vector<uint8_t>{0x11, 0x44}));
  auto out = run("mm 40000100 55 66. 77");
  EXPECT_EQ(out.back(), "Parameters ignored after terminator");
  EXPECT_EQ(t.peek(sram, 3), (std::vector<uint8_t>{0x55, 0x66, 0x33}));
  EXPECT_EQ(run("mm 60000000 1").back(), "Attempt to use invalid or uninitialized memory.");  // no silent loss
  ppc::run_state().target_running = true;
  EXPECT_EQ(run("mm 40000100 1").back(), "Can't access memory while running.");
  ppc::run_state().target_running = false;
  EXPECT_EQ(run("mm 40000100").back(), shell::not_in_build_text);  // no memory-edit window in this build
}

TEST_F(E2EMemoryCommands, MemoryModifyInteractiveFromAMacro) {
  put(sram, std::vector<uint8_t>(8, 0));
  play("AA\n=\nBB\n^\n\nzz\nCC.\nnot read\n");
  std::vector<std::string> out;
  for (const auto& l : run("mm 40000102")) out.push_back(shell::without_markers(l));
  // AA at 102, "=" stays on 103, BB at 103, "^" back from 104 to 103, an empty line on to 104, zz
  // refused, CC at 104 and ".", the end.
  EXPECT_EQ(t.peek(sram, 6), (std::vector<uint8_t>{0, 0, 0xAA, 0xBB, 0xCC, 0}));
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out[0], ">40000102=00>AA");
  EXPECT_EQ(out[1], ">40000103=00>=");
  EXPECT_EQ(out[2], ">40000103=00>BB");
  EXPECT_EQ(out[3], ">40000104=00>^");
  EXPECT_EQ(out[4], ">40000103=BB>");
  EXPECT_EQ(out[5], ">40000104=00>zz");
  EXPECT_EQ(out[6], "UNKNOWN INPUT -- \".\" to exit");
  EXPECT_EQ(out[7], ">40000104=00>CC.");
  EXPECT_EQ(shell::read_macro_line(), "not read");
}

TEST_F(E2EMemoryCommands, AsmLinesFromAMacroReadBack) {
  play("LI R3,7\nBLR\n.\nnot read\n");
  run("asm 40000200");
  EXPECT_EQ(t.peek(0x40000200, 8), (std::vector<uint8_t>{0x38, 0x60, 0x00, 0x07, 0x4E, 0x80, 0x00, 0x20}));
  EXPECT_EQ(shell::read_macro_line(), "not read");
  EXPECT_EQ(run("asm zz").back(), "Unrecognizable or improper parameter value.");
}

TEST_F(E2EMemoryCommands, EvalComputesTheFirstOperatorPair) {
  // Expected texts as python3 formats them: f"{v & 0xFFFF:04X}H {v}T {v & 0xFFFF:06o}O {v & 0xFFFF:016b}Q ".
  struct {
    const char* line;
    const char* says;
  } rows[] = {
      {"eval 10-3", "000DH 13T 000015O 0000000000001101Q "},
      {"eval 2+3*4", "0005H 5T 000005O 0000000000000101Q "},
      {"eval 3-10", "FFF3H -13T 177763O 1111111111110011Q "},
      {"eval -5+3", "FFFEH -2T 177776O 1111111111111110Q "},
      {"eval 20+21", "0041H 65T 000101O 0000000001000001Q  \"A\""},
      {"eval 12345678", "12345678H 305419896T 002215053170O 00010010001101000101011001111000Q "},
      {"eval 80000000/-1", "80000000H -2147483648T 020000000000O 10000000000000000000000000000000Q "},
      {"eval -8000", "8000H -32768T 100000O 1000000000000000Q "},
      {"eval -8001", "FFFF7FFFH -32769T 037777677777O 11111111111111110111111111111111Q "},
      {"eval F0^0F", "00FFH 255T 000377O 0000000011111111Q "},
      {"eval 7/0", "Division by 0 not allowed."},
      {"eval 7 % 2", "Unknown operation attempted."},
      {"eval zz", "Unrecognizable or improper parameter value."},
      {"eval 1 22 3", "Second parameter unrecognizable or invalid."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const auto out = run(r.line);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), r.says);
  }
  EXPECT_EQ(isa::spread_operators("2+-3*4"), "2 + -3 * 4");
}

}  // namespace
