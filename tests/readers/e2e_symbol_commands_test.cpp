// The symbol and variable commands typed as command lines, over the RAM fixture's debug information
// loaded by HLOADMAP, on the simulated board; nm and gdb-multiarch judge names and addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <memory>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/register_names.h"
#include "debuginfo/symbol_commands.h"
#include "debuginfo/symbol_target.h"
#include "ppc/breakpoints.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "readers/elf_reader.h"
#include "readers/image_load.h"
#include "readers/load_command.h"
#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/host_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/window_commands.h"
#include "tests/ppc/sim_target.h"
#include "tests/readers/reader_test_util.h"

using namespace zdb;
namespace dbg = zdb::debuginfo;

namespace {

// Reads the command's standard output in chunks of up to 511 characters. If popen fails, the
// result is an empty string. Standard error is not captured.
std::string tool_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The address nm gives the symbol.
uint32_t nm_address(const std::string& file, const std::string& name) {
  const std::string out = tool_output("powerpc-linux-gnu-nm " + file);
  // Searching for " name\n" matches the whole symbol name at the end of an nm line, not a longer
  // name that contains it.
  const size_t at = out.find(" " + name + "\n");
  EXPECT_NE(at, std::string::npos) << "powerpc-linux-gnu-nm is needed and must know " << name;
  // Steps back to the start of that line (for the first line rfind gives npos, and + 1 wraps to 0)
  // and parses the 8 hex digits of the address column. A missing symbol gives 0, after the failed
  // EXPECT above.
  return at == std::string::npos ? 0 : uint32_t(std::stoul(out.substr(out.rfind('\n', at) + 1, 8), nullptr, 16));
}

class E2ESymbolCommands : public ::testing::Test {
 protected:
  // Besides resetting stores and readers, this loads the target and GUI command tables and
  // installs a symbol resolver backed by the stores and a symbol target that reads the simulated
  // board's PC and registers.
  void SetUp() override {
    t.connect("mpc5554");
    testing_fakes::capture_output();
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::reset_source_map_state();
    dbg::reset_registered_debug_readers();
    readers::reset_elf_reader_state();
    readers::register_elf_reader();
    dbg::init_debug_stores();
    shell::reset_command_table_state();
    shell::load_target_command_table();
    shell::load_gui_command_table();
    zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
    dbg::symbol_target.install(dbg::ppc_symbol_target());  // the PC and registers of the stopped board
    ppc::reset_breakpoint_state();
    elf = readers::test::fixture("app_ram.elf");
  }
  void TearDown() override {
    shell::close_all_macro_files();
    ppc::run_state().target_running = false;
    ppc::reset_breakpoint_state();
    dbg::close_debug_stores();
    dbg::reset_source_map_state();
    { static dbg::no_symbol_target none; dbg::symbol_target.install(none); }
    t.close();
  }
  std::vector<std::string> run(const std::string& line) {
    return testing_fakes::run_host_line(line);
  }
  std::string last(const std::string& line) {
    const auto out = run(line);
    // The placeholder "(nothing)" keeps a failed comparison readable when a command prints
    // nothing.
    return out.empty() ? std::string("(nothing)") : out.back();
  }

  testing_fakes::SimTarget t;
  std::string elf;
};

TEST_F(E2ESymbolCommands, HloadmapLoadsDebugInformationOnly) {
  // This snapshot shows that HLOADMAP does not write target memory.
  const auto before = t.peek(0x40000000, 64);
  dbg::set_map_mode(0);
  run("hloadmap " + elf);
  EXPECT_TRUE(dbg::get_debug_info_loaded());
  EXPECT_EQ(dbg::map_mode(), 1);
  EXPECT_EQ(readers::image_load_state.last_loaded_file, elf);
  EXPECT_EQ(t.peek(0x40000000, 64), before);  // no object code went to the target
  // One breakpoint entry in use is enough for a later LOADMAP to print its warning.
  ppc::breakpoints().table[1].address = 0x40000000;
  ppc::breakpoints().breakpoint_count = 1;
  EXPECT_EQ(last("loadmap " + elf), "Warning - Breakpoints set before load. Use NOBR to clear.");
}

TEST_F(E2ESymbolCommands, UserSymbolsWhereisAndMap) {
  EXPECT_EQ(last("symbol"), "No symbols currently defined.");
  // ABC is refused because it reads as a hex number, and XYZ cannot be set to a second value once
  // it exists.
  EXPECT_EQ(last("symbol ABC 100"), "Symbol name illegal - may be interpreted as a hex number.");
  EXPECT_TRUE(run("symbol XYZ 100").empty());
  EXPECT_EQ(last("symbol XYZ 200"), "Cannot change value of pre-existing symbol.");
  EXPECT_EQ(last("symbol XYZ zz"), "Unrecognizable or improper parameter value.");
  EXPECT_EQ(last("whereis 100"), "00000100 = XYZ");
  // An address with no symbol prints as itself on both sides of the =.
  EXPECT_EQ(last("whereis 104"), "00000104 = 00000104");  // no symbol: the address twice
  EXPECT_EQ(last("whereis 1 2"), "Too many parameters. See HELP.");
  EXPECT_TRUE(run("clearsymbol").empty());
  EXPECT_EQ(last("whereis 100"), "00000100 = 00000100");

  run("hloadmap " + elf);
  // After HLOADMAP, WHEREIS of sub's nm address prints the name sub.
  const uint32_t sub = nm_address(elf, "sub");
  EXPECT_EQ(last("whereis " + shell::hex_long(sub)), shell::hex_long(sub) + " = sub");
  // MAP lists every function nm knows.
  std::string listing;
  for (const auto& l : run("map")) listing += l + "\n";
  for (const char* name : {"add", "sub", "main", "sum_matrix", "counter", "matrix"})
    EXPECT_NE(listing.find(name), std::string::npos) << name;
  // GUIMAP fills the viewer when one exists, and says so when none does.
  EXPECT_EQ(last("guimap"), shell::not_in_build_text);
  // A test viewer that records the names MAP sends and whether show was called.
  struct viewer final : dbg::MapViewer {
    std::vector<std::string> names;
    bool shown = false;
    void clear() override { names.clear(); }
    void add_line(const std::string& name, const std::string&) override { names.push_back(name); }
    void show() override { shown = true; }
  } v;
  // replace returns the viewer that was installed before, and restore puts it back so later tests
  // see no test viewer.
  auto* before = dbg::map_viewer.replace(v);  // as the form does while it exists
  run("guimap");
  EXPECT_TRUE(v.shown);
  EXPECT_NE(std::find(v.names.begin(), v.names.end(), "sum_matrix"), v.names.end());
  dbg::map_viewer.restore(before);
}

TEST_F(E2ESymbolCommands, FindvarVaratAddrAndClearmap) {
  EXPECT_EQ(last("info"), "No mapfile currently loaded.");
  run("hloadmap " + elf);
  // Globals are in scope inside their compilation unit: the PC stands in main.
  ppc::target().target_pc = nm_address(elf, "main");
  EXPECT_EQ(last("findvar counter"), "TRUE. Symbol has evaluated.");
  EXPECT_EQ(dbg::get_symbol_lookup_trace(), 0);
  EXPECT_EQ(last("findvar no_such_name"), "FALSE. Failure evaluating symbol.");
  EXPECT_EQ(dbg::get_symbol_lookup_trace(), 0);
  // An address inside matrix, in decimal as the command reads it; gdb names the variable there.
  const uint32_t inside = nm_address(elf, "matrix") + 8;
  const std::string gdb = tool_output("gdb-multiarch -batch -ex 'info symbol " + std::to_string(inside) + "' " + elf);
  ASSERT_EQ(gdb.rfind("matrix + 8", 0), 0u) << "gdb-multiarch is needed: " << gdb;
  auto out = run("_varataddr " + std::to_string(inside));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "matrix");
  EXPECT_EQ(out[1].rfind("BASE TYPE: ", 0), 0u);
  // The same address written in hex with a leading $ must give exactly the same two lines.
  EXPECT_EQ(run("_varataddr $" + shell::hex_long(inside)), out);  // "$" reads hex
  EXPECT_TRUE(run("_varataddr 0").empty());
  // With map information loaded but no code window, INFO prints the no-code message instead of the
  // no-mapfile one.
  EXPECT_EQ(last("info"), "No executable code generated for selected line.");  // no code window
  EXPECT_TRUE(run("clearmap").empty());
  EXPECT_FALSE(dbg::get_debug_info_loaded());
  EXPECT_EQ(last("info"), "No mapfile currently loaded.");
}

TEST_F(E2ESymbolCommands, ClearmapClearsBothCores) {
  // Each core keeps its own debug information, so HLOADMAP runs once for each core.
  dbg::set_core_count(2);
  for (uint8_t core : {1, 2}) {
    dbg::set_current_core(core);
    run("hloadmap " + elf);
    EXPECT_TRUE(dbg::get_debug_info_loaded());
  }
  dbg::set_current_core(1);
  // A single CLEARMAP from core 1 must unload both cores.
  run("clearmap");
  for (uint8_t core : {1, 2}) {
    dbg::set_current_core(core);
    EXPECT_FALSE(dbg::get_debug_info_loaded()) << int(core);
  }
  // Core 1 is made current again.
  dbg::set_current_core(1);
}

TEST_F(E2ESymbolCommands, RegisterBlockCommands) {
  // The _tr command is refused while a macro is playing back, and the flag is cleared again before
  // _tr2.
  shell::gui_status.set_macro_playing(true);
  EXPECT_EQ(last("_tr"), "Command not allowed during MACRO playback.");
  shell::gui_status.set_macro_playing(false);
  EXPECT_EQ(last("_tr2"), shell::not_in_build_text);  // no register-block window in this build
}

}  // namespace
