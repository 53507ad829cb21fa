/*
 * Checks symbol designator lookups against gdb run in batch mode on the same fixtures: addresses,
 * types, sizes, frame-based and register-held locals, function names at inlined code, computed
 * locations and bitfields. Each test loads a fixture through SymbolTest, which copies the image
 * into the fake target, sets registers on that fake, calls lookup_symbol with a PC and reads the
 * result through the get_lookup_* accessors and lookup_extra. gdb_prints reduces gdb's output to
 * result lines in command order, and the tests pair those lines with their cases by position, so
 * one command must yield exactly one result line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "debuginfo/symbol_texts.h"
#include "shell/strutil.h"
#include "symbol_fixture.h"

namespace zdb::debuginfo::test {
namespace {

// Gives 0 without a type detail; for type number 90 the detail's total_size is the size, for every
// other type its byte_size, to compare with gdb's sizeof.
uint32_t size_of_result() {
  const debug_more_record* d = get_lookup_type_detail();
  if (!d) return 0;
  return get_lookup_type_number() == 90 ? d->total_size : d->byte_size;
}

uint32_t gdb_address(const std::string& line) {
  std::smatch m;
  // Skips text free of '0' after "= " up to the first hex number, so "$1 = (int *) 0x40001230
  // <records+16>" gives 0x40001230; a line with no match returns 0xDEADBEEF, which the comparison
  // then reports along with the line.
  std::regex hex(R"(= [^0]*(0x[0-9a-f]+))");
  if (!std::regex_search(line, m, hex)) return 0xDEADBEEF;
  return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

// Results of "print" lines in order ("$3 = ..."), one per command.
std::vector<std::string> gdb_prints(const std::string& file, const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const std::string& l : tool_lines(gdb_batch(file, commands)))
    if (l.rfind("$", 0) == 0 || l.rfind("type = ", 0) == 0) out.push_back(l);
  return out;
}

TEST_F(SymbolTest, OracleDesignatorsGiveGdbsAddressesTypesAndSizes) {
  load("app_ram.elf");
  const auto nm = nm_symbols(fixture("app_ram.elf"));
  const uint32_t in_main = nm.at("main"), in_apply = nm.at("apply");
  struct Case {
    std::string ours, gdb;
    uint32_t pc;
    uint8_t kind;
    std::string context = {};  // gdb's file scope: "list" of a function in that unit
  };
  const std::vector<Case> cases = {
      {"records[1].path[2].y", "&records[1].path[2].y", in_main, 0},
      {"records[1].grid[2][3]", "&records[1].grid[2][3]", in_main, 0},
      {"records[0].pos.x", "&records[0].pos.x", in_main, 0},
      {"records[1].val", "&records[1].val", in_main, 0},
      {"points[3].y", "&points[3].y", in_main, 0},
      {"op_table[1]", "&op_table[1]", in_main, 0},
      {"uv.bytes[2]", "&uv.bytes[2]", in_main, 0},
      {"uv.d", "&uv.d", in_main, 0},
      {"corners[2].y", "&corners[2].y", in_main, 0},
      {"bytes8[5]", "&bytes8[5]", in_main, 0},
      {"dvals[2]", "&dvals[2]", in_main, 0},
      {"table3[1][2][3]", "&table3[1][2][3]", in_main, 0},
      {"matrix[2][1]", "&matrix[2][1]", in_main, 0},
      {"message[3]", "&message[3]", in_main, 0},
      {"string_table[2]", "&string_table[2]", in_main, 0},
      {"*int_ptr", "&*int_ptr", in_main, 0},
      {"rec_ptr->next", "&rec_ptr->next", in_main, 0},
      {"rec_ptr->path[1].x", "&rec_ptr->path[1].x", in_main, 0},
      {"&counter", "&counter", in_main, 1},
      {"*&counter", "&counter", in_main, 0},
      {"&*counter", "&counter", in_main, 0},
      {"records", "&records", in_main, 1},
      {"*records", "&records[0]", in_main, 0},
      {"hidden", "&hidden", in_apply, 0, "apply"},  // the file static of the unit at the PC
      {"hidden", "&hidden", in_main, 0, "main"},
      {"calls", "&twice::calls", nm.at("twice"), 0},
      {"bigval", "&bigval", in_main, 0},
  };
  std::vector<std::string> cmds;
  for (const Case& c : cases) {
    // For a case with a context, gdb first lists a function of that unit so that the file static
    // resolves there.
    if (!c.context.empty()) cmds.push_back("list " + c.context);
    cmds.push_back("print " + c.gdb);
    // Dropping the leading '&' names the object itself, so "&records[1].val" becomes
    // sizeof(records[1].val); each case thus yields exactly two result lines.
    cmds.push_back("print sizeof(" + c.gdb.substr(1) + ")");
  }
  const auto prints = gdb_prints(fixture("app_ram.elf"), cmds);
  ASSERT_EQ(prints.size(), 2 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    debug_symbol_record* s = nullptr;
    // Each lookup runs at its case's PC, so locals and file statics resolve in that scope.
    ASSERT_TRUE(lookup_symbol(c.ours, c.pc, s)) << c.ours;
    EXPECT_EQ(get_lookup_address(), gdb_address(prints[2 * i])) << c.ours << " / " << prints[2 * i];
    EXPECT_EQ(get_lookup_symbol_kind(), c.kind) << c.ours;
    // Sizes are compared for kind 0 results only; "&counter" and "records" expect kind 1.
    if (c.kind == 0) {
      std::smatch m;
      const std::string& line = prints[2 * i + 1];
      ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(= (\d+)$)"))) << line;
      EXPECT_EQ(size_of_result(), std::stoul(m[1])) << c.ours;
    }
  }
  // Through number conversion, as a command parameter would be.
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  target.pc = in_main;
  EXPECT_EQ(find_symbol_address("records[1].path[2].y"), gdb_address(prints[0]));
  EXPECT_TRUE(source_map_state.symbol_found);
  // An unknown name gives -1 and clears symbol_found.
  EXPECT_EQ(find_symbol_address("no_such_name"), -1);
  EXPECT_FALSE(source_map_state.symbol_found);
}

TEST_F(SymbolTest, OracleBaseTypesAgreeWithPtype) {
  load("app_ram.elf");
  const uint32_t pc = nm_symbols(fixture("app_ram.elf")).at("main");
  const std::vector<std::string> names = {"records[1].path[2].y", "bytes8[1]", "dvals[0]", "ushort_val", "bigval",
                                          "records[0].tag", "fval", "vcounter"};
  std::vector<std::string> cmds;
  for (auto& n : names) cmds.push_back("ptype " + n);
  const auto types = gdb_prints(fixture("app_ram.elf"), cmds);
  ASSERT_EQ(types.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    debug_symbol_record* s = nullptr;
    ASSERT_TRUE(lookup_symbol(names[i], pc, s)) << names[i];
    ASSERT_NE(get_lookup_type_record(), nullptr) << names[i];
    // gdb spells "short unsigned int" as "unsigned short": compare the words, "int" only when alone.
    auto words = [](std::string t) {
      std::istringstream in(t);
      std::multiset<std::string> w;
      for (std::string x; in >> x;)
        if (x != "volatile") w.insert(x);
      if (w.size() > 1) w.erase("int");
      return w;
    };
    // substr(7) drops gdb's "type = " prefix.
    EXPECT_EQ(words(get_lookup_type_record()->name), words(types[i].substr(7))) << names[i];
  }
}

TEST_F(SymbolTest, OracleLocalsFollowTheFrameBaseOnTheStoppedRegisters) {
  // "Symbol a is a variable at frame base reg $r1 offset 0+-24, length 4." at each function's start,
  // with r1 and r31 read from the stopped core; "Symbol r is a variable in $r30".
  load("app_ram.elf");
  const auto nm = nm_symbols(fixture("app_ram.elf"));
  // r1 and r31 are the registers the frame bases can name; r30 holds the register local.
  target.gprs = {{1, 0x40007F00}, {31, 0x40007E00}, {30, 7}, {3, 0x11}};
  const std::vector<std::string> functions = {"add", "sub", "sum_matrix", "apply", "use_register", "main", "twice"};
  std::vector<std::string> cmds;
  for (auto& f : functions) cmds.push_back("info scope " + f);
  std::regex scope(R"(^Scope for (\w+):)");
  std::regex frame(R"(^Symbol (\w+) is a variable at frame base reg \$r(\d+) offset (\d+)\+(-?\d+))");
  std::regex reg(R"(^Symbol (\w+) is a variable in \$r(\d+))");
  std::smatch m;
  uint32_t pc = 0;
  int frames = 0, registers = 0;
  for (const std::string& l : tool_lines(gdb_batch(fixture("app_ram.elf"), cmds))) {
    // Each "Scope for f:" header sets the PC to f's nm address for the symbol lines after it.
    if (std::regex_search(l, m, scope)) pc = nm.at(m[1]);
    debug_symbol_record* s = nullptr;
    if (std::regex_search(l, m, frame)) {
      // "frame base reg $r1 offset 0+-24" gives r1 + 0 + (-24); the negative offset cast to
      // uint32_t wraps, so the sum is 0x40007F00 - 24 = 0x40007EE8.
      const uint32_t want = target.gprs.at(static_cast<uint32_t>(std::stoul(m[2]))) +
                            static_cast<uint32_t>(std::stol(m[3])) + static_cast<uint32_t>(std::stol(m[4]));
      ASSERT_TRUE(lookup_symbol(m[1].str(), pc, s)) << m[1] << " at " << std::hex << pc;
      EXPECT_EQ(get_lookup_address(), want) << m[1] << " at " << std::hex << pc;
      EXPECT_EQ(get_lookup_storage(), 98) << m[1];
      ++frames;
    } else if (std::regex_search(l, m, reg)) {
      ASSERT_TRUE(lookup_symbol(m[1].str(), pc, s)) << m[1];
      // A register-held local reports its register number as the address, with class 2.
      EXPECT_EQ(get_lookup_address(), std::stoul(m[2])) << m[1];
      EXPECT_EQ(get_lookup_class(), 2) << m[1];
      ++registers;
    }
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(registers, 1);
  // A register-held local is refused while the target runs; a frame-based one cannot be found
  // without the frame's register.
  target.running = true;
  debug_symbol_record* s = nullptr;
  EXPECT_FALSE(lookup_symbol("r", nm.at("use_register"), s));
  target.running = false;
  target.gprs.erase(1);
  // Without r1 the frame base cannot be read, so the lookup fails and marks the location
  // unavailable.
  EXPECT_FALSE(lookup_symbol("a", nm.at("add"), s));
  EXPECT_TRUE(lookup_extra().location_unavailable);
}

TEST_F(SymbolTest, OracleFunctionNamesGiveTheOutOfLineFunctionWherever) {
  // Stopped inside an inlined copy, the function's name still means nm's function.
  for (const char* name : {"app_o1.elf", "app_o2.elf"}) {
    load(name);
    const auto nm = nm_symbols(fixture(name));
    std::vector<uint32_t> pcs;
    std::regex low(R"(DW_AT_low_pc\s*: 0x([0-9a-f]+))");
    std::smatch m;
    bool inlined = false;
    for (const std::string& l : tool_lines(run_tool("powerpc-linux-gnu-readelf --debug-dump=info " + fixture(name)))) {
      // Each DW_TAG line resets the flag, so only low_pc values inside an inlined_subroutine entry
      // are collected as PCs.
      if (l.find("DW_TAG") != std::string::npos) inlined = l.find("DW_TAG_inlined_subroutine") != std::string::npos;
      if (inlined && std::regex_search(l, m, low)) pcs.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
    }
    // Every nm address is tried as a PC too, so each name is looked up from inside every function.
    for (auto& [function, address] : nm) pcs.push_back(address);
    for (uint32_t pc : pcs)
      for (auto& [function, address] : nm) {
        debug_symbol_record* s = nullptr;
        if (!lookup_symbol(function, pc, s)) continue;  // a name gdb knows only as a label
        // Only records whose attribute is 4 are compared with nm's address.
        if (s->attribute != 4) continue;
        EXPECT_EQ(get_lookup_address(), address) << name << ": " << function << " at " << std::hex << pc;
      }
  }
}

TEST_F(SymbolTest, OracleComputedLocationsGiveValuesOrUnavailableNeverZero) {
  load("app_o2.elf");
  // gdb: b is "DW_OP_breg3 -1; DW_OP_stack_value" from 0x40000044, a is the caller's r3 from 0x40000018.
  target.gprs = {{3, 0x1234}, {1, 0x40007F00}, {31, 0x10}, {4, 6}};
  debug_symbol_record* s = nullptr;
  ASSERT_TRUE(lookup_symbol("b", 0x40000044, s));
  EXPECT_EQ(get_lookup_symbol_kind(), 2);
  // breg3 -1 on r3 = 0x1234 gives the value 0x1233, reported in the address with kind 2.
  EXPECT_EQ(get_lookup_address(), 0x1233u);
  EXPECT_FALSE(lookup_symbol("&b", 0x40000044, s));  // a value has no address
  EXPECT_FALSE(lookup_symbol("a", 0x40000020, s));
  EXPECT_TRUE(lookup_extra().location_unavailable);
  // Unavailable leaves the address at 0 with the flag set, so a 0 is never taken for a value.
  EXPECT_EQ(get_lookup_address() == 0 && lookup_extra().location_unavailable, true);
  // Number conversion takes the value as it takes a variable's address; unavailable is no symbol.
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  target.pc = 0x40000044;
  EXPECT_EQ(find_symbol_address("b"), 0x1233);
  target.pc = 0x40000020;
  // An unavailable location makes number conversion answer -1, as for an unknown name.
  EXPECT_EQ(find_symbol_address("a"), -1);
  // Register-held in its first range: the register number, read from the register.
  ASSERT_TRUE(lookup_symbol("b", 0x40000010, s));
  EXPECT_EQ(get_lookup_class(), 2);
  EXPECT_EQ(get_lookup_address(), 4u);
}

TEST_F(SymbolTest, OracleBitfieldMembersLeaveSizeAndOffset) {
  load("app_o2.elf");
  const uint32_t settings = nm_symbols(fixture("app_o2.elf")).at("settings");
  debug_symbol_record* s = nullptr;
  struct Case {
    const char* name;
    uint32_t offset, bits, bit;
  } cases[] = {{"settings.mode", 0, 3, 0}, {"settings.level", 0, 5, 3}, {"settings.delta", 0, 4, 8},
               {"settings.wide", 0, 20, 12}, {"settings.tail", 4, 0, 0}, {"settings.half", 6, 9, 0}};
  // Each member's lookup address is settings plus its byte offset, and lookup_extra holds the bit
  // size and starting bit; settings.tail expects bit size 0 at byte offset 4.
  for (const Case& c : cases) {
    ASSERT_TRUE(lookup_symbol(c.name, settings, s)) << c.name;
    EXPECT_EQ(get_lookup_address(), settings + c.offset) << c.name;
    EXPECT_EQ(lookup_extra().bit_size, c.bits) << c.name;
    EXPECT_EQ(lookup_extra().bit_offset, c.bit) << c.name;
  }
  // FINDVAR's trace shows it.
  set_symbol_lookup_trace(1);
  clear_lines();
  ASSERT_TRUE(lookup_symbol("settings.wide", settings, s));
  EXPECT_EQ(lines.back(), "bit field = 20 bits from bit 12");
  set_symbol_lookup_trace(0);
}

}  // namespace
}  // namespace zdb::debuginfo::test
