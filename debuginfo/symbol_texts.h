// Texts for people: attribute names and the one-line description of a symbol (type names are
// debuginfo/type_names.h's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "debuginfo/records.h"

namespace zdb::debuginfo {

// For the current core's debug format.
std::string get_attribute_name(uint16_t attribute);
// The same text without a copy, for listings of every symbol: valid for the program's run.
std::string_view attribute_name_view(uint16_t attribute);
// Listings build a text per symbol in place: the text without codes up to 32 at either end, and
// eight upper-case hex digits appended.
std::string_view trim_blanks_view(std::string_view text);
void append_hex_long(std::string& out, uint32_t value);
// The symbol listings' line for a symbol of the current core's store; empty for nil.
std::string format_symbol_line(const debug_symbol_record* symbol);

}  // namespace zdb::debuginfo
