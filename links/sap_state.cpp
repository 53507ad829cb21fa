#include "links/sap_state.h"

namespace zdb::links {

namespace {
sap_state_record g_sap;
}  // namespace

sap_state_record& sap_state() { return g_sap; }
void set_silent_limit_ms(uint32_t ms) { g_sap.silent_limit_ms = ms; }
void reset_sap_state() {
  g_sap = sap_state_record{};
  g_sap.serial_reply_lost = false;
}

void sap_debug_log(const std::string& text) {
  // The trace writes nothing; the last texts are kept so that tests can see which path failed.
  if (g_sap.debug_log.size() >= 64) g_sap.debug_log.erase(g_sap.debug_log.begin());
  g_sap.debug_log.push_back(text);
}

void clear_sap_device_table() {
  g_sap.sap_device_table.fill(sap_device_record{});
  g_sap.sap_device_count = 0;
}

}  // namespace zdb::links
