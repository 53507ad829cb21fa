#include "links/lpt_address_dialog.h"

#include <cstdio>

#include "links/port_table.h"
#include "links/virtual_ip_list.h"
#include "platform/events.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"

namespace zdb::links {

bool lpt_address_text_ok(const std::string& text) {
  if (text.size() > 4) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'X')) return false;
  return true;
}

void lpt_address_form_show(lpt_address_model& m) {
  auto& t = port_table();
  t.ports_enumerated = false;
  enumerate_ports();
  for (int n = 1; n <= 5; ++n) {
    auto& r = m.rows[size_t(n - 1)];
    char a[8];
    std::snprintf(a, sizeof a, "%04X", unsigned(t.port_address[n] & 0xFFFF));
    const std::string lpt = "LPT" + std::to_string(n);
    r.address = a;
    r.radios_enabled = true;
    if (t.port_address[n] != 0) {
      r.use_hex = true;
      r.field_enabled = true;
      if (t.port_from_registry[n]) {
        r.detect = lpt + " not listed in BIOS. Currently specified at " + a + ".";
      } else {
        r.detect = lpt + " Detected via BIOS at Hex Address " + a + ".";
        r.radios_enabled = r.field_enabled = false;
      }
    } else {
      r.detect = lpt + " not listed in BIOS.";
      r.use_hex = false;
      r.field_enabled = false;
    }
  }
}

void lpt_address_choose(lpt_address_model& m, int n, bool use_hex) {
  if (n < 1 || n > 5) return;
  m.rows[size_t(n - 1)].use_hex = use_hex;
  m.rows[size_t(n - 1)].field_enabled = use_hex;
}

void lpt_address_ok(const lpt_address_model& m) {
  for (int n = 1; n <= 5; ++n) {
    const auto& r = m.rows[size_t(n - 1)];
    if (!r.use_hex) {
      write_virtual_lpt(n, 0);
      continue;
    }
    const std::string text = shell::upcase_str(shell::trim_blanks(r.address));
    if (text.empty() || !lpt_address_text_ok(text) || text.find('X') != std::string::npos) continue;
    write_virtual_lpt(n, uint32_t(std::stoul(text, nullptr, 16)));
  }
  port_table().ports_enumerated = false;
  enumerate_ports();
  if (!shell::console_state.terminating) platform::pump_events();
}

}  // namespace zdb::links
