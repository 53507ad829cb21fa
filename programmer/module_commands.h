#pragma once
// The module commands that check or read the flash through the algorithm's routines and the host's
// reads: SS, BM, BR, SM, UM, UR and the user commands of the algorithm file.
#include <cstdint>
#include <optional>
#include <string>

namespace zdb::programmer {

struct object_file_record {
  std::string name;
  bool given = false;
};
extern object_file_record object_file;

void specify_object_file();     // SS
void blank_check_module();      // BM
void blank_check_range();       // BR
void show_module();             // SM
void upload_module(bool range); // UM, UR
void user_command(int n);       // 19..24

// One byte of the module as the host reads it: pre-read routine, ADDRESS_PAGING, the read, post-read.
// nullopt when the read failed.
std::optional<uint8_t> read_module_byte(uint32_t address);

}  // namespace zdb::programmer
