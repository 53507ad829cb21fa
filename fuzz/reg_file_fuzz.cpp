// libFuzzer harness: any bytes as a .REG file: the checks, every register's description and every
// field's texts at a few register values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "windows/register_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zdb::windows;
  reg_file f;
  reg_error e;
  if (!parse_reg_file(std::string_view(reinterpret_cast<const char*>(data), size), 0x00FFFFFF, 0, f, e)) return 0;
  for (size_t n = 0; n < f.registers.size(); ++n) {
    const register_description d = load_register_description(f, n);
    register_value_text(d.width_code, 0xA5A5A5A5u);
    for (const auto& field : d.fields) {
      for (uint32_t v : {0u, 0xFFFFFFFFu, 0x12345678u}) field_row_text(d, field, v);
      field_value_pick_rows(field);
      uint32_t chosen = 0;
      for (size_t k = 0; k < field.values.size(); ++k) field_value_choice(field, k, chosen);
    }
  }
  return 0;
}
