#include "run_cmd.h"

#include "sim/board.h"
#include "sim/board_run.h"
#include "sim/e200_run.h"
#include "sim/elf_mini.h"

#include <algorithm>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zdb::sim;

namespace zdbsim {
namespace {

struct Dump { uint32_t addr; uint32_t len; };

struct Options {
  std::string device, program;
  uint64_t max = 100000000;
  uint64_t core = 0; // 1: the dual-core device's Z0
  std::vector<Dump> dumps;
};

bool parse_u64(const char* s, uint64_t& v) {
  char* end = nullptr;
  errno = 0;
  unsigned long long x = std::strtoull(s, &end, 0);
  if (errno || !*s || *end || s[0] == '-') return false;
  v = x;
  return true;
}

bool parse_dump(const char* s, Dump& d) {
  const char* colon = std::strchr(s, ':');
  if (!colon || colon == s) return false;
  std::string a(s, colon);
  char* end = nullptr;
  errno = 0;
  uint64_t addr = std::strtoull(a.c_str(), &end, 16); // the address is hexadecimal, 0x optional
  uint64_t len;
  if (errno || *end || a[0] == '-' || !parse_u64(colon + 1, len)) return false;
  if (addr > 0xFFFFFFFFull || len == 0 || len > (1u << 24) || addr + len > 0x100000000ull) return false;
  d = {uint32_t(addr), uint32_t(len)};
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr, "zdbsim run: %s\n%s", why, usage_text);
  return 2;
}

}  // namespace

int run_command(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--device" && k + 1 < argc) {
      o.device = argv[++k];
    } else if (a == "--core" && k + 1 < argc) {
      if (!parse_u64(argv[++k], o.core)) return usage("--core needs a number");
    } else if (a == "--max" && k + 1 < argc) {
      if (!parse_u64(argv[++k], o.max)) return usage("--max needs a number");
    } else if (a == "--dump" && k + 1 < argc) {
      Dump d;
      if (!parse_dump(argv[++k], d)) return usage("--dump needs ADDR:LEN (hex address, length)");
      o.dumps.push_back(d);
    } else if (!a.empty() && a[0] != '-' && o.program.empty()) {
      o.program = a;
    } else {
      return usage(("unexpected argument '" + a + "'").c_str());
    }
  }
  if (o.device.empty()) return usage("--device is required");
  if (o.program.empty()) return usage("no program given");
  auto board = Board::create(o.device);
  if (!board) return usage(("unknown device '" + o.device + "'").c_str());
  attach_run_support(*board);
  if (o.core >= board->device().cores) return usage(("no core " + std::to_string(o.core) + " on " + o.device).c_str());

  ElfProgram prog;
  std::string err;
  const SegmentCheck fits = [&](uint32_t addr, uint64_t size) { return board->memory_backed(addr, size); };
  if (!elf_read_file(o.program, prog, err, fits)) {
    std::fprintf(stderr, "zdbsim run: %s: %s\n", o.program.c_str(), err.c_str());
    return 1;
  }
  // One instruction per simulated nanosecond makes the instruction limit exact.
  board->config().core_hz = 1000000000;
  Core& core = board->core(unsigned(o.core));
  for (const ElfSegment& seg : prog.segments) {
    if (!board->load_bytes(seg.paddr, seg.bytes.data(), seg.bytes.size())) {
      std::fprintf(stderr, "zdbsim run: %s: segment at %08" PRIX32 " (%zu bytes) is outside the memory of %s\n",
                   o.program.c_str(), seg.paddr, seg.bytes.size(), board->device().name);
      return 1;
    }
    if (seg.vle) // the pages holding VLE code get the VLE attribute
      for (TlbEntry& t : core.tlb)
        if (t.valid() && t.holds(seg.vaddr)) t.mas2 |= TlbEntry::kMas2Vle;
  }
  core.cpu = CoreState{};
  core.cpu.pc = prog.entry;
  core.once.dbcr0 = kDbcr0Edm | kDbcr0Trap; // a trap ends the program in debug mode
  core.once.ocr |= ocr::Fdb;            // so does the breakpoint word
  core.once.dbsr = 0;
  core.ir_pending = false;
  if (o.core > 0) board->start_core(core.index, prog.entry); // a second core waits in reset until started
  core.mode = CoreMode::Running;
  uint64_t& done = board->counters.run_instructions;
  done = 0;
  while (core.mode == CoreMode::Running && done < o.max) board->advance(std::min<uint64_t>(o.max - done, 1000000));

  const CoreState& s = core.cpu;
  for (unsigned n = 0; n < 32; ++n) std::printf("R%u=%08" PRIX32 "\n", n, s.gpr[n]);
  std::printf("PC=%08" PRIX32 "\nCR=%08" PRIX32 "\nLR=%08" PRIX32 "\nCTR=%08" PRIX32 "\nXER=%08" PRIX32
              "\nMSR=%08" PRIX32 "\n",
              s.pc, s.cr, s.lr, s.ctr, s.xer, s.msr);
  for (const Dump& d : o.dumps) {
    for (uint32_t off = 0; off < d.len; off += 16) {
      std::printf("%08" PRIX32 ":", d.addr + off);
      for (uint32_t k = off; k < d.len && k < off + 16; ++k) {
        uint32_t v;
        if (board->bus_read(d.addr + k, 1, v) == MemFault::None) std::printf(" %02" PRIX32, v);
        else std::printf(" --");
      }
      std::printf("\n");
    }
  }
  uint32_t dbsr = core.once.dbsr;
  const char* why = core.mode == CoreMode::Checkstop ? "checkstop"
                  : core.mode == CoreMode::Running   ? "instruction limit"
                  : (dbsr & kDbsrTrap)               ? "trap"
                  : (dbsr & kDbsrIacAll)             ? "instruction address compare"
                                                     : "breakpoint";
  std::fflush(stdout);
  std::fprintf(stderr, "zdbsim run: stopped by %s after %" PRIu64 " instructions\n", why, done);
  return core.mode == CoreMode::Checkstop ? 3 : 0;
}

}  // namespace zdbsim
