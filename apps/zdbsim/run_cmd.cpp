#include "run_cmd.h"

#include "sim/e200_run.h"
#include "sim/elf_mini.h"
#include "sim/flat_env.h"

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
  std::fprintf(stderr, "zdbsim run: %s\nusage: zdbsim run --device <name> <program.elf> [--max N] [--dump ADDR:LEN]\n", why);
  return 2;
}

struct DeviceMem { const char* name; uint32_t flash; uint32_t sram; bool vle_only; };
constexpr DeviceMem kDevices[] = {
    {"mpc5554", 2u << 20, 64u << 10, false},   {"mpc5553", 1536u << 10, 64u << 10, false},
    {"mpc5534", 1u << 20, 64u << 10, false},   {"mpc5565", 2u << 20, 80u << 10, false},
    {"mpc5566", 3u << 20, 128u << 10, false},  {"mpc5567", 2u << 20, 80u << 10, false},
    {"mpc5516", 1u << 20, 64u << 10, false},
};

} // namespace

int run_command(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--device" && k + 1 < argc) {
      o.device = argv[++k];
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
  const DeviceMem* dev = nullptr;
  for (const DeviceMem& d : kDevices)
    if (o.device == d.name) dev = &d;
  if (!dev) return usage(("unknown device '" + o.device + "'").c_str());

  ElfProgram prog;
  std::string err;
  if (!elf_read_file(o.program, prog, err)) {
    std::fprintf(stderr, "zdbsim run: %s: %s\n", o.program.c_str(), err.c_str());
    return 1;
  }
  FlatEnv env;
  env.add_ram(0, dev->flash, 0xFF);
  env.add_ram(0x40000000, dev->sram);
  for (const ElfSegment& seg : prog.segments) {
    uint8_t* p = env.bytes(seg.paddr, uint32_t(seg.bytes.size()));
    if (!p) {
      std::fprintf(stderr, "zdbsim run: segment at %08" PRIX32 " (%zu bytes) is outside the memory of %s\n",
                   seg.paddr, seg.bytes.size(), dev->name);
      return 1;
    }
    std::memcpy(p, seg.bytes.data(), seg.bytes.size());
    if (seg.vle) env.add_vle_range(seg.vaddr, uint32_t(seg.bytes.size()));
  }

  E200Core core;
  core.vle_only = dev->vle_only;
  core.state.pc = prog.entry;
  core.debug.dbcr0 = kDbcr0Edm;
  RunResult r = e200_run(core, env, o.max);

  const CoreState& s = core.state;
  for (unsigned n = 0; n < 32; ++n) std::printf("R%u=%08" PRIX32 "\n", n, s.gpr[n]);
  std::printf("PC=%08" PRIX32 "\nCR=%08" PRIX32 "\nLR=%08" PRIX32 "\nCTR=%08" PRIX32 "\nXER=%08" PRIX32
              "\nMSR=%08" PRIX32 "\n",
              s.pc, s.cr, s.lr, s.ctr, s.xer, s.msr);
  for (const Dump& d : o.dumps) {
    for (uint32_t off = 0; off < d.len; off += 16) {
      std::printf("%08" PRIX32 ":", d.addr + off);
      for (uint32_t k = off; k < d.len && k < off + 16; ++k) {
        uint32_t v;
        if (env.load(d.addr + k, 1, v) == MemFault::None) std::printf(" %02" PRIX32, v);
        else std::printf(" --");
      }
      std::printf("\n");
    }
  }
  const char* why = r.reason == StopReason::Trap ? "trap" : r.reason == StopReason::Breakpoint ? "breakpoint"
                  : r.reason == StopReason::Iac ? "instruction address compare"
                  : r.reason == StopReason::Checkstop ? "checkstop" : "instruction limit";
  std::fflush(stdout);
  std::fprintf(stderr, "zdbsim run: stopped by %s after %" PRIu64 " instructions\n", why, r.executed);
  return r.reason == StopReason::Checkstop ? 3 : 0;
}

} // namespace zdbsim
