#pragma once
// The programmer's object data in address order: a file loaded by whichever reader knows it into the
// store's object records (kept sorted by address), then walked one byte at a time.
#include <cstdint>
#include <string>

#include "debuginfo/loadall.h"
#include "readers/elf_reader.h"

namespace zdb::programmer {

// False when the file does not exist or its load fails.
bool open_sorted_object(const std::string& name);
// The next byte and its address; false after the last one.
bool next_sorted_byte(uint32_t& address, uint8_t& byte);
void rewind_sorted_object();

// The programmer's load front end: names are used as given (no dialog), no windows, and no register
// enumerations to read.
class programmer_loadall_host : public debuginfo::loadall_host_service {
 public:
  bool get_file_name(std::string& name, const std::string& title, const std::string& filter, bool& not_found) override;
  bool load_register_enumerations() override { return true; }
};

// The programmer's ELF loads: no PC command, and data go where the program headers store them in
// flash (p_paddr), as the linker's load image has them.
class programmer_elf_host : public readers::elf_reader_host_service {
 public:
  void execute_command(const std::string&) override {}
  std::optional<readers::PhysicalAddressAnswer> ask_physical_address() override {
    return readers::PhysicalAddressAnswer{true, true};
  }
  bool flash_programmer() override { return true; }
};

}  // namespace zdb::programmer
