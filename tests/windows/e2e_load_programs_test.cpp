// The breakpoint window and the load plan through the real ZdbPPCw on the simulated board, judged by
// the cross binutils.
#include "tests/common/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zdb::test {
namespace {

std::string hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A C program with a stack and DWARF 2 in SRAM (the oracle programs' start-up).
fs::path build_c_program(const fs::path& dir, const std::string& source) {
  const fs::path out = dir / (fs::path(source).stem().string() + ".elf");
  outside_tool("sh " + fixture_path("sim/build.sh") + " " + fixture_path("sim/" + source) + " " + out.string() +
               " -O0 -gdwarf-2 -gstrict-dwarf");
  return out;
}

struct E2ELoadPrograms : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = fresh_program_folder("zl"); }
  void TearDown() override { fs::remove_all(dir); }

  pid_t debugger(const std::vector<std::string>& args, const char* device = "mpc5554", const std::string& name = "zdb") {
    return start_program(dir, "ZdbPPCw", args, {{"ZDB_SIM", device}}, name);
  }
  std::string log() const { return slurp(dir / "home" / "run.log"); }
  // An idle debugger whose script ended without QUIT ends by itself once its load has run; should a second
  // start come first, that copy takes over and quits it. Only once
  // the start-up's last line is in the log: a copy taken over during its start-up (a run still going) ends
  // with failure, and a loaded machine can stretch that start-up past the second copy's own.
  void take_over_and_quit(pid_t first) {
    std::ofstream(dir / "quit.mac") << "quit\n";
    const pid_t second = debugger({"LPT1", "-SCRIPTFILE", (dir / "quit.mac").string()}, "mpc5554", "second");
    EXPECT_EQ(wait_for_program(first, 30), 0) << slurp(dir / "zdb.err");
    EXPECT_EQ(wait_for_program(second, 30), 0) << slurp(dir / "second.err");
  }
};

// Each text found in the log after the one before it.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& e : texts) {
    const size_t found = log.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\nlog:\n" << log;
    at = found + e.size();
  }
}

// BR on functions and on a line's address inside one, then SNAPSHOT: each breakpoint line names nm's symbol
// (or the address), and addr2line's line and file.
TEST_F(E2ELoadPrograms, BreakpointLinesAgreeWithNmAndAddr2line) {
  const fs::path elf = build_c_program(dir, "calls.c");
  // The line after main's first, as the line table starts it.
  const std::string lines = outside_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf.string());
  char main_hex[16];
  std::snprintf(main_hex, sizeof main_hex, "0x%08x", nm_address(elf, "main"));
  const size_t next_row = lines.find('\n', lines.find(main_hex));
  ASSERT_NE(next_row, std::string::npos) << lines;
  const uint32_t inside = uint32_t(std::stoul(lines.substr(lines.find("0x", next_row) + 2, 8), nullptr, 16));
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload " << elf.string()
                               << "\nbr fact\nbr many\nbr square\nbr main\nbr " << hex8(inside) << "\nsnapshot\nquit\n";
  ASSERT_EQ(wait_for_program(debugger({"LPT1", "-SCRIPTFILE", (dir / "t.mac").string()}), 60), 0) << slurp(dir / "zdb.err");
  const std::string text = log();
  const std::string caption = "*Breakpoint Window - SNAPSHOT";
  const size_t shot = text.find(caption);
  ASSERT_NE(shot, std::string::npos) << text;
  std::istringstream rows(text.substr(text.find('\n', shot) + 1));
  const std::vector<std::string> wanted = {"fact", "many", "square", "main", hex8(inside)};
  for (const std::string& name : wanted) {
    SCOPED_TRACE(name);
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    ASSERT_GE(row.size(), 62u) << row;
    row = row.substr(1, 60);  // the box's own columns
    std::istringstream cols(row);
    std::string where, count, line, file;
    cols >> where >> count >> line >> file;
    EXPECT_EQ(where, name) << row;
    const uint32_t address = name == hex8(inside) ? inside : nm_address(elf, name);
    ASSERT_NE(address, 0u);
    // addr2line: "<file>:<line>"; the window counts lines in decimal ("17T") and writes this machine's paths.
    std::string oracle = outside_tool("powerpc-linux-gnu-addr2line -e " + elf.string() + " 0x" + hex8(address));
    oracle.erase(oracle.find_last_not_of('\n') + 1);
    const size_t colon = oracle.rfind(':');
    EXPECT_EQ(line, oracle.substr(colon + 1) + "T") << row;
    const std::string oracle_file = oracle.substr(0, colon);
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(oracle_file.rfind(file, 0), 0u) << row << " vs " << oracle;  // the snapshot cuts at 60
  }
  std::string after;
  std::getline(rows, after);
  EXPECT_EQ(after, std::string(79, '*'));  // nothing more listed
}

// LOADTORAM LOADGOTILMAIN with a file on the command line: the script plays first (it opens the log),
// then the plan runs Clearmap, Hload, the REM and gotil main, and the core stops at main.
TEST_F(E2ELoadPrograms, CommandLineLoadRunsThePlanAndStopsAtMain) {
  const fs::path elf = build_c_program(dir, "calls.c");
  std::ofstream(dir / "t.mac") << "logfile run.log\n";
  const pid_t pid = debugger({"LPT1", elf.string(), "LOADTORAM", "LOADGOTILMAIN", "-SCRIPTFILE", (dir / "t.mac").string()});
  const std::string waiting = "Waiting for keystroke or gotil location reached ...";
  const std::string stopped = "Preset breakpoint encountered.\n";
  EXPECT_TRUE(wait_for_text(dir / "home" / "run.log", stopped)) << slurp(dir / "zdb.err");
  take_over_and_quit(pid);
  const std::string text = log();
  expect_in_order(text, {">Clearmap\n", ">Hload " + elf.string() + "\n", "File loaded properly.\n",
                         ">REM  Use 'gotil main' command to run until main procedure.\n", ">gotil main\n", waiting,
                         stopped});
  EXPECT_EQ(text.find("Checkstop"), std::string::npos) << text;
}

// Two files on the dual-core device, Z0 held in reset by the script (which plays before the load):
// the plan releases Z0 for its load and holds it again, each file loads and sets its core's PC.
TEST_F(E2ELoadPrograms, DualCoreCommandLineLoadReleasesAHeldZ0ForItsLoad) {
  const fs::path z1 = build_program(dir, "z1", "-me500", 0x40000000, "  li 3,7\n  mtlr 3\n  b .\n");
  const fs::path z0 = build_program(dir, "z0", "-mvle", 0x40004000, "  se_li 3,9\n  se_mtlr 3\n  se_b .\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nmm.l FFFEC054 FFFFFFFF\n";
  const pid_t pid = debugger({"LPT1", z1.string() + ";" + z0.string(), "LOADTORAM", "-SCRIPTFILE", (dir / "t.mac").string()},
                             "mpc5516");
  const std::string rem = ">REM  Use 'gotil main' command to run until main procedure.\n";
  EXPECT_TRUE(wait_for_text(dir / "home" / "run.log", rem)) << slurp(dir / "zdb.err");
  take_over_and_quit(pid);
  expect_in_order(log(), {">Clearmap\n", ">mm.l FFFEC054 0  ; enable the Z0 core temporarily so we can load\n",
                          ">Z1Hload " + z1.string() + "\n", ">pc 40000000 ", "File loaded properly.\n",
                          ">Z0Hload " + z0.string() + "\n", ">pc 40004000 ", "File loaded properly.\n",
                          ">mm.l FFFEC054 FFFFFFFF  ; put Z0 core back into reset\n", rem});
  EXPECT_EQ(log().find("Failure downloading"), std::string::npos) << log();
}

// An S19 of 0x110 bytes at base: a boot header (RCHW 0x5A, start address 0x100), code at 0x100, the
// gap filled as erased flash reads. <name>.bin is srec_cat's own binary of it (from base).
fs::path boot_image(const fs::path& dir, const std::string& name, uint32_t base) {
  const fs::path s19 = dir / (name + ".s19");
  const std::string offset = std::to_string(base);
  outside_tool("srec_cat '(' -generate 0 4 -constant-b-e 0x005A0000 4 -generate 4 8 -constant-b-e 0x100 4"
               " -generate 0x100 0x110 -repeat-data 0x38 0x60 0x00 0x07 0x48 0x00 0x00 0x00 ')' -fill 0xFF 0 0x110"
               " -offset " + offset + " -o " + s19.string() + " -motorola -disable=exec-start-address");
  outside_tool("srec_cat " + s19.string() + " -offset -" + offset + " -o " + (dir / (name + ".bin")).string() + " -binary");
  return s19;
}

// The programmer's exit code comes back as the debugger's own line; the port is taken back and the target
// reset, so the script goes on against the board, and the failed FLOAD fails the run. FALGORITHM on the
// command line is the algorithm a typed FLOAD uses.
TEST_F(E2ELoadPrograms, TheProgrammersExitCodeIsReportedAndThePortComesBack) {
  const fs::path s19 = boot_image(dir, "app", 0);
  const std::string missing = (dir / "none.QAL").string();
  std::ofstream(dir / "t.mac") << "logfile run.log\nfload " << s19.string() << "\nspr 11f\nquit\n";
  ASSERT_EQ(wait_for_program(debugger({"LPT1", "FALGORITHM", missing, "FBASEADDR", "0", "-SCRIPTFILE",
                                       (dir / "t.mac").string()}),
                             60),
            1)
      << slurp(dir / "zdb.err");
  const std::string text = log();
  expect_in_order(text, {">fload " + s19.string() + "\n", "Flash programmer started...\n",
                         "Flash programmer finished.\n", "MPC5554 Device detected.\n",
                         "Failure during Flash programming! Error 41 occurred.\n",
                         "Use the 'FSETUP' command to reconfigure the programming algorithm\n", ">spr 11f\nSPR287=$"});
  EXPECT_EQ(text.find("Using default algorithm"), std::string::npos) << text;
  // The programmer ran the script the debugger wrote, with the algorithm named at start.
  const std::string programmer = slurp(dir / "zdb.err");
  expect_in_order(programmer, {"CMD>CM " + missing + " 0\n", ".QAL file does not exist.\n"});
}

// The programmer's transcripts, one per run, from its start line on.
std::vector<std::string> programmer_runs(const std::string& output) {
  const std::string start = "Running programming script ...";
  std::vector<std::string> runs;
  for (size_t at = output.find(start); at != std::string::npos;) {
    const size_t next = output.find(start, at + 1);
    runs.push_back(output.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return runs;
}

// FLOAD through the real Flshw on one simulated chip (ZDB_SIM_FLASH): flash then holds srec_cat's
// binary of the S19, the debugger (which let the port go and took it back) reads it, and a reset
// starts at the boot header's address. FLOADNOERASE programs without EM or BM; programming over
// programmed flash fails, the programmer's exit code is the one reported, and the run ends with 1.
TEST_F(E2ELoadPrograms, FloadProgramsFlashThroughFlshwAndTheBoardBootsFromIt) {
  const fs::path app = boot_image(dir, "app", 0), more = boot_image(dir, "more", 0x4000);
  const std::string algorithm = shipped_algorithm("mpc5554");
  std::ofstream(dir / "t.mac") << "logfile run.log\nfload " << app.string() << "\nsnapshot\nfloadnoerase " << more.string()
                               << "\nfloadnoerase " << app.string() << "\nquit\n";
  const pid_t pid = start_program(dir, "ZdbPPCw",
                                  {"LPT1", "FALGORITHM", algorithm, "FBASEADDR", "0", "-SCRIPTFILE", (dir / "t.mac").string()},
                                  {{"ZDB_SIM", "mpc5554"}, {"ZDB_SIM_FLASH", (dir / "flash.bin").string()}}, "zdb");
  ASSERT_EQ(wait_for_program(pid, 120), 1) << slurp(dir / "zdb.err");
  const std::string text = log(), output = slurp(dir / "zdb.err");
  expect_in_order(text, {">fload " + app.string() + "\n", "Flash programmer started...\n", "Flash programmer finished.\n",
                         "MPC5554 Device detected.\n", "Flash programming successful!\n", "*CPU - SNAPSHOT",
                         "*PC 00000100 ", "*Memory Window 1 - SNAPSHOT", "* 00000000  00 5A 00 00 00 00 01 00 FF FF",
                         ">floadnoerase " + more.string() + "\n", "Flash programming successful!\n",
                         ">floadnoerase " + app.string() + "\n", "Failure during Flash programming! Error "});
  const std::vector<std::string> runs = programmer_runs(output);
  ASSERT_EQ(runs.size(), 3u) << output;
  EXPECT_NE(runs[0].find("CMD>EM\n"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find("CMD>BM\n"), std::string::npos) << runs[0];
  for (const std::string& r : {runs[1], runs[2]}) {
    EXPECT_EQ(r.find("CMD>EM"), std::string::npos) << r;
    EXPECT_EQ(r.find("CMD>BM"), std::string::npos) << r;
    EXPECT_NE(r.find("CMD>PM"), std::string::npos) << r;
  }
  // The code the programmer ended with is the one the debugger names.
  const size_t error = runs[2].find("ERROR ");
  ASSERT_NE(error, std::string::npos) << runs[2];
  const std::string code = runs[2].substr(error + 6, runs[2].find(' ', error + 6) - error - 6);
  EXPECT_NE(text.find("Failure during Flash programming! Error " + code + " occurred.\n"), std::string::npos) << text;
  // Flash, as the board kept it, holds both images byte for byte.
  const std::string flash = slurp(dir / "flash.bin");
  EXPECT_EQ(flash.substr(0, 0x110), slurp(dir / "app.bin"));
  EXPECT_EQ(flash.substr(0x4000, 0x110), slurp(dir / "more.bin"));
}

// FLOAD with no FSETUP and no FALGORITHM takes the device's default algorithm file, which is shipped
// under that name: the flash the board keeps is srec_cat's binary of the S19, erased elsewhere.
TEST_F(E2ELoadPrograms, FloadWithoutFsetupProgramsWithTheDevicesDefaultAlgorithm) {
  for (const auto& [device, size] : {std::pair<std::string, size_t>{"mpc5554", 0x200000}, {"mpc5516", 0x100000}}) {
    SCOPED_TRACE(device);
    const fs::path app = boot_image(dir, "app", 0), flash = dir / (device + ".bin");
    std::ofstream(dir / "t.mac") << "logfile run.log\nfload " << app.string() << "\nquit\n";
    const pid_t pid = start_program(dir, "ZdbPPCw", {"LPT1", "-SCRIPTFILE", (dir / "t.mac").string()},
                                    {{"ZDB_SIM", device}, {"ZDB_SIM_FLASH", flash.string()}}, "zdb");
    ASSERT_EQ(wait_for_program(pid, 120), 0) << slurp(dir / "zdb.err");
    expect_in_order(log(), {">fload " + app.string() + "\n",
                            "Using default algorithm - use FSETUP to specify a different algorithm\n",
                            "Flash programmer started...\n", "Flash programmer finished.\n", "Flash programming successful!\n"});
    EXPECT_NE(slurp(dir / "zdb.err").find("CMD>CM " + shipped_algorithm(device) + " "), std::string::npos)
        << slurp(dir / "zdb.err");
    std::string want = slurp(dir / "app.bin");
    want.resize(size, '\xFF');
    EXPECT_TRUE(slurp(flash) == want) << "the flash file differs from the image";
  }
}

}  // namespace
}  // namespace zdb::test
