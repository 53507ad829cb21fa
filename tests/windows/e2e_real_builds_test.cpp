// Firmware built the way real projects build it, through the real ZdbPPCw (and the Flshw it starts) on
// the simulated board: make-style relative file names, DWARF 3, code in flash, both cores of the MPC5516.
// The cross binutils and gdb-multiarch on qemu-ppc judge.
#include "tests/common/program_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace zdb::test {
namespace {

std::string hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

const char* const pair_program = R"(struct pair { int a; int b; };
struct pair gp = {3, 4};
__attribute__((noinline)) int add(struct pair *p, int k) {
  int sum = p->a + p->b;
  sum += k;
  return sum;
}
int main(void) {
  int local = 5;
  struct pair q = {1, 2};
  local += add(&q, local);
  local += add(&gp, 1);
  return local;
}
)";

struct E2ERealBuilds : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = fresh_program_folder("zrb"); }
  void TearDown() override { fs::remove_all(dir); }

  // The oracle programs' start-up and SRAM layout; the source as the build names it, compiled in `folder`.
  fs::path build(const fs::path& folder, const std::string& source, const std::string& out, const std::string& flags) {
    outside_tool("cd " + folder.string() + " && sh " + fixture_path("sim/build.sh") + " " + source + " " +
                 (dir / out).string() + " " + flags);
    return dir / out;
  }
  std::string run(const std::string& script, const char* device = "mpc5554",
                  const std::map<std::string, std::string>& more_env = {}) {
    std::ofstream(dir / "t.mac") << "logfile run.log\n" << script << "quit\n";
    std::map<std::string, std::string> env{{"ZDB_SIM", device}};
    env.insert(more_env.begin(), more_env.end());
    fs::remove(dir / "home" / "run.log");
    EXPECT_EQ(
        wait_for_program(start_program(dir, "ZdbPPCw", {"LPT1", "-SCRIPTFILE", (dir / "t.mac").string()}, env), 120), 0)
        << slurp(dir / "program.err");
    return slurp(dir / "home" / "run.log");
  }
  // Code window 2 shown, in source mode.
  void source_window_desktop() {
    fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/data/PP1024.DSK", dir / "home" / "PPsetup.dsk",
                  fs::copy_options::overwrite_existing);
    platform::IniFile desk((dir / "home" / "PPsetup.dsk").string());
    desk.write_string("CODE2", "CODE2_VISIBLE", "1");
    desk.write_string("CODE2", "CODE2_DATA1", "1");
    desk.update_file();
  }
};

// The line-table rows of one source file, as objdump decodes them.
std::set<uint32_t> line_rows(const fs::path& elf, const std::string& file) {
  std::set<uint32_t> rows;
  std::istringstream decoded(outside_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf.string()));
  const std::regex row("^" + file + R"(\s+\d+\s+0x([0-9a-f]+))");
  std::smatch m;
  for (std::string l; std::getline(decoded, l);)
    if (std::regex_search(l, m, row)) rows.insert(uint32_t(std::stoul(m[1], nullptr, 16)));
  return rows;
}

// DUMP.L's line for the address holds objdump's words there.
void expect_words(const std::string& log, uint32_t address, std::string words) {
  for (char& c : words) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(log.find("\n" + hex8(address) + " " + words + "\n"), std::string::npos) << words << "\n" << log;
}

// The PC each REG after the text printed.
std::vector<std::string> pcs_after(const std::string& log, const std::string& from) {
  std::vector<std::string> pcs;
  for (size_t at = log.find(from); at != std::string::npos;) {
    at = log.find(">reg\nPC ", at);
    if (at == std::string::npos) break;
    pcs.push_back(log.substr(at + 8, 8));
    at += 8;
  }
  return pcs;
}

// A make-style build names its files relative to the build folder (src/prog.c). Started elsewhere, the
// debugger finds the file in the unit's compilation folder, shows it, and HSTEP stops at the next
// line-table row; with the file gone the rows still make the source lines that stepping stops at.
TEST_F(E2ERealBuilds, RelativeFileNamesFromTheCompilationFolderAndStepsWithoutTheFile) {
  fs::create_directories(dir / "work" / "src");
  std::ofstream(dir / "work" / "src" / "prog.c") << pair_program;
  const fs::path elf = build(dir / "work", "src/prog.c", "prog.elf", "-O0 -gdwarf-2");
  ASSERT_NE(outside_tool("powerpc-linux-gnu-readelf --debug-dump=info " + elf.string()).find(": src/prog.c"),
            std::string::npos);
  const std::set<uint32_t> rows = line_rows(elf, "prog.c");
  const uint32_t main_at = nm_address(elf, "main");
  ASSERT_TRUE(rows.count(main_at));
  const uint32_t first = *rows.upper_bound(main_at), second = *rows.upper_bound(first);
  source_window_desktop();
  const std::string steps = "reset\nload " + elf.string() + "\ngotil main\nhstep\nreg\nhstep\nreg\n";
  std::string log = run(steps + "snapshot\n");
  EXPECT_EQ(pcs_after(log, ">gotil main"), (std::vector<std::string>{hex8(first), hex8(second)})) << log;
  const size_t window = log.find("*Code Window 2 : Source (prog.c) - SNAPSHOT");
  ASSERT_NE(window, std::string::npos) << log;
  // The PC's line (10, "struct pair q") marked, the file's text around it.
  EXPECT_NE(log.find("\n*       int local = 5;", window), std::string::npos) << log.substr(window);
  EXPECT_NE(log.find("\n*--->   struct pair q = {1, 2};", window), std::string::npos) << log.substr(window);

  fs::rename(dir / "work" / "src", dir / "work" / "gone");
  log = run(steps);
  EXPECT_EQ(pcs_after(log, ">gotil main"), (std::vector<std::string>{hex8(first), hex8(second)})) << log;
}

// gdb on qemu-ppc stopped at an address: each command's answer.
std::vector<std::string> gdb_at(const fs::path& dir, const fs::path& elf, uint32_t address,
                                const std::vector<std::string>& commands) {
  const std::string sock = (dir / "qemu.sock").string();
  const pid_t qemu = ::fork();
  if (qemu == 0) {
    ::execlp("qemu-ppc", "qemu-ppc", "-g", sock.c_str(), elf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 100 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string gdb =
      "timeout -k 5 60 gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set confirm off' "
      "-iex 'set debuginfod enabled off' -ex 'target remote " +
      sock + "' -ex 'break *0x" + hex8(address) + "' -ex continue";
  for (const std::string& c : commands) gdb += " -ex 'echo @@\\n' -ex '" + c + "'";
  const std::string out = outside_tool(gdb + " -ex 'echo @@\\n' -ex kill " + elf.string());
  ::kill(qemu, SIGKILL);
  ::waitpid(qemu, nullptr, 0);
  std::vector<std::string> answers;
  std::smatch m;
  for (size_t at = out.find("@@\n"); at != std::string::npos;) {
    const size_t next = out.find("@@\n", at + 3);
    if (next == std::string::npos) break;
    const std::string a = out.substr(at + 3, next - at - 3);
    answers.push_back(std::regex_search(a, m, std::regex(R"(= (-?\d+))")) ? m[1].str() : a);
    at = next;
  }
  EXPECT_EQ(answers.size(), commands.size()) << out;
  answers.resize(commands.size());
  return answers;
}

// DWARF 3: frame bases are DW_OP_call_frame_cfa, member offsets constants. Locals, parameters, members
// through a pointer and a global's member read what gdb reads at the same stop, whether the call frame
// information is in .debug_frame or in .eh_frame.
TEST_F(E2ERealBuilds, Dwarf3LocalsAndMembersAsGdbReadsThem) {
  std::ofstream(dir / "prog.c") << pair_program;
  // The oracle link script drops .eh_frame: one that keeps it, for the second build.
  {
    std::ifstream in(fixture_path("sim/link.ld"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.replace(text.find(" *(.eh_frame*)"), 14, "");
    std::ofstream(dir / "keep_eh.ld") << text;
  }
  const std::string common =
      "-mcpu=powerpc -mbig-endian -static -nostdlib -ffreestanding -fno-pic -fno-pie -fno-builtin "
      "-msdata=none -Wl,--no-warn-rwx-segments -Wl,-z,max-page-size=4096 -Wl,--build-id=none -O0 -gdwarf-3 ";
  const std::string sources = fixture_path("sim/crt0.S") + " " + (dir / "prog.c").string() + " -lgcc";
  struct variant {
    const char* name;
    std::string flags;
    const char* section;
  };
  const variant variants[] = {
      {"debug_frame.elf", "-fno-asynchronous-unwind-tables -T " + fixture_path("sim/link.ld"), ".debug_frame"},
      {"eh_frame.elf", "-T " + (dir / "keep_eh.ld").string(), ".eh_frame"},
  };
  const std::vector<std::string> names = {"k", "p->a", "p->b", "sum", "gp.b", "local"};
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    const fs::path elf = dir / v.name;
    outside_tool("powerpc-linux-gnu-gcc " + common + v.flags + " -o " + elf.string() + " " + sources);
    ASSERT_NE(outside_tool("powerpc-linux-gnu-readelf -S " + elf.string()).find(v.section), std::string::npos);
    // Stop on the row of "return sum;" inside add.
    std::istringstream decoded(outside_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf.string()));
    uint32_t stop = 0;
    std::smatch m;
    for (std::string l; std::getline(decoded, l) && !stop;)
      if (std::regex_search(l, m, std::regex(R"(^prog\.c\s+6\s+0x([0-9a-f]+))")))
        stop = uint32_t(std::stoul(m[1], nullptr, 16));
    ASSERT_NE(stop, 0u);
    std::vector<std::string> gdb_commands;
    for (const std::string& n : names) gdb_commands.push_back("print " + n);
    const std::vector<std::string> want = gdb_at(dir, elf, stop, gdb_commands);
    std::string script = "reset\nload " + elf.string() + "\ngotil " + hex8(stop) + "\n";
    for (const std::string& n : names) script += "var " + n + "\n";
    const std::string log = run(script + "snapshot\n");
    const size_t window = log.find("*Variables Window 1 - SNAPSHOT");
    ASSERT_NE(window, std::string::npos) << log;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      if (n == "local") {
        // main's local, out of add's frame: not readable here.
        EXPECT_NE(log.find("*local : [Out Of Scope]", window), std::string::npos) << log.substr(window);
        continue;
      }
      ASSERT_FALSE(want[i].empty()) << n;
      const std::string shown = "*" + n + " : $" + hex8(uint32_t(std::stol(want[i])));
      EXPECT_NE(log.find(shown, window), std::string::npos) << shown << "\n" << log.substr(window);
    }
  }
}

// Code linked into flash: each command that writes an image (LOAD, LOADALL and LOADV of the ELF, LOAD_BIN
// and LOADV_BIN of its bytes) says which range did not take the data and that FLOAD programs flash, and
// does not call the image loaded.
TEST_F(E2ERealBuilds, LoadsNameTheFlashRangesTheyCouldNotWrite) {
  const std::string elf = fixture_path("elf/app_o0.elf");
  const std::string segments = outside_tool("powerpc-linux-gnu-readelf -lW " + elf);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(segments, m, std::regex(R"(LOAD\s+0x\w+ 0x(\w+) 0x\w+ 0x(\w+))")));
  const uint32_t start = uint32_t(std::stoul(m[1], nullptr, 16)), size = uint32_t(std::stoul(m[2], nullptr, 16));
  ASSERT_LT(start, 0x01000000u);  // the code segment, in flash
  const fs::path bin = dir / "code.bin";
  outside_tool("powerpc-linux-gnu-objcopy -O binary -j .text " + elf + " " + bin.string());
  const std::string code = outside_tool("powerpc-linux-gnu-objdump -h " + elf);
  ASSERT_TRUE(std::regex_search(code, m, std::regex(R"(\.text\s+([0-9a-f]+)\s+([0-9a-f]+))")));
  const uint32_t text_size = uint32_t(std::stoul(m[1], nullptr, 16)), text_at = uint32_t(std::stoul(m[2], nullptr, 16));
  const std::string warning = " did not take the data: use FLOAD to program flash.\n";
  struct Case {
    std::string command;
    uint32_t first, last;
  } cases[] = {
      {"load " + elf, start, start + size - 1},
      {"loadall " + elf, start, start + size - 1},
      {"loadv " + elf, start, start + size - 1},
      {"load_bin " + bin.string() + " " + hex8(text_at), text_at, text_at + text_size - 1},
      {"loadv_bin " + bin.string() + " " + hex8(text_at), text_at, text_at + text_size - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string log = run("reset\n" + c.command + "\n");
    EXPECT_NE(log.find("Warning - target memory $" + hex8(c.first) + "-$" + hex8(c.last) + warning), std::string::npos)
        << log;
    // The RAM data went in and is not named; nothing calls the image loaded or verified.
    EXPECT_EQ(log.find("Warning - target memory $4"), std::string::npos) << log;
    EXPECT_EQ(log.find("...  loaded."), std::string::npos) << log;
    EXPECT_EQ(log.find("...  verified."), std::string::npos) << log;
  }
}

// A pointer that cannot be read (it points where the board has no memory) ends the chain with no value,
// with or without an index after it, where it used to show what lies at a small address.
TEST_F(E2ERealBuilds, ChainsThroughAnUnreadablePointerShowNoValue) {
  const std::string elf = fixture_path("elf/app_ram.elf");
  const uint32_t rec_ptr = nm_address(elf, "rec_ptr");
  const char* chains[] = {"rec_ptr->next->tag", "rec_ptr->next[1].tag", "rec_ptr->label[1]", "rec_ptr->next[0].pos.y"};
  std::string script = "reset\nload " + elf + "\ngotil main\nmm.l " + hex8(rec_ptr) + " 30000000\n";
  for (const char* c : chains) script += std::string("var ") + c + "\n";
  const std::string log = run(script + "snapshot\n");
  for (const char* c : chains)
    EXPECT_NE(log.find(std::string("*") + c + " : [Unknown]"), std::string::npos) << c << "\n" << log;
}

// FLOAD of firmware with code in flash and initialised data in RAM (not copied from flash): the
// programmer gets the flash part, the debugger writes the rest; without ZDB_SIM_FLASH the debugger's
// board holds what the programmer programmed.
TEST_F(E2ERealBuilds, FloadProgramsTheFlashPartAndLoadsTheRestIntoRam) {
  {
    std::ifstream in(fixture_path("elf/flash.ld"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.replace(text.find("> RAM AT > FLASH"), 16, "> RAM");
    std::ofstream(dir / "split.ld") << text;
  }
  const fs::path elf = dir / "split.elf";
  const std::string src = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/";
  outside_tool(
      "powerpc-linux-gnu-gcc -O0 -gdwarf-2 -ffreestanding -fno-builtin -nostdlib -static -fno-pie -no-pie "
      "-mno-sdata -fno-asynchronous-unwind-tables -Wl,--build-id=none -Wl,-z,max-page-size=0x100 "
      "-Wl,--no-warn-rwx-segments -T " +
      (dir / "split.ld").string() + " " + src + "main.c " + src + "util.c " + src + "types.c -o " + elf.string());
  const std::string text_hex = outside_tool("powerpc-linux-gnu-objdump -s -j .text " + elf.string());
  const std::string data_hex = outside_tool("powerpc-linux-gnu-objdump -s -j .data " + elf.string());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text_hex, m, std::regex(R"(\n ([0-9a-f]+) ([0-9a-f]{8}) ([0-9a-f]{8}))")));
  const uint32_t code = uint32_t(std::stoul(m[1], nullptr, 16));
  const std::string code_words = m[2].str() + " " + m[3].str();
  ASSERT_TRUE(std::regex_search(data_hex, m, std::regex(R"(\n ([0-9a-f]+) ([0-9a-f]{8}) ([0-9a-f]{8}))")));
  const uint32_t data = uint32_t(std::stoul(m[1], nullptr, 16));
  const std::string data_words = m[2].str() + " " + m[3].str();
  ASSERT_EQ(data >> 24, 0x40u);
  const std::string log = run("reset\nfload " + elf.string() + "\ndump.l " + hex8(code) + " " + hex8(code + 7) +
                              "\ndump.l " + hex8(data) + " " + hex8(data + 7) + "\n");
  expect_words(log, code, code_words);
  expect_words(log, data, data_words);
  EXPECT_NE(log.find("Flash programming successful!\nDownloading RAM data ... Done.\n"), std::string::npos) << log;
  for (const auto& e : fs::directory_iterator(dir / "run"))
    EXPECT_EQ(e.path().filename().string().rfind("zdbsim-flash-", 0), std::string::npos) << "left behind: " << e.path();
}

// MPC5516: a load into one core leaves the other core's symbols and source lines alone, in either order.
TEST_F(E2ERealBuilds, DualCoreLoadsLeaveTheOtherCoresInformation) {
  const fs::path z1 = build(fs::path(ZDB_SOURCE_DIR) / "tests/fixtures/sim", "calls.c", "calls.elf", "-O0 -gdwarf-2");
  const std::string z0 = fixture_path("elf/app_ram.elf");
  const std::string fact = hex8(nm_address(z1, "fact")), sub = hex8(nm_address(z0, "sub"));
  const std::string log =
      run("reset\nz0 hloadmap " + z0 + "\nload " + z1.string() + "\nz0 whereis " + sub + "\nwhereis " + fact +
              "\nz0 hloadmap " + z0 + "\nwhereis " + fact + "\nz0 whereis " + sub + "\nbr fact\nsnapshot\n",
          "mpc5516");
  const std::string z0_named = ">z0 whereis " + sub + "\n" + sub + " = sub\n";
  const std::string z1_named = ">whereis " + fact + "\n" + fact + " = fact\n";
  EXPECT_NE(log.find(z0_named + z1_named), std::string::npos) << log;
  EXPECT_NE(log.find(z1_named + z0_named), std::string::npos) << log;
  // Z1's line records still name its own file after Z0's information was loaded again.
  const size_t window = log.find("*Breakpoint Window - SNAPSHOT");
  ASSERT_NE(window, std::string::npos) << log;
  const std::string row = log.substr(window, log.find('\n', log.find('\n', window) + 1) - window);
  EXPECT_NE(row.find("fact"), std::string::npos) << row;
  EXPECT_NE(row.find("calls.c"), std::string::npos) << row;
}

}  // namespace
}  // namespace zdb::test
