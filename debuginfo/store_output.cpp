#include "debuginfo/store_output.h"

#include "core/app_state.h"

namespace zdb::debuginfo {

void store_writeln(std::string_view line) {
  if (core::app_hooks.writeln) core::app_hooks.writeln(line);
}

}  // namespace zdb::debuginfo
