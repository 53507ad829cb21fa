// The host side of erasing, programming and verifying, against a fake target whose routines are
// played on the host: staging, programming units, the page table, the read path, the waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/paths.h"
#include "shell/srecord_writer.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/object_feed.h"
#include "programmer/program_commands.h"
#include "programmer/verify_commands.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/desktop_file.h"
#include "shell/flash_saves.h"
#include "shell/startup.h"
#include "tests/ppc/sim_target.h"
#include "tests/programmer/flash_fake.h"

namespace fs = std::filesystem;
using namespace zdb;
using namespace zdb::programmer;
using test::flash_fake;
using zdb::shell::srecord_file_line;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// A save's data records: its first line is the header that names the job's CM line, its last two the
// count and end records that make it whole.
std::string save_records(const std::string& path) {
  const std::string t = slurp(path);
  EXPECT_EQ(t.rfind("S0", 0), 0u) << t;
  std::string why;
  EXPECT_TRUE(shell::flash_save_is_whole(path, why)) << why;
  std::string records = t.substr(t.find('\n') + 1);
  for (int k = 0; k < 2 && !records.empty(); ++k) records.resize(records.rfind('\n', records.size() - 2) + 1);
  return records;
}

struct HostFlash : ::testing::Test {
  platform::FakeClock clock;
  flash_fake fake;
  fs::path dir;
  void SetUp() override {
    fake = flash_fake();
    dir = fs::temp_directory_path() / ("zpc" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("ZDB_HOME", (dir / "home").c_str(), 1);  // saves of lost data go here
    platform::set_clock(&clock);
    testing_fakes::capture_output();
    shell::init_app_state(platform::settings_folder().string());
    reset_programmer_state();
    reset_module_read_cache();
    clear_program_pages();
    object_file = {};
    programming_target.install(fake);
    auto& m = module_state;
    m.table = {};
    const uint32_t t[12] = {0x0030FFF0, test::fake_buffer, 0x4000, test::fake_flash, uint32_t(fake.flash.size()), 0, 0,
                            test::fake_erase_bytes, 0, test::fake_erase_module, test::fake_program_bytes,
                            test::fake_program_words};
    std::copy(t, t + 12, m.table.begin());
    m.module_loaded = true;
    m.paging_offset = test::fake_flash;
    m.block_mask = 7;
  }
  void TearDown() override {
    platform::set_clock(nullptr);
    ::unsetenv("ZDB_HOME");
    fs::remove_all(dir);
  }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // Runs one command on its script line; its exit code (0 when it ended normally).
  int command(const std::string& text, const std::function<void(const script_line&)>& fn) {
    const script_line line(text);
    try {
      fn(line);
      return 0;
    } catch (const ProgrammerHalt& h) {
      return h.code;
    } catch (const shell::CommandException&) {
      return programmer_state.script_exit_code;
    }
  }  // The same for a command that reads no words.
  int command(const std::string& text, const std::function<void()>& fn) {
    return command(text, [&](const script_line&) { fn(); });
  }

  std::string out() const {
    std::string s;
    for (const auto& l : shell::output_state.output.lines()) s += l + "\n";
    return s;
  }
  bool said(const std::string& t) const { return out().find(t) != std::string::npos; }
  void select(const std::string& text, const std::string& name = "app.s19") {
    object_file = {file(name, text), true};
  }
  // What the flash should hold: the image's bytes over an erased array.
  std::vector<uint8_t> expected(const std::vector<object_run>& runs) const {
    std::vector<uint8_t> e(fake.flash.size(), 0xFF);
    for (const auto& r : runs) std::copy(r.data.begin(), r.data.end(), e.begin() + r.address);
    return e;
  }
};

std::string srec_file(const std::vector<object_run>& runs) {
  std::string t = "S00600004844521B\r\n";
  for (const auto& r : runs)
    for (size_t k = 0; k < r.data.size(); k += 16)
      t += srecord_file_line(
          r.address + uint32_t(k),
          std::vector<uint8_t>(r.data.begin() + long(k), r.data.begin() + long(std::min(k + 16, r.data.size()))));
  return t + "S9030000FC\r\n";
}

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = uint8_t(seed + k * 7);
  return v;
}

// Odd starts, gaps inside a unit and across units, both feeds: each doubleword is programmed once,
// every call is whole units, and the flash ends as the image over 0xFF.
TEST_F(HostFlash, EveryProgrammingUnitOnceOnOddAndGappedImages) {
  const std::vector<std::vector<object_run>> images = {
      {{0x1003, bytes(5, 1)}},
      {{0x2000, bytes(3, 2)}, {0x2005, bytes(5, 3)}},
      {{0x3001, bytes(0x40, 4)}, {0x3047, bytes(2, 5)}, {0x3100, bytes(1, 6)}},
      {{0x4000, bytes(0x2100, 7)}},  // more than one 8 KB host block
  };
  for (bool sorted : {true, false}) {
    for (const auto& image : images) {
      SetUp();
      programmer_state.sort_object_data = sorted;
      select(srec_file(image));
      ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
      EXPECT_EQ(fake.flash, expected(image)) << out();
      for (const auto& [unit, n] : fake.doubleword_programs) EXPECT_EQ(n, 1) << std::hex << unit * 8;
      for (const auto& c : fake.calls) {
        EXPECT_EQ(c[1] % 8, 0u);
        EXPECT_EQ(c[2] % 8, 0u);
        EXPECT_LE(c[2], 8192u);
        EXPECT_EQ(c[3], test::fake_buffer);
      }
      EXPECT_TRUE(said("Programmed.")) << out();
    }
  }
}

// Blocks end where the buffer is full, at a boundary of BOUNDARY_MASK, and before preserve ranges
// and addresses outside the allowed ranges; with no programming unit a PB line still goes as one block.
TEST_F(HostFlash, StagingEndsBlocksWhereItMust) {
  module_state.table[2] = 0x40;
  select(srec_file({{0x100, bytes(0x90, 1)}}));
  ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  ASSERT_EQ(fake.program_calls(), 3u);
  EXPECT_EQ(fake.calls[0][2], 0x40u);
  EXPECT_EQ(fake.calls[2][2], 0x10u);

  SetUp();
  module_state.boundary_mask = 0xFFFFFF00;
  select(srec_file({{0x1F8, bytes(0x10, 1)}}));
  ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  ASSERT_EQ(fake.program_calls(), 2u);
  EXPECT_EQ(fake.calls[1][1], test::fake_flash + 0x200);

  SetUp();
  module_state.preserve.push_back({0x108, 0x10F, {}, false});
  module_state.allowed = {{0, 0x1FF}, {0x300, 0x3FF}};
  programmer_state.skip_range_check = true;
  select(srec_file({{0x100, bytes(0x300, 1)}}));
  ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  std::vector<uint8_t> want(0x300, 0xFF);
  const auto data = bytes(0x300, 1);
  for (uint32_t a = 0x100; a < 0x400; ++a)
    if ((a < 0x108 || a > 0x10F) && (a < 0x200 || a >= 0x300)) want[a - 0x100] = data[a - 0x100];
  EXPECT_EQ(std::vector<uint8_t>(fake.flash.begin() + 0x100, fake.flash.begin() + 0x400), want);

  SetUp();
  module_state.block_mask = 0;
  fake.routines[test::fake_program_words] = [](flash_fake& f) {
    for (uint32_t k = 0; k < f.gpr[5]; ++k) f.flash[f.gpr[4] - test::fake_flash + k] &= f.ram[f.gpr[6] - test::fake_ram + k];
    f.gpr[0] = 0;
  };
  ASSERT_EQ(command("PB 1000 12 34 56", [](auto& l) { program_bytes(l); }), 0) << out();
  EXPECT_EQ(fake.program_calls(), 1u) << "a line's values go in one block";
  EXPECT_EQ(std::vector<uint8_t>(fake.flash.begin() + 0x1000, fake.flash.begin() + 0x1004),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF}));
  EXPECT_EQ(out().find("Error"), std::string::npos) << out();
}

TEST_F(HostFlash, ProgramErrorsAndTheirCodes) {
  struct row {
    std::string name;
    std::function<void(HostFlash&)> set;
    std::string line;
    int code;
    std::string text;
  };
  const std::vector<row> rows = {
      {"no object file", [](HostFlash&) {}, "PM", 5, "Error - S record file is not selected."},
      {"record outside",
       [](HostFlash& t) {
         t.select(srec_file({{0xFFF8, bytes(0x10, 1)}}));
       },
       "PM", 53, "Invalid addresses in srecord block from $0000FFF8 to $00010007."},
      {"range outside",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
       },
       "PR 10000 10001", 6, "Starting address is not in module."},
      {"no buffer",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
         module_state.table[1] = 0;
       },
       "PM", 18, "Error - table entry 1 (the RAM buffer for program data) is 0."},
      {"buffer unmapped",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
         module_state.table[1] = 0x00400000;
       },
       "PM", 18, "Error - the RAM buffer of table entry 1 at $00400000 could not be written."},
      {"stuck bit",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
         t.fake.routines[test::fake_program_words] = [](flash_fake& f) {
           f.program();
           if (f.gpr[0] == 0) f.gpr[0] = 3, f.gpr[4] = test::fake_flash + 0x106;
         };
       },
       "PM", 18, "The program routine failed before address $00000106.\n\nError during programming."},
      {"never stops",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
         t.fake.hang = true;
       },
       "PM", 18, "Routine did not stop; core halted."},
      {"core in checkstop",
       [](HostFlash& t) {
         t.select(srec_file({{0x100, bytes(0x10, 1)}}));
         t.fake.hang = true;
         t.fake.while_running = ProgrammingTarget::core_state::lost;
       },
       "PM", 18, "Routine did not stop; core halted."},
      {"word start odd", [](HostFlash&) {}, "PW 1001 1234", 22, "Start address is not on an aligned word boundary."},
      {"byte start outside", [](HostFlash&) {}, "PB 10000 12", 19, "Start address does not point into module."},
      {"bad hex parameter", [](HostFlash&) {}, "PR 1G0 200", 39, "Error converting hexadecimal command number."},
      {"byte list with no value", [](HostFlash&) {}, "PB 100 12 34 5G 78", 39,
       "\"5G\" is no byte value; nothing was programmed.\n\nError converting hexadecimal command number."},
      {"word list with no value", [](HostFlash&) {}, "PW 100 1234 12345 5678", 39,
       "\"12345\" is no word value; nothing was programmed."},
  };
  for (const auto& r : rows) {
    SetUp();
    r.set(*this);
    const uint64_t before = clock.now_us();
    const int code = command(r.line, [&](const script_line& l) {
      if (r.line[1] == 'B')
        program_bytes(l);
      else if (r.line[1] == 'W')
        program_words(l);
      else
        program_module(l, r.line[1] == 'R');
    });
    EXPECT_EQ(code, r.code) << r.name << "\n" << out();
    EXPECT_TRUE(said(r.text)) << r.name << "\n" << out();
    if (r.name.find("no value") != std::string::npos) EXPECT_TRUE(fake.calls.empty()) << r.name;
    if (r.name == "core in checkstop") {
      EXPECT_LT(clock.now_us() - before, 1000000u) << "ends at once";
    }
  }
  // With "V" the record outside is not checked and its bytes are skipped.
  SetUp();
  programmer_state.skip_range_check = true;
  select(srec_file({{0xFFF8, bytes(0x10, 1)}}));
  EXPECT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  EXPECT_EQ(std::vector<uint8_t>(fake.flash.end() - 8, fake.flash.end()), bytes(8, 1));
}

// Bad object files end before anything is programmed, with the line that is wrong.
TEST_F(HostFlash, BadObjectFilesProgramNothing) {
  const std::string good = "S1130100000102030405060708090A0B0C0D0E0F64\r\n";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"truncated", good + "S11301100001020304"},
      {"over-long", good + "S1130110000102030405060708090A0B0C0D0E0F5400\r\n"},
      {"non-hex", good + "S1130110000102030405060708090A0B0C0D0EXX54\r\n"},
      {"NUL", good + std::string("S1130110000102030405060708090A0B0C0D0E0F54\r\n").replace(8, 1, 1, '\0')},
      {"checksum", good + "S1130110000102030405060708090A0B0C0D0E0F55\r\n"},
      {"hex bad checksum", ":10010000000102030405060708090A0B0C0D0E0F00\r\n"},
      {"hex extended bad count", ":03000002001000EB\r\n"},
      {"hex unknown type", ":00000009F7\r\n"},
      {"hex truncated", ":10010000000102030405060708090A0B0C0D0E"},
      {"hex over-long", ":10010000000102030405060708090A0B0C0D0E0F7700\r\n"},
      {"hex non-hex", ":10010000000102030405060708090A0B0C0D0EXX77\r\n"},
      {"hex NUL", std::string(":10010000000102030405060708090A0B0C0D0E0F77\r\n").replace(12, 1, 1, '\0')},
  };
  for (bool sorted : {true, false})
    for (const auto& [name, text] : rows) {
      SetUp();
      programmer_state.sort_object_data = sorted;
      select(text);
      EXPECT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 2) << name << "\n" << out();
      EXPECT_TRUE(said("Error reading S record file.")) << name;
      EXPECT_EQ(fake.program_calls(), 0u) << name;
    }
}

// Intel HEX with extended addresses and S2/S3 records land where they say, in file order or sorted.
TEST_F(HostFlash, IntelHexAndLongAddresses) {
  for (bool sorted : {true, false}) {
    SetUp();
    programmer_state.sort_object_data = sorted;
    // 02: segment 0x0100 -> 0x1000; 04: upper 0x0000; data at 0x1010 and 0x0020.
    select(":020000020100FB\r\n:040010001122334442\r\n:020000040000FA\r\n:02002000AABB79\r\n:00000001FF\r\n", "app.hex");
    ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
    EXPECT_EQ(std::vector<uint8_t>(fake.flash.begin() + 0x1010, fake.flash.begin() + 0x1014),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(fake.flash[0x20], 0xAA);
    EXPECT_EQ(fake.flash[0x21], 0xBB);
  }
  SetUp();
  select("S20800003001020304BD\r\nS30900000040050607089C\r\n");
  ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  EXPECT_EQ(fake.flash[0x30], 1);
  EXPECT_EQ(fake.flash[0x43], 8);
}

TEST_F(HostFlash, EraseKeepsPreserveRangesAndNeverLosesThem) {
  for (size_t k = 0; k < 0x40; ++k) fake.flash[0x100 + k] = uint8_t(k);
  module_state.preserve = {{0x108, 0x117, {}, false}, {0x800, 0x80F, {}, false}};  // the second is erased
  ASSERT_EQ(command("EM", [] { erase_module(); }), 0) << out();
  EXPECT_TRUE(said("Preserving data before erase ... Done.")) << out();
  EXPECT_TRUE(said("Module has been erased.")) << out();
  for (size_t k = 0; k < 0x40; ++k)
    EXPECT_EQ(fake.flash[0x100 + k], (k >= 8 && k < 0x18) ? uint8_t(k) : 0xFF) << k;
  EXPECT_EQ(fake.program_calls(), 1u) << "the all-erased range is not re-programmed";

  // A failed erase: 24, and the saved bytes are in the recovery file the line names.
  SetUp();
  for (size_t k = 0; k < 0x10; ++k) fake.flash[0x108 + k] = uint8_t(0xA0 + k);
  module_state.preserve = {{0x108, 0x117, {}, false}};
  fake.erase_fails = true;
  EXPECT_EQ(command("EM", [] { erase_module(); }), 24) << out();
  EXPECT_TRUE(said("Module could not be erased.")) << out();
  const std::string path = shell::settings_file_path("CFLSHPPCZ_preserved.s19");
  EXPECT_TRUE(said("The preserved data was written to " + path + ".")) << out();
  std::vector<uint8_t> saved(16);
  for (size_t k = 0; k < 16; ++k) saved[k] = uint8_t(0xA0 + k);
  EXPECT_EQ(save_records(path), srecord_file_line(0x108, saved));

  // Erased, but the re-program fails: 18, and the bytes still reach the recovery file.
  SetUp();
  for (size_t k = 0; k < 0x10; ++k) fake.flash[0x108 + k] = uint8_t(0xB0 + k);
  module_state.preserve = {{0x108, 0x117, {}, false}};
  fake.routines[test::fake_program_bytes] = fake.routines[test::fake_program_words] = [](test::flash_fake& f) {
    f.gpr[0] = 2;
  };
  EXPECT_EQ(command("EM", [] { erase_module(); }), 18) << out();
  EXPECT_TRUE(said("The preserved data was written to " + path + ".")) << out();
  for (size_t k = 0; k < 16; ++k) saved[k] = uint8_t(0xB0 + k);
  EXPECT_EQ(save_records(path), srecord_file_line(0x108, saved));

  // A preserved byte that cannot be read: 24 before anything is erased.
  SetUp();
  module_state.preserve = {{0x108, 0x117, {}, false}};
  fake.unreadable.insert(test::fake_flash + 0x110);
  EXPECT_EQ(command("EM", [] { erase_module(); }), 24) << out();
  EXPECT_TRUE(said("Preserved byte at $00000110 could not be read; nothing erased.")) << out();
  EXPECT_TRUE(fake.calls.empty());

  // A routine that never stops is halted after the time-out kept in the desktop file.
  SetUp();
  fake.hang = true;
  programmer_state.routine_timeout_ms = 2000;
  const uint64_t before = clock.now_us();
  EXPECT_EQ(command("EM", [] { erase_module(); }), 24) << out();
  EXPECT_TRUE(said("Routine did not stop; core halted.")) << out();
  EXPECT_GE(clock.now_us() - before, 2000000u);
  EXPECT_EQ(fake.halts, 1);

  // Arguments that did not reach the core never run the routine as if they had.
  SetUp();
  fake.gprs_refused = true;
  EXPECT_EQ(command("EM", [] { erase_module(); }), 24) << out();
  EXPECT_TRUE(said("Routine did not stop; core halted.")) << out();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.halts, 1);
}

// A routine run again on as many bytes is first polled when it was last seen running (at most 20 ms
// on); when that first poll already finds it stopped, the next one comes at seven eighths of that wait,
// never back at the start. Another length, or a module chosen since, starts the schedule afresh.
TEST_F(HostFlash, ARoutineRunAgainIsFirstPolledLate) {
  struct run {
    uint64_t first, last_running;
    size_t polls;
  };
  auto go = [&](uint32_t length) {
    fake.polls.clear();
    const uint64_t start = clock.now_us();
    EXPECT_TRUE(run_routine(test::fake_erase_bytes, {{4, test::fake_flash}, {5, length}}, false).stopped);
    const uint64_t last_running = fake.polls.size() > 1 ? fake.polls.end()[-2] - start : 0;
    return run{fake.polls.front() - start, last_running, fake.polls.size()};
  };
  for (uint64_t run_us : {12000, 40000}) {
    SetUp();
    fake.run_us = run_us;
    const run fresh = go(0x1000);
    EXPECT_EQ(fresh.first, 0u);
    const run again = go(0x1000);
    EXPECT_EQ(again.first, std::min<uint64_t>(fresh.last_running, 20000)) << run_us;
    EXPECT_LT(again.polls, fresh.polls) << run_us;
    if (run_us < 20000) EXPECT_LE(again.polls, 3u) << "a routine of one wait";
    const run third = go(0x1000);
    EXPECT_EQ(third.first, std::min<uint64_t>(again.last_running, 20000))
        << "the time kept is the last poll that found it running";
    fake.run_us = run_us / 4;
    const run quicker = go(0x1000);
    EXPECT_EQ(quicker.polls, 1u) << run_us;
    EXPECT_EQ(go(0x1000).first, quicker.first * 7 / 8) << run_us << ": a first poll that found it stopped";
    EXPECT_EQ(go(0x2000).first, 0u) << "another length";
    reset_module_state();
    EXPECT_EQ(go(0x1000).first, 0u) << "a module chosen since";
  }
}

TEST_F(HostFlash, EraseRangeChecks) {
  module_state.allowed = {{0, 0xFFF}, {0x1000, 0x1FFF}};
  fake.routines[0] = nullptr;
  const std::vector<std::tuple<std::string, int, std::string>> rows = {
      {"EB 800 1800", 7, "Erase range is not contiguous memory."},
      {"EB 800 FFFF0", 7, "Ending address is not in module or is less than starting address."},
      {"EW 1001 1003", 28, "Word erase starting address must be even."},
      {"EW 1000 1003", 29, "Word erase ending address must be even."},
  };
  for (const auto& [line, code, text] : rows) {
    const bool bytes = line[1] == 'B';
    EXPECT_EQ(command(line, [bytes](auto& l) { bytes ? erase_byte_range(l) : erase_word_range(l); }), code) << line;
    EXPECT_TRUE(said(text)) << line << out();
  }
  fake.flash[0x1234] = 0;
  ASSERT_EQ(command("EB 1200 12FF", [](auto& l) { erase_byte_range(l); }), 0) << out();
  EXPECT_EQ(fake.calls.back()[1], test::fake_flash + 0x1200);
  EXPECT_EQ(fake.calls.back()[2], 0x100u);
  EXPECT_EQ(fake.flash[0x1234], 0xFF);
}

// EB and EW on a flash whose erase takes whole 4 KB blocks: every other byte of those blocks is
// programmed back, each programming unit once; when that fails the lost range is named and saved, and
// an earlier save keeps its name and contents.
TEST_F(HostFlash, RangeEraseProgramsBackTheRestOfItsBlocks) {
  const auto block_erase = [](flash_fake& f) {
    const uint32_t off = f.gpr[4] - test::fake_flash;
    const uint32_t first = off & ~0xFFFu, end = (off + f.gpr[5] + 0xFFF) & ~0xFFFu;
    f.erase(first, end - first);
  };
  const auto data = bytes(0x2400, 3);
  const auto load = [&] {
    std::copy(data.begin(), data.end(), fake.flash.begin() + 0x800);
    for (uint32_t k = 0x1200; k < 0x1400; ++k) fake.flash[k] = 0xFF;  // an erased stretch inside the data
    fake.routines[test::fake_erase_bytes] = block_erase;
    module_state.table[8] = test::fake_erase_bytes;  // EW's routine
  };
  struct row {
    std::string line;
    uint32_t first, last;  // the bytes that end erased
  };
  for (const auto& r : std::vector<row>{{"EB 1003 100C", 0x1003, 0x100C}, {"EW 1FF0 2010", 0x1FF0, 0x2011}}) {
    SCOPED_TRACE(r.line);
    SetUp();
    load();
    std::vector<uint8_t> want = fake.flash;
    for (uint32_t a = r.first; a <= r.last; ++a) want[a] = 0xFF;
    ASSERT_EQ(command(r.line, [&](auto& l) { r.line[1] == 'B' ? erase_byte_range(l) : erase_word_range(l); }), 0)
        << out();
    EXPECT_TRUE(said("Re-programming the rest of the erased blocks ...      Done.")) << out();
    EXPECT_EQ(fake.flash, want);
    for (const auto& [unit, n] : fake.doubleword_programs) EXPECT_EQ(n, 1) << std::hex << unit * 8;
  }

  // A byte outside the range that cannot be read: nothing erased.
  SetUp();
  load();
  fake.unreadable.insert(test::fake_flash + 0xF000);
  EXPECT_EQ(command("EB 1000 100F", [](auto& l) { erase_byte_range(l); }), 24) << out();
  EXPECT_TRUE(said("outside the erase range could not be read; nothing erased.")) << out();
  EXPECT_TRUE(fake.calls.empty());

  // Programming back fails: 24, the range named, the bytes in a new save beside an earlier one.
  SetUp();
  load();
  const std::string earlier = shell::settings_file_path("CFLSHPPCZ_preserved.s19");
  std::ofstream(earlier) << "S9030000FC\r\n";
  const std::vector<uint8_t> block(fake.flash.begin() + 0x1000, fake.flash.begin() + 0x2000);
  fake.routines[test::fake_program_bytes] = fake.routines[test::fake_program_words] = [](flash_fake& f) { f.gpr[0] = 2; };
  EXPECT_EQ(command("EB 1000 100F", [](auto& l) { erase_byte_range(l); }), 24) << out();
  // The data holds 0xFF once every 256 bytes: those bytes were never lost.
  EXPECT_TRUE(said("Error - flash outside the erase range was lost: $00001010-$00001FFF (3554 bytes).")) << out();
  const std::string save = shell::settings_file_path("CFLSHPPCZ_preserved_2.s19");
  EXPECT_TRUE(said("The lost data was written to " + save + ".")) << out();
  EXPECT_TRUE(said("Module could not be erased.")) << out();
  EXPECT_EQ(slurp(earlier), "S9030000FC\r\n");
  std::string want;
  for (uint32_t a = 0x1010; a < 0x2000;) {
    if (block[a - 0x1000] == 0xFF) {
      ++a;
      continue;
    }
    uint32_t e = a;
    while (e < 0x2000 && block[e - 0x1000] != 0xFF) ++e;
    for (uint32_t k = a; k < e; k += 16)
      want += srecord_file_line(
          k, std::vector<uint8_t>(block.begin() + (k - 0x1000), block.begin() + (std::min(k + 16, e) - 0x1000)));
    a = e;
  }
  EXPECT_EQ(save_records(save), want);

  // The buffer cannot be written, which ends the run with 18: the bytes still reach a save.
  SetUp();
  load();
  module_state.table[1] = 0x00400000;  // no RAM there
  EXPECT_EQ(command("EB 1000 100F", [](auto& l) { erase_byte_range(l); }), 18) << out();
  EXPECT_TRUE(said("Error - flash outside the erase range was lost: $00001010-$00001FFF (3554 bytes).")) << out();
  EXPECT_TRUE(said("The lost data was written to " + shell::settings_file_path("CFLSHPPCZ_preserved.s19") + ".")) << out();
  EXPECT_EQ(save_records(shell::settings_file_path("CFLSHPPCZ_preserved.s19")), want);
}

// The job that puts a save back (SS save, EB over its span, PM) on a 4 KB block: a byte programmed
// since inside the span that is not the save's is kept, the save goes back, each unit is programmed
// once; with the whole save in flash already nothing is erased or programmed; a save that is not whole
// is refused at SS.
TEST_F(HostFlash, APutBackKeepsWhatIsNotTheSaves) {
  const auto data = bytes(0x1000, 5);
  const auto stage = [&] {
    SetUp();
    std::copy(data.begin(), data.end(), fake.flash.begin() + 0x1000);
    fake.routines[test::fake_erase_bytes] = [](flash_fake& f) {
      const uint32_t off = f.gpr[4] - test::fake_flash;
      const uint32_t first = off & ~0xFFFu, end = (off + f.gpr[5] + 0xFFF) & ~0xFFFu;
      f.erase(first, end - first);
    };
  };
  const std::vector<uint8_t> since = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::string save_text = std::string("S00F0000464C41534820534156452043D0\r\n");  // "FLASH SAVE C"
  // The save: 0x1800-0x1FFF but for 0x1C00-0x1C0F, the range the stopped job erased on purpose.
  std::vector<uint8_t> lost(data.begin() + 0x800, data.end());
  std::fill(lost.begin() + 0x400, lost.begin() + 0x410, 0xFF);
  uint32_t records = 0;
  for (uint32_t k = 0; k < lost.size(); k += 16)
    if (k != 0x400)
      save_text += srecord_file_line(0x1800 + k, std::vector<uint8_t>(lost.begin() + k, lost.begin() + k + 16)),
          ++records;
  save_text += shell::flash_save_trailer(records);
  const auto run = [&](const std::string& line, const std::function<void(const script_line&)>& fn) {
    const int code = command(line, fn);
    EXPECT_EQ(code, 0) << line << "\n" << out();
  };
  const auto put_back = [&] {
    run("SS " + file("CFLSHPPCZ_preserved.s19", save_text), [](auto& l) { specify_object_file(l); });
    run("EB 1800 1FFF", [](auto& l) { erase_byte_range(l); });
    run("PM", [](auto& l) { program_module(l, false); });
  };

  // Stale: the second half was lost, and the job run again since programmed 0x1C00-0x1C07.
  stage();
  std::fill(fake.flash.begin() + 0x1800, fake.flash.begin() + 0x2000, 0xFF);
  std::copy(since.begin(), since.end(), fake.flash.begin() + 0x1C00);
  std::vector<uint8_t> want = fake.flash;
  for (size_t k = 0; k < lost.size(); ++k)
    if (lost[k] != 0xFF) want[0x1800 + k] = lost[k];
  put_back();
  EXPECT_EQ(fake.flash, want) << out();
  for (const auto& [unit, n] : fake.doubleword_programs) EXPECT_EQ(n, 1) << std::hex << unit * 8;

  // All of the save in flash already: nothing erased, nothing programmed.
  stage();
  std::fill(fake.flash.begin() + 0x1C00, fake.flash.begin() + 0x1C10, 0xFF);
  want = fake.flash;
  put_back();
  EXPECT_TRUE(said("is in flash already; nothing erased.")) << out();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.flash, want);

  // Not whole: a checksum that fails, a line cut off, the count or end record missing, a count that
  // does not match. SS refuses it with 2 and names why.
  struct bad {
    std::string name, text, why;
  };
  std::string damaged = save_text;
  char& digit = damaged[damaged.find("\nS1", damaged.size() / 2) + 10];
  digit = digit == '0' ? '1' : '0';
  const size_t trailer = save_text.rfind("S5");
  std::string miscounted = save_text.substr(0, trailer) + shell::flash_save_trailer(records + 1);
  for (const bad& b :
       std::vector<bad>{{"damaged", damaged, "fails its checksum"},
                        {"cut mid-line", save_text.substr(0, save_text.size() / 2), "is no record"},
                        {"cut at a line's end", save_text.substr(0, save_text.find('\n', save_text.size() / 2) + 1),
                         "ends before its count record"},
                        {"no end record", save_text.substr(0, save_text.rfind("S7")), "ends before its end record"},
                        {"miscounted", miscounted, "data records, its count record says"}}) {
    SCOPED_TRACE(b.name);
    stage();
    EXPECT_EQ(command("SS " + file("CFLSHPPCZ_preserved.s19", b.text), [](auto& l) { specify_object_file(l); }), 2)
        << out();
    EXPECT_TRUE(said("is not whole (")) << out();
    EXPECT_TRUE(said(b.why)) << out();
    EXPECT_FALSE(object_file.given);
  }
}

// The page table of the block driver and flush_cmf_pages' buffer layout and calls.
TEST_F(HostFlash, PageTableAndBlockDriver) {
  auto& c = module_state.cmf;
  c = {3, 4, 8, 2, 0x8000};  // 4 pages of 256 bytes, 16 blocks of 16 bytes a page, at most 2 blocks a call
  EXPECT_TRUE(store_page_byte(0x015, 0x11));   // page 0 block 1
  EXPECT_TRUE(store_page_byte(0x015, 0x12));   // stored twice: the last value stays
  EXPECT_TRUE(store_page_byte(0x210, 0x21));   // page 2 block 1
  EXPECT_TRUE(store_page_byte(0x020, 0x31));   // page 0 block 2
  EXPECT_TRUE(store_page_byte(0x220, 0x41));   // page 2 block 2
  EXPECT_TRUE(store_page_byte(0x230, 0x51));   // page 2 block 3
  EXPECT_TRUE(store_page_byte(0x040, 0x61));   // page 0 block 4
  EXPECT_TRUE(store_page_byte(0x050, 0x71));   // page 0 block 5
  EXPECT_FALSE(store_page_byte(0x400, 0x00)) << "page 4 is past the pages in use";
  ASSERT_NE(page_block(0, 1), nullptr);
  EXPECT_EQ(page_block(0, 1)[5], 0x12);
  EXPECT_EQ(page_block(0, 1)[4], 0xFF);
  EXPECT_EQ(page_block(1, 1), nullptr);

  std::vector<std::vector<uint8_t>> buffers;
  fake.routines[test::fake_program_words] = [&](flash_fake& f) {
    buffers.emplace_back(f.ram.begin() + (f.gpr[6] - test::fake_ram), f.ram.begin() + (f.gpr[6] - test::fake_ram) + 0x40);
    f.gpr[0] = 0;
  };
  ASSERT_EQ(command("PM", [] { flush_cmf_pages(); }), 0) << out();
  // Index 1 and 2 share pages 0 and 2; index 3 has page 2 alone; 4 and 5 have page 0, at most 2 a call.
  const std::vector<std::vector<uint32_t>> want = {{0x10, 0xA0000000, 2}, {0x30, 0x20000000, 1}, {0x40, 0x80000000, 2}};
  ASSERT_EQ(fake.calls.size(), want.size()) << out();
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(fake.calls[k][2], want[k][0]) << k;
    EXPECT_EQ(fake.calls[k][4], want[k][1]) << k;
    EXPECT_EQ(fake.calls[k][5], want[k][2]) << k;
    EXPECT_EQ(fake.calls[k][3], test::fake_buffer);
  }
  // First call: [i=1: page 0, page 2][i=2: page 0, page 2], 16 bytes each.
  EXPECT_EQ(buffers[0][0x05], 0x12);
  EXPECT_EQ(buffers[0][0x10], 0x21);
  EXPECT_EQ(buffers[0][0x20], 0x31);
  EXPECT_EQ(buffers[0][0x30], 0x41);
  EXPECT_EQ(buffers[0][0x31], 0xFF);
  EXPECT_TRUE(said("00000040 BlockMask=$80000000 Pages=$00000002")) << out();

  fake.routines[test::fake_program_words] = [](flash_fake& f) { f.gpr[0] = 0x1234; };
  EXPECT_EQ(command("PM", [] { flush_cmf_pages(); }), 18);
  EXPECT_TRUE(said("Error during programming.($00001234)")) << out();
  clear_program_pages();
  EXPECT_EQ(page_block(0, 1), nullptr);
}

// The read path: allowed ranges, failed bytes, the cache's 1 KB blocks and the retries.
TEST_F(HostFlash, ReadPath) {
  auto v = [](uint32_t a) { return uint8_t(a ^ 0x5A); };
  for (uint32_t k = 0; k < 0x2000; ++k) fake.flash[k] = v(k);
  module_state.allowed = {{0x0, 0x7FF}};
  fake.calls.clear();
  EXPECT_EQ(read_module_byte(0x900), byte_outside);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(read_module_byte(0x123), v(0x123));
  fake.unreadable.insert(test::fake_flash + 0x124);
  EXPECT_EQ(read_module_byte(0x124), byte_unreadable);
  {
    cache_enable_scope cache;
    EXPECT_EQ(read_module_byte(0x125), v(0x125));
    EXPECT_EQ(read_module_byte(0x124), byte_unreadable);
    EXPECT_EQ(module_read_cache.cache_slots[1].base, 0x120u);
    fake.flash[0x130] = 0;  // served from the cache now
    EXPECT_EQ(read_module_byte(0x130), v(0x130));
  }
  EXPECT_FALSE(module_read_cache.enabled);
  fake.flash[0x130] = v(0x130);
  bool ok = true;
  EXPECT_EQ(read_module_long(0x201, ok), uint32_t(v(0x201) << 24 | v(0x202) << 16 | v(0x203) << 8 | v(0x204)));
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_module_word(0x301, ok), uint16_t(v(0x301) << 8 | v(0x302)));
  read_module_word(0x124, ok);
  EXPECT_FALSE(ok);

  // An upload leaves unreadable bytes out with one warning, never an invented 00.
  module_state.allowed.clear();
  const std::string up = (dir / "up.s19").string();
  ASSERT_EQ(command("UR 120 12F " + up, [](auto& l) { upload_module(l, true); }), 0) << out();
  std::vector<uint8_t> first, second;
  for (uint32_t a = 0x120; a < 0x124; ++a) first.push_back(v(a));
  for (uint32_t a = 0x125; a < 0x130; ++a) second.push_back(v(a));
  EXPECT_EQ(slurp(up), srecord_file_line(0x120, first) + srecord_file_line(0x125, second));
  EXPECT_TRUE(said("WARNING - 1 bytes from $00000124 could not be read and are not in the file.")) << out();
}

// A cache fill reads the kilobyte after its slot's in the same transaction (one exchange with a
// programmer) when the same allowed range holds it, and reads alone where a range ends.
TEST_F(HostFlash, CacheFillsTwoSlotsInOneReadWithinOneRange) {
  auto v = [](uint32_t a) { return uint8_t(a * 7 + (a >> 8)); };
  for (uint32_t k = 0; k < 0x3000; ++k) fake.flash[k] = v(k);
  module_state.allowed = {{0x0, 0xBFF}, {0xC00, 0x2FFF}};
  fake.block_reads.clear();
  {
    cache_enable_scope cache;
    for (uint32_t a = 0; a < 0x1400; ++a) ASSERT_EQ(read_module_byte(a), v(a)) << a;
  }
  EXPECT_EQ(fake.block_reads, (std::vector<size_t>{2048, 1024, 2048}));
}

TEST_F(HostFlash, VerifyFindsTheDifferingByte) {
  const std::vector<object_run> image = {{0x100, bytes(0x20, 1)}, {0x400, bytes(0x10, 9)}};
  select(srec_file(image));
  ASSERT_EQ(command("PM", [](auto& l) { program_module(l, false); }), 0) << out();
  ASSERT_EQ(command("VM", [](auto& l) { verify_module(l, false); }), 0) << out();
  EXPECT_TRUE(said("Verified.")) << out();
  fake.flash[0x405] = 0x00;
  EXPECT_EQ(command("VM", [](auto& l) { verify_module(l, false); }), 3) << out();
  EXPECT_TRUE(said("Verify error at address $00000405.\nByte in module is $00 and should be $" +
                   shell::hex_byte(bytes(0x10, 9)[5]) + ".")) << out();
  EXPECT_EQ(command("VR 100 11F", [](auto& l) { verify_module(l, true); }), 53) << "the file reaches past the range";
  programmer_state.skip_range_check = true;
  EXPECT_EQ(command("VR 100 11F", [](auto& l) { verify_module(l, true); }), 0) << "the range misses the byte";
  programmer_state.skip_range_check = false;
  module_state.preserve = {{0x400, 0x40F, {}, false}};
  EXPECT_EQ(command("VM", [](auto& l) { verify_module(l, false); }), 0) << "preserved bytes are not compared";
  programmer_state.sort_object_data = true;
  object_file = {file("x.elf", std::string("\x7f" "ELF broken", 11)), true};
  EXPECT_EQ(command("VM", [](auto& l) { verify_module(l, false); }), 5) << out();
  EXPECT_TRUE(said("Error while loading S-record file.")) << out();
}

// Serial files: the layout, the carry, the limits and bad files.
TEST(SerialFile, ParseAdvanceAndWrite) {
  serial_file_record s;
  ASSERT_TRUE(parse_serial_text("0200001000FFFE00393930", s));
  EXPECT_EQ(s.n, 2);
  EXPECT_EQ(s.address, 0x1000u);
  EXPECT_EQ(s.current[0], 0xFE);
  EXPECT_EQ(s.display, std::string("\x82") + "9");
  ASSERT_TRUE(advance_serial(s));
  EXPECT_EQ(serial_text(s), "0200001000FFFF00393030") << "the second byte wraps, the carry increments the first";
  ASSERT_TRUE(advance_serial(s));
  EXPECT_EQ(serial_text(s), "0200001000FFFF00393130");
  serial_file_record full;
  ASSERT_TRUE(parse_serial_text("0100002000262626\r\n", full));
  EXPECT_EQ(full.display, "&&");
  EXPECT_FALSE(advance_serial(full));
  using namespace std::string_literals;
  for (const std::string& bad : {""s, "00000010"s, "1100001000FFFE00"s, "0200001000FFFE00"s, "0200001000FFFE0039393"s,
                                 "02000010G0FFFE00393930"s, "0200001000FFFE0039393000"s, "0200001000FF\0E00393930"s,
                                 "0000001000"s})
    EXPECT_FALSE(parse_serial_text(bad, s)) << bad;
}

TEST_F(HostFlash, SerialNumbersProgramAndAdvance) {
  const std::string ser = file("n.SER", "0200001000FFFE00393930");
  ASSERT_EQ(command("CS " + ser, [](auto& l) { choose_serial_file(l); }), 0) << out();
  ASSERT_EQ(command("PS", [] { program_serial_number(); }), 0) << out();
  EXPECT_EQ(fake.flash[0x1000], 0xFE);
  EXPECT_EQ(fake.flash[0x1001], 0x39);
  EXPECT_TRUE(said("Programming serial number \x82" "9 at address $00001000 Success.")) << out();
  EXPECT_EQ(slurp(ser), "0200001000FFFF00393030");
  ASSERT_EQ(command("EM", [] { erase_module(); }), 0);
  ASSERT_EQ(command("PS", [] { program_serial_number(); }), 0) << out();
  EXPECT_EQ(fake.flash[0x1000], 0xFF);
  EXPECT_EQ(fake.flash[0x1001], 0x30);
  // All at the maximum: 55 and nothing programmed, since the file cannot be advanced past it.
  file("n.SER", "0100001000393930");
  ASSERT_EQ(command("EM", [] { erase_module(); }), 0);
  EXPECT_EQ(command("PS", [] { program_serial_number(); }), 55) << out();
  EXPECT_TRUE(said("Error - Can NOT update Serial Number.")) << out();
  EXPECT_EQ(fake.flash[0x1000], 0xFF);
  EXPECT_EQ(slurp(ser), "0100001000393930");
  // A program that fails leaves the file advanced: the number is skipped, never given twice.
  file("n.SER", "0200001000FFFE00393930");
  fake.routines[test::fake_program_bytes] =
      fake.routines[test::fake_program_words] = [](test::flash_fake& f) { f.gpr[0] = 2; };
  EXPECT_EQ(command("PS", [] { program_serial_number(); }), 18) << out();
  EXPECT_EQ(slurp(ser), "0200001000FFFF00393030");
  file("n.SER", "02000010");
  EXPECT_EQ(command("PS", [] { program_serial_number(); }), 53);
  EXPECT_TRUE(said("Error reading Serial File " + ser)) << out();
  EXPECT_EQ(command("CS " + (dir / "none.SER").string(), [](auto& l) { choose_serial_file(l); }), 16);
}

TEST_F(HostFlash, CrcCompareErrors) {
  EXPECT_EQ(command("VC", [] { verify_crc(); }), 5);
  select(srec_file({{0x100, bytes(0x10, 1)}}));
  programmer_state.sort_object_data = false;
  EXPECT_EQ(command("VC", [] { verify_crc(); }), 52);
  EXPECT_TRUE(said("Sorting must be enabled to verify checksum.")) << out();
  programmer_state.sort_object_data = true;
  // The fake cannot run the routine: r0 stays as set, the block differs; the RAM under it comes back.
  for (size_t k = 0; k < 0x300; ++k) fake.ram[0x8000 + k] = uint8_t(k);
  const std::vector<uint8_t> before(fake.ram.begin() + 0x8000, fake.ram.begin() + 0x8000 + 568);
  EXPECT_EQ(command("VC", [] { verify_crc(); }), 51) << out();
  EXPECT_TRUE(said("Error in block.")) << out();
  EXPECT_EQ(std::vector<uint8_t>(fake.ram.begin() + 0x8000, fake.ram.begin() + 0x8000 + 568), before);
  select(srec_file({{0x20000, bytes(0x10, 1)}}));
  EXPECT_EQ(command("VC", [] { verify_crc(); }), 50) << out();
}

}  // namespace
