#include "debuginfo/dump_files.h"

#include <fstream>

#include "shell/app_state.h"
#include "shell/strutil.h"

namespace zdb::debuginfo {

std::string hex2(uint32_t v) { return shell::hex_byte(static_cast<uint8_t>(v)); }
std::string hex4(uint32_t v) { return shell::hex_word(static_cast<uint16_t>(v)); }
std::string hex8(uint32_t v) { return shell::hex_long(v); }
std::string dec5(uint32_t v) { return shell::pad_left(std::to_string(v), 5); }

void write_dump_line(std::ostream& out, std::string_view text) {
  out << text << "\r\n";
}

void write_byte_block(std::ostream& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (i % 16 == 0) out << ' ';
    out << hex2(bytes[i]);
    if (i % 16 == 15 || i + 1 == count) out << "\r\n";
  }
}

void write_load_trace_record(std::ostream& out, uint32_t address, const uint8_t* data, size_t length) {
  write_dump_line(out, "");
  write_dump_line(out, "debug_dll_load_address = " + hex8(address));
  write_byte_block(out, data, length);
}

std::string store_file_path(std::string_view file) { return shell::program_file(file); }

template <class Body>
static bool write_dump(std::string_view file, Body body) {
  std::ofstream out(store_file_path(file), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  body(out);
  out.flush();
  return static_cast<bool>(out);
}

bool write_datalist_dump(const core_store& s) {
  return write_dump("datalist.dat", [&](std::ostream& out) {
    write_dump_line(out, "Total Records = " + std::to_string(s.load.object_record_count));
    write_dump_line(out, "Total Bytes = " + std::to_string(s.load.object_byte_total));
    write_dump_line(out, "");
    for (const object_record* r = s.deb.object_list_head; r; r = r->next) {
      write_dump_line(out, "Address $" + hex8(r->address) + "(length=" + hex4(r->length) + ") :");
      write_byte_block(out, r->data.data(), r->length);
    }
  });
}

bool write_file_dump(const core_store& s) {
  return write_dump("file.dat", [&](std::ostream& out) {
    uint32_t i = 0;
    for (const auto& f : s.deb.source_file_names) write_dump_line(out, " " + hex2(++i) + "  " + f->name);
  });
}

bool write_line_dump(const core_store& s) {
  return write_dump("line.dat", [&](std::ostream& out) {
    for (const debug_line_record& r : s.index.lines)
      write_dump_line(out, hex8(r.address) + " " + hex2(r.file_number()) + "/" + dec5(r.line_number()));
  });
}

bool write_symbol_dump(const core_store& s) {
  return write_dump("symbol.dat", [&](std::ostream& out) {
    for (const debug_symbol_record* m = s.deb.symbol_list_head; m; m = m->right())
      for (const debug_symbol_record* r = m; r; r = r->chain)
        write_dump_line(out, hex2(r->attribute) + "-" + hex4(r->type_number) + " " + hex8(r->scope_low) + "..." +
                                 hex8(r->scope_high) + " " + hex8(r->address) + " " + r->name);
  });
}

bool write_address_dump(const core_store& s) {
  return write_dump("address.dat", [&](std::ostream& out) {
    for (const debug_address_record& r : s.index.addresses) {
      const debug_symbol_record* sym = r.symbol;
      write_dump_line(out, hex8(r.address) + " " + hex4(sym ? sym->attribute : 0) + "-" +
                               hex4(sym ? sym->type_number : 0) + " " + (sym ? sym->name : std::string()));
    }
  });
}

bool write_type_dump(const core_store& s) {
  return write_dump("type.dat", [&](std::ostream& out) {
    for (const debug_type_record* t = s.deb.type_list_head; t; t = t->next) {
      write_dump_line(out, "T" + hex4(t->number) + "(" + hex4(t->kind) + ") " + t->name);
      if (t->more) {
        const auto& bytes = t->more->more_bytes;
        write_byte_block(out, bytes.data(), std::min<size_t>(t->more->more_length, bytes.size()));
      }
    }
  });
}

}  // namespace zdb::debuginfo
