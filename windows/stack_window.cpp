// The stack window: the words at R1 of the current core, one a row; only changed rows are repainted.
#include "ppc/target_output.h"
#include "ppc/target_operations.h"
#include "ppc/read_cache.h"
#include "ppc/reset_connect.h"
#include "ppc/run_state.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/memory_window.h"

namespace zdb::windows {

stack_window_record stack_window;

namespace {

auto& sw() { return stack_window; }
bool shown() { return sw().view && sw().view->visible(); }

std::string stack_value(uint32_t sp, int i, bool misaligned) {
  if (misaligned) return "XXXXXXXX";
  const auto r = ppc::read_memory(sp + 4u * static_cast<uint32_t>(i), 4);
  return r.ok ? shell::hex_long(r.value) : "XXXXXXXX";
}

void rebuild() {
  if (!shown()) return;
  const ppc::quiet_window_reads quiet_reads;
  // Before the link is up there is no core to ask (a window shown by the saved desktop at start-up).
  const bool blocked = ppc::target_running() || shell::app_state.quiet || !ppc::reset_connect().target_connected;
  uint32_t sp = sw().last_stack_pointer;
  bool sp_failed = false;
  if (!blocked) {
    const auto r = ppc::read_current_gpr(1);
    sp_failed = !r.ok;
    if (r.ok) sw().last_stack_pointer = sp = r.value;
  }
  ppc::set_memory_access_core(1);
  auto& rows = sw().stack_rows;
  rows.clear();
  const int n = sw().view->row_count(), width = sw().view->row_width();
  const ppc::read_cache_scope cache(true);
  const ppc::shown_range_scope shown(sp, 4 * uint64_t(std::max(0, n)));
  for (int i = 0; i < n; ++i) {
    const std::string head = i == 0 ? "SP-> " : "     ";
    const std::string value = blocked ? "--------" : stack_value(sp, i, sp_failed || sp % 4 != 0);
    rows.push_back(shell::pad_right(head + value, width));
  }
}

}  // namespace

void stack_form_create(stack_window_view& view) {
  sw() = stack_window_record{};
  sw().creating = true;
  sw().view = &view;
  stack_form_resize();
  sw().creating = false;
}

void stack_form_destroy() { sw() = stack_window_record{}; }

void stack_form_resize() {
  if (!sw().view) return;
  sw().resizing = true;
  const size_t n = static_cast<size_t>(std::max(0, sw().view->row_count()));
  sw().stack_rows.assign(n, " ");
  sw().shown_rows.assign(n, "");  // every row differs: the next refresh paints them all
  sw().resizing = false;
  if (shown() && !sw().creating) refresh_stack_window();
}

void refresh_stack_window() {
  if (!shown() || shell::app_state.exiting) return;
  rebuild();
  auto& s = sw();
  if (s.shown_rows.size() < s.stack_rows.size()) s.shown_rows.resize(s.stack_rows.size());
  for (size_t i = 0; i < s.stack_rows.size(); ++i) {
    if (s.stack_rows[i] == s.shown_rows[i]) continue;
    s.shown_rows[i] = s.stack_rows[i];
    s.view->repaint_row(static_cast<int>(i));
  }
}

std::string stack_row(int row) {
  if (shell::app_state.exiting || sw().resizing || row < 0) return {};
  return static_cast<size_t>(row) < sw().stack_rows.size() ? sw().stack_rows[static_cast<size_t>(row)] : std::string();
}

void snapshot_stack_window() {
  if (!shown()) return;
  shell::log_boxed_line(std::string(78, '*'));
  shell::log_boxed_line("Stack - SNAPSHOT");
  for (int i = 0; i < sw().view->row_count(); ++i)
    shell::log_boxed_line(static_cast<size_t>(i) < sw().shown_rows.size() ? sw().shown_rows[static_cast<size_t>(i)] : "");
}

}  // namespace zdb::windows
