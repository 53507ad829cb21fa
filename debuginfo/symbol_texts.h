// Texts for people: type names, attribute names and the one-line description of a symbol.
#pragma once

#include <cstdint>
#include <string>

#include "debuginfo/records.h"

namespace zdb::debuginfo {

std::string get_type_name(uint16_t type_number);
// For the current core's debug format.
std::string get_attribute_name(uint16_t attribute);
// The symbol listings' line for a symbol of the current core's store; empty for nil.
std::string format_symbol_line(const debug_symbol_record* symbol);

}  // namespace zdb::debuginfo
