#include "ppc/run_services.h"

#include "ppc/target_context.h"
#include "ppc/device_ident.h"
#include "shell/command_services.h"
#include "shell/strutil.h"

namespace zdb::ppc {

platform::service<RunServices> run_services("ppc::run_services", "ppc::run_services");

uint8_t no_run_services::selected_core() { return core_number(target().target_core); }
void no_run_services::set_current_core(uint8_t n) { select_target_core(n == 2 ? core_id::core2 : core_id::core1); }
std::string no_run_services::find_address_symbol(uint32_t address) { return shell::hex_long(address); }

void install_target_access_alone() {
  static no_target_events events;
  static no_run_services run;
  static shell::no_read_cache cache;
  target_events.install(events);
  run_services.install(run);
  shell::read_cache.install(cache);
}

} // namespace zdb::ppc
