#include "ppc/run_services.h"

#include "ppc/target_context.h"
#include "ppc/device_ident.h"
#include "shell/strutil.h"

namespace zdb::ppc {

platform::service<RunServices> run_services("ppc::run_services");

uint8_t no_run_services::selected_core() { return core_number(target().target_core); }
void no_run_services::set_current_core(uint8_t n) { select_target_core(n == 2 ? core_id::core2 : core_id::core1); }
std::string no_run_services::find_address_symbol(uint32_t address) { return shell::hex_long(address); }

} // namespace zdb::ppc
