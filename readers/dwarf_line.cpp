#include "readers/dwarf_line.h"

#include "debuginfo/debug_store.h"

namespace zdb::readers {

namespace {

// An include directory joined to a file name. (The shared helper leaves names under three characters
// alone, which would glue a short directory to the file name.)
std::string join_directory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory + name;
  return directory + "\\" + name;
}

struct LineRegisters {
  uint32_t address = 0;
  uint32_t file = 1;
  int32_t line = 1;
  uint32_t column = 0;
  uint8_t is_stmt = 0;
  uint8_t basic_block = 0;
  uint8_t end_sequence = 0;
  uint8_t prologue_end = 0;
  uint8_t epilogue_begin = 0;
  uint32_t isa = 0;
};

void reset_line_registers(LineRegisters& reg, const LineProgramHeader& h) {
  reg = LineRegisters();
  reg.is_stmt = h.default_is_stmt;
}

bool supported_version(uint16_t v) { return v == 2 || v == 3; }

// A LEB128 number at `p`, which moves past it; false when it runs past `end`.
[[gnu::always_inline]] inline bool read_uleb(const uint8_t*& p, const uint8_t* end, uint32_t& v) {
  if (p < end && *p < 0x80) {
    v = *p++;
    return true;
  }
  size_t n = 0;
  if (!decode_uleb(p, static_cast<size_t>(end - p), n, v)) return false;
  p += n;
  return true;
}

// What each special opcode adds to the address and the line, worked out once per program.
void special_steps(const LineProgramHeader& h, uint32_t* address_step, uint32_t* line_step) {
  for (unsigned op = h.opcode_base; op < 256; ++op) {
    const unsigned adjusted = op - h.opcode_base;
    address_step[op] = (adjusted / h.line_range) * h.minimum_instruction_length;
    line_step[op] = static_cast<uint32_t>(h.line_base + static_cast<int>(adjusted % h.line_range));
  }
}

class LineProgram {
public:
  LineProgram(LineProgramHeader& h, LineSink& sink, uint32_t& files_total)
      : h_(h), sink_(sink), files_total_(files_total) {}

  // Reads the header fields after the version; 0 or 21.
  uint8_t read_header(ByteReader& r, size_t program_end, size_t& opcodes_start) {
    h_.header_length = r.u32();
    opcodes_start = r.pos() + h_.header_length;
    if (!r.ok() || uint64_t{r.pos()} + h_.header_length > program_end) return 21;
    h_.minimum_instruction_length = r.u8();
    h_.default_is_stmt = r.u8();
    h_.line_base = static_cast<int8_t>(r.u8());
    h_.line_range = r.u8();
    h_.opcode_base = r.u8();
    if (h_.line_range == 0) return 21;  // the special-opcode arithmetic divides by it
    for (int i = 1; i < h_.opcode_base; ++i) h_.standard_opcode_lengths.push_back(r.u8());
    for (std::string dir = r.cstr(); r.ok() && !dir.empty(); dir = r.cstr())
      h_.include_directories.push_back(dir);
    for (std::string name = r.cstr(); r.ok() && !name.empty(); name = r.cstr()) {
      uint32_t dir = r.uleb(), time = r.uleb(), length = r.uleb();
      add_file(name, dir, time, length);
    }
    return r.ok() ? 0 : 21;
  }

  // Registers the header's files in order; 0 or 13.
  uint8_t register_files() {
    for (size_t i = 0; i < h_.file_names.size(); ++i)
      if (!register_file(i)) return 13;
    return 0;
  }

  // The opcodes from the reader's position to the program's end. Special and standard opcodes, the
  // bulk of a program, are run straight from the bytes; extended ones and opcodes this version does not
  // define go through the reader.
  uint8_t run(ByteReader& r, size_t program_end) {
    const uint8_t e = run_opcodes(r, program_end);
    const uint8_t f = put_rows();
    return e ? e : f;
  }

private:
  uint8_t run_opcodes(ByteReader& r, size_t program_end) {
    reset_line_registers(reg_, h_);
    if (r.pos() >= program_end) return 0;
    const uint8_t* p = r.cursor();
    const uint8_t* const end = p + (program_end - r.pos());
    const uint8_t opcode_base = h_.opcode_base;
    const uint32_t minimum_instruction_length = h_.minimum_instruction_length;
    const uint32_t constant_step = ((255 - opcode_base) / h_.line_range) * minimum_instruction_length;
    uint32_t address_step[256], line_step[256];
    special_steps(h_, address_step, line_step);
    // The registers a row takes live in locals, the rows are written through a pointer (one at a time
    // without put_rows_function), and the row's file number and whether the file register names one
    // of this program's files are worked out when it changes; all of it goes back to the members
    // around whatever goes through them (extended opcodes, other standard ones, the store). The other
    // registers name no row.
    const bool gathered = sink_.put_rows_function != nullptr;
    uint32_t address = 0, file = 0, line = 0, row_file = 0;
    uint32_t file_mask = 0;  // all ones while the file register names one of this program's files
    debuginfo::line_row* out = rows_;
    debuginfo::line_row* const full = gathered ? rows_ + std::size(rows_) : rows_ + 1;
    auto load = [&] {
      address = reg_.address;
      file = reg_.file;
      line = static_cast<uint32_t>(reg_.line);
      out = rows_ + row_count_;
      row_file = sink_.source_file_base + (files_total_ - files_in_program_) + file;
      file_mask = file != 0 && file <= files_in_program_ ? ~0u : 0;
    };
    auto save = [&] {
      reg_.address = address;
      reg_.file = file;
      reg_.line = static_cast<int32_t>(line);
      row_count_ = static_cast<size_t>(out - rows_);
    };
    load();
    // As store_row followed by clear_row_flags.
    auto row = [&]() __attribute__((always_inline))->uint8_t {
      if ((line & file_mask) == 0) return 0;  // line 0, or no file of this program
      *out = {address, row_file, line};
      if (++out != full) return 0;
      save();
      const uint8_t e = gathered ? put_rows() : put_row();
      load();
      return e;
    };
    auto uleb = [&](uint32_t& v) { return read_uleb(p, end, v); };
    auto opcodes = [&]() __attribute__((always_inline))->uint8_t {
      while (p < end) {
        const uint8_t op = *p++;
        if (op >= opcode_base) {
          address += address_step[op];
          line += line_step[op];
          if (const uint8_t e = row()) return e;
          continue;
        }
        if (op == 5 && p < end && *p < 0x80) {  // a one-byte column: no row's
          ++p;
          continue;
        }
        uint32_t v = 0;
        switch (op) {
          case 1:
            if (const uint8_t e = row()) return e;
            continue;
          case 2:
            if (!uleb(v)) return 21;
            address += v * minimum_instruction_length;
            continue;
          case 3: {
            size_t n = 0;
            int32_t d = 0;
            if (!decode_sleb(p, static_cast<size_t>(end - p), n, d)) return 21;
            p += n;
            line += static_cast<uint32_t>(d);
            continue;
          }
          case 4:
            if (!uleb(file)) return 21;
            row_file = sink_.source_file_base + (files_total_ - files_in_program_) + file;
            file_mask = file != 0 && file <= files_in_program_ ? ~0u : 0;
            continue;
          case 5:  // the column: no row's
            if (!uleb(v)) return 21;
            continue;
          case 6:  // is_stmt and basic_block: no row's either
          case 7: continue;
          case 8: address += constant_step; continue;
          case 9:
            if (end - p < 2) return 21;
            address += static_cast<uint32_t>(p[0] << 8 | p[1]);
            p += 2;
            continue;
          default: break;
        }
        save();
        r.seek(program_end - static_cast<size_t>(end - p));
        uint8_t e = op == 0 ? extended(r) : standard(r, op);
        load();
        if (e) return e;
        if (!r.ok()) return 21;
        if (r.pos() >= program_end) break;
        p = r.cursor();
      }
      return 0;
    };
    const uint8_t e = opcodes();
    save();
    return e;
  }

  void add_file(const std::string& name, uint32_t dir, uint32_t time, uint32_t length) {
    h_.file_names.push_back(name);
    h_.file_directories.push_back(dir);
    h_.file_times.push_back(time);
    h_.file_lengths.push_back(length);
  }

  bool register_file(size_t i) {
    uint32_t dir = h_.file_directories[i];
    std::string name = h_.file_names[i];
    if (dir != 0 && dir <= h_.include_directories.size())
      name = join_directory(h_.include_directories[dir - 1], name);
    if (!sink_.put_file(name)) return false;
    ++files_total_;
    ++files_in_program_;
    return true;
  }

  uint8_t store_row() {
    if (reg_.line == 0) return 0;
    // A file register outside this program's files would name another program's file.
    if (reg_.file == 0 || reg_.file > files_in_program_) return 0;
    uint32_t file = sink_.source_file_base + (files_total_ - files_in_program_) + reg_.file;
    if (sink_.put_rows_function) {
      rows_[row_count_++] = {reg_.address, file, static_cast<uint32_t>(reg_.line)};
      return row_count_ == std::size(rows_) ? put_rows() : 0;
    }
    const bool put = sink_.put_line_function ? sink_.put_line_function(reg_.address, file, static_cast<uint32_t>(reg_.line))
                                             : sink_.put_line(reg_.address, file, static_cast<uint32_t>(reg_.line));
    if (!put) return sink_.abort_on_line_overflow ? 23 : 14;
    return 0;
  }

  // The one row written, to the store row by row.
  uint8_t put_row() {
    row_count_ = 0;
    const debuginfo::line_row& x = rows_[0];
    const bool put = sink_.put_line_function ? sink_.put_line_function(x.address, x.file_number, x.line_number)
                                             : sink_.put_line(x.address, x.file_number, x.line_number);
    if (!put) return sink_.abort_on_line_overflow ? 23 : 14;
    return 0;
  }

  // The rows gathered so far, to the store.
  uint8_t put_rows() {
    if (row_count_ == 0) return 0;
    const bool put = sink_.put_rows_function(rows_, row_count_);
    row_count_ = 0;
    if (!put) return sink_.abort_on_line_overflow ? 23 : 14;
    return 0;
  }

  void clear_row_flags() {
    reg_.basic_block = 0;
    reg_.prologue_end = 0;
    reg_.epilogue_begin = 0;
  }


  uint8_t standard(ByteReader& r, uint8_t op) {
    switch (op) {
    case 1: {
      uint8_t e = store_row();
      clear_row_flags();
      return e;
    }
    case 2: reg_.address += r.uleb() * h_.minimum_instruction_length; break;
    case 3: reg_.line = static_cast<int32_t>(static_cast<uint32_t>(reg_.line) + static_cast<uint32_t>(r.sleb())); break;
    case 4: reg_.file = r.uleb(); break;
    case 5: reg_.column = r.uleb(); break;
    case 6: reg_.is_stmt = 1 - reg_.is_stmt; break;
    case 7: reg_.basic_block = 1; break;
    case 8: reg_.address += ((255 - h_.opcode_base) / h_.line_range) * h_.minimum_instruction_length; break;
    case 9: reg_.address += r.u16(); break;
    default:
      for (uint8_t i = 0; i < h_.standard_opcode_lengths[op - 1]; ++i) r.uleb();
      break;
    }
    return 0;
  }

  uint8_t extended(ByteReader& r) {
    uint32_t length = r.uleb();
    uint64_t end = uint64_t{r.pos()} + length;
    if (!r.ok() || end > r.end()) return 21;
    if (length == 0) return 0;
    uint8_t sub = r.u8();
    switch (sub) {
    case 1: reset_line_registers(reg_, h_); break;
    case 2: {
      unsigned size = length - 1;
      reg_.address = static_cast<uint32_t>(size == 1 || size == 2 || size == 4 || size == 8 ? r.sized(size) : 0);
      break;
    }
    case 3: {
      // Files and rows reach the store in the program's order.
      if (const uint8_t e = put_rows()) return e;
      std::string name = r.cstr();
      uint32_t dir = r.uleb(), time = r.uleb(), len = r.uleb();
      if (!r.ok() || r.pos() > end) return 21;
      add_file(name, dir, time, len);
      if (!register_file(h_.file_names.size() - 1)) return 13;
      break;
    }
    default: break;
    }
    return r.seek(end) ? 0 : 21;
  }

  LineProgramHeader& h_;
  LineSink& sink_;
  uint32_t& files_total_;
  uint32_t files_in_program_ = 0;
  LineRegisters reg_;
  debuginfo::line_row rows_[256];
  size_t row_count_ = 0;
};

// Finds the program's length and version at the start, or one to three bytes on; false when none is usable.
bool find_program_start(ByteReader& r, size_t header_pos, LineProgramHeader& h, LineSink& sink) {
  sink.warn("Warning - DWARF line information not compliant with version 2.0");
  sink.warn("DWARF line information begins or ends unexpectedly");
  sink.warn("Attempting to continue loading DWARF information");
  for (unsigned shift = 1; shift <= 3; ++shift) {
    if (!r.seek(header_pos + shift)) return false;
    h.unit_length = r.u32();
    h.version = r.u16();
    if (!r.ok()) return false;
    if (supported_version(h.version) && (shift == 3 || h.unit_length >= 11)) return true;
  }
  return false;
}

}  // namespace

uint8_t read_line_programs(ByteReader r, std::vector<LineProgramHeader>& headers, LineSink& sink) {
  headers.clear();
  if (!r.ok()) return 21;
  uint32_t files_total = 0;
  while (!r.at_end()) {
    size_t header_pos = r.pos();
    headers.emplace_back();
    LineProgramHeader& h = headers.back();
    h.unit_length = r.u32();
    h.version = r.u16();
    if (!r.ok() || h.version == 1) return 21;
    bool fits = uint64_t{header_pos} + 4 + h.unit_length <= r.end();
    if ((h.version == 4 || h.version == 5) && h.unit_length >= 11 && fits) {
      sink.warn("Warning - DWARF version " + std::to_string(h.version) +
                " line number program skipped: only DWARF 2.0 line information is read");
      ++sink.skipped_programs;
      r.seek(header_pos + 4 + h.unit_length);
      headers.pop_back();
      continue;
    }
    if (!supported_version(h.version) || h.unit_length < 11) {
      if (!find_program_start(r, header_pos, h, sink)) return 21;
    }
    uint64_t program_end = uint64_t{r.pos()} - 2 + h.unit_length;
    if (program_end > r.end()) return 21;
    ByteReader p = r.window(r.pos(), program_end);
    sink.program_folder.clear();
    if (sink.folder_of_program)
      sink.program_folder = sink.folder_of_program(static_cast<uint32_t>(header_pos - r.begin()));
    LineProgram program(h, sink, files_total);
    size_t opcodes_start = 0;
    uint8_t e = program.read_header(p, static_cast<size_t>(program_end), opcodes_start);
    if (!e) e = program.register_files();
    if (!e && !p.seek(opcodes_start)) e = 21;
    if (!e) e = program.run(p, static_cast<size_t>(program_end));
    if (e) return e;
    r.seek(program_end);
  }
  return 0;
}

}  // namespace zdb::readers
