// libFuzzer harness: datagrams on the remote run-control channel (SYNCH), built from the input as a peer
// would send them (requests of each letter, a reply port, junk, short and long ones, other senders), with
// the target running or not, through the channel's receive and reply, the stop of a busy command, and the
// command lines the requests run: each through the command path, where a further request may meet it,
// it may fail or be stopped, and the requests it stopped run after it.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_services.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/target_commands.h"
#include "shell/udp_channel.h"

namespace {

using namespace zdb;

struct datagram {
  std::vector<uint8_t> bytes;
  std::string from;
};

class input_endpoint final : public platform::UdpEndpoint {
 public:
  std::deque<datagram>* inbox = nullptr;
  uint16_t local_port() const override { return 30000; }
  bool send_to(const std::string&, uint16_t, const uint8_t*, size_t) override { return true; }
  void set_broadcast(bool) override {}
  platform::UdpReceive receive(uint8_t* buffer, size_t capacity, uint64_t, size_t& length,
                               platform::UdpSource& from) override {
    if (inbox->empty()) return platform::UdpReceive::TimedOut;
    datagram d = std::move(inbox->front());
    inbox->pop_front();
    from.ip = d.from;
    from.port = 5000;
    if (d.bytes.size() > capacity) return platform::UdpReceive::Oversize;
    length = d.bytes.size();
    std::copy(d.bytes.begin(), d.bytes.end(), buffer);
    return platform::UdpReceive::Datagram;
  }
};

class input_stack final : public platform::UdpStack {
 public:
  std::deque<datagram> inbox;
  std::unique_ptr<platform::UdpEndpoint> open(const std::string&, uint16_t, bool, std::string&) override {
    auto e = std::make_unique<input_endpoint>();
    e->inbox = &inbox;
    return e;
  }
};

struct channel_window final : shell::udp_channel_view {
  bool timer2 = false;
  bool runs_timers() override { return true; }
  void log_changed() override {}
  void set_timer1(bool) override {}
  void set_timer2(bool on) override { timer2 = on; }
  void show_window(bool) override {}
};

struct target final : shell::target_status_service {
  bool running = false;
  bool reset_script_running() override { return false; }
  bool target_running() override { return running; }
  void print_cpu_registers() override {}
};

// What the running input gives the commands the requests run.
struct run_context {
  fuzz::byte_source* in = nullptr;
  input_stack* stack = nullptr;
  target* status = nullptr;
  int depth = 0;
};
run_context run;

datagram make_datagram(fuzz::byte_source& in);

// A step or a go as the requests run it: while it runs a further request may arrive (the re-entry into
// the command path), and it may end by failing, by an exception, or as done.
void remote_command(const shell::command_line&) {
  fuzz::byte_source& in = *run.in;
  ++run.depth;
  run.status->running = in.flag();
  const unsigned arrivals = run.depth < 3 ? in.below(3) : 0;
  for (unsigned i = 0; i < arrivals; ++i) {
    run.stack->inbox.push_back(make_datagram(in));
    shell::udp_timer1_tick();
    shell::udp_timer2_tick();  // busy: a stop, or a request queued behind this command
  }
  --run.depth;
  switch (in.below(4)) {
    case 0: shell::command_failed("the core did not stop"); break;
    case 1: throw shell::CommandException("stopped");
    default: break;
  }
}

// The debugger's dispatchers, with G and ST standing for the commands the requests run and every other
// target code without its subsystem; host codes do nothing.
struct remote_dispatch final : shell::command_dispatch_service {
  void dispatch_target_command(const shell::command_line& line) override {
    using code = shell::command_code;
    if (line.code() == code::go || line.code() == code::step)
      remote_command(line);
    else if (line.code() != code::empty_line)  // the empty line says nothing
      shell::status_writeln(shell::no_target_link_text);
  }
  void dispatch_host_command(const shell::command_line&) override {}
};

datagram make_datagram(fuzz::byte_source& in) {
  datagram d;
  d.from = in.rarely(12) ? in.pick<std::string>({"10.0.0.9", "", "127.0.0.2"}) : "127.0.0.1";
  if (in.rarely(8)) {
    d.bytes = in.bytes(in.rarely(8) ? 2000 : 40);
    return d;
  }
  const uint16_t reply_port = in.rarely(16) ? 0 : uint16_t(1 + in.below(65535));
  d.bytes = {in.u8(), in.u8(), uint8_t(reply_port & 0xFF), uint8_t(reply_port >> 8), 16, 2, 'M',
             in.pick<uint8_t>({'T', 'G', 'B', 'T', 'x', 0})};
  if (in.rarely(10)) d.bytes[4 + in.below(3)] = in.u8();  // almost a request
  const auto tail = in.bytes(in.rarely(8) ? 1600 : 16);
  d.bytes.insert(d.bytes.end(), tail.begin(), tail.end());
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::shell::install_text_layer_alone();  // no window: the lines reach the log
  static shell::no_connection_dialog no_dialog;
  shell::connection_dialog_state.install(no_dialog);
  static shell::no_core_prefix no_prefix;
  shell::core_prefix.install(no_prefix);
  static shell::no_read_cache no_cache;
  shell::read_cache.install(no_cache);
  static shell::no_windows windows;
  shell::window_refresh.install(windows);
  static shell::no_target_poll no_poll;
  shell::target_poll.install(no_poll);
  static shell::no_symbol_resolver no_symbols;  // a bare command layer: numbers name no symbol
  shell::symbol_resolver.install(no_symbols);
  static remote_dispatch dispatch;
  shell::command_dispatch.install(dispatch);
  shell::load_target_command_table();
  shell::load_gui_command_table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::FakeClock clock;
  platform::set_clock(&clock);
  fuzz::byte_source in(data, size);
  input_stack stack;
  channel_window window;
  target status;
  platform::set_udp_stack(&stack);
  shell::udp_channel_window.install(window);
  shell::target_status.install(status);
  run = run_context{&in, &stack, &status, 0};
  shell::reset_udp_channel();
  shell::reset_command_state();
  shell::open_udp_channel(uint16_t(1 + in.below(65535)));
  const unsigned steps = in.below(24);
  for (unsigned i = 0; i < steps; ++i) {
    status.running = in.rarely(3);
    stack.inbox.push_back(make_datagram(in));
    shell::udp_timer1_tick();
    // An accepted request meets a busy command (running it is the command layer's, not this harness's):
    // the stop flags, and the queue of requests to run once the command ends.
    if (window.timer2 && in.flag()) {
      {
        const auto command = shell::command_scope::running();
        shell::udp_timer2_tick();
        shell::run_requests_that_stopped_a_command();  // still busy: nothing runs
      }
      // The stopped command has ended: what it stopped runs now, through the command path.
      if (in.flag())
        shell::run_requests_that_stopped_a_command();
      else
        shell::drop_stopped_command_requests();
    } else if (window.timer2 && in.flag()) {
      shell::udp_timer2_tick();  // nothing runs: the request is carried out at once
    }
    // Every command line put back what it changed.
    if (shell::app_state.busy || shell::app_state.command_lines_running != 0 || shell::app_state.command_failure)
      __builtin_trap();
    if (in.rarely(16)) shell::udp_clear_log();
  }
  shell::reset_udp_channel();
  shell::udp_channel_window.uninstall();
  shell::target_status.uninstall();
  platform::set_udp_stack(nullptr);
  shell::clear_stop_request();
  return 0;
}
