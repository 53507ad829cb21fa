#include "common/fake_services.h"
#include "readers/elf_reader.h"

#include "readers/dwarf_expr.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "shell/app_state.h"
#include "shell/messages.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "reader_test_util.h"

using namespace zdb::readers;
using namespace zdb::readers::test;
namespace dbg = zdb::debuginfo;
namespace shell = zdb::shell;

namespace {

struct NullWindow : shell::OutputSink {
  void output_changed(const shell::ResponseList&) override {}
};

class ElfReaderTest : public testing::Test {
protected:
  NullWindow window;
  std::vector<std::string> commands;
  int questions = 0;
  PhysicalAddressAnswer answer;

  void SetUp() override {
    shell::reset_output_state();
    shell::command_output.install(window);
    dbg::reset_debug_context();
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::reset_registered_debug_readers();
    reset_elf_reader_state();
    register_elf_reader();
    dbg::init_debug_stores();
    zdb::test::fakes().elf_reader_host.on_execute_command = [this](const std::string& c) { commands.push_back(c); };
    zdb::test::fakes().elf_reader_host.on_ask_physical_address = [this] {
      ++questions;
      return answer;
    };
  }
  void TearDown() override {
    reset_elf_reader_state();
    dbg::reset_debug_stores();
    dbg::reset_registered_debug_readers();
    shell::reset_output_state();
  }
  bool load(const std::string& path, uint8_t mode = dbg::load_object_and_debug) {
    std::string name = path;
    shell::output_state.output.clear();
    verdict = dbg::load_file(name, mode);
    return verdict.loaded;
  }
  dbg::load_verdict verdict;  // the last load's
  std::vector<std::string> output() { return shell::output_state.output.lines(); }
  bool printed(const std::string& text) {
    for (auto& l : output())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // address -> bytes of the stored object records
  std::map<uint32_t, uint8_t> objects() {
    std::map<uint32_t, uint8_t> out;
    dbg::rewind_object_list();
    uint32_t a;
    uint16_t n;
    uint8_t data[256];
    while (dbg::next_object_record(a, n, data))
      for (unsigned i = 0; i < n; ++i) out[a + i] = data[i];
    return out;
  }
  const dbg::debug_type_record* type_of(const dbg::debug_symbol_record* s) {
    return s ? dbg::find_type_by_number(s->type_number) : nullptr;
  }
  // Follows typedefs and qualifiers.
  const dbg::debug_type_record* strip(const dbg::debug_type_record* t) {
    for (int i = 0; t && (t->kind == 84 || t->kind == 110) && i < 50; ++i)
      t = dbg::find_type_by_number(t->more->referenced_type);
    return t;
  }
  uint32_t size_of(const dbg::debug_type_record* t) {
    t = strip(t);
    if (!t) return 0;
    return t->kind == 90 ? t->more->total_size : t->more->byte_size;
  }
};

std::string copy_fixture(const std::string& name, const std::string& as) {
  std::string path = temp_path(as);
  write_bytes(path, read_bytes(fixture(name)));
  return path;
}

}  // namespace

TEST_F(ElfReaderTest, LoadsObjectLinesSymbolsAndSetsThePc) {
  answer.use_physical_address = false;
  dbg::set_compiler_kind(2);  // from an earlier load: every open starts afresh
  ASSERT_TRUE(load(fixture("app_o0.elf")));
  EXPECT_TRUE(printed("detected as file type 'ELF/DWARF'"));
  EXPECT_EQ(questions, 1);  // .data is loaded from flash: p_paddr differs
  EXPECT_EQ(commands, (std::vector<std::string>{"pc 000103C8   ;Setting PC to Elf/Dwarf entry point of application."}));
  EXPECT_EQ(dbg::get_source_file_count(), 6u);  // two names per unit
  EXPECT_GT(dbg::get_line_record_count(), 60u);
  // "main.c 12 0x10014" in objdump's decoded lines; the names keep the compiler's folder.
  auto* row = dbg::find_line_by_address(0x10014);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->line_number(), 12u);
  EXPECT_EQ(dbg::get_source_file_name(row->file_number()), "\\fixtures\\main.c");
  auto* add = dbg::find_symbol_by_name("add", 0x10000);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->attribute, 4);
  EXPECT_EQ(add->address, 0x10000u);
  ASSERT_NE(type_of(add), nullptr);
  EXPECT_EQ(type_of(add)->kind, 88u);
  // a parameter addressed from the frame base carries both expressions
  auto* a = dbg::find_symbol_by_name("a", 0x10010);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->attribute, 98);
  ASSERT_TRUE(a->more && a->extra);
  EXPECT_EQ(a->more->more_bytes[0], 0x91);
  EXPECT_EQ(a->more->pointer_size, 4);
  EXPECT_FALSE(a->extra->data.empty());
  EXPECT_EQ(dbg::get_compiler_kind(), 0);
}

TEST_F(ElfReaderTest, PhysicalAddressQuestion) {
  // Yes: records at p_paddr; "don't ask again" keeps the answer for later loads.
  answer = {true, true};
  ASSERT_TRUE(load(fixture("app_o0.elf"), dbg::load_object_only));
  EXPECT_EQ(questions, 1);
  auto phys = objects();
  EXPECT_TRUE(phys.count(0x104ec));     // .data's load address in flash
  EXPECT_FALSE(phys.count(0x40000000));
  ASSERT_TRUE(load(fixture("app_o0.elf"), dbg::load_object_only));
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(objects().count(0x104ec));

  // Nobody to ask: the remembered answer and a warning line.
  reset_elf_reader_state();
  zdb::test::fakes().elf_reader_host.on_ask_physical_address = nullptr;
  ASSERT_TRUE(load(fixture("app_o0.elf"), dbg::load_object_only));
  EXPECT_TRUE(printed("WARNING - ELF program headers give p_paddr load addresses other than p_vaddr; loading at p_vaddr."));
  EXPECT_TRUE(objects().count(0x40000000));

  // Everything in RAM: p_paddr equals p_vaddr, nothing to ask.
  zdb::test::fakes().elf_reader_host.on_ask_physical_address = [this] { ++questions; return answer; };
  questions = 0;
  ASSERT_TRUE(load(fixture("app_ram.elf"), dbg::load_object_only));
  EXPECT_EQ(questions, 0);
}

TEST_F(ElfReaderTest, StartupSectionLoadsAtPhysicalAddressesWithoutAsking) {
  TestElf f;
  f.segments.push_back({0x40000000, 0x00010000, filled(16, 0)});
  f.segments.push_back({0x40001000, 0x00020000, filled(16, 0x40)});
  f.sections.push_back({".qvcrt0", 1, 6, 0x40000000, filled(4, 0)});
  std::string path = temp_path("startup.elf");
  write_bytes(path, f.build());
  ASSERT_TRUE(load(path, dbg::load_object_only));
  EXPECT_EQ(questions, 0);
  auto o = objects();
  EXPECT_TRUE(o.count(0x10000) && o.count(0x20000));
  EXPECT_EQ(o.size(), 32u);
}

TEST_F(ElfReaderTest, RememberedPhysicalChoiceIgnoresFilesWithoutPhysicalAddresses) {
  // A "yes, don't ask again" answer stays for the program run; a later file whose p_paddr are
  // all 0 still loads where its segments belong, not at address 0.
  answer = {true, true};
  ASSERT_TRUE(load(fixture("app_o0.elf"), dbg::load_object_only));
  ASSERT_TRUE(objects().count(0x104ec));
  TestElf f;
  f.segments.push_back({0x40000000, 0, filled(16, 0x11)});
  f.segments.push_back({0x40001000, 0, filled(16, 0x22)});
  f.sections.push_back({".text", 1, 6, 0x40000000, filled(4, 0)});
  std::string path = temp_path("nopaddr.elf");
  write_bytes(path, f.build());
  ASSERT_TRUE(load(path, dbg::load_object_only));
  auto o = objects();
  EXPECT_EQ(o.size(), 32u);
  EXPECT_EQ(o[0x40000000], 0x11);
  EXPECT_EQ(o[0x40001000], 0x22);
  EXPECT_FALSE(o.count(0));
}

TEST_F(ElfReaderTest, NameWithoutExtensionAndPcFlag) {
  std::string path = copy_fixture("app_ram.elf", "noext.elf");
  EXPECT_EQ(run_entry(elf_test, path.substr(0, path.size() - 4)).error(), 0);
  EXPECT_EQ(run_entry(debug_dll_open_elf, path.substr(0, path.size() - 4)).error(), 0);
  EXPECT_EQ(elf_reader_state.elf_file_name, path);
  run_entry(debug_dll_close_elf);
  dbg::set_pc_on_load_flag(0);
  ASSERT_TRUE(load(path));
  EXPECT_TRUE(commands.empty());
  std::string missing = temp_path("nothing_here");
  EXPECT_FALSE(load(missing));
  // Neither the name nor the name with "elf" exists: error 1 names the last name tried.
  dbg::reader_session session(missing);
  elf_test(session);
  EXPECT_EQ(session.error(), 1);
  debug_dll_error_elf(session);
  EXPECT_EQ(session.error_text(), "ERROR - Load file " + missing + ".elf does not exist.");
}

TEST_F(ElfReaderTest, Dwarf5LoadsObjectCodeAndLinesWithAWarning) {
  ASSERT_TRUE(load(fixture("app_dwarf5.elf")));
  EXPECT_TRUE(printed("DWARF version 5 compilation unit skipped"));
  // After the warnings of the skipped units, once: what to do about them.
  const auto lines = output();
  const auto hint =
      std::find(lines.begin(), lines.end(), "Build with -gdwarf-2 to debug this program at source level.");
  ASSERT_NE(hint, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), *hint), 1);
  for (auto l = hint; l != lines.end(); ++l) EXPECT_EQ(l->find("skipped"), std::string::npos) << *l;
  EXPECT_GT(dbg::get_line_record_count(), 0u);  // the line program is version 3
  EXPECT_FALSE(objects().empty());
  EXPECT_EQ(dbg::get_symbol_count(), 0u);
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ElfReaderTest, FileWithoutSectionTableLoadsObjectCodeOnly) {
  TestElf f;
  f.segments.push_back({0x40000000, 0x40000000, filled(300, 0)});
  f.section_table = false;
  f.entry = 0x40000010;
  std::string path = temp_path("nosections.elf");
  write_bytes(path, f.build());
  ASSERT_TRUE(load(path));
  EXPECT_TRUE(printed("WARNING - ELF/DWARF file contains no section header table."));
  EXPECT_TRUE(printed("No debug information will be loaded."));
  EXPECT_EQ(objects().size(), 300u);
  EXPECT_EQ(commands, (std::vector<std::string>{"pc 40000010   ;Setting PC to Elf/Dwarf entry point of application."}));
}

TEST_F(ElfReaderTest, UnknownArchitectureOnlyWarns) {
  auto bytes = read_bytes(fixture("app_ram.elf"));
  bytes[18] = 0;
  bytes[19] = 3;  // e_machine 3
  std::string path = temp_path("arch.elf");
  write_bytes(path, bytes);
  ASSERT_TRUE(load(path));
  EXPECT_TRUE(printed("WARNING - Unknown value specified for target architecture"));
  EXPECT_GT(dbg::get_symbol_count(), 10u);

  // The flash programmer's variant neither warns nor sets the PC.
  zdb::test::fakes().elf_reader_host.is_flash_programmer = true;
  commands.clear();
  ASSERT_TRUE(load(path));
  EXPECT_FALSE(printed("WARNING - Unknown value specified for target architecture"));
  EXPECT_TRUE(commands.empty());
}

TEST_F(ElfReaderTest, FormatTestAnswers) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint8_t error;
    const char* printed;
  } cases[] = {
      {"S-record text", [](auto& b) { b.assign({'S', '0', '0', '3', '\n'}); }, 2, nullptr},
      {"64-bit", [](auto& b) { b[4] = 2; }, 8, "ERROR - ELF file is not 32 bit format."},
      {"little endian", [](auto& b) { b[5] = 1; }, 5, "ERROR - ELF file format is not Big Endian."},
  };
  for (const Case& c : cases) {
    auto bytes = read_bytes(fixture("app_ram.elf"));
    c.damage(bytes);
    std::string path = temp_path("format.elf");
    write_bytes(path, bytes);
    shell::output_state.output.clear();
    EXPECT_EQ(run_entry(elf_test, path).error(), c.error) << c.what;
    if (c.printed) {
      EXPECT_TRUE(printed(c.printed)) << c.what;
    } else {
      EXPECT_TRUE(output().empty()) << c.what;
    }
  }
}

namespace {

// Crafted from a fixture by the outside tools; each gives one error number.
struct Crafted {
  const char* what;
  std::string command;  // {in} and {out} are replaced
  uint8_t error;
};

std::string fill(std::string s, const std::string& in, const std::string& out) {
  s = std::regex_replace(s, std::regex("\\{in\\}"), in);
  return std::regex_replace(s, std::regex("\\{out\\}"), out);
}

// A hand-assembled file: a word of code and the DWARF sections given.
std::string assemble(const std::string& name, const std::string& dwarf) {
  std::string src = temp_path(name + ".s"), obj = temp_path(name + ".o"), out = temp_path(name + ".elf");
  std::ofstream(src) << "  .text\n  .globl _start\n_start: nop\n" << dwarf;
  run_tool("powerpc-linux-gnu-as -o " + obj + " " + src);
  run_tool("powerpc-linux-gnu-ld -e _start -Ttext 0x40000000 -o " + out + " " + obj);
  return out;
}

const char* const abbrev_and_info = R"(
  .section .debug_abbrev
  .uleb128 1, 0x11, 0, 0x03, 0x08, 0, 0
  .byte 0
  .section .debug_info
  .4byte 2f-1f
1: .2byte 2
  .4byte ABBREV_OFFSET
  .byte 4
  .uleb128 1
  .asciz "crafted.c"
2:
)";

}  // namespace

namespace {

// Where functions, inlined calls and blocks begin, from readelf: their low and entry pcs and the starts
// of their address ranges.
std::set<uint32_t> block_starts(const std::string& file) {
  std::set<uint32_t> out;
  std::regex tag(R"(<\d+><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\))");
  std::regex pc(R"(DW_AT_(?:low|entry)_pc\s*: 0x([0-9a-f]+))");
  std::smatch m;
  bool block = false;
  for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-readelf -wi " + file))) {
    if (std::regex_search(line, m, tag))
      block = m[1] == "DW_TAG_subprogram" || m[1] == "DW_TAG_inlined_subroutine" || m[1] == "DW_TAG_lexical_block";
    else if (block && std::regex_search(line, m, pc))
      out.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  }
  // "    00000028 000100f4 000100f8": offset, begin, end
  std::regex range(R"(^\s*[0-9a-f]{8} ([0-9a-f]{8}) ([0-9a-f]{8})$)");
  for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-readelf -wR " + file)))
    if (std::regex_search(line, m, range) && m[1] != m[2]) out.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  return out;
}

}  // namespace

TEST_F(ElfReaderTest, OracleCraftedFilesGiveTheirErrors) {
  std::string in = fixture("app_o0.elf");
  const std::string objcopy = "powerpc-linux-gnu-objcopy ";
  Crafted cases[] = {
      {"relocatable", "powerpc-linux-gnu-elfedit --output-type=rel {out}", 3},
      {"no .debug_line", objcopy + "--remove-section .debug_line {in} {out}", 12},
      {"DWARF 1 lines", objcopy + "--rename-section .debug_line=.line {in} {out}", 19},
      {"no allocatable sections", objcopy + "--remove-section .text --remove-section .rodata "
                                            "--remove-section .data --remove-section .bss {in} {out}", 11},
  };
  for (const Crafted& c : cases) {
    std::string out = temp_path("crafted.elf");
    write_bytes(out, read_bytes(in));
    run_tool(fill(c.command, in, out));
    EXPECT_FALSE(load(out)) << c.what;
    // A file that fails the format test is nobody's: only its text tells why.
    if (c.error != 3) {
      EXPECT_EQ(verdict.reader_error, c.error) << c.what;
    }
    EXPECT_TRUE(printed(elf_error_text(c.error, out))) << c.what;
  }

  // Hand-assembled DWARF: a unit pointing at no abbreviation table (22), a line program of
  // version 1 (21), and one whose length runs past its section (21).
  std::string bad_abbrev = std::regex_replace(std::string(abbrev_and_info), std::regex("ABBREV_OFFSET"), "0x40");
  std::string good = std::regex_replace(std::string(abbrev_and_info), std::regex("ABBREV_OFFSET"), "0");
  struct Asm {
    const char* what;
    std::string source;
    uint8_t error;
  } asms[] = {
      {"abbreviations", bad_abbrev + "  .section .debug_line\n  .byte 0\n", 22},
      {"line version 1", good + "  .section .debug_line\n  .4byte 20\n  .2byte 1\n  .space 18\n", 21},
      {"line length", good + "  .section .debug_line\n  .4byte 0x1000\n  .2byte 2\n  .space 18\n", 21},
  };
  for (const Asm& a : asms) {
    std::string out = assemble("crafted", a.source);
    EXPECT_FALSE(load(out)) << a.what;
    EXPECT_EQ(verdict.reader_error, a.error) << a.what;
  }
}

TEST_F(ElfReaderTest, OracleFunctionsAndGlobalsEqualNm) {
  for (const char* name : {"app_o0.elf", "app_o1.elf"}) {
    std::string file = fixture(name);
    ASSERT_TRUE(load(file)) << name;
    std::map<std::string, std::set<uint32_t>> nm_globals;
    uint32_t main_address = 0, apply_address = 0, types_address = 0;
    std::vector<std::pair<std::string, uint32_t>> functions;
    // "0001016c T _start"; symbols without an address (undefined, weak) have no first column.
    std::regex row(R"(^([0-9a-f]{8}) ([A-Za-z]) (\S+)$)");
    std::smatch m;
    for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-nm " + file))) {
      if (!std::regex_match(line, m, row)) continue;
      uint32_t a = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      std::string kind = m[2], sym = m[3];
      if (kind == "T" || kind == "t") functions.emplace_back(sym, a);
      else nm_globals[sym.substr(0, sym.find('.'))].insert(a);
      if (sym == "main") main_address = a;
      if (sym == "apply") apply_address = a;
      if (sym == "touch_types") types_address = a;
    }
    for (auto& [fname, a] : functions) {
      auto* s = dbg::find_symbol_by_name(fname, a);
      ASSERT_NE(s, nullptr) << name << " " << fname;
      EXPECT_EQ(s->attribute, 4) << fname;
      EXPECT_EQ(s->address, a) << name << " " << fname;
    }
    // Address to name, as WHEREIS and the disassembly ask: every symbol nm lists is found by its address.
    for (auto& [fname, a] : functions) {
      auto* r = dbg::find_address_record(a);
      ASSERT_TRUE(r && r->symbol) << name << " " << fname;
      EXPECT_EQ(r->symbol->name, fname) << name << " " << std::hex << a;
    }
    for (auto& [gname, addresses] : nm_globals)
      for (uint32_t a : addresses) {
        auto* r = dbg::find_address_record(a);
        ASSERT_TRUE(r && r->symbol) << name << " " << gname;
        EXPECT_EQ(r->symbol->name, gname) << name << " " << std::hex << a;
      }
    for (auto& [gname, addresses] : nm_globals) {
      if (gname == "calls") continue;  // a function static, checked below
      std::set<uint32_t> ours;
      for (uint32_t pc : {main_address, apply_address, types_address})
        if (auto* s = dbg::find_symbol_by_name(gname, pc)) {
          EXPECT_TRUE(s->attribute == 8 || s->attribute == 1) << gname;
          ours.insert(s->address);
        }
      EXPECT_EQ(ours, addresses) << name << " " << gname;
    }
    // A global is visible while stopped in another file.
    auto* counter = dbg::find_symbol_by_name("counter", apply_address);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->attribute, 8);
    ASSERT_NE(dbg::find_symbol_by_name("twice", main_address), nullptr);
    auto twice = dbg::find_symbol_by_name("twice", main_address)->address;
    auto* calls = dbg::find_symbol_by_name("calls", twice + 8);
    ASSERT_NE(calls, nullptr) << name;
    EXPECT_EQ(calls->attribute, 1);
    EXPECT_EQ(calls->address, *nm_globals["calls"].begin());
  }
}

TEST_F(ElfReaderTest, OracleTypesAgreeWithGdb) {
  std::string file = fixture("app_o0.elf");
  ASSERT_TRUE(load(file));
  const std::vector<std::string> vars = {"matrix", "table3", "points", "records", "uv", "favourite", "dvals",
                                         "bigval", "op_table", "corners", "bytes8", "string_table", "message",
                                         "vcounter", "answer", "flag", "fval", "ubig", "ushort_val", "int_ptr"};
  std::vector<std::string> cmds;
  for (auto& v : vars) {
    cmds.push_back("print sizeof(" + v + ")");
    cmds.push_back("ptype " + v);
  }
  for (const char* c : {"ptype struct rec", "ptype union value", "print (long)RED", "print (long)BIG"}) cmds.push_back(c);
  std::vector<std::string> lines = tool_lines(gdb_batch(file, cmds));
  std::regex size_row(R"(^\$\d+ = (-?\d+)$)");
  std::vector<long> values;
  std::vector<std::string> ptypes;
  std::smatch m;
  for (auto& line : lines) {
    if (std::regex_match(line, m, size_row)) values.push_back(std::stol(m[1]));
    else if (line.rfind("type = ", 0) == 0) ptypes.push_back(line);
  }
  ASSERT_EQ(values.size(), vars.size() + 2);
  ASSERT_EQ(ptypes.size(), vars.size() + 2);
  for (size_t i = 0; i < vars.size(); ++i) {
    auto* s = dbg::find_symbol_by_name(vars[i], 0x10000);
    ASSERT_NE(s, nullptr) << vars[i];
    EXPECT_EQ(size_of(type_of(s)), static_cast<uint32_t>(values[i])) << vars[i];
    // array dimensions: "type = int [3][4]"
    std::vector<uint32_t> dims;
    std::regex dim(R"(\[(\d+)\])");
    std::string p = ptypes[i];
    for (auto it = std::sregex_iterator(p.begin(), p.end(), dim); it != std::sregex_iterator(); ++it)
      dims.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
    auto* t = strip(type_of(s));
    if (!dims.empty() && p.find('{') == std::string::npos) {
      ASSERT_EQ(t->kind, 90u) << vars[i];
      EXPECT_EQ(t->more->member_types, dims) << vars[i];
    }
  }
  EXPECT_EQ(values[vars.size()], -2);
  EXPECT_EQ(values[vars.size() + 1], 100000);
  auto* fav = strip(type_of(dbg::find_symbol_by_name("favourite", 0x10000)));
  ASSERT_EQ(fav->kind, 78u);
  EXPECT_EQ(fav->more->values, (std::vector<uint32_t>{0xFFFFFFFE, 0, 7, 100000}));
  EXPECT_EQ(fav->more->names, (std::vector<std::string>{"RED", "GREEN", "BLUE", "BIG"}));

  // member names of "struct rec" and "union value", in order
  auto members = [&](const std::string& heading) {
    std::vector<std::string> names;
    auto at = std::find(lines.begin(), lines.end(), "type = " + heading + " {");
    EXPECT_NE(at, lines.end()) << heading;
    std::regex member(R"((?:\(\*(\w+)\)|(\w+))(?:\[\d+\])*(?:\(.*\))?;$)");
    for (++at; at < lines.end() && at->rfind("}", 0) != 0; ++at)
      if (std::regex_search(*at, m, member)) names.push_back(m[1].matched ? m[1].str() : m[2].str());
    EXPECT_FALSE(names.empty()) << heading;
    return names;
  };
  auto* records = strip(type_of(dbg::find_symbol_by_name("records", 0x10000)));
  auto* rec = strip(dbg::find_type_by_number(records->more->element_type));
  ASSERT_EQ(rec->kind, 83u);
  EXPECT_EQ(rec->more->names, members("struct rec"));
  EXPECT_EQ(rec->more->member_locations.size(), rec->more->names.size());
  auto* uv = strip(type_of(dbg::find_symbol_by_name("uv", 0x10000)));
  ASSERT_EQ(uv->kind, 85u);
  EXPECT_EQ(uv->more->names, members("union value"));
}

TEST_F(ElfReaderTest, OracleRegisterLocationsAgreeWithGdb) {
  // gdb's "info scope *ADDRESS" lists the variables of the blocks around an address, each location-list
  // range as "Range 0x10180-0x10194: a variable in $r3" and a single location as "Symbol b is a variable
  // in $r4, length 4.". It is asked at every start of a function, inlined call and block, by address,
  // so that no answer hangs on how gdb resolves a name or skips a prologue.
  std::string file = fixture("app_o1.elf");
  ASSERT_TRUE(load(file));
  std::set<uint32_t> starts = block_starts(file);
  std::vector<std::string> cmds;
  for (uint32_t pc : starts) cmds.push_back("info scope *" + std::to_string(pc));
  // "Scope for *65536:", or "Scope for *65900 contains no locals or arguments."
  std::regex scope(R"(^Scope for \*(\d+)\b)"), symbol(R"(^Symbol (\w+) is)");
  std::regex range(R"(^\s*Range 0x([0-9a-f]+)-0x([0-9a-f]+): a variable in \$r(\d+)$)");
  std::regex single(R"(^Symbol (\w+) is a variable in \$r(\d+), length \d+\.$)");
  std::string current;
  std::set<std::string> listed;  // names met so far in this scope: the innermost block comes first
  bool shadowed = false;
  uint32_t pc = 0;
  std::smatch m;
  int ranges = 0, singles = 0, scopes = 0;
  struct listed_range {
    std::string name;
    uint32_t lo, hi, reg;
  };
  std::vector<listed_range> listed_ranges;
  for (const std::string& line : tool_lines(gdb_batch(file, cmds))) {
    if (std::regex_search(line, m, scope)) {
      pc = static_cast<uint32_t>(std::stoul(m[1]));
      listed.clear();
      ++scopes;
    }
    if (std::regex_search(line, m, symbol)) {
      current = m[1];
      shadowed = !listed.insert(current).second;
    }
    if (!shadowed && std::regex_search(line, m, single)) {
      auto* s = dbg::find_symbol_by_name(current, pc);
      ASSERT_NE(s, nullptr) << current << " at " << std::hex << pc;
      EXPECT_EQ(s->attribute, 2) << current << " at " << std::hex << pc;
      EXPECT_EQ(s->address, std::stoul(m[2])) << current << " at " << std::hex << pc;
      ++singles;
      continue;
    }
    if (!std::regex_search(line, m, range)) continue;
    uint32_t lo = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    uint32_t end = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
    if (end == lo) continue;  // an empty range holds no pc; gdb still lists it
    listed_ranges.push_back({current, lo, end - 1, static_cast<uint32_t>(std::stoul(m[3]))});
  }
  // A location range may reach past the code of the variable's block: the name is visible where one of
  // gdb's blocks around the range's first address holds it (a caller's local inside an inlined call
  // too), and its scope ends with the block.
  std::vector<std::string> visible{
      "python vis = lambda b, n: b is not None and not b.is_static and not b.is_global and "
      "(any(s.name == n for s in b) or vis(b.superblock, n))"};
  for (const auto& r : listed_ranges)
    visible.push_back("python print(\"VISIBLE\", int(vis(gdb.block_for_pc(" + std::to_string(r.lo) + "), \"" +
                      r.name + "\")))");
  std::vector<std::string> answers;
  for (const std::string& line : tool_lines(gdb_batch(file, visible)))
    if (line.rfind("VISIBLE ", 0) == 0) answers.push_back(line.substr(8));
  ASSERT_EQ(answers.size(), listed_ranges.size());
  for (size_t k = 0; k < listed_ranges.size(); ++k) {
    const auto& r = listed_ranges[k];
    auto* s = dbg::find_symbol_by_name(r.name, r.lo);
    if (answers[k] == "0") {
      EXPECT_EQ(s, nullptr) << r.name << " at " << std::hex << r.lo;
      continue;
    }
    ASSERT_NE(s, nullptr) << r.name << " at " << std::hex << r.lo;
    EXPECT_EQ(s->attribute, 2) << r.name;
    EXPECT_EQ(s->address, r.reg) << r.name << " at " << std::hex << r.lo;
    EXPECT_EQ(s->scope_low, r.lo) << r.name;
    EXPECT_LE(s->scope_high, r.hi) << r.name;
    ++ranges;
  }
  EXPECT_EQ(scopes, static_cast<int>(starts.size()));
  EXPECT_GT(ranges, 8);
  EXPECT_GT(singles, 0);
}

TEST_F(ElfReaderTest, OracleInlinedLocalsAgreeWithGdb) {
  // gdb: "Symbol v is a variable at frame base reg $r31 offset 32+-20, length 4."
  std::string file = fixture("app_inline.elf");
  ASSERT_TRUE(load(file));
  std::vector<uint32_t> inlined;
  std::smatch m;
  bool in_inlined = false;
  for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-readelf --debug-dump=info " + file))) {
    if (line.find("DW_TAG") != std::string::npos) in_inlined = line.find("DW_TAG_inlined_subroutine") != std::string::npos;
    if (in_inlined && std::regex_search(line, m, std::regex(R"(DW_AT_low_pc\s*: 0x([0-9a-f]+))")))
      inlined.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  }
  ASSERT_EQ(inlined.size(), 2u);
  std::vector<std::string> cmds;
  for (uint32_t pc : inlined) cmds.push_back("info scope *" + std::to_string(pc));
  std::regex scope(R"(^Scope for \*(\d+):)");
  std::regex symbol(R"(^Symbol (\w+) is a variable at frame base reg \$r(\d+) offset (\d+)\+(-?\d+))");
  uint32_t pc = 0;
  int checked = 0;
  for (const std::string& line : tool_lines(gdb_batch(file, cmds))) {
    if (std::regex_search(line, m, scope)) pc = static_cast<uint32_t>(std::stoul(m[1]));
    // gdb gives the frame base at the start of each symbol's block: check the inlined block's own.
    if (!std::regex_search(line, m, symbol) || (m[1] != "v" && m[1] != "doubled")) continue;
    auto* s = dbg::find_symbol_by_name(m[1].str(), pc);
    ASSERT_NE(s, nullptr) << m[1] << " at " << std::hex << pc;
    EXPECT_EQ(s->attribute, 98) << m[1] << " at " << std::hex << pc;
    if (s->attribute != 98) continue;
    std::vector<uint8_t> expr = Bytes().u8(0x91).sleb(std::stoi(m[4])).v;
    std::vector<uint8_t> base = Bytes().u8(0x70 + std::stoi(m[2])).sleb(std::stoi(m[3])).v;
    EXPECT_EQ(s->more->more_bytes, expr) << m[1];
    ASSERT_NE(s->extra, nullptr);
    EXPECT_EQ(s->extra->data, base) << m[1] << " at " << std::hex << pc;
    ++checked;
  }
  EXPECT_EQ(checked, 4);  // v and doubled at each inlined copy
}

TEST_F(ElfReaderTest, OracleMemberOffsetsAgreeWithGdb) {
  std::string file = fixture("app_o0.elf");
  ASSERT_TRUE(load(file));
  auto* records = strip(type_of(dbg::find_symbol_by_name("records", 0x10000)));
  auto* rec = strip(dbg::find_type_by_number(records->more->element_type));
  ASSERT_EQ(rec->kind, 83u);
  std::vector<std::string> cmds;
  for (auto& n : rec->more->names) cmds.push_back("print (long)&((struct rec *)0)->" + n);
  std::regex value(R"(^\$\d+ = (\d+)$)");
  std::smatch m;
  size_t i = 0;
  for (const std::string& line : tool_lines(gdb_batch(file, cmds))) {
    if (!std::regex_match(line, m, value)) continue;
    ASSERT_LT(i, rec->more->member_locations.size());
    std::vector<uint8_t> expr(rec->more->member_locations[i].begin(), rec->more->member_locations[i].end());
    // A member's location is evaluated with the structure's address pushed first.
    uint32_t at = evaluate_dwarf_location(expr.data(), static_cast<uint16_t>(expr.size()), 4, 0, 1, 0x40000000);
    EXPECT_EQ(at - 0x40000000, std::stoul(m[1])) << rec->more->names[i];
    ++i;
  }
  EXPECT_EQ(i, rec->more->names.size());
}

TEST_F(ElfReaderTest, OracleLocalScopesAgreeWithGdb) {
  // At every address that starts a line row, the locals gdb lists ("Symbol cell is a variable at frame
  // base reg $r31 offset 32+-12, length 4.") are the frame-based symbols we find there, with the same
  // offset; a local gdb does not list there is not found there. (gdb shows the frame base at the start
  // of each symbol's block, so only the variable's own offset is compared.)
  std::string file = fixture("app_o0.elf");
  ASSERT_TRUE(load(file));
  std::set<uint32_t> pcs;
  std::regex row(R"(^\S+\s+\d+\s+0x([0-9a-f]+)(\s|$))");
  std::smatch m;
  for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-objdump --wide --dwarf=decodedline " + file)))
    if (std::regex_search(line, m, row)) pcs.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  ASSERT_GT(pcs.size(), 40u);
  std::vector<std::string> cmds;
  for (uint32_t pc : pcs) cmds.push_back("info scope *" + std::to_string(pc));
  std::regex scope(R"(^Scope for \*(\d+)\b)");
  std::regex local(R"(^Symbol (\w+) is a variable at frame base reg \$r\d+ offset \d+\+(-?\d+), length \d+\.$)");
  std::map<uint32_t, std::map<std::string, int32_t>> listed;  // pc -> name -> offset
  std::set<std::string> names;
  uint32_t pc = 0;
  for (const std::string& line : tool_lines(gdb_batch(file, cmds))) {
    if (std::regex_search(line, m, scope)) pc = static_cast<uint32_t>(std::stoul(m[1]));
    // The innermost block comes first: a shadowed outer name is not what a lookup finds.
    if (std::regex_search(line, m, local) && !listed[pc].count(m[1])) {
      listed[pc][m[1]] = std::stoi(m[2]);
      names.insert(m[1]);
    }
  }
  ASSERT_GT(names.size(), 5u);
  int checked = 0;
  for (uint32_t at : pcs) {
    for (const std::string& n : names) {
      auto* s = dbg::find_symbol_by_name(n, at);
      auto it = listed[at].find(n);
      if (it == listed[at].end()) {
        EXPECT_TRUE(s == nullptr || s->attribute != 98) << n << " found outside its block at " << std::hex << at;
        continue;
      }
      ASSERT_NE(s, nullptr) << n << " at " << std::hex << at;
      ASSERT_EQ(s->attribute, 98) << n << " at " << std::hex << at;
      ASSERT_TRUE(s->more);
      EXPECT_EQ(s->more->more_bytes, Bytes().u8(0x91).sleb(it->second).v) << n << " at " << std::hex << at;
      EXPECT_LE(s->scope_low, at);
      EXPECT_GE(s->scope_high, at);
      ++checked;
    }
  }
  EXPECT_GT(checked, 60);
}

TEST_F(ElfReaderTest, OracleLineLookupsAgreeWithObjdump) {
  // The store answers as the rows objdump decodes: at every row address a line that starts there,
  // and for every source line the lowest address objdump gives it.
  for (const char* name : {"app_o0.elf", "app_o1.elf"}) {
    std::string file = fixture(name);
    ASSERT_TRUE(load(file)) << name;
    std::map<uint32_t, std::set<std::pair<std::string, uint32_t>>> at;  // address -> (file, line)
    std::map<std::pair<std::string, uint32_t>, uint32_t> lowest;        // (file, line) -> address
    std::regex row(R"(^(\S+)\s+(\d+)\s+0x([0-9a-f]+)(\s|$))");
    std::smatch m;
    for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-objdump --wide --dwarf=decodedline " + file))) {
      if (!std::regex_search(line, m, row) || m[2] == "0") continue;
      std::string f = m[1];
      std::pair<std::string, uint32_t> key{f.substr(f.find_last_of("\\/") + 1), static_cast<uint32_t>(std::stoul(m[2]))};
      uint32_t a = static_cast<uint32_t>(std::stoul(m[3], nullptr, 16));
      at[a].insert(key);
      auto it = lowest.find(key);
      if (it == lowest.end() || a < it->second) lowest[key] = a;
    }
    ASSERT_GT(at.size(), 30u) << name;
    auto base = [](std::string f) { return f.substr(f.find_last_of("\\/") + 1); };
    std::map<std::string, uint32_t> file_numbers;
    for (auto& [a, rows] : at) {
      auto* r = dbg::find_line_by_address(a);
      ASSERT_NE(r, nullptr) << name << " " << std::hex << a;
      std::string f = base(dbg::get_source_file_name(r->file_number()));
      EXPECT_TRUE(rows.count({f, r->line_number()}))
          << name << " " << std::hex << a << " " << f << ":" << std::dec << r->line_number();
      file_numbers[f] = r->file_number();
    }
    for (auto& [key, a] : lowest) {
      ASSERT_TRUE(file_numbers.count(key.first)) << key.first;
      auto* r = dbg::find_line_by_file_line(static_cast<uint16_t>(file_numbers[key.first]), key.second);
      ASSERT_NE(r, nullptr) << name << " " << key.first << ":" << key.second;
      EXPECT_EQ(r->address, a) << name << " " << key.first << ":" << key.second;
    }
  }
}

TEST_F(ElfReaderTest, OracleComplexLocationsAreEvaluatedWhenStopped) {
  // Every range gdb calls "a complex DWARF expression" is kept whole as a stopped-time location
  // (never a static at 0), and evaluates to a value or to unavailable, as the operations say.
  std::string file = fixture("app_o2.elf");
  ASSERT_TRUE(load(file));
  std::regex symbol(R"(^Symbol (\w+) is)"), range(R"(^\s*Range 0x([0-9a-f]+)-0x([0-9a-f]+): a complex DWARF expression:)");
  std::string current;
  std::smatch m;
  // Register n reads 0x100 * n.
  struct numbered_registers final : dwarf_target_access_service {
    no_dwarf_target none;  // no memory
    uint32_t read_register(uint32_t reg) override { return 0x100u * reg; }
    uint8_t read_byte(uint32_t address) override { return none.read_byte(address); }
    uint16_t read_word(uint32_t address) override { return none.read_word(address); }
    uint32_t read_long(uint32_t address) override { return none.read_long(address); }
  } registers;
  no_dwarf_target no_target;
  dwarf_target_access.install(registers);
  int values = 0, unavailable = 0;
  for (const std::string& line : tool_lines(gdb_batch(file, {"info scope scaled", "info scope levels"}))) {
    if (std::regex_search(line, m, symbol)) current = m[1];
    if (!std::regex_search(line, m, range)) continue;
    uint32_t lo = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    auto* s = dbg::find_symbol_by_name(current, lo);
    ASSERT_NE(s, nullptr) << current << " at " << std::hex << lo;
    ASSERT_EQ(s->attribute, 99) << current << " at " << std::hex << lo;
    ASSERT_TRUE(s->more);
    auto r = evaluate_dwarf_location_kind(s->more->more_bytes.data(), s->more->more_length, 4, 0, 0, 0);
    EXPECT_NE(r.kind, DwarfLocationKind::address) << current;
    bool entry_value = s->more->more_bytes[0] == 0xf3;
    EXPECT_EQ(r.kind, entry_value ? DwarfLocationKind::unavailable : DwarfLocationKind::value) << current;
    if (r.kind == DwarfLocationKind::value) ++values;
    else ++unavailable;
  }
  dwarf_target_access.install(no_target);
  EXPECT_GE(values, 2);       // b = r3 - 1, k = r3 * 4 + 1
  EXPECT_GE(unavailable, 2);  // a and k from the caller's r3
  // b at its last range: r3 - 1 with r3 reading 0x300.
  auto* b = dbg::find_symbol_by_name("b", 0x40000044);
  ASSERT_NE(b, nullptr);
  dwarf_target_access.install(registers);
  auto r = evaluate_dwarf_location_kind(b->more->more_bytes.data(), b->more->more_length, 4, 0, 0, 0);
  dwarf_target_access.install(no_target);
  EXPECT_EQ(r.kind, DwarfLocationKind::value);
  EXPECT_EQ(r.value, 0x2FFu);
}

TEST_F(ElfReaderTest, OracleBitfieldsAgreeWithPtype) {
  // "/*      1: 4   |       4 */    unsigned int wide : 20;": byte and bit from the most significant bit.
  std::string file = fixture("app_o2.elf");
  ASSERT_TRUE(load(file));
  auto* t = strip(type_of(dbg::find_symbol_by_name("settings", 0x40000000)));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, 83u);
  const auto& more = *t->more;
  ASSERT_EQ(more.member_bit_sizes.size(), more.names.size());
  ASSERT_EQ(more.member_bit_offsets.size(), more.names.size());
  std::regex row(R"(^/\*\s+(\d+)(?:: (\d+))?\s+\|\s+\d+ \*/\s+.*?(\w+)(?: : (\d+))?;$)");
  std::smatch m;
  int checked = 0;
  for (const std::string& line : tool_lines(gdb_batch(file, {"ptype /o struct flags"}))) {
    if (!std::regex_match(line, m, row)) continue;
    auto it = std::find(more.names.begin(), more.names.end(), m[3].str());
    ASSERT_NE(it, more.names.end()) << line;
    size_t i = static_cast<size_t>(it - more.names.begin());
    std::vector<uint8_t> expr(more.member_locations[i].begin(), more.member_locations[i].end());
    uint32_t offset = evaluate_dwarf_location(expr.data(), static_cast<uint16_t>(expr.size()), 4, 0, 1, 0);
    uint32_t bits = m[4].matched ? static_cast<uint32_t>(std::stoul(m[4])) : 0;
    EXPECT_EQ(more.member_bit_sizes[i], bits) << m[3];
    uint32_t bit = more.member_bit_offsets[i];
    EXPECT_EQ(offset + bit / 8, std::stoul(m[1])) << m[3];
    EXPECT_EQ(bit % 8, m[2].matched ? std::stoul(m[2]) : 0) << m[3];
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

TEST_F(ElfReaderTest, InlinedCallsAreMarked) {
  ASSERT_TRUE(load(fixture("app_inline.elf")));
  int inlined = 0, plain = 0;
  for (auto* s = dbg::find_symbol_by_name("scale", 0x40000000); s; s = s->chain) {
    if (s->attribute != 4) continue;
    if (s->extra && s->extra->type == dbg::extra_inlined_call) ++inlined;
    else ++plain;
  }
  EXPECT_EQ(inlined, 2);
  auto* start = dbg::find_symbol_by_name("_start", 0x40000000);
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->extra);
}
