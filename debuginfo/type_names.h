// The names of the type numbers: the built-in types, their pointers and the letter-coded kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zdb::debuginfo {

std::string get_type_name(uint16_t type_number);
// The same text without a copy, for listings of every symbol: valid for the program's run.
std::string_view type_name_view(uint16_t type_number);

}  // namespace zdb::debuginfo
