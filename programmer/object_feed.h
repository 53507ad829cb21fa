#pragma once
// The object file's data as runs of consecutive bytes: S-record and Intel HEX text parsed here (in
// file order, or sorted by address with later data winning), other formats through the load front end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::programmer {

struct object_run {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

// One line of an S-record or Intel HEX file.
enum class object_line { data, other, bad };
struct intel_hex_state {
  uint32_t extended = 0;  // from type 02 and 04 records
  bool ended = false;     // after a type 01 record
};
object_line parse_object_line(std::string_view line, intel_hex_state& hex, object_run& out);

// True when the file's first non-blank character starts an S-record or an Intel HEX record.
bool is_object_text_file(const std::string& name);

struct object_load {
  bool ok = false;
  int bad_line = 0;  // 1-based line of a text file that did not parse; 0 when the load itself failed
  std::string read_error;  // why a text file could not be read whole
  std::vector<object_run> runs;
};
// sorted: runs in address order, overlapping data merged (the later record wins).
object_load load_object_runs(const std::string& name, bool sorted);

}  // namespace zdb::programmer
