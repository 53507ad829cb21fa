// Real programs nobody here wrote (hashes, a cipher, an FFT and a JSON tokenizer, most with their own tests,
// and a benchmark), built by the
// PowerPC cross compiler, debugged by the shipped debugger on the simulated MPC5554 and by gdb-multiarch
// on the same ELF under qemu-ppc: the same stops by function name and by line, the same values of
// locals, parameters, globals, members, pointer chains, array elements and enumerations at each stop,
// the same program counters after each source-level step, the same end; and the disassembly's labels
// and call targets are objdump's over the whole optimised program.
//
// The differences that remain are the debugger's own design, named here:
// - hstep_stops_at_every_row: HSTEP stops at every line-table row, not only at a new line, so gdb is
//   stepped by instructions to the next row address to be compared;
// - no_step_over_calls: there is no source-level step over a call, so no "next" is compared.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using zdb::test::outside_tool;
using zdb::test::slurp;

namespace {

const fs::path programs = fs::path(ZDB_SOURCE_DIR) / "tests/fixtures/programs";

// One way of building a program: the table's rows.
struct build_variant {
  const char* tag;
  const char* names;  // absolute or relative file names in the debug information
  const char* flags;
};

void PrintTo(const build_variant& v, std::ostream* os) { *os << v.tag << " (" << v.names << ", " << v.flags << ")"; }

// A stop: a function name (run to its entry), or "file:line" (run to the address of that line).
struct stop_plan {
  std::string at;
  std::vector<std::string> exprs;
  int steps = 0;
};

struct program_plan {
  const char* name;
  std::vector<stop_plan> stops;
  std::vector<std::string> final_exprs = {};  // at the end of the run, after main has returned
};

const std::vector<program_plan>& plans() {
  static const std::vector<program_plan> p = {
      {"md5",
       {{"md5_update", {"ctx", "data", "len", "a"}, 4},
        {"md5.c:139", {"ctx->datalen", "ctx->state[0]", "ctx->state[3]", "ctx->data[0]", "*ctx", "len"}, 3},
        {"md5.c:118", {"a", "b", "c", "d", "i", "m", "m[5]", "ctx->state[2]", "ctx->data[1]"}, 3},
        {"md5_final", {"ctx", "hash", "ctx->datalen", "ctx->state[1]", "*ctx", "ctx->data[0]"}, 6}}},
      {"aes",
       {{"aes_key_setup", {"key", "w", "keysize"}, 4},
        {"aes.c:575", {"idx", "Nk", "temp", "Rcon[2]", "Rcon"}, 3},
        {"aes_encrypt", {"in", "out", "key", "keysize"}, 2},
        {"AddRoundKey", {"state", "w", "*state"}, 5},
        {"aes.c:600", {"w[0]", "w[3]", "state[1][2]", "state[3][3]"}, 2},
        {"aes.c:985", {"state[0][0]", "state[2][1]", "state[3][3]", "keysize", "key[8]", "out"}, 2}}},
      {"coremark",
       {{"core_list_init", {"blksize", "memblock", "seed"}, 3},
        {"core_list_mergesort", {"list", "cmp", "res"}, 4},
        {"core_list_join.c:520",
         {"list", "p", "p->next", "p->next->next", "p->info->data16", "p->next->info->idx", "*p->next", "res", "tail",
          "a", "insize"},
         4},
        {"core_state_transition", {"instr", "transition_count"}, 6},
        {"core_state.c:224",
         {"instr", "*instr", "**instr", "str", "*str", "state", "transition_count[1]", "NEXT_SYMBOL"},
         3},
        {"core_state.c:68", {"blksize", "memblock", "seed1", "step", "final_counts", "track_counts[0]", "p", "*p"}, 2},
        {"core_bench_list", {"res", "finder_idx"}, 3}}},
  };
  return p;
}

// Programs that keep 64-bit values and doubles in register pairs (built without an FPU, as for the
// e200), constants of eight bytes, blocks whose code is a list of ranges, and a structure one file only
// declares: a hash with 64-bit state, an FFT with floats, doubles and a configuration cache of opaque
// pointers, and a JSON tokenizer with its own tests.
const std::vector<program_plan>& firmware_plans() {
  static const std::vector<program_plan> p = {
      {"siphash",
       {{"siphash.c:106", {"v0", "v1", "v2", "v3", "b", "inlen", "left"}},
        {"siphash.c:117", {"v0", "v1", "v2", "v3", "m", "b"}},
        {"siphash.c:123", {"v0", "v1", "v2", "v3", "m"}},
        {"siphash.c:152", {"v0", "v1", "v2", "v3", "b", "k1"}},
        {"siphash.c:169", {"v0", "v3", "b"}},
        {"halfsiphash.c:100", {"v0", "v1", "b"}}},
       {"v0", "b", "i"}},
      {"kissfft",
       {{"kiss_fft.c:366", {"pi", "phase", "i", "nfft"}},
        {"cos", {"x"}},
        {"sin", {"x"}},
        {"kfc.c:59",
         {"cur->cfg->nfft", "cur->cfg->inverse", "cur->cfg->factors[0]", "cur->cfg->twiddles[1].r",
          "cur->cfg->twiddles[1].i", "*cur->cfg", "cache_root", "ncached", "len"}},
        {"kfc_cleanup",
         {"cache_root->cfg->nfft", "cache_root->next->cfg->inverse", "cache_root->cfg->twiddles[2].i",
          "cache_root->nfft", "phase", "x"}}},
       {"phase", "pi", "cur"}},
      {"jsmn",
       {{"main", {"type", "i", "p", "start", "end", "size", "value", "c", "tok", "test_passed"}},
        {"vtokeq", {"type", "i", "p", "start", "s", "numtok", "t"}},
        {"testutil.h:21", {"type", "i", "start", "size", "value", "numtok"}},
        {"jsmn_parse", {"js", "len", "num_tokens", "c", "type", "i", "token", "count"}},
        {"testutil.h:81", {"type", "i", "s", "status", "numtok", "p.pos", "r"}}},
       {"type", "i", "p", "c"}},
  };
  return p;
}

// Firmware linked with --gc-sections: the dropped functions keep their debug entries at address 0.
// An expression evaluator whose parse state and nodes hold anonymous unions of a double and pointers.
const std::vector<program_plan>& collected_plans() {
  static const std::vector<program_plan> p = {
      {"tinyexpr",
       {{"tinyexpr.c:240", {"s", "s->type", "s->next", "*s", "n", "ret", "depth"}},
        {"tinyexpr.c:252", {"s->value", "s->type", "s->function", "s->bound", "*s", "s->lookup_len", "s->next[-1]"}},
        {"new_expr", {"type", "parameters", "n", "expression"}},
        {"tinyexpr.c:100", {"ret", "ret->type", "ret->value", "ret->bound", "*ret", "size", "psize"}},
        {"te_eval", {"n", "n->type", "n->value", "n->function", "n->bound", "*n", "n->parameters[0]", "ret"}},
        {"my_sum", {"a", "b", "n", "ret", "error"}}},
       {"n", "ret"}},
      // Ours: one of each kind of entry, small enough to read in a dump.
      {"collected",
       {{"implicit", {"x", "local", "count", "item", "twice", "dropped_data"}},
        {"collected.c:44", {"p", "*p", "first"}},
        // n is an entry value on this line at -O2, which the debugger does not follow (README).
        {"collected.c:58", {"count", "scale", "q", "q.a", "q.b"}},
        {"collected.c:59", {"n", "count", "scale", "q.b"}},
        {"collected.c:78", {"h.hi", "h.lo"}},
        {"collected.c:86",
         {"r", "pk->len", "pk->data[1]", "pk->data[0]", "pk->data[-1]", "packet_store[-2]", "pk[-1]", "*pk", "regs",
          "regs.R", "regs.a", "regs.c", "regs.pad", "dropped_data", "item", "count"}}},
       {"regs.d", "count"}},
  };
  return p;
}

// A sentence parser (not ours) and a driver of ours: string tables, helpers the compiler inlines with
// pointers to their caller's locals (of the same name), float conversions, a table of names (a
// two-dimensional char array) and two static helpers of one name in two files.
// A stop inside the first range where a location list gives a pointer replaced by its object
// (DW_OP_GNU_implicit_pointer), one instruction past its start; left out where there is none.
const char* const implicit_pointer_stop = "in an implicit pointer's range";

const std::vector<program_plan>& parser_plans() {
  static const std::vector<program_plan> p = {
      {"minmea",
       // A breakpoint by name stops at the function's first instruction, where GCC's location views
       // give the parameters their values on entry.
       {{"minmea_check", {"sentence", "strict", "checksum"}, 3},
        {"minmea.c:60", {"sentence", "*sentence", "checksum", "strict"}},
        {"minmea_checksum", {"sentence", "checksum"}, 2},
        // Inside an inlined helper whose pointer parameter is a pointer to its caller's local of the
        // same name (optimised builds only).
        {implicit_pointer_stop, {"cursor", "*cursor", "**cursor", "v"}},
        {"minmea_main.c:43", {"cursor", "*cursor", "v"}, 2},
        {"minmea_main.c:59", {"hhmmss", "cursor", "*cursor", "line"}},
        // A structure whose members live in registers, one of them dead and gone (optimised builds):
        // the members kept are shown, the one optimised away is not, nor is the whole.
        {"minmea_main.c:96", {"t", "t.fields", "t.stars", "t.sum", "ok"}},
        {"minmea.c:184", {"value", "scale", "sign", "digit", "field", "*field", "type", "optional", "result"}, 2},
        {"minmea.h:301", {"f", "*f", "f->value", "f->scale", "degrees", "minutes"}, 2},
        {"minmea_main.c:148",
         {"i", "line", "id", "talker", "names[1]", "names[0][1]", "ts", "ts.tv_sec", "frame", "frame.date",
          "frame.time.hours", "frame.hour_offset", "bad"}},
        // The last call of a helper every build inlines differently: after the others in each.
        {"minmea_main.c:70", {"i", "lat", "lon", "speed", "parsed"}},
        {"minmea_main.c:112", {"names[0]", "names[0][3]", "names[6]"}}},
       {"names[0]", "names[1]", "names[7]", "names[1][2]", "latitudes[0]", "longitudes[1]", "speeds[3]", "seconds[5]",
        "parsed", "sentence_id_map[3].str", "*sentence_id_map[3].str"}},
  };
  return p;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Every address that holds a line-table row with a line number.
std::set<uint32_t> row_addresses(const fs::path& elf) {
  std::set<uint32_t> rows;
  std::smatch m;
  std::istringstream decoded(outside_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf.string()));
  const std::regex row(R"(^\S+\s+\d+\s+0x([0-9a-f]+))");
  for (std::string l; std::getline(decoded, l);)
    if (std::regex_search(l, m, row)) rows.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  return rows;
}

// The entry addresses of the functions the debug information describes with code of their own. Labels
// that only the ELF symbol table has (the start-up's assembly labels; a function whose debug entry has
// no code range) are named by objdump alone: named_by_symbol_table_only.
// With `inlined`, the addresses where an inlined copy's code begins.
std::set<uint32_t> debug_function_entries(const fs::path& elf, std::set<uint32_t>* inlined = nullptr) {
  std::set<uint32_t> entries;
  std::istringstream info(outside_tool("powerpc-linux-gnu-objdump --dwarf=info " + elf.string()));
  std::smatch m;
  std::string tag;
  for (std::string l; std::getline(info, l);) {
    if (std::regex_search(l, m, std::regex(R"(^\s*<\d+><[0-9a-f]+>: Abbrev Number: \d+ \((\w+)\))"))) {
      tag = m[1];
    } else if (std::regex_search(l, m, std::regex(R"(DW_AT_low_pc\s*: 0x([0-9a-f]+))"))) {
      const uint32_t a = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      if (tag == "DW_TAG_subprogram") entries.insert(a);
      if (tag == "DW_TAG_inlined_subroutine" && inlined) inlined->insert(a);
    }
  }
  return entries;
}

// gdb-multiarch's output for the program run under qemu-ppc, with these commands after "target remote".
std::string gdb_on_qemu(const fs::path& dir, const fs::path& elf, const std::string& commands) {
  const std::string sock = (dir / "qemu.sock").string();
  const pid_t qemu = ::fork();
  if (qemu == 0) {
    ::execlp("qemu-ppc", "qemu-ppc", "-g", sock.c_str(), elf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 200 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string out = outside_tool(
      "timeout -k 5 120 gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set height 0' -iex 'set confirm off' "
      "-iex 'set debuginfod enabled off' -ex 'target remote " +
      sock + "' " + commands + " " + elf.string());
  ::kill(qemu, SIGKILL);
  ::waitpid(qemu, nullptr, 0);
  return out;
}

// What gdb on qemu-ppc answers for the plan: "@@ " lines, in order, without the marker.
std::vector<std::string> gdb_answers(const fs::path& dir, const fs::path& elf, const fs::path& plan) {
  const std::string out = gdb_on_qemu(dir, elf,
                                      "-ex 'set $plan = \"" + plan.string() + "\"' -x " +
                                          (fs::path(ZDB_SOURCE_DIR) / "tests/oracles/gdb_stops.py").string());
  std::vector<std::string> answers;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("@@ ", 0) == 0) answers.push_back(l.substr(3));
  EXPECT_FALSE(answers.empty()) << "gdb-multiarch and qemu-ppc are needed:\n" << out;
  return answers;
}

// The debugger's log, from the "@@"-free script it runs; empty when the program did not end with
// the exit code wanted (1: a command of the script failed).
std::string debugger_log(const fs::path& dir, const std::string& script, int want_rc = 0) {
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\n" << script << "quit\n";
  const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, {{"ZDB_SIM", "mpc5554"}});
  const int rc = zdb::test::wait_for_program(pid, 120);
  EXPECT_EQ(rc, want_rc) << slurp(dir / "program.err");
  return rc == want_rc ? slurp(dir / "home" / "run.log") : std::string();
}

// The value the variables window shows, without the register it is held in (a presentation gdb has not).
std::string value_part(std::string v) {
  static const std::regex reg(R"(^Register GPR\d+ : )");
  return std::regex_replace(v, reg, "");
}

// Whether the window's text is gdb's answer. gdb has no symbol for a name it does not see at the stop:
// the window says [Out Of Scope] for a name defined elsewhere and [Unknown] for one nothing defines.
bool agrees(const std::string& ours, const std::string& theirs) {
  if (theirs == "[No Symbol]") return ours == "[Out Of Scope]" || ours == "[Unknown]";
  return ours == theirs;
}

// The "name : value" lines of Variables Window 1 in the snapshot that starts at `from`.
std::map<std::string, std::string> watched(const std::string& log, size_t from) {
  std::map<std::string, std::string> out;
  size_t at = log.find("*Variables Window 1 - SNAPSHOT", from);
  const size_t end = log.find("*Variables Window 2 - SNAPSHOT", at);
  if (at == std::string::npos || end == std::string::npos) return out;
  std::istringstream rows(log.substr(at, end - at));
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    if (row.size() < 3) continue;
    row = row.substr(1, row.size() - 2);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    const size_t colon = row.find(" : ");
    if (colon != std::string::npos) out[row.substr(0, colon)] = value_part(row.substr(colon + 3));
  }
  return out;
}

// The PCs the log's "reg" commands printed, in order.
std::vector<uint32_t> register_pcs(const std::string& log) {
  std::vector<uint32_t> pcs;
  for (size_t at = log.find(">reg\nPC "); at != std::string::npos; at = log.find(">reg\nPC ", at + 1))
    pcs.push_back(static_cast<uint32_t>(std::stoul(log.substr(at + 8, 8), nullptr, 16)));
  return pcs;
}

class OracleRealPrograms : public ::testing::TestWithParam<build_variant> {
 protected:
  void SetUp() override { dir = zdb::test::fresh_program_folder("zr"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path build(const program_plan& p) {
    const fs::path elf = dir / "prog.elf";
    outside_tool((programs / "build.sh").string() + " " + p.name + " " + elf.string() + " " + GetParam().names + " " +
                 GetParam().flags);
    return elf;
  }
  void debug_like_gdb(const program_plan& p);
  void debug_plan_like_gdb(const program_plan& p, const fs::path& elf, const std::set<uint32_t>& rows, uint32_t end);
  void disassemble_like_objdump(const program_plan& p);
  void breakpoints_like_addr2line(const program_plan& p);
  fs::path dir;
};

void OracleRealPrograms::debug_like_gdb(const program_plan& p) {
  SCOPED_TRACE(p.name);
  const fs::path elf = build(p);
  const std::set<uint32_t> rows = row_addresses(elf);
  // The plan for gdb; then the same stops, where gdb took them, as commands for the debugger.
  const uint32_t end = zdb::test::nm_address(elf, "_stop");  // the start-up's trap after main returns
  program_plan plan = p;
  for (auto it = plan.stops.begin(); it != plan.stops.end();) {
    if (it->at != implicit_pointer_stop) {
      ++it;
      continue;
    }
    std::smatch m;
    const std::string loc = outside_tool("powerpc-linux-gnu-objdump --dwarf=loc " + elf.string());
    if (!std::regex_search(loc, m, std::regex(R"(([0-9a-f]{8}) ([0-9a-f]{8}) \(DW_OP_GNU_implicit_pointer)"))) {
      it = plan.stops.erase(it);
      continue;
    }
    it->at = "0x" + hex8(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)) + 4);
    ++it;
  }
  return debug_plan_like_gdb(plan, elf, rows, end);
}

void OracleRealPrograms::debug_plan_like_gdb(const program_plan& p, const fs::path& elf, const std::set<uint32_t>& rows,
                                             uint32_t end) {
  std::ostringstream json, script;
  json << "{\"rows\": [";
  for (auto it = rows.begin(); it != rows.end(); ++it) json << (it == rows.begin() ? "" : ",") << *it;
  json << "], \"final\": \"0x" << hex8(end) << "\", \"final_exprs\": [";
  for (size_t e = 0; e < p.final_exprs.size(); ++e) json << (e ? "," : "") << "\"" << p.final_exprs[e] << "\"";
  json << "], \"stops\": [";
  for (size_t k = 0; k < p.stops.size(); ++k) {
    const stop_plan& s = p.stops[k];
    json << (k ? "," : "") << "{\"at\": \"" << s.at << "\", \"steps\": " << s.steps << ", \"exprs\": [";
    for (size_t e = 0; e < s.exprs.size(); ++e) json << (e ? "," : "") << "\"" << s.exprs[e] << "\"";
    json << "]}";
  }
  json << "]}";
  std::ofstream(dir / "plan.json") << json.str();
  std::vector<std::string> gdb = gdb_answers(dir, elf, dir / "plan.json");
  std::vector<std::string> places;
  for (auto it = gdb.begin(); it != gdb.end();) {
    if (it->rfind("AT ", 0) != 0) {
      ++it;
      continue;
    }
    places.push_back(it->substr(3));
    it = gdb.erase(it);
  }
  ASSERT_EQ(places.size(), p.stops.size());
  for (size_t k = 0; k < p.stops.size(); ++k) {
    const stop_plan& s = p.stops[k];
    // A function by its name; a line by the address gdb gives it.
    script << "gotil " << (places[k].rfind("0x", 0) == 0 ? places[k].substr(2) : places[k]) << "\nreg\nclearvar\n";
    for (const std::string& e : s.exprs) script << "var " << e << "\n";
    script << "snapshot\n";
    for (int n = 0; n < s.steps; ++n) script << "hstep\nreg\n";
  }
  script << "gotil " << hex8(end) << "\nreg\n";
  if (!p.final_exprs.empty()) {
    script << "clearvar\n";
    for (const std::string& e : p.final_exprs) script << "var " << e << "\n";
    script << "snapshot\n";
  }
  const std::string log = debugger_log(dir, script.str());
  ASSERT_FALSE(log.empty());

  const std::vector<uint32_t> pcs = register_pcs(log);
  size_t next_pc = 0, next_answer = 0, at = 0;
  auto answer = [&](const std::string& kind) {
    if (next_answer >= gdb.size() || gdb[next_answer].rfind(kind, 0) != 0) return std::string("[missing]");
    return gdb[next_answer++].substr(kind.size());
  };
  auto our_pc = [&] { return next_pc < pcs.size() ? hex8(pcs[next_pc++]) : std::string("[missing]"); };
  for (const stop_plan& s : p.stops) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(our_pc(), answer("STOP "));
    at = log.find(">snapshot", at + 1);
    const std::map<std::string, std::string> ours = watched(log, at);
    for (const std::string& e : s.exprs) {
      const std::string theirs = answer("EXPR ");
      const std::string prefix = e + " : ";
      const auto it = ours.find(e);
      const std::string shown = it == ours.end() ? "[not shown]" : it->second;
      const std::string want = theirs.rfind(prefix, 0) == 0 ? theirs.substr(prefix.size()) : theirs;
      EXPECT_TRUE(agrees(shown, want)) << e << ": ours " << shown << ", gdb " << want;
    }
    for (int n = 0; n < s.steps; ++n)
      EXPECT_EQ(our_pc(), answer("STEP ")) << "hstep " << n + 1;  // hstep_stops_at_every_row
  }
  EXPECT_EQ(our_pc(), answer("FINAL "));
  EXPECT_EQ(next_pc, pcs.size());
  if (p.final_exprs.empty()) return;
  SCOPED_TRACE("at the end");
  const std::map<std::string, std::string> ours = watched(log, log.find(">snapshot", at + 1));
  for (const std::string& e : p.final_exprs) {
    const std::string theirs = answer("EXPR ");
    const std::string prefix = e + " : ";
    const auto it = ours.find(e);
    const std::string shown = it == ours.end() ? "[not shown]" : it->second;
    const std::string want = theirs.rfind(prefix, 0) == 0 ? theirs.substr(prefix.size()) : theirs;
    EXPECT_TRUE(agrees(shown, want)) << e << ": ours " << shown << ", gdb " << want;
  }
}

// Every label objdump puts in the text and every branch target it names without an offset: the debugger's
// DASM names the same addresses the same, and names no other address.
void OracleRealPrograms::disassemble_like_objdump(const program_plan& p) {
  SCOPED_TRACE(p.name);
  const fs::path elf = build(p);
  const std::string code = outside_tool("powerpc-linux-gnu-objdump -d " + elf.string());
  std::map<uint32_t, std::string> labels, targets;
  std::smatch m;
  const std::regex label(R"(^([0-9a-f]{8}) <([^>]+)>:$)");
  const std::regex branch(R"(^([0-9a-f]{8}):\s+(?:[0-9a-f]{2} ){4}\s*b\S*\s+(?:\S+,)?([0-9a-f]+) <([^>]+)>$)");
  uint32_t first = 0xFFFFFFFF, last = 0;
  std::istringstream lines(code);
  for (std::string l; std::getline(lines, l);) {
    if (std::regex_search(l, m, label)) labels[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = m[2];
    if (std::regex_search(l, m, branch)) {
      const std::string name = m[3];
      targets[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = name.find('+') == std::string::npos ? name : "";
    }
    if (std::regex_search(l, m, std::regex(R"(^([0-9a-f]{8}):\s)"))) {
      const uint32_t a = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      first = std::min(first, a);
      last = std::max(last, a);
    }
  }
  const std::set<uint32_t> entries = debug_function_entries(elf);
  std::set<std::string> symbol_table_only;
  for (auto it = labels.begin(); it != labels.end();) {
    if (entries.count(it->first)) {
      ++it;
      continue;
    }
    symbol_table_only.insert(it->second);
    it = labels.erase(it);
  }
  for (auto& [a, name] : targets)
    if (symbol_table_only.count(name)) name.clear();
  ASSERT_GT(labels.size(), 10u);
  const std::string log = debugger_log(dir, "dasm " + hex8(first) + " " + hex8(last + 4) + "\n");
  ASSERT_FALSE(log.empty());
  size_t at = log.find(">dasm ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream ours(log.substr(log.find('\n', at) + 1));
  int named = 0, branches = 0;
  std::string row;
  for (uint32_t a = first; a <= last && std::getline(ours, row); a += 4) {
    const std::string shown = row.substr(0, row.find(' '));
    const auto l = labels.find(a);
    if (l != labels.end()) {
      EXPECT_EQ(shown, l->second) << hex8(a);
      ++named;
    } else if (shown != hex8(a)) {
      ADD_FAILURE() << hex8(a) << " is named " << shown << ", objdump names no function there";
    }
    const auto t = targets.find(a);
    if (t == targets.end()) continue;
    ++branches;
    const std::string operand = row.substr(row.find_last_of(", ") + 1);
    if (!t->second.empty())
      EXPECT_EQ(operand, t->second) << row;
    else
      EXPECT_TRUE(std::regex_match(operand, std::regex("[0-9A-F]{8}"))) << row << ": objdump names no function there";
  }
  EXPECT_GT(named, 10);
  EXPECT_GT(branches, 10);
}

// Breakpoints where several line rows share one address (the optimiser's output), and at functions
// that begin with an inlined call: the breakpoint window names each address as nm does and shows the
// line addr2line gives.
void OracleRealPrograms::breakpoints_like_addr2line(const program_plan& p) {
  SCOPED_TRACE(p.name);
  const fs::path elf = build(p);
  std::map<uint32_t, std::set<uint32_t>> lines_at;
  std::smatch m;
  std::istringstream decoded(outside_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf.string()));
  for (std::string l; std::getline(decoded, l);)
    if (std::regex_search(l, m, std::regex(R"(^\S+\s+(\d+)\s+0x([0-9a-f]+))")))
      lines_at[static_cast<uint32_t>(std::stoul(m[2], nullptr, 16))].insert(static_cast<uint32_t>(std::stoul(m[1])));
  std::map<uint32_t, std::string> functions;  // nm's text symbols that the debug information describes
  std::set<uint32_t> inlined;
  const std::set<uint32_t> entries = debug_function_entries(elf, &inlined);
  std::istringstream nm(outside_tool("powerpc-linux-gnu-nm " + elf.string()));
  for (std::string a, t, n; nm >> a >> t >> n;) {
    const uint32_t address = static_cast<uint32_t>(std::stoul(a, nullptr, 16));
    if ((t == "T" || t == "t") && entries.count(address)) functions[address] = n;
  }
  // Seven addresses (the window's size) of several rows each: first the entries of functions that begin
  // with an inlined copy, then other functions' entries, then addresses inside functions.
  std::vector<uint32_t> chosen;
  const auto rank = [&](uint32_t a) { return functions.count(a) ? (inlined.count(a) ? 0 : 1) : 2; };
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& [a, lines] : lines_at)
      if (chosen.size() < 7 && lines.size() > 1 && rank(a) == pass) chosen.push_back(a);
  ASSERT_EQ(chosen.size(), 7u);
  std::string script, addresses;
  for (uint32_t a : chosen) {
    script += "br " + hex8(a) + "\n";
    addresses += " 0x" + hex8(a);
  }
  std::istringstream truth(outside_tool("powerpc-linux-gnu-addr2line -e " + elf.string() + addresses));
  const std::string log = debugger_log(dir, script + "snapshot\n");
  const size_t at = log.find("*Breakpoint Window - SNAPSHOT");
  ASSERT_NE(at, std::string::npos) << log;
  std::istringstream rows(log.substr(log.find('\n', at) + 1));
  for (uint32_t a : chosen) {
    std::string row, where;
    std::getline(rows, row);
    std::getline(truth, where);
    const std::string name = functions.count(a) ? functions[a] : hex8(a);
    EXPECT_EQ(row.substr(1, 15), (name + std::string(15, ' ')).substr(0, 15)) << row;
    EXPECT_EQ(row.substr(1 + 15 + 9, row.find('T', 25) - 25), where.substr(where.rfind(':') + 1))
        << row << " / " << where;
  }
}

TEST_P(OracleRealPrograms, StopsValuesStepsAndEndAgreeWithGdb) {
  for (const program_plan& p : plans()) debug_like_gdb(p);
}

// Labels, call targets and breakpoint lines are compared on the optimised builds, where inlining and
// rows that share addresses make them differ from the plain ones.
class OracleOptimisedPrograms : public OracleRealPrograms {};

TEST_P(OracleOptimisedPrograms, DisassemblyLabelsAndCallTargetsAgreeWithObjdump) {
  for (const program_plan& p : plans()) disassemble_like_objdump(p);
}

TEST_P(OracleOptimisedPrograms, BreakpointWindowNamesAndLinesAgreeWithNmAndAddr2line) {
  for (const program_plan& p : plans()) breakpoints_like_addr2line(p);
}

// Register pairs, implicit constants, block ranges and opaque types, at the two optimisations that
// make them (-gdwarf-2 without strict DWARF: GCC's implicit values and stack values).
class OracleFirmwarePrograms : public OracleRealPrograms {};

TEST_P(OracleFirmwarePrograms, PairsConstantsBlocksAndOpaqueTypesAgreeWithGdb) {
  for (const program_plan& p : firmware_plans()) debug_like_gdb(p);
}

class OracleCollectedPrograms : public OracleRealPrograms {};

TEST_P(OracleCollectedPrograms, DroppedCodeAndAnonymousMembersAgreeWithGdb) {
  for (const program_plan& p : collected_plans()) debug_like_gdb(p);
}

class OracleParserPrograms : public OracleRealPrograms {};

TEST_P(OracleParserPrograms, InlinedPointersEntryValuesRowsPiecesAndFloatsAgreeWithGdb) {
  for (const program_plan& p : parser_plans()) debug_like_gdb(p);
}

// Names gdb's break sets in several places: two static functions of one name in two files, and
// helpers the optimiser inlines into their callers (each copy's first instruction).
const char* const break_names[] = {"hex2int", "number", "kmh", "minmea_tofloat", "keep"};

// BR by name sets a breakpoint where gdb's break by that name sets each of its locations (at the entry
// of a function's own code, where gdb's is past the prologue: the same function, its first line), a
// second BR clears them all, and so does NOBR by the name; run to, each stops where gdb's does. A
// name with more copies than the seven breakpoints, or one copy that cannot take one, sets none.
class OracleParserBreakpoints : public OracleRealPrograms {};

TEST_P(OracleParserBreakpoints, BreakByNameStopsWhereGdbsBreakDoes) {
  const fs::path elf = build(parser_plans()[0]);
  struct function_code {
    uint32_t start, size;
    std::string name;
  };
  std::vector<function_code> functions;
  std::istringstream nm(outside_tool("powerpc-linux-gnu-nm -S " + elf.string()));
  for (std::string l; std::getline(nm, l);) {
    std::istringstream f(l);
    std::string a, size, t, n;
    if (f >> a >> size >> t >> n && (t == "t" || t == "T"))
      functions.push_back(
          {static_cast<uint32_t>(std::stoul(a, nullptr, 16)), static_cast<uint32_t>(std::stoul(size, nullptr, 16)), n});
  }
  // gdb's first location in a function's own code (past its prologue) stands for that function's
  // entry; any other is an inlined copy's first instruction (also one inlined into the function).
  auto own_function = [&](uint32_t a, const std::string& name) -> const function_code* {
    for (const function_code& f : functions)
      if (f.name == name && a >= f.start && a < f.start + f.size) return &f;
    return nullptr;
  };
  auto named_here = [&](uint32_t a, const std::string& name) {
    for (const function_code& f : functions)
      if (f.name == name && f.start == a) return true;
    return false;
  };
  std::string breaks;
  for (const char* n : break_names) breaks += std::string(" -ex 'break ") + n + "'";
  std::map<std::string, std::vector<uint32_t>> theirs;
  std::smatch m;
  std::istringstream info(
      outside_tool("gdb-multiarch -batch -nx" + breaks + " -ex 'info breakpoints' " + elf.string()));
  for (std::string l; std::getline(info, l);)
    if (std::regex_search(l, m, std::regex(R"((0x[0-9a-f]+) in (\w+) at )")))
      theirs[m[2]].push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  ASSERT_EQ(theirs.size(), std::size(break_names)) << "gdb-multiarch is needed";
  std::map<uint32_t, uint32_t> past_prologue;  // gdb's location in a function's own code, and its entry
  for (auto& [name, where] : theirs) {
    std::sort(where.begin(), where.end());
    for (uint32_t& a : where)
      if (const function_code* f = own_function(a, name); f && !past_prologue.count(f->start)) {
        past_prologue[f->start] = a;
        a = f->start;
      }
  }
  auto entry_of = [&](uint32_t a) {
    for (const auto& [entry, past] : past_prologue)
      if (past == a) return entry;
    return a;
  };

  // Ours: each name set, shown, cleared by a second BR, set again, cleared by NOBR; then, one name at
  // a time, set and run to.
  std::string script, refused_script, gdb_run;
  std::vector<std::string> run_names;
  for (const char* n : break_names) {
    if (theirs[n].size() > 7) {
      refused_script += std::string("br ") + n + "\nsnapshot\n";
      continue;
    }
    script += std::string("br ") + n + "\nsnapshot\nbr " + n + "\nsnapshot\nbr " + n + "\nnobr " + n + "\nsnapshot\n";
    run_names.push_back(n);
  }
  for (const std::string& n : run_names) {
    script += "br " + n + "\ngo\nreg\nnobr " + n + "\n";
    gdb_run += " -ex 'break " + n + "' -ex continue -ex 'print/x $pc' -ex delete";
  }
  const std::string log = debugger_log(dir, script);
  ASSERT_FALSE(log.empty());
  auto window = [](const std::string& text, size_t at) {
    std::vector<std::string> rows;
    at = text.find("*Breakpoint Window - SNAPSHOT", at);
    if (at == std::string::npos) return rows;
    std::istringstream w(text.substr(text.find('\n', at) + 1));
    for (std::string row; std::getline(w, row) && row.size() > 26 && row[0] == '*' && row[1] != '*';) {
      row = row.substr(1, 15 + 9 + 9);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row.substr(0, 15) + (row.size() > 24 ? row.substr(24) : std::string()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  size_t at = 0;
  for (const std::string& n : run_names) {
    SCOPED_TRACE(n);
    const std::vector<uint32_t>& where = theirs[n];
    std::vector<std::string> want;
    std::string addresses;
    for (uint32_t a : where) addresses += " 0x" + hex8(a);
    std::istringstream lines(outside_tool("powerpc-linux-gnu-addr2line -e " + elf.string() + addresses));
    for (uint32_t a : where) {
      std::string l;
      std::getline(lines, l);
      const std::string shown = named_here(a, n) ? n : hex8(a);
      l = l.substr(l.rfind(':') + 1);
      want.push_back((shown + std::string(15, ' ')).substr(0, 15) + l.substr(0, l.find(' ')) + "T");
    }
    std::sort(want.begin(), want.end());
    at = log.find(">snapshot", log.find(">br " + n, at));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(window(log, at), want) << "gdb's break sets " << where.size() << " locations";
    at = log.find(">snapshot", at + 1);
    EXPECT_TRUE(window(log, at).empty()) << "a second BR clears them all";
    at = log.find(">snapshot", at + 1);
    EXPECT_TRUE(window(log, at).empty()) << "NOBR by the name clears them all";
  }
  // More copies than breakpoints, or a copy where a counter stands: none is set, and the user is told.
  const bool too_many = !refused_script.empty();
  for (const std::string& n : run_names)
    if (theirs[n].size() > 1) {
      refused_script += "counter " + hex8(theirs[n].back()) + "\nbr " + n + "\nsnapshot\n";
      break;
    }
  ASSERT_FALSE(refused_script.empty());
  const std::string refused = debugger_log(dir, refused_script, 1);
  EXPECT_EQ(refused.find("Too many breakpoints set.") != std::string::npos, too_many) << refused;
  EXPECT_NE(refused.find("Attempt to set a breakpoint where a counter exists."), std::string::npos) << refused;
  for (size_t s = refused.find(">snapshot"); s != std::string::npos; s = refused.find(">snapshot", s + 1))
    EXPECT_TRUE(window(refused, s).empty()) << refused;
  // Run to each name in turn: the same stops (a function's own code stands for its entry).
  std::vector<uint32_t> gdb_stops;
  std::istringstream out(gdb_on_qemu(dir, elf, gdb_run));
  for (std::string l; std::getline(out, l);)
    if (std::regex_search(l, m, std::regex(R"(^\$\d+ = (0x[0-9a-f]+))")))
      gdb_stops.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  const std::vector<uint32_t> ours = register_pcs(log);
  ASSERT_EQ(gdb_stops.size(), run_names.size());
  ASSERT_EQ(ours.size(), run_names.size());
  for (size_t k = 0; k < run_names.size(); ++k)
    EXPECT_EQ(hex8(ours[k]), hex8(entry_of(gdb_stops[k]))) << "go to " << run_names[k];
}

// A build variant is one more row.
const build_variant o0{"O0", "absolute", "-O0 -gdwarf-2"};
const build_variant o2{"O2", "absolute", "-O2 -gdwarf-2"};
const build_variant o2_relative{"O2relative", "relative", "-O2 -gdwarf-2"};
const build_variant o0_dwarf3{"O0dwarf3", "absolute", "-O0 -gdwarf-3"};
const auto variant_name = [](const auto& info) { return std::string(info.param.tag); };
INSTANTIATE_TEST_SUITE_P(Builds, OracleRealPrograms, ::testing::Values(o0, o2, o2_relative, o0_dwarf3),
                         variant_name);
INSTANTIATE_TEST_SUITE_P(Builds, OracleOptimisedPrograms, ::testing::Values(o2), variant_name);
const build_variant os{"Os", "absolute", "-Os -gdwarf-2"};
INSTANTIATE_TEST_SUITE_P(Builds, OracleFirmwarePrograms, ::testing::Values(o2, os, o2_relative), variant_name);
const build_variant o0_collected{"O0collected", "absolute",
                                 "-O0 -gdwarf-2 -ffunction-sections -fdata-sections -Wl,--gc-sections"};
const build_variant o2_collected{"O2collected", "absolute",
                                 "-O2 -gdwarf-2 -ffunction-sections -fdata-sections -Wl,--gc-sections"};
INSTANTIATE_TEST_SUITE_P(Builds, OracleParserPrograms, ::testing::Values(o0, os, o2), variant_name);
INSTANTIATE_TEST_SUITE_P(Builds, OracleParserBreakpoints, ::testing::Values(o0, os, o2), variant_name);
INSTANTIATE_TEST_SUITE_P(Builds, OracleCollectedPrograms, ::testing::Values(o0_collected, o2_collected), variant_name);

}  // namespace
