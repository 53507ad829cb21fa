// The product's target access against the simulated board, through the bit-banged parallel cable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "debuginfo/debug_context.h"
#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "ppc/run_core.h"
#include "ppc/read_cache.h"
#include "sim/sim_cable.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

class E2ETarget : public ::testing::Test {
protected:
  void TearDown() override { target.close(); }

  void open(const char* device) {
    target.open(device);
    board = target.board;
  }

  void connect(const char* device) {
    target.connect(device);
    board = target.board;
    ASSERT_TRUE(current_context().context_saved);
  }

  uint16_t data_port() const { return uint16_t(links::port_link().port_base); }
  sim::Core& sim_core(int n = 1) { return board->core(unsigned(n - 1)); }

  std::vector<uint8_t> peek(uint32_t pa, size_t n) { return target.peek(pa, n); }

  static std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }

  testing_fakes::SimTarget target;
  std::shared_ptr<sim::Board> board;
};

TEST_F(E2ETarget, IdentifiesEveryDevice) {
  struct Case {
    const char* device;
    uint8_t code;
    const char* banner;
    const char* pattern;
    uint32_t tlb_last;
    bool gpr64;
    uint32_t reset_status;
  };
  const Case cases[] = {
      {"mpc5554", device_5554, "MPC5554 Device detected.", "5554*.reg", 31, true, 0xC3F9000C},
      {"mpc5553", device_5553, "MPC5553 Device detected.", "5553*.reg", 31, true, 0xC3F9000C},
      {"mpc5534", device_5534, "MPC5534 Device detected.", "5534*.reg", 15, true, 0xC3F9000C},
      {"mpc5566", device_5566, "MPC5566 Device detected.", "5566*.reg", 31, true, 0xC3F9000C},
      {"mpc5567", device_5567, "MPC5567 Device detected.", "5567*.reg", 31, true, 0xC3F9000C},
      {"mpc5516", device_5516, "MPC5516 Device detected.", "5516*.reg", 7, false, 0xFFFE800C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    open(c.device);
    identify_device();
    EXPECT_EQ(device().jtag_id, board->device().jtag_id);
    EXPECT_EQ(device().device_type_code, c.code);
    EXPECT_EQ(device().register_file_pattern, c.pattern);
    EXPECT_EQ(memory_state().tlb_last_entry, c.tlb_last);
    EXPECT_EQ(ppc::target().has_64bit_gprs, c.gpr64);
    EXPECT_EQ(debuginfo::core_count(), c.code == device_5516 ? 2 : 1);
    EXPECT_EQ(ppc::target().target_core, core_id::core1);
    shell::output_state.output.clear();
    show_device_banner(true);
    EXPECT_EQ(testing_fakes::output_lines(), std::vector<std::string>{c.banner});
    EXPECT_EQ(device().reset_status_address, c.reset_status);
  }
}

TEST_F(E2ETarget, Mpc5565BannerFollowsThePartNumber) {
  for (uint32_t part : {0x5565u, 0x5567u}) {
    open("mpc5565");
    identify_device();
    ASSERT_EQ(device().device_type_code, device_5565);
    // The part-number register of this board answers as the silicon under test would.
    sim::Region midr;
    midr.base = 0xC3F90004;
    midr.size = 4;
    midr.kind = sim::RegionKind::Device;
    midr.hooks.read = [part](uint32_t off, unsigned size, uint32_t& v) {
      const uint32_t word = part << 16;
      v = size == 4 ? word : size == 2 ? (word >> (16 - 8 * off)) & 0xFFFF : (word >> (24 - 8 * off)) & 0xFF;
      return true;
    };
    board->map(midr);
    shell::output_state.output.clear();
    show_device_banner(true);
    const std::string second = part == 0x5567 ? "MPC5567 Device detected." : "MPC5565 Device detected.";
    EXPECT_EQ(testing_fakes::output_lines(), (std::vector<std::string>{"MPC5565 Device detected.", second}));
    EXPECT_EQ(device().register_file_pattern, part == 0x5567 ? "5567*.reg" : "5565*.reg");
  }
}

TEST_F(E2ETarget, DeadLinkIsNoKnownDevice) {
  open("mpc5554");
  board->faults.link_dead = true;
  identify_device();
  EXPECT_EQ(device().device_type_code, device_other);
  EXPECT_EQ(device().register_file_pattern, "*.reg");
  shell::output_state.output.clear();
  show_device_banner(true);
  EXPECT_EQ(testing_fakes::output_lines(), std::vector<std::string>{"MPC55XX Device detected."});
  EXPECT_EQ(device().reset_status_address, 0xC3F9000Cu);
}

TEST_F(E2ETarget, CoreModesAndDebugEvents) {
  open("mpc5554");
  identify_device();
  // A core spinning on a branch to itself in SRAM.
  const uint8_t loop[4] = {0x48, 0x00, 0x00, 0x00};
  ASSERT_TRUE(board->load_bytes(0x40000000, loop, 4));
  sim_core().cpu.pc = 0x40000000;
  board->force_mode(0, sim::CoreMode::Running);
  EXPECT_EQ(core_mode(), 5);
  EXPECT_FALSE(poll_core_stopped());
  request_debug_mode();
  EXPECT_EQ(core_mode(), 2);
  EXPECT_TRUE(core_in_debug_mode());
  sim_core().once.dbsr = 0x08000000 | 0x00800000;
  shell::output_state.output.clear();
  report_debug_event(current_context(), true);
  EXPECT_EQ(testing_fakes::output_lines(),
            (std::vector<std::string>{"An instruction complete debug event occured.(DBSR=$08800000)",
                                      "An instruction address compare debug event occured.(DBSR=$08800000)"}));
  EXPECT_EQ(sim_core().once.dbsr, 0u); // every recorded event is cleared
  shell::output_state.output.clear();
  report_debug_event(current_context(), true);
  EXPECT_TRUE(testing_fakes::output_lines().empty());
  board->force_mode(0, sim::CoreMode::Halted);
  EXPECT_EQ(core_mode_text(core_mode()), "Halt Mode");
}

TEST_F(E2ETarget, GeneralRegistersRoundTrip) {
  connect("mpc5554");
  const uint32_t entry_r30 = sim_core().cpu.gpr[30], entry_r31 = sim_core().cpu.gpr[31];
  for (uint32_t n = 0; n < 32; ++n) sim_core().cpu.gpr[n] = 0x1000u * n + 0x11;
  uint32_t all[32];
  read_all_gprs(current_context(), all);
  for (uint32_t n = 0; n < 30; ++n) EXPECT_EQ(all[n], 0x1000u * n + 0x11) << n;
  EXPECT_EQ(all[30], entry_r30); // the user's R30/R31 live in the context
  EXPECT_EQ(all[31], entry_r31);
  for (uint32_t n : {0u, 5u, 29u}) {
    write_gpr(current_context(), n, 0xC0DE0000 | n);
    EXPECT_EQ(sim_core().cpu.gpr[n], 0xC0DE0000 | n);
    EXPECT_EQ(read_gpr(current_context(), n), 0xC0DE0000 | n);
  }
  write_gpr(current_context(), 31, 0x31313131);
  EXPECT_EQ(read_gpr(current_context(), 31), 0x31313131u);
  const uint64_t before = board->counters.tck_edges;
  read_gpr(current_context(), 31);
  EXPECT_EQ(board->counters.tck_edges, before); // answered from the context
  write_gpr64(current_context(), 7, 0x89ABCDEF, 0x01234567);
  EXPECT_EQ(sim_core().cpu.gpr[7], 0x89ABCDEFu);
  EXPECT_EQ(sim_core().cpu.gpr_hi[7], 0x01234567u);
  EXPECT_EQ(read_gpr64(current_context(), 7), 0x0123456789ABCDEFull);
  EXPECT_EQ(gpr64_read_raw(current_context(), 7), 0x0123456789ABCDEFull);
  EXPECT_FALSE(iq().access_error);
}

TEST_F(E2ETarget, SpecialRegistersCrMsrAndTheContextRestore) {
  connect("mpc5554");
  const uint32_t msr_at_entry = current_context().msr;
  write_spr(current_context(), 272, 0xA5A5F00D); // SPRG0
  EXPECT_EQ(sim_core().cpu.sprg[0], 0xA5A5F00Du);
  EXPECT_EQ(read_spr(current_context(), 272), 0xA5A5F00Du);
  EXPECT_FALSE(iq().access_error);
  write_spr(current_context(), 58, 0x40000040);
  EXPECT_EQ(read_spr(current_context(), 58), 0x40000040u);
  write_cr(current_context(), 0x24000042);
  EXPECT_EQ(read_cr(current_context()), 0x24000042u);
  EXPECT_EQ(cr_read_raw(current_context()), 0x24000042u);
  EXPECT_EQ(read_msr(current_context()), msr_at_entry);
  write_msr(current_context(), 0x00029000);
  EXPECT_EQ(read_msr(current_context()), 0x00029000u);
  write_gpr(current_context(), 30, 0x30303030);
  spr_read_raw(current_context(), 272); // uses R30 as scratch
  pre_step_check(current_context(), true);
  EXPECT_EQ(sim_core().cpu.cr, 0x24000042u);
  EXPECT_EQ(sim_core().cpu.csrr0, 0x40000040u);
  EXPECT_EQ(sim_core().cpu.gpr[30], 0x30303030u); // the user's R30 is back
  EXPECT_FALSE(current_context().context_saved);
}

TEST_F(E2ETarget, UnimplementedSprReportsAnAccessError) {
  connect("mpc5554");
  spr_read_raw(current_context(), 1000); // no such register
  EXPECT_TRUE(iq().access_error);
  spr_read_raw(current_context(), 272);
  EXPECT_FALSE(iq().access_error);
}

TEST_F(E2ETarget, MovedPcReachesTheCoreThroughThePreStep) {
  connect("mpc5554");
  ppc::target().target_pc = 0x40001000;
  pre_step_check(current_context(), false);
  EXPECT_EQ(sim_core().cpu.pc, 0x40001000u);
  EXPECT_EQ(current_context().pc, 0x40001000u);
  EXPECT_TRUE(testing_fakes::output_lines().empty() ||
              testing_fakes::output_lines().back().find("pre-stepping") == std::string::npos);
}

TEST_F(E2ETarget, InterruptedPipelineIsRewound) {
  struct Case {
    uint32_t offset;
    bool trap_before;
    uint32_t expected_pc; // where the core stands after the pre-step, relative to 0x40002000
  };
  const Case cases[] = {{1, false, 0}, {2, false, 0}, {2, true, 4}, {3, false, 0}, {4, false, 0}, {5, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    connect("mpc5554");
    const uint32_t p = 0x40002000;
    const uint8_t trap[4] = {0x7F, 0xE0, 0x00, 0x08};
    const uint8_t other[4] = {0x60, 0x00, 0x00, 0x00};
    ASSERT_TRUE(board->load_bytes(p, c.trap_before ? trap : other, 4));
    auto& ctx = current_context();
    ctx.pc = p + 4 * (c.offset - 1);
    ctx.ctl = (ctx.ctl & ~0xF000u) | c.offset << 12;
    ppc::target().target_pc = ctx.pc;
    pre_step_check(current_context(), false);
    EXPECT_EQ(sim_core().cpu.pc, p + c.expected_pc);
  }
}

TEST_F(E2ETarget, ContextHoldsWhatTheCoreHadAndTheScratchRegistersGoBack) {
  open("mpc5554");
  identify_device();
  // A core spinning on a branch to itself, with the user's values in every register the
  // debugger borrows.
  const uint8_t loop[4] = {0x48, 0x00, 0x00, 0x00};
  ASSERT_TRUE(board->load_bytes(0x40000040, loop, 4));
  auto& cpu = sim_core().cpu;
  cpu.pc = 0x40000040, cpu.msr = 0x02001000;
  cpu.gpr[30] = 0x30303030, cpu.gpr_hi[30] = 0x3000A001;
  cpu.gpr[31] = 0x31313131, cpu.gpr_hi[31] = 0x3100B002;
  cpu.cr = 0x84000021, cpu.csrr0 = 0x40000A00, cpu.csrr1 = 0x00021000;
  board->force_mode(0, sim::CoreMode::Running);
  request_debug_mode();
  ASSERT_TRUE(poll_core_stopped());
  const auto& c = current_context();
  EXPECT_EQ(c.pc, 0x40000040u);
  EXPECT_EQ(read_pc(current_context()), 0x40000040u);
  EXPECT_EQ(c.msr, 0x02001000u);
  EXPECT_EQ(c.r30_low, 0x30303030u);
  EXPECT_EQ(c.r30_high, 0x3000A001u);
  EXPECT_EQ(c.r31_low, 0x31313131u);
  EXPECT_EQ(c.r31_high, 0x3100B002u);
  EXPECT_EQ(c.cr, 0x84000021u);
  EXPECT_EQ(c.csrr0, 0x40000A00u);
  EXPECT_EQ(c.csrr1, 0x00021000u);
  EXPECT_EQ(read_gpr64(current_context(), 31), 0x3100B00231313131ull);
  // Memory accesses and the MMU walk use R30, R31 and MAS0..MAS3 as scratch.
  uint32_t mas[4];
  for (int k = 0; k < 4; ++k) mas[k] = sim_core().mas[k];
  core_write_long(0x40000010, 0x12345678);
  EXPECT_EQ(core_read_long(0x40000010), 0x12345678u);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(write_target_block(0x40000020, 8, bytes)); // one 64-bit store through R31
  read_tlb_map();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(sim_core().mas[k], mas[k]) << "MAS" << k;
  pre_step_check(current_context(), true);
  EXPECT_EQ(cpu.gpr[30], 0x30303030u);
  EXPECT_EQ(cpu.gpr_hi[30], 0x3000A001u);
  EXPECT_EQ(cpu.gpr[31], 0x31313131u);
  EXPECT_EQ(cpu.gpr_hi[31], 0x3100B002u);
  EXPECT_EQ(cpu.cr, 0x84000021u);
  EXPECT_EQ(cpu.csrr0, 0x40000A00u);
  EXPECT_EQ(cpu.csrr1, 0x00021000u);
  EXPECT_FALSE(iq().access_error);
}

// Every exchange that runs the debugger's instructions on a stopped core ends with the core holding its
// own state again (its scan chain's PC, MSR, IR, CTL and WBBR, and R30, R31): a session that ends at any
// point between them leaves the core as it stopped. Also when a light save (a run's wait) left R30 and
// R31 on the core and a batch that already holds other frames then runs an instruction that writes R30.
TEST_F(E2ETarget, BetweenExchangesTheCoreHoldsItsOwnState) {
  open("mpc5554");
  identify_device();
  const uint8_t loop[4] = {0x48, 0x00, 0x00, 0x00};
  ASSERT_TRUE(board->load_bytes(0x40000040, loop, 4));
  auto& cpu = sim_core().cpu;
  auto stop_there = [&](bool light) {
    cpu.pc = 0x40000040, cpu.msr = 0x02001000;
    cpu.gpr[30] = 0x30303030, cpu.gpr_hi[30] = 0x3000A001;
    cpu.gpr[31] = 0x31313131, cpu.gpr_hi[31] = 0x3100B002;
    board->force_mode(0, sim::CoreMode::Running);
    request_debug_mode();
    ppc::target().light_capture = light;
    ppc::target().light_capture_core = core_id::core1;
    const bool stopped = poll_core_stopped();
    ppc::target().light_capture = false;
    return stopped;
  };
  auto holds_its_own = [&](const std::string& what) {
    const auto& c = current_context();
    EXPECT_EQ(cpu.pc, 0x40000040u) << what;
    EXPECT_EQ(cpu.msr, 0x02001000u) << what;
    EXPECT_EQ(sim_core().once.ir, c.ir) << what;
    EXPECT_EQ(sim_core().once.ctl, c.ctl) << what;
    EXPECT_EQ(sim_core().once.wbbr_lo, c.wbbr_low) << what;
    EXPECT_EQ(cpu.gpr[30], 0x30303030u) << what;
    EXPECT_EQ(cpu.gpr_hi[30], 0x3000A001u) << what;
    EXPECT_EQ(cpu.gpr[31], 0x31313131u) << what;
    EXPECT_EQ(cpu.gpr_hi[31], 0x3100B002u) << what;
  };
  ASSERT_TRUE(stop_there(false));
  holds_its_own("the context save");
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"a store", [] { core_write_long(0x40000010, 0x12345678); }},
      {"a load", [] { EXPECT_EQ(core_read_long(0x40000010), 0x12345678u); }},
      {"a block write", [&] { ASSERT_TRUE(write_target_block(0x40000020, 8, bytes)); }},
      {"the TLB walk", [] { read_tlb_map(); }},
      {"the walk that gives a breakpoint its form", [] { EXPECT_TRUE(read_code_pages({0x40000040}).known); }},
      {"an SPR read", [] { read_spr(current_context(), 8); }},
      {"all registers",
       [] {
         uint32_t values[32];
         read_all_gprs(current_context(), values);
         EXPECT_EQ(values[30], 0x30303030u);
       }},
  };
  for (const auto& [what, run] : operations) {
    run();
    holds_its_own(what);
  }
  pre_step_check(current_context(), true);

  ASSERT_TRUE(stop_there(true));
  ASSERT_TRUE(current_context().scratch_pending);
  queue_once_read(once_reg_dbsr, 32);
  const int lr_at = queue_spr_read(current_context(), 8);
  flush_interface_queue(walk_none);
  EXPECT_FALSE(check_once_status(lr_at).error);
  EXPECT_FALSE(current_context().scratch_pending);
  EXPECT_EQ(current_context().r30_low, 0x30303030u);
  EXPECT_EQ(current_context().r31_high, 0x3100B002u);
  holds_its_own("an instruction queued behind other frames after a light save");
}

// A flash routine's round on a programmer link, one exchange each: after its light stop, r0 read and the
// next arguments written leave R30, R31 and CR on the core (moves of other registers onto themselves
// touch none of them), and the start at a new PC takes the status clear in its own exchange. The core
// then runs from the new PC with its own R30, R31, CR and interrupt SPRs and the arguments.
TEST_F(E2ETarget, ARoutineRoundLeavesTheScratchRegistersOnTheCoreAndStartsInOneExchange) {
  // The dual-core device first holds core 2 and gives the port back to core 1's TAP (two exchanges).
  const std::pair<const char*, uint64_t> devices[] = {{"mpc5554", 1}, {"mpc5516", 3}};
  for (const auto& [device, start_exchanges] : devices) {
    SCOPED_TRACE(device);
    connect(device);
    const uint8_t loops[8] = {0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00};
    ASSERT_TRUE(board->load_bytes(0x40000040, loops, 8));
    auto& cpu = sim_core().cpu;
    auto& c = current_context();
    const bool vle_core = core_is_vle_only(c);
    if (vle_core) {
      const uint8_t vle_loops[4] = {0xE8, 0x00, 0xE8, 0x00};  // se_b . twice
      ASSERT_TRUE(board->load_bytes(0x40000040, vle_loops, 4));
    }
    const uint32_t second = vle_core ? 0x40000042 : 0x40000044;
    pre_step_check(c, true);  // the connect's context is done with
    cpu.pc = 0x40000040;
    cpu.gpr[0] = 0x00C0FFEE, cpu.gpr[30] = 0x30303030, cpu.gpr[31] = 0x31313131;
    cpu.cr = 0x84000021, cpu.csrr0 = 0x40000A00, cpu.csrr1 = 0x00021000;
    board->force_mode(0, sim::CoreMode::Running);
    request_debug_mode();
    ppc::target().light_capture = true;
    ppc::target().light_capture_core = ppc::target().target_core;
    ASSERT_TRUE(poll_core_stopped());
    ppc::target().light_capture = false;
    ASSERT_TRUE(c.scratch_pending);

    uint64_t flushes = iq().flushes;
    EXPECT_EQ(read_gpr(c, 0), 0x00C0FFEEu);
    EXPECT_EQ(iq().flushes - flushes, 1u);
    const std::pair<uint32_t, uint32_t> arguments[] = {{5, 0x5555}, {6, 0x6666}, {1, 0x40001000}};
    flushes = iq().flushes;
    write_gprs(c, arguments);
    EXPECT_EQ(iq().flushes - flushes, 1u);
    EXPECT_FALSE(iq().access_error);
    EXPECT_TRUE(c.scratch_pending);

    ppc::target().target_pc = second;
    set_resume_pc(c, second);
    flushes = iq().flushes;
    resume_core(ppc::target().target_core);
    EXPECT_EQ(iq().flushes - flushes, start_exchanges);
    EXPECT_FALSE(iq().access_error);
    board->advance(1'000'000);
    EXPECT_EQ(cpu.pc, second);
    EXPECT_EQ(cpu.gpr[5], 0x5555u);
    EXPECT_EQ(cpu.gpr[6], 0x6666u);
    EXPECT_EQ(cpu.gpr[1], 0x40001000u);
    EXPECT_EQ(cpu.gpr[30], 0x30303030u);
    EXPECT_EQ(cpu.gpr[31], 0x31313131u);
    EXPECT_EQ(cpu.cr, 0x84000021u);
    EXPECT_EQ(cpu.csrr0, 0x40000A00u);
    EXPECT_EQ(cpu.csrr1, 0x00021000u);
    target.close();
  }
}

// The refresh after a stop reads its windows' memory in one exchange: from the second refresh on, its
// first miss also brings what the one before needed beyond it, through the same core, so the second
// window finds its bytes cached. Every byte served is the board's at that refresh, and a first window
// that moved reads its new span with the other one; its old span is not read again.
TEST_F(E2ETarget, ARefreshReadsAheadWhatTheLastOneNeededAndServesOnlyTheBoardsBytesOfNow) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    connect(device);
    reset_read_cache_state();
    const uint32_t code = 0x40000200, moved = 0x40000300, data = 0x40000400;
    struct seen {
      uint16_t first, second;
      uint64_t flushes, instructions;
    };
    auto refresh = [&](uint32_t first_at) {
      seen r{};
      const uint64_t flushes = iq().flushes, instructions = board->counters.instructions;
      {
        const read_cache_scope span{true};
        const read_ahead_scope ahead;
        {
          const shown_range_scope shown(first_at, 0x58);
          r.first = read_target_byte(first_at + 5);
        }
        const shown_range_scope shown(data, 0x60);
        r.second = read_target_byte(data + 0x47);
      }
      r.flushes = iq().flushes - flushes;
      r.instructions = board->counters.instructions - instructions;
      return r;
    };
    auto poke = [&](uint32_t at, uint8_t v) { ASSERT_TRUE(board->load_bytes(at, &v, 1)); };
    poke(code + 5, 0x11);
    poke(moved + 5, 0x33);
    poke(data + 0x47, 0x22);
    const seen first = refresh(code);
    EXPECT_EQ(first.first, 0x11);
    EXPECT_EQ(first.second, 0x22);
    poke(code + 5, 0x44);
    poke(data + 0x47, 0x55);
    const seen second = refresh(code);
    EXPECT_EQ(second.first, 0x44);
    EXPECT_EQ(second.second, 0x55);
    EXPECT_LT(second.flushes, first.flushes);
    EXPECT_LT(second.instructions, first.instructions);  // the same loads, one putting back
    poke(data + 0x47, 0x66);
    const seen third = refresh(moved);
    EXPECT_EQ(third.first, 0x33);
    EXPECT_EQ(third.second, 0x66);
    EXPECT_EQ(third.flushes, second.flushes);
    EXPECT_EQ(third.instructions, second.instructions);
    target.close();
  }
}

// A step's stop leaves R30, R31, CR and the interrupt SPRs on the core; the registers a window shows
// then come in one exchange with them, equal to the board's, and the core holds its own state after.
TEST_F(E2ETarget, AfterAStepAWindowsRegistersComeInOneExchangeAndTheCoreKeepsItsOwnState) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    connect(device);
    const uint8_t nop[4] = {0x60, 0x00, 0x00, 0x00};
    ASSERT_TRUE(board->load_bytes(0x40000040, nop, 4));
    auto& cpu = sim_core().cpu;
    for (int r = 0; r < 32; ++r) cpu.gpr[r] = 0x01010101u * uint32_t(r) + 0x10u;
    cpu.cr = 0x24000008, cpu.xer = 0x20000000, cpu.lr = 0x40000100, cpu.ctr = 7;
    auto& c = current_context();
    ppc::target().target_pc = 0x40000040;
    write_pc(c);
    ASSERT_TRUE(step_core(core_id::core1));
    ASSERT_TRUE(c.scratch_pending);
    const uint64_t flushes = iq().flushes;
    const register_block_result r = read_current_register_block(true);
    EXPECT_LE(iq().flushes - flushes, 2u);  // the batch, and the tail that puts back R30 read in it
    ASSERT_TRUE(r.gprs_ok && r.cr.ok && r.xer.ok && r.lr.ok && r.ctr.ok);
    for (int n = 0; n < 32; ++n) EXPECT_EQ(r.gprs[n], cpu.gpr[n]) << "R" << n;
    EXPECT_EQ(r.cr.value, cpu.cr);
    EXPECT_EQ(r.xer.value, cpu.xer);
    EXPECT_EQ(r.lr.value, cpu.lr);
    EXPECT_EQ(r.ctr.value, cpu.ctr);
    EXPECT_EQ(cpu.pc, 0x40000044u);
    EXPECT_EQ(sim_core().once.ir, c.ir);
    EXPECT_EQ(sim_core().once.ctl, c.ctl);
    EXPECT_EQ(sim_core().once.wbbr_lo, c.wbbr_low);
    EXPECT_EQ(cpu.gpr[30], 0x01010101u * 30 + 0x10u);
    EXPECT_EQ(cpu.gpr[31], 0x01010101u * 31 + 0x10u);
    target.close();
  }
}

TEST_F(E2ETarget, CorePathMemoryMatchesTheBoard) {
  connect("mpc5554");
  const uint32_t base = 0x40000100;
  core_write_long(base, 0x11223344);
  core_write_word(base + 4, 0x5566);
  core_write_byte(base + 6, 0x77);
  EXPECT_EQ(peek(base, 7), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(core_read_long(base), 0x11223344u);
  EXPECT_EQ(core_read_word(base + 2), 0x3344u);
  EXPECT_EQ(core_read_byte(base + 5), 0x66u);
  EXPECT_FALSE(iq().access_error);
  // Blocks at every alignment, and the scratch registers come back untouched.
  const uint32_t r31 = current_context().r31_low;
  for (uint32_t offset : {0u, 1u, 2u, 3u, 4u}) {
    const auto bytes = random_bytes(203, offset);
    ASSERT_TRUE(write_target_block(base + 0x100 + offset, 203, bytes.data()));
    EXPECT_EQ(peek(base + 0x100 + offset, 203), bytes);
    for (int width : {1, 2, 4}) {
      std::vector<uint8_t> back(203, 0xEE);
      std::vector<uint8_t> errors(203, 1);
      ASSERT_TRUE(core_read_block(base + 0x100 + offset, 203, width, back.data(), reinterpret_cast<bool*>(errors.data())));
      EXPECT_EQ(back, bytes) << "width " << width;
      EXPECT_EQ(errors, std::vector<uint8_t>(203, 0));
    }
  }
  EXPECT_EQ(current_context().r31_low, r31);
}

TEST_F(E2ETarget, CorePathErrorsAreReported) {
  connect("mpc5554");
  core_read_long(0x60000000); // no TLB entry
  EXPECT_TRUE(iq().access_error);
  uint8_t data[8];
  bool errors[8];
  const uint32_t sram_end = 0x40000000 + board->device().sram_size;
  core_read_block(sram_end - 4, 8, 4, data, errors); // the last word of SRAM, then a hole
  for (int i = 0; i < 8; ++i) EXPECT_EQ(errors[i], i >= 4) << i;
  const auto bytes = random_bytes(16, 9);
  EXPECT_FALSE(write_target_block(0x60000000, 16, bytes.data()));
  EXPECT_TRUE(iq().link_error_bits & 2);
  iq().link_error_bits = 0;
  EXPECT_FALSE(write_target_block(0x60000000, 2, bytes.data())); // half-word stores are checked too
}

TEST_F(E2ETarget, TlbMapAndNexusPathMatchTheBoard) {
  connect("mpc5554");
  read_tlb_map();
  ASSERT_TRUE(nexus_path_active());
  int expected = 0;
  for (unsigned e = 0; e < 32; ++e) {
    const auto& t = sim_core().tlb[e];
    if (!t.valid()) continue;
    ++expected;
    const auto& r = memory_state().ranges[expected];
    EXPECT_EQ(r.start, t.epn()) << e;
    EXPECT_EQ(uint64_t(r.end) + 1 - r.start, t.size()) << e;
    EXPECT_EQ(r.physical, t.rpn()) << e;
    EXPECT_EQ(r.entry, e);
  }
  EXPECT_EQ(memory_state().range_count, expected);
  EXPECT_GT(expected, 0);

  const uint32_t base = 0x40003000;
  const uint64_t nexus_before = board->counters.nexus_accesses;
  core_write_long(base, 0xCAFEBABE);
  core_write_word(base + 4, 0x1234);
  core_write_byte(base + 7, 0x56);
  EXPECT_EQ(peek(base, 8), (std::vector<uint8_t>{0xCA, 0xFE, 0xBA, 0xBE, 0x12, 0x34, 0x00, 0x56}));
  EXPECT_EQ(core_read_long(base), 0xCAFEBABEu);
  EXPECT_EQ(core_read_word(base + 4), 0x1234u);
  EXPECT_EQ(core_read_byte(base + 7), 0x56u);
  EXPECT_GT(board->counters.nexus_accesses, nexus_before);
  for (uint32_t offset : {0u, 1u, 2u, 3u}) {
    const auto bytes = random_bytes(517, 100 + offset);
    ASSERT_TRUE(write_target_block(base + 0x100 + offset, 517, bytes.data()));
    EXPECT_EQ(peek(base + 0x100 + offset, 517), bytes);
    for (int width : {1, 2, 4}) {
      std::vector<uint8_t> back(517, 0xEE);
      ASSERT_TRUE(core_read_block(base + 0x100 + offset, 517, width, back.data(), nullptr));
      EXPECT_EQ(back, bytes) << "width " << width;
    }
  }
  const uint8_t one = 0x9D;
  ASSERT_TRUE(write_target_block(base + 0x801, 1, &one));
  EXPECT_EQ(peek(base + 0x800, 3), (std::vector<uint8_t>{0x00, 0x9D, 0x00}));
  // Outside every mapped range the Nexus path refuses.
  EXPECT_EQ(core_read_long(0x60000000), 0u);
  EXPECT_TRUE(iq().access_error);
}

// A Nexus block read is one burst per batch: an RWD scan per unit, not RWA, RWCS and a check as
// well. A burst that meets a bus error is read again unit by unit, so each unit keeps its own verdict.
TEST_F(E2ETarget, NexusBlockReadsAreBurstsAndKeepEachUnitsError) {
  connect("mpc5554");
  read_tlb_map();
  ASSERT_TRUE(nexus_path_active());
  const auto bytes = random_bytes(1024, 31);
  ASSERT_TRUE(write_target_block(0x40001000, 1024, bytes.data()));
  std::vector<uint8_t> back(1024);
  const uint64_t scans_before = board->counters.dr_scans;
  ASSERT_TRUE(core_read_block(0x40001000, 1024, 4, back.data(), nullptr));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(iq().access_error);
  // 256 words: two scans (command, data) each, and a few per burst of 128.
  EXPECT_LE(board->counters.dr_scans - scans_before, 2u * 256 + 32);

  // The SRAM's TLB entry is larger than the SRAM: the burst runs off its end inside one mapped range.
  const uint32_t sram_end = 0x40000000 + board->device().sram_size;
  ASSERT_TRUE(write_target_block(sram_end - 8, 8, bytes.data()));
  uint8_t data[24];
  bool errors[24];
  core_read_block(sram_end - 8, 24, 4, data, errors);
  EXPECT_TRUE(iq().access_error);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(errors[i], i >= 8) << i;
  EXPECT_EQ(std::vector<uint8_t>(data, data + 8), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
}

TEST_F(E2ETarget, MeminitStoresTheRegisters) {
  connect("mpc5554");
  const uint32_t start = 0x40004000;
  init_target_ram(start, start + 0x106);
  EXPECT_FALSE(iq().access_error);
  auto word_at = [&](uint32_t a) {
    const auto b = peek(a, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  };
  for (uint32_t r = 0; r < 31; ++r) EXPECT_EQ(word_at(start + 4 * r), sim_core().cpu.gpr[r]) << r;
  EXPECT_EQ(word_at(start + 124), start);             // r31 held the address of the first step
  EXPECT_EQ(word_at(start + 128 + 124), start + 128); // and of the second
  EXPECT_EQ(word_at(start + 256), sim_core().cpu.gpr[30]);
  EXPECT_EQ(word_at(start + 260), start + 256);
}

TEST_F(E2ETarget, DualCoreSelection) {
  connect("mpc5516");
  ASSERT_EQ(debuginfo::core_count(), 2);
  write_gpr(current_context(), 5, 0x51515151);
  EXPECT_EQ(sim_core(1).cpu.gpr[5], 0x51515151u);
  debuginfo::set_current_core(2);
  EXPECT_EQ(ppc::target().target_core, core_id::core2);
  EXPECT_TRUE(core_is_vle_only(current_context()));
  ASSERT_TRUE(current_context().context_saved) << "core 2 stopped with its partner";
  write_gpr(current_context(), 5, 0x20202020);
  EXPECT_EQ(sim_core(2).cpu.gpr[5], 0x20202020u);
  EXPECT_EQ(sim_core(1).cpu.gpr[5], 0x51515151u);
  EXPECT_EQ(read_gpr64(current_context(), 5), 0x20202020ull);
  core_write_long(0x40000200, 0x0BADF00D);
  EXPECT_EQ(peek(0x40000200, 4), (std::vector<uint8_t>{0x0B, 0xAD, 0xF0, 0x0D}));
  EXPECT_EQ(core_read_long(0x40000200), 0x0BADF00Du);
  const uint32_t pc2 = read_pc(current_context());
  debuginfo::set_current_core(1);
  EXPECT_EQ(ppc::target().target_core, core_id::core1);
  EXPECT_EQ(read_gpr(current_context(), 5), 0x51515151u);
  EXPECT_EQ(ppc::target().core(core_id::core2).saved_pc, pc2);
  std::string line = "z0R5";
  const int previous = debuginfo::apply_core_prefix(line);
  EXPECT_EQ(line, "R5");
  EXPECT_EQ(ppc::target().target_core, core_id::core2);
  debuginfo::restore_core(previous);
  EXPECT_EQ(ppc::target().target_core, core_id::core1);
  debuginfo::set_current_core(2);
  line = "Z1Z0R5";
  debuginfo::restore_core(debuginfo::apply_core_prefix(line));
  EXPECT_EQ(ppc::target().target_core, core_id::core2); // back to the core selected before the prefixes
}

// Selecting the core whose TAP already holds the port sends nothing, also after a memory access went
// through the other core's TAP and came back; the debug request reaches both cores under one selection
// of both TAPs and leaves the current core's TAP selected.
TEST_F(E2ETarget, DualCoreSelectionSendsNothingForTheSelectedCore) {
  connect("mpc5516");
  debuginfo::set_current_core(1);
  const uint64_t writes = board->counters.port_writes;
  debuginfo::set_current_core(1);
  EXPECT_EQ(board->counters.port_writes, writes);
  memory_core_select();
  memory_core_restore();
  const uint64_t after_redirect = board->counters.port_writes;
  debuginfo::set_current_core(1);
  EXPECT_EQ(board->counters.port_writes, after_redirect);
  write_gpr(current_context(), 5, 0x15151515);
  EXPECT_EQ(sim_core(1).cpu.gpr[5], 0x15151515u) << "core 1's TAP holds the port";
  for (int n : {1, 2}) sim_core(n).once.dbcr0 = 0, sim_core(n).once.ocr = 0;
  const uint64_t ir_scans = board->counters.ir_scans;
  request_debug_mode_both();
  for (int n : {1, 2}) {
    EXPECT_EQ(sim_core(n).once.ocr, 0x1807u) << n;
    EXPECT_EQ(sim_core(n).once.dbcr0, 0x80000000u) << n;
  }
  // Back to the chip, both TAPs, three chained commands, back to the chip, core 1 and its status.
  EXPECT_LE(board->counters.ir_scans - ir_scans, 12u);
  const uint32_t core2_r6 = sim_core(2).cpu.gpr[6];
  write_gpr(current_context(), 6, 0x16161616);
  EXPECT_EQ(sim_core(1).cpu.gpr[6], 0x16161616u);
  EXPECT_EQ(sim_core(2).cpu.gpr[6], core2_r6);
}

TEST_F(E2ETarget, NexusBlocksFollowEachTlbRange) {
  connect("mpc5554");
  auto entry = [](uint32_t ea, uint32_t pa, uint32_t tsize) {
    sim::TlbEntry t;
    t.mas1 = 0xC0000000u | tsize << 8;
    t.mas2 = ea;
    t.mas3 = pa | 0x3F;
    return t;
  };
  // Two adjacent 4 KB pages of effective space backed by scattered SRAM, and an entry with a size
  // this MMU cannot have.
  sim_core().tlb[5] = entry(0x50000000, 0x40008000, 1);
  sim_core().tlb[6] = entry(0x50001000, 0x40002000, 1);
  sim_core().tlb[7] = entry(0x00000000, 0x40000000, 0);
  read_tlb_map();
  for (int r = 1; r <= memory_state().range_count; ++r) EXPECT_NE(memory_state().ranges[r].entry, 7);
  const auto bytes = random_bytes(0x200, 77);
  ASSERT_TRUE(write_target_block(0x50000F00, 0x200, bytes.data()));
  EXPECT_EQ(peek(0x40008F00, 0x100), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x100));
  EXPECT_EQ(peek(0x40002000, 0x100), std::vector<uint8_t>(bytes.begin() + 0x100, bytes.end()));
  std::vector<uint8_t> back(0x200);
  ASSERT_TRUE(core_read_block(0x50000F00, 0x200, 4, back.data(), nullptr));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(iq().access_error);
}

TEST_F(E2ETarget, NexusBlockLongerThanOneBurst) {
  connect("mpc5566"); // SRAM larger than the 16,383 words one RWCS burst can count
  read_tlb_map();
  const auto bytes = random_bytes(4 * 0x3FFF + 4 * 3 + 3, 17);
  ASSERT_TRUE(write_target_block(0x40000001, int32_t(bytes.size()), bytes.data()));
  EXPECT_EQ(peek(0x40000001, bytes.size()), bytes);
  EXPECT_EQ(peek(0x40000000, 1), std::vector<uint8_t>{0});
  EXPECT_EQ(peek(0x40000001 + uint32_t(bytes.size()), 1), std::vector<uint8_t>{0});
}

TEST_F(E2ETarget, NexusBlockHeadAndTailBytesAreTranslatedOnce) {
  connect("mpc5554");
  // SRAM seen at 0x60000000 only: its physical addresses are no effective range of the map.
  sim_core().tlb[3].mas2 = 0x60000000 | (sim_core().tlb[3].mas2 & 0xFFF);
  read_tlb_map();
  const auto bytes = random_bytes(11, 91);
  for (uint32_t offset : {1u, 2u, 3u}) {
    const uint32_t ea = 0x60000100 + 0x20 * offset + offset;
    ASSERT_TRUE(write_target_block(ea, 11, bytes.data())) << offset;
    EXPECT_EQ(peek(ea - 0x20000000, 11), bytes) << offset;
  }
}

TEST_F(E2ETarget, DualCoreNexusPathAndEventPrefix) {
  connect("mpc5516");
  read_tlb_map();
  ASSERT_TRUE(nexus_path_active());
  EXPECT_EQ(ppc::target().target_core, core_id::core1);
  const auto bytes = random_bytes(64, 5);
  ASSERT_TRUE(write_target_block(0x40000400, 64, bytes.data()));
  EXPECT_EQ(peek(0x40000400, 64), bytes);
  EXPECT_EQ(core_read_long(0x40000400),
            uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
  write_gpr(current_context(), 6, 0x66666666); // the port is back on core 1's TAP
  EXPECT_EQ(sim_core(1).cpu.gpr[6], 0x66666666u);
  debuginfo::set_current_core(2);
  sim_core(2).once.dbsr = 0x08000000;
  shell::output_state.output.clear();
  report_debug_event(current_context(), true);
  EXPECT_EQ(testing_fakes::output_lines(),
            std::vector<std::string>{"Z0 Core : An instruction complete debug event occured.(DBSR=$08000000)"});
}

TEST_F(E2ETarget, VlePagesAndTheOcrBitRead) {
  connect("mpc5554");
  EXPECT_FALSE(is_vle_page(current_context(), 0x40000000));
  sim_core().tlb[3].mas2 |= 0x20; // SRAM becomes a VLE page
  EXPECT_TRUE(is_vle_page(current_context(), 0x40000000));
  EXPECT_EQ(once().pc_exec, 0u);
  ppc::target().target_pc = 0x40000010;
  write_pc(current_context());
  EXPECT_TRUE(current_context().vle);
  const uint8_t word[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_TRUE(board->load_bytes(0x40000020, word, 4));
  const uint32_t ocr = sim_core().once.ocr;
  EXPECT_EQ(read_long_with_ocr_bit(0x40000020), 0xDEADBEEFu);
  EXPECT_FALSE(iq().access_error); // the value is the read's own, with its verdict
  EXPECT_EQ(sim_core().once.ocr, ocr & ~0x8000u);
}

}  // namespace
