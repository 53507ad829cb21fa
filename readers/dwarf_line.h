#pragma once
// DWARF 2 line-number programs: headers, source files and the rows of the line state machine.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/byte_reader.h"
#include "readers/dwarf_info.h"

namespace zdb::debuginfo {
struct line_row;
}

namespace zdb::readers {

struct LineProgramHeader {
  uint32_t unit_length = 0;
  uint16_t version = 0;
  uint32_t header_length = 0;
  uint8_t minimum_instruction_length = 0;
  uint8_t default_is_stmt = 0;
  int8_t line_base = 0;
  uint8_t line_range = 0;
  uint8_t opcode_base = 0;
  std::vector<uint8_t> standard_opcode_lengths;
  std::vector<std::string> include_directories;
  std::vector<std::string> file_names;
  std::vector<uint32_t> file_directories;
  std::vector<uint32_t> file_times;
  std::vector<uint32_t> file_lengths;
};

// Where the programs' files and rows go. Each put returns false when the store is full.
struct LineSink {
  std::function<bool(const std::string& name)> put_file;
  std::function<bool(uint32_t address, uint32_t file, uint32_t line)> put_line;
  // A plain function called instead of put_line when set: rows are most of what a load puts.
  bool (*put_line_function)(uint32_t address, uint32_t file, uint32_t line) = nullptr;
  // Called instead of both when set, with the rows of a program gathered up to a few hundred at a time.
  bool (*put_rows_function)(const debuginfo::line_row* rows, size_t count) = nullptr;
  // The compilation folder of the unit whose program starts at that offset in the section; set
  // while the program's files are put.
  std::function<std::string(uint32_t program_offset)> folder_of_program;
  std::string program_folder;
  uint32_t source_file_base = 0;
  uint32_t skipped_programs = 0;  // of DWARF 4 and on
  bool abort_on_line_overflow = false;
  WarnFn warn;
};

// Runs every program of ".debug_line"; returns the load error (0, 13, 14, 21 or 23).
uint8_t read_line_programs(ByteReader section, std::vector<LineProgramHeader>& headers, LineSink& sink);

}  // namespace zdb::readers
