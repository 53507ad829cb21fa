// What the debugger holds at rest after a LOAD, through its own wiring: the program starts as ZdbPPCw
// does (offscreen, the simulated board behind the cable named on the command line), settles, runs
// "LOAD <file>" as the command field does, settles again, and prints its resident memory before and
// after against the debug store's own bytes. For bench/elf_load_compare.sh.
// Usage: bench_load_at_rest FILE [ZdbPPCw arguments...]   (ZDB_HOME and ZDB_SIM set by the caller)
#include <QApplication>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "apps/ZdbPPCw/wiring.h"
#include "debuginfo/debug_store.h"
#include "platform/pages.h"
#include "platform/paths.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/forms/form_registry.h"
#include "shell/hr_timer.h"
#include "shell/startup.h"

using namespace zdb;

namespace {

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return 0;
}

struct figures {
  long rss_kb = 0;
  size_t heap_in_use = 0;  // bytes handed out by the allocator, small and large blocks
  size_t heap_free = 0;    // bytes the allocator keeps without handing them out
  size_t store = 0;
};

figures take() {
  QCoreApplication::processEvents();
  const auto m = mallinfo2();
  return {status_kb("VmRSS"), m.uordblks + m.hblkhd, m.fordblks, debuginfo::store_memory_bytes()};
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ZdbPPCw arguments...]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  platform::settle_heap();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  wiring::install_platform();
  shell::init_app_state(platform::settings_folder().string());
  wiring::start_debugger_modules();
  wiring::install_form_hooks();
  shell::set_startup_arguments(std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
  shell::set_exiting(false);
  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  wiring::registry_startup_forms hooks(registry);
  shell::run_startup_block(hooks);
  if (shell::console_state.terminating) {
    std::fprintf(stderr, "start-up ended the program\n");
    return 1;
  }

  int rc = 0;
  QTimer::singleShot(0, [&] {
    const figures before = take();
    shell::execute_command("LOAD " + file);
    const figures after = take();
    const long peak = status_kb("VmHWM");
    if (debuginfo::get_line_record_count() == 0) {
      std::fprintf(stderr, "the load stored nothing\n");
      rc = 1;
    }
    const double held = (after.rss_kb - before.rss_kb) * 1024.0;
    std::printf("ZdbPPCw LOAD at rest: RSS %.1f -> %.1f MiB (peak %.1f MiB); held %.1f MiB\n", before.rss_kb / 1024.0,
                after.rss_kb / 1024.0, peak / 1024.0, mib(held));
    std::printf("debug store's own bytes: %.1f MiB; held / store: %.2f (goal at most 1.10)\n", mib(after.store),
                held / double(after.store));
    std::printf("allocator: %+.1f MiB in use, %.1f MiB kept free\n", mib(double(after.heap_in_use) - before.heap_in_use),
                mib(after.heap_free));
    std::fflush(stdout);
    shell::request_termination();
  });
  app.exec();
  registry.destroy_all();
  wiring::end_debugger_modules();
  shell::program_end();
  return rc;
}
