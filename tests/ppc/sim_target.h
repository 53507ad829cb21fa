#pragma once
// The product's target layer wired to a fresh simulated board through the parallel cable, the core
// stopped in debug mode with its context saved: the starting point of in-process target tests.
#include "common/fake_services.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "debuginfo/debug_context.h"
#include "shell/host_commands.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "sim/sim_cable.h"
#include "tests/ppc/target_fakes.h"
#include "commands/dispatchers.h"

namespace zdb::testing_fakes {

// Starts a fresh command-window output with numbered errors shown.
inline void capture_output() {
  shell::reset_output_state();
  shell::command_output.install(null_window());
  shell::output_state.error_display_on = true;
}

// Runs one typed line through the host command dispatcher; returns what it wrote.
inline std::vector<std::string> run_host_line(const std::string& line) {
  capture_output();
  commands::dispatch_host_command(shell::parse_command_line(line, line));
  return output_lines();
}

struct SimTarget {
  platform::FakeClock clock;
  std::shared_ptr<sim::Board> board;

  // Opens the cable to a fresh board (the board clock becomes the program's clock) with the reset
  // line released, as the connect sequence leaves it.
  void open(const char* device) {
    reset_target_access(clock);
    debuginfo::reset_debug_context();
    zdb::test::fakes().target_events.on_set_core_count = debuginfo::set_core_count;
    zdb::test::fakes().core_switch.on_select_target_core = [](uint8_t n) { ppc::select_target_core(ppc::core_id(n)); };
    zdb::test::fakes().core_switch.on_dual_core_device = [] { return ppc::is_dual_core(); };
    sim::reset_sim_boards();
    sim::register_sim_port_backend();
    setenv("ZDB_SIM", device, 1);
    ASSERT_TRUE(links::open_direct_lpt(1)) << links::port_link().last_error;
    board = sim::sim_board(device);
    ASSERT_TRUE(board);
    links::write_port_register(uint16_t(links::port_link().port_base), 0xFC);
  }

  // open, then identify the device and stop the core (the boot core has started its partner, as
  // application start-up code does).
  void connect(const char* device) {
    open(device);
    if (::testing::Test::HasFatalFailure()) return;
    if (board->core_count() == 2) board->start_core(1, 0x40000000);
    ppc::identify_device();
    if (ppc::is_dual_core()) ppc::request_debug_mode_both();
    else ppc::request_debug_mode();
    ASSERT_TRUE(ppc::poll_core_stopped());
  }

  void close() {
    links::reset_port_link();
    debuginfo::reset_debug_context();
    sim::reset_sim_boards();
    platform::set_clock(nullptr);
    unsetenv("ZDB_SIM");
  }

  std::vector<uint8_t> peek(uint32_t pa, size_t n) {
    std::vector<uint8_t> v(n);
    EXPECT_TRUE(board->peek_bytes(pa, v.data(), n));
    return v;
  }
};

}  // namespace zdb::testing_fakes
