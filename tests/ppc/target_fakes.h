#pragma once
// Recording stand-ins for the wire: a parallel port that logs every data-register write and answers
// TDO from a script, and a cable link that records command bytes and plays back reply bytes.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/messages.h"
#include "links/cable_link.h"
#include "links/port_driver.h"
#include "links/port_link.h"
#include "platform/clock.h"
#include "ppc/target_output.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "links/jtag_frames.h"
#include "ppc/once_jtag.h"
#include "ppc/target_context.h"

namespace zdb::testing_fakes {

struct PortLog {
  std::vector<uint8_t> data_writes;
  std::vector<uint8_t> control_writes;
  std::deque<bool> tdo; // answered on status reads, then false
  uint8_t data = 0;
  int status_reads = 0;
};

class RecordingPort : public platform::ParallelPort {
public:
  explicit RecordingPort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}
  void write_data(uint8_t v) override {
    log_->data = v;
    log_->data_writes.push_back(v);
  }
  uint8_t read_data() override { return log_->data; }
  uint8_t read_status() override {
    ++log_->status_reads;
    bool bit = false;
    if (!log_->tdo.empty()) {
      bit = log_->tdo.front();
      log_->tdo.pop_front();
    }
    return bit ? 0x80 : 0x00;
  }
  void write_control(uint8_t v) override { log_->control_writes.push_back(v); }
  uint8_t read_control() override { return 0; }

private:
  std::shared_ptr<PortLog> log_;
};

class RecordingCable : public links::CableLink {
public:
  std::vector<std::vector<uint8_t>> commands;
  std::vector<uint8_t> pending;
  std::deque<uint8_t> replies;
  size_t fail_command = SIZE_MAX;  // the command (0-based) the link dies at
  bool alive = true;
  int recoveries = 0;  // check_link calls that found the link dead
  uint8_t read_port(uint16_t) override { return 0xFF; }
  void write_port(uint16_t, uint8_t) override {}
  void put_byte(uint8_t v) override { pending.push_back(v); }
  void end_command_long(uint8_t last, uint32_t) override {
    pending.push_back(last);
    commands.push_back(pending);
    if (commands.size() == fail_command + 1) alive = false;
    pending.clear();
  }
  uint8_t receive_status() override {
    if (replies.empty()) return 0;
    uint8_t v = replies.front();
    replies.pop_front();
    return v;
  }
  bool link_alive() override { return alive; }
  bool check_link() override {
    if (!alive) ++recoveries;
    return alive;
  }
  void receive_reply() override {}
};

class NullWindow : public shell::OutputSink {
public:
  void output_changed(const shell::ResponseList&) override {}
};

inline NullWindow& null_window() {
  static NullWindow w;
  return w;
}

// Resets every module of target access and puts the fakes in place.
inline void reset_target_access(platform::FakeClock& clock) {
  platform::set_clock(&clock);
  shell::reset_output_state();
  shell::command_output.install(null_window());
  links::reset_wire(12345);
  ppc::reset_target_context();
  ppc::reset_target_output_state();
}

inline std::vector<std::string> output_lines() { return shell::output_state.output.lines(); }

}  // namespace zdb::testing_fakes
