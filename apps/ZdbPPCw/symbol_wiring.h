// ZdbPPCw: symbol lookup and source mapping wired to the target layer and the parameters.
#pragma once

namespace zdb::app {

// Before the stores start: they read IEEE695.INI through what is installed here.
void install_symbol_services();

}  // namespace zdb::app
