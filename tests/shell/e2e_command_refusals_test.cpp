// The debugger's commands act on what the user named or refuse it, on both devices: a register variable
// is no address but has a value, a full line keeps every value, a value that does not convert is no
// read, a port out of range opens nothing, every line end counts, the other core keeps its source lines,
// and a file that is no file says what it is. Each refusal names its line on stderr and fails the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "shell/strutil.h"
#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

const char* const devices[] = {"mpc5554", "mpc5516"};

struct E2ECommandRefusals : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zcr");
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Plays the script on the device; the exit code.
  int debugger(const std::string& device, const std::string& script) {
    std::ofstream(dir / "t.mac", std::ios::binary) << script;
    fs::remove(dir / "home" / "run.log");
    const pid_t pid =
        zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, {{"ZDB_SIM", device}});
    return zdb::test::wait_for_program(pid, 120);
  }
  std::string log() const { return slurp(dir / "home" / "run.log"); }
  std::string err() const { return slurp(dir / "program.err"); }
  std::string fixture(const std::string& name) const {
    fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/" + name, dir / fs::path(name).filename(),
                  fs::copy_options::overwrite_existing);
    return (dir / fs::path(name).filename()).string();
  }
  void expect_said(const std::string& text, const std::vector<std::string>& lines, const char* what) const {
    for (const std::string& l : lines) EXPECT_NE(text.find(l), std::string::npos) << what << ": " << l << "\n" << text;
  }
};

// r of use_register lives in GPR30 (DWARF): where an address is wanted it is refused, where a value is
// wanted its register's value is taken; nothing is written at its register number.
TEST_F(E2ECommandRefusals, RegisterVariableIsNoAddressButHasItsValue) {
  const std::string elf = fixture("elf/app_ram.elf");
  const std::string refusal = "r has no address: its value is in register GPR30.";
  const std::vector<std::string> refused = {"md r", "whereis r", "mm.b r 0", "fill r r 0", "br r"};
  const std::vector<std::string> refused_address_of = {"spr 110 &r", "findvar &r"};
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    std::string script = "logfile run.log\nload " + elf + "\npc 40000178\nr30 2A\n";
    script += "mm.b 40001000 r 77\nmd 40001000\neval r\nfindvar r\nspr 110 r\nr3 r\n";
    for (const std::string& l : refused) script += l + "\n";
    for (const std::string& l : refused_address_of) script += l + "\n";
    script += "spr 110\nquit\n";
    EXPECT_EQ(debugger(device, script), 1) << err();
    expect_said(log(),
                {"40001000: 2A 77 ", ">eval r\n002AH 42T", ">findvar r\n", "TRUE. Symbol has evaluated.",
                 ">spr 110 r\n>r3 r\n", ">spr 110\nSPR272=$0000002A"},
                "values");
    EXPECT_EQ(log().find("0000001E:"), std::string::npos) << log();  // nothing shown or written at GPR30's number
    EXPECT_NE(log().find(">findvar &r\n"), std::string::npos);
    for (const std::string& l : refused)
      EXPECT_NE(err().find("Command \"" + l + "\" failed: " + refusal), std::string::npos) << l << "\n" << err();
    for (const std::string& l : refused_address_of)
      EXPECT_NE(err().find("Command \"" + l + "\" failed: &" + refusal), std::string::npos) << l << "\n" << err();
  }
}

// MM.B with 45 values writes 45; SPR n with a value that does not convert neither reads nor writes; SYNCH
// with a port out of range opens nothing and says so.
TEST_F(E2ECommandRefusals, FullLinesBadValuesAndPortsOutOfRange) {
  std::string values;
  for (int k = 1; k <= 45; ++k) values += " " + zdb::shell::hex_byte(uint8_t(k));
  const std::vector<std::string> refused = {"spr 110 %102", "spr 110 !2147483648", "spr 110 nosuchsym", "synch 70000",
                                            "synch 0"};
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    std::string script = "logfile run.log\nmm.b 40001000" + values + "\nmd 40001020\nspr 110 5\n";
    for (const std::string& l : refused) script += l + "\n";
    script += "spr 110\nquit\n";
    EXPECT_EQ(debugger(device, script), 1) << err();
    expect_said(
        log(),
        {"40001020: 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D ", ">spr 110 %102\nSPR: the value %102 is not a number.\n"},
        "log");
    // The only read is the last line's, and it finds what the first SPR line wrote.
    EXPECT_EQ(log().find("SPR272=$"), log().rfind("SPR272=$")) << log();
    EXPECT_NE(log().find(">spr 110\nSPR272=$00000005\n"), std::string::npos) << log();
    for (const std::string& l : refused)
      EXPECT_NE(err().find("Command \"" + l + "\" failed: "), std::string::npos) << l << "\n" << err();
    EXPECT_NE(err().find("port 70000 is out of range"), std::string::npos) << err();
  }
}

// A script with old Mac (CR), DOS (CR LF) or Unix (LF) line ends plays line by line and its QUIT ends it.
TEST_F(E2ECommandRefusals, EveryLineEndEndsAMacroLine) {
  for (const char* device : devices) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(device) + (end[0] == '\n' ? " LF" : end[1] ? " CR LF" : " CR"));
      const std::string e = end;
      EXPECT_EQ(debugger(device, "logfile run.log" + e + "mm.b 40001100 5A 5B" + e + "md 40001100" + e + "quit" + e), 0)
          << err();
      expect_said(log(), {">mm.b 40001100 5A 5B\n", "40001100: 5A 5B ", ">quit\n"}, "log");
      EXPECT_EQ(err().find("without QUIT"), std::string::npos) << err();
    }
  }
}

// LOADALL says when its MAP file is missing; LOAD, MACRO and FLOAD of a FIFO or a folder say what it is,
// and LOAD of an IEEE-695 file cut short says so, not that the file is missing or of an unknown type.
TEST_F(E2ECommandRefusals, LoadsSayWhatIsWrongWithTheFile) {
  const std::string elf = fixture("elf/app_ram.elf");
  zdb::test::outside_tool("powerpc-linux-gnu-objcopy -O srec " + elf + " " + (dir / "app.s19").string());
  const std::string full = slurp(fixture("ieee695/app.695"));
  std::ofstream(dir / "cut.695", std::ios::binary) << full.substr(0, full.size() / 2);
  ASSERT_EQ(::mkfifo((dir / "pipe.elf").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.elf");
  const std::string d = dir.string();
  const std::map<std::string, std::string> refused = {
      {"load " + d + "/pipe.elf", "Load aborted - " + d + "/pipe.elf is a named pipe (FIFO), not a file."},
      {"load " + d + "/folder.elf", "Load aborted - " + d + "/folder.elf is a folder, not a file."},
      {"macro " + d + "/pipe.elf", "Macro aborted - " + d + "/pipe.elf is a named pipe (FIFO), not a file."},
      {"macro " + d + "/folder.elf", "Macro aborted - " + d + "/folder.elf is a folder, not a file."},
      {"fload " + d + "/folder.elf", "Load aborted - " + d + "/folder.elf is a folder, not a file."},
      {"load " + d + "/cut.695", "Error (" + d + "/cut.695) : damaged or cut short IEEE695 file: ERROR - "},
  };
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    std::string script = "logfile run.log\nloadall " + d + "/app.s19\n";
    for (const auto& [line, said] : refused) script += line + "\n";
    EXPECT_EQ(debugger(device, script + "quit\n"), 1) << err();
    EXPECT_NE(log().find(">loadall " + d + "/app.s19\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Map file does not exist.\n"), std::string::npos) << log();
    for (const auto& [line, said] : refused)
      EXPECT_NE(err().find("Command \"" + line + "\" failed: " + said), std::string::npos) << line << "\n" << err();
    EXPECT_EQ(err().find("not found"), std::string::npos) << err();
  }
}

// ImageCraft pointers are read with the shipped pointer size, 4 bytes on both devices.
TEST_F(E2ECommandRefusals, ImageCraftPointersAreThirtyTwoBits) {
  std::ofstream(dir / "p.dbg") << "IMAGECRAFT DEBUG FORMAT\nVERSION 1.1\nDIR " << dir.string()
                               << "\nFILE p.c\nDEFGLOBAL gp 40001200 pl\nDEFGLOBAL value 40001300 l\nFUNC main 100\n"
                                  "LINE 5 104\nFUNCEND 120\n";
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    EXPECT_EQ(debugger(device, "logfile run.log\nload " + (dir / "p.dbg").string() +
                                   "\npc 104\nmm.l 40001200 40001300\nwhereis *gp\nquit\n"),
              0)
        << err();
    EXPECT_NE(log().find(">whereis *gp\n40001300 = value\n"), std::string::npos) << log();
  }
}

// On the MPC5516 each core keeps its own source lines: LOAD_BIN or LOADALL on Z1 leaves Z0's as they were.
TEST_F(E2ECommandRefusals, EachCoreKeepsItsSourceLines) {
  std::ofstream(dir / "z0.s") << "  .globl _start\n_start:\n  se_li 3,1\n  se_addi 3,1\n  se_addi 3,1\n1:\n  se_b 1b\n";
  const std::string base = (dir / "z0").string();
  zdb::test::outside_tool("powerpc-linux-gnu-as -mvle --gdwarf-2 -o " + base + ".o " + base + ".s");
  zdb::test::outside_tool(
      "powerpc-linux-gnu-ld -N --no-warn-rwx-segments --build-id=none -e _start "
      "-Ttext=0x40004000 -o " +
      base + ".elf " + base + ".o");
  std::ofstream(dir / "blob.bin", std::ios::binary) << std::string(64, '\0');
  zdb::test::outside_tool("powerpc-linux-gnu-objcopy -I binary -O srec --change-addresses 0x40008000 " +
                          (dir / "blob.bin").string() + " " + (dir / "blob.s19").string());
  for (const std::string& other :
       {"z1load_bin " + (dir / "blob.bin").string() + " 40008000", "z1loadall " + (dir / "blob.s19").string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(debugger("mpc5516", "logfile run.log\nz0load " + base + ".elf\n" + other + "\nz0hstep\nquit\n"), 0)
        << err();
    EXPECT_NE(log().find(">z0hstep\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("no line information loaded"), std::string::npos) << log();
  }
}

}  // namespace
