// Binary and S19 images loaded into and verified against the simulated board through the commands.
#include "readers/image_load.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ppc/target_memory.h"
#include "reader_load_fixture.h"
#include "readers/image_block.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
using namespace zdb::readers;
using zdb::readers::test::fixture;
using zdb::readers::test::read_bytes;
using zdb::readers::test::run_tool;
using zdb::readers::test::scratch_folder;
using zdb::readers::test::write_bytes;

namespace {

// The given name, if the file is there; no dialog.
class existing_image_file final : public image_file_service {
 public:
  // Sets not_found only for a non-empty name that is missing, so an empty name is reported as no
  // file specified and not as not found; succeeds only when the file exists.
  bool get_file_name(std::string& name, const std::string&, const std::string&, bool& not_found) override {
    not_found = !name.empty() && !shell::file_exists(name);
    return shell::file_exists(name);
  }
};

// Each test connects the simulated MPC5554, resets the block and load state, and installs the
// dialog-free file service; TearDown clears the key flag a test may set.
class E2EImageLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_image_block_state();
    reset_image_load_state();
    // Static, so the installed service outlives SetUp.
    static existing_image_file existing;
    image_file.install(existing);
    folder = scratch_folder("image");
  }
  void TearDown() override {
    reset_image_load_state();
    shell::console_state.key_waiting = false;
    t.close();
  }
  // Runs a command line through its handler; the lines it wrote.
  std::vector<std::string> run(const std::string& line, void (*handler)(const shell::command_line&)) {
    // A fresh capture with errors shown, so the returned lines hold everything this command
    // printed.
    shell::reset_output_state();
    shell::command_output.install(testing_fakes::null_window());
    shell::output_state.error_display_on = true;
    const shell::command_line parsed = shell::tokenize_command(line);
    // Marked valid before each command; the S19 failure tests check that a failed load leaves it
    // false.
    ppc::memory_state().tlb_map_valid = true;
    handler(parsed);
    return testing_fakes::output_lines();
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string path(const std::string& name) { return (folder / name).string(); }

  testing_fakes::SimTarget t;
  std::filesystem::path folder;
};

// Bytes run seed + 13·k modulo 256, so neighbouring bytes differ and a shifted or missing byte
// shows.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = uint8_t(seed + k * 13);
  return v;
}

TEST_F(E2EImageLoad, BinaryLoadThenVerify) {
  const auto image = pattern(10000, 7);
  write_bytes(path("app.bin"), image);
  auto lines = run("LOADV_BIN " + path("app.bin") + " 40000000", loadv_bin_command);
  EXPECT_TRUE(has(lines, " loaded.")) << testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, " verified.")) << testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Load time was ")) << testing::PrintToString(lines);
  EXPECT_FALSE(image_state().load_failed);
  EXPECT_EQ(t.peek(0x40000000, image.size()), image);
  EXPECT_EQ(image_load_state.last_loaded_file, path("app.bin"));
  // The fifth byte of the second block differs.
  auto changed = image;
  // 0x40000000 + 4100 = 0x40001004, the address the verify must report.
  changed[4096 + 4] ^= 0x5A;
  write_bytes(path("changed.bin"), changed);
  // Verify mode is set directly and load_binary_image is called, so this run compares against the
  // board.
  image_state().load_verify_mode = true;
  lines =
      run("LOADV_BIN " + path("changed.bin") + " 40000000", [](const shell::command_line& l) { load_binary_image(l); });
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_TRUE(has(lines, " Verify error at address " + shell::hex_long_2(0x40001004) + "."));
  EXPECT_TRUE(has(lines, " Data was read as " + shell::hex_byte(image[4100]) + " and should be " +
                             shell::hex_byte(changed[4100]) + "."));
}

// An odd-length image at the top of RAM verifies without reading past it.
TEST_F(E2EImageLoad, VerifyReadsExactlyTheBlock) {
  const auto image = pattern(7, 1);
  write_bytes(path("tail.bin"), image);
  // 0x4000FFF9 + 7 = 0x40010000, so the block ends exactly at the top.
  auto lines = run("LOADV_BIN " + path("tail.bin") + " 4000FFF9", loadv_bin_command);
  EXPECT_TRUE(has(lines, " verified.")) << testing::PrintToString(lines);
}

TEST_F(E2EImageLoad, BinaryFailuresSetLoadFailed) {
  write_bytes(path("app.bin"), pattern(64, 1));
  struct Case {
    std::string line;
    std::string text;
  };
  // FFFFFFF0 + 64 would pass 0xFFFFFFFF, so the address is refused. 0x30000000 is the simulated
  // board's bus-error hole, where the write is refused.
  const Case cases[] = {
      {"LOAD_BIN " + path("app.bin") + " NOTANUMBER", "Error in starting address."},
      {"LOAD_BIN " + path("app.bin"), "Error in starting address."},
      {"LOAD_BIN " + path("app.bin") + " FFFFFFF0", "Error in starting address."},  // would run past the top
      {"LOAD_BIN " + path("none.bin") + " 40000000", "Load aborted - File not found."},
      {"LOAD_BIN", "Load aborted - No file specified."},
      {"LOAD_BIN " + path("app.bin") + " 30000000", "Target memory refused the block at address 30000000."},
  };
  for (const Case& c : cases) {
    auto lines = run(c.line, load_bin_command);
    EXPECT_TRUE(image_state().load_failed) << c.line;
    EXPECT_TRUE(has(lines, c.text)) << c.line << testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, " loaded.")) << c.line;
  }
  // A failed load is not verified.
  auto lines = run("LOADV_BIN " + path("app.bin") + " FFFFFFF0", loadv_bin_command);
  EXPECT_FALSE(has(lines, "Verifying"));
}

TEST_F(E2EImageLoad, KeysWaitingBeforeTheLoadAreDiscarded) {
  write_bytes(path("big.bin"), pattern(5000, 1));
  // With a key waiting before the command, the load still completes and the flag ends cleared.
  shell::console_state.key_waiting = true;
  auto lines = run("LOAD_BIN " + path("big.bin") + " 40000000", load_bin_command);
  EXPECT_TRUE(has(lines, " loaded.")) << testing::PrintToString(lines);
  EXPECT_FALSE(shell::console_state.key_waiting);
}

TEST_F(E2EImageLoad, S19LoadVerifyAndChangedByte) {
  const std::string elf = fixture("app_ram.elf");
  // objcopy turns the RAM-linked ELF into S-records for the S19 path.
  run_tool("powerpc-linux-gnu-objcopy -O srec " + elf + " " + path("app.s19"));
  auto lines = run("LOADV " + path("app.s19"), loadv_command);
  EXPECT_TRUE(has(lines, " loaded.")) << testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, " verified.")) << testing::PrintToString(lines);
  lines = run("VERIFY " + path("app.s19"), verify_command);
  EXPECT_TRUE(has(lines, " verified.")) << testing::PrintToString(lines);
  // One data byte changed, the checksum repaired: the verify names both bytes.
  run_tool("srec_cat " + path("app.s19") +
           " -exclude 0x40000010 0x40000011 -generate 0x40000010 0x40000011 -constant 0x5A "
           "-o " +
           path("changed.s19"));
  lines = run("VERIFY " + path("changed.s19"), verify_command);
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_TRUE(has(lines, " Verify error at address " + shell::hex_long_2(0x40000010) + "."))
      << testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, " and should be 5A.")) << testing::PrintToString(lines);
  // Without extension the name is found with ".S19" forced.
  lines = run("VERIFY " + path("app"), verify_command);
  EXPECT_FALSE(has(lines, "File not found"));
}

// Bytes that cannot be read back are no match, whatever they are compared with: zeros verified against
// the bus-error hole fail with X's for the byte read, on both devices.
TEST_F(E2EImageLoad, VerifyOfUnreadableMemoryFails) {
  // Sixteen zero bytes at 0x60000000, where the board cannot read back.
  run_tool("srec_cat -generate 0x60000000 0x60000010 -constant 0 -o " + path("zeros.s19"));
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    // Reconnects for each device so that device's memory map applies.
    t.close();
    t.connect(device);
    const auto lines = run("VERIFY " + path("zeros.s19"), verify_command);
    EXPECT_TRUE(image_state().load_failed);
    EXPECT_TRUE(has(lines, " Verify error at address " + shell::hex_long_2(0x60000000) + "."))
        << testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, " Data was read as XX and should be 00.")) << testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, " verified.")) << testing::PrintToString(lines);
  }
}

// An ELF file goes in and is compared by its loadable segments; a changed byte, or code in flash that
// a plain load never wrote, is a verify error; a file without a single S-record is refused.
TEST_F(E2EImageLoad, ElfFilesLoadAndVerifyByTheirSegments) {
  const std::string elf = fixture("app_ram.elf");
  auto lines = run("LOADV " + elf, loadv_command);
  EXPECT_TRUE(has(lines, " loaded.")) << testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, " verified.")) << testing::PrintToString(lines);
  // The first loadable byte, as readelf places it.
  const std::string segments = run_tool("powerpc-linux-gnu-readelf -lW " + elf);
  const size_t load = segments.find("LOAD");
  ASSERT_NE(load, std::string::npos) << segments;
  std::istringstream fields(segments.substr(load));
  std::string kind, offset, vaddr;
  fields >> kind >> offset >> vaddr;
  const uint32_t first = static_cast<uint32_t>(std::stoul(vaddr, nullptr, 16));
  const uint8_t changed = 0xA5;
  // Changes one byte on the board directly, 8 bytes into the first segment, so the verify must
  // fail there.
  ASSERT_TRUE(ppc::write_target_block(first + 8, 1, &changed));
  lines = run("VERIFY " + elf, verify_command);
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_TRUE(has(lines, " Verify error at address " + shell::hex_long_2(first + 8) + "."))
      << testing::PrintToString(lines);
  EXPECT_FALSE(has(lines, " verified."));
  // Code linked into flash: the erased array is not the program.
  lines = run("VERIFY " + fixture("app_o0.elf"), verify_command);
  EXPECT_TRUE(has(lines, " Verify error at address " + shell::hex_long_2(0x10000) + "."))
      << testing::PrintToString(lines);
  // Neither line is a valid S-record, so the file is refused with the hex-read error.
  const std::string text = "just some notes\nS9 is not a data record\n";
  write_bytes(path("notes.s19"), std::vector<uint8_t>(text.begin(), text.end()));
  lines = run("VERIFY " + path("notes.s19"), verify_command);
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_TRUE(has(lines, "Error reading hex from file.")) << testing::PrintToString(lines);
  EXPECT_FALSE(has(lines, " verified."));
}

TEST_F(E2EImageLoad, S19FaultsAreErrorFiftyTwoInBothModes) {
  const std::string good = "S1070000010203F2";
  for (const std::string& bad :
       {std::string("S1070000010203F3"), std::string("S1070000010G03F2"), std::string("S1080000010203F2"),
        std::string("S1FF0000010203F2"), std::string("S5030000FC\nS3090000100001020304DC"),
        std::string("S309FFFFFFFE01020304E6"), std::string("S309FFFFFFFE01020304F1")}) {
    // Each bad line follows a good S0 and S1 line and is run under both verify and loadall.
    const std::string text = "S00600004844521B\nS1074000010203B2\n" + bad + "\n";
    write_bytes(path("bad.s19"), std::vector<uint8_t>(text.begin(), text.end()));
    for (auto handler : {verify_command, loadall_command}) {
      auto lines = run("VERIFY " + path("bad.s19"), handler);
      if (bad.rfind("S5", 0) == 0) {  // good lines: only the RAM target refuses the write at 0x1000
        continue;
      }
      EXPECT_TRUE(image_state().load_failed) << bad;
      // A failed load must leave the TLB map invalid, though run set it valid.
      EXPECT_FALSE(ppc::memory_state().tlb_map_valid);
      EXPECT_TRUE(has(lines, "Error reading hex from file.")) << bad << testing::PrintToString(lines);
      EXPECT_FALSE(has(lines, " loaded.")) << bad;
    }
  }
  (void)good;
  // A missing name without an extension still ends as not found and a failed load.
  auto lines = run("VERIFY " + path("missing"), verify_command);
  EXPECT_TRUE(has(lines, "Load aborted - File not found."));
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_FALSE(ppc::memory_state().tlb_map_valid);
}

}  // namespace

// handle_target_command must answer true for each image command code in the ask pass.
TEST(ImageCommands, TheReadersOwnTheirCodes) {
  using code = shell::command_code;
  for (shell::command_code named :
       {code::load, code::verify, code::loadall, code::loadv, code::load_bin, code::loadv_bin})
    EXPECT_TRUE(handle_target_command(shell::command_line(named, {}, ""), shell::command_pass::ask))
        << static_cast<int32_t>(named);
}
