/*
 * Maps a type number to a name. Numbers 0 to 25 index the built-in table, 32 is the unknown type,
 * and 33 to 57 are the built-ins 1 to 25 as pointers. Letter codes and three numbers above 127 go
 * through a switch, and anything else is reserved. type_name_view returns views into static
 * storage, and get_type_name copies one of them.
 */
#include "debuginfo/type_names.h"

#include <array>

namespace zdb::debuginfo {

namespace {

// clang-format off
constexpr const char* builtin_names[26] = {
    "untyped",        "void",           "signed char",        "unsigned char",       "signed short int",
    "unsigned short int", "signed long", "unsigned long",     "signed long long",    "unsigned long long",
    "float",          "double",         "long double",        "long long double",    "QUOTED STRING",
    "instruction address", "int",       "unsigned",           "unsigned int",        "char",
    "long",           "short",          "unsigned short",     "short int",           "signed short",
    "BCD float"};
// clang-format on

const char* letter_name(uint16_t n) {
  // Two pairs of letters share a name, 'G' with 'S' and 'X' with 'x'; nullptr sends type_name_view
  // on to "reserved/unknown".
  switch (n) {
    case 'A': return "pascal array with bounds";
    case 'E': return "pascal enumeration 0..N";
    case 'G': return "data structure";
    case 'N': return "enumeration";
    case 'O': return "small pointer";
    case 'P': return "large pointer";
    case 'R': return "range of another type";
    case 'S': return "data structure";
    case 'T': return "type name definition";
    case 'U': return "union of members";
    case 'X': return "procedure";
    case 'Z': return "array";
    case 'a': return "fortran array";
    case 'c': return "fortran complex type";
    case 'd': return "fortran double complex type";
    case 'f': return "pascal file name";
    case 'g': return "bitfield type";
    case 'n': return "type qualifier";
    case 's': return "pascal set type";
    case 'x': return "procedure";
    case 150: return "boolean";
    case 182: return "boolean *";
    case 199: return "untyped";
    default: return nullptr;
  }
}

}  // namespace

std::string_view type_name_view(uint16_t n) {
  // "<built-in> *" for 33..57, made once.
  static const auto pointer_names = [] {
    std::array<std::string, 25> names;
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::string(builtin_names[i + 1]) + " *";
    return names;
  }();
  // builtin_names has 26 entries, so 0 to 25 are exactly its indexes.
  if (n <= 25) return builtin_names[n];
  if (n == 32) return "UNKNOWN TYPE";
  // 33 maps to builtin_names[1] ("void *") and 57 to builtin_names[25] ("BCD float *"). Entry 0
  // has no pointer form, and 26 to 31 fall through to reserved. Every view returned points at a
  // literal or at pointer_names, which both last to the program's end.
  if (n >= 33 && n <= 57) return pointer_names[n - 33];
  if (const char* name = letter_name(n)) return name;
  return "reserved/unknown";
}

std::string get_type_name(uint16_t n) { return std::string(type_name_view(n)); }

}  // namespace zdb::debuginfo
