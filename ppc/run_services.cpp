#include "ppc/run_services.h"

#include "ppc/target_context.h"
#include "ppc/device_ident.h"
#include "shell/strutil.h"

namespace zdb::ppc {
namespace {
struct run_services_state {
  RunServices defaults;
  RunServices* installed = nullptr;
};
run_services_state g_services;
} // namespace

uint8_t RunServices::selected_core() { return core_number(target().target_core); }
void RunServices::set_current_core(uint8_t n) { select_target_core(n == 2 ? core_id::core2 : core_id::core1); }
bool RunServices::srcmap_lookup_address(uint32_t, source_line_ref&) { return false; }
std::string RunServices::find_address_symbol(uint32_t address) { return shell::hex_long(address); }

RunServices& run_services() { return g_services.installed ? *g_services.installed : g_services.defaults; }
void set_run_services(RunServices* services) { g_services.installed = services; }

} // namespace zdb::ppc
