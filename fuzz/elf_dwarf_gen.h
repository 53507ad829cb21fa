// Builds a PowerPC executable with DWARF 2/3 debug information from a fuzz input: the ELF and section
// layout is always sound, and the input chooses the entries, forms, values, line programs, call frame
// rules, location lists and symbols, with a rare broken field, so the readers run past their format checks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"

namespace zdb::fuzz {

namespace elf_gen {

// What value() writes for an attribute: each kind picks its own range and, for most kinds, one of
// several forms. The attribute number itself comes from attr_spec.
enum kind : uint8_t { k_name, k_low, k_high, k_type, k_ref, k_const, k_flag, k_loc, k_file, k_line, k_lang, k_stmt,
                      k_size, k_encoding, k_member, k_upper, k_frame, k_producer };
// One attribute of a shape: the number written into the abbreviation, and the kind value() fills
// it with.
struct attr_spec {
  uint16_t at;
  kind k;
};
// An entry template: its tag, whether it may own children, and its attributes in the order they
// are written. entry() still makes an entry childless at depth 6, so `children` is only an upper
// bound.
struct shape {
  uint16_t tag;
  bool children;
  std::vector<attr_spec> attrs;
  uint16_t child_tag;  // the shape its children mostly take (0: any)
};

// Built once. entry() and unit() pick from it uniformly, and child_shape() takes the first shape
// whose tag equals a parent's child_tag. Type references aim at entries whose tag entry() lists as
// a type, and fall back to any entry when a unit has none.
inline const std::vector<shape>& shapes() {
  static const std::vector<shape> s = {
      {0x24, false, {{0x03, k_name}, {0x0b, k_size}, {0x3e, k_encoding}}, 0},             // base type
      {0x0f, false, {{0x0b, k_size}, {0x49, k_type}}, 0},                                 // pointer
      {0x16, false, {{0x03, k_name}, {0x49, k_type}, {0x3a, k_file}, {0x3b, k_line}}, 0},  // typedef
      {0x26, false, {{0x49, k_type}}, 0},                                                 // const
      {0x35, false, {{0x49, k_type}}, 0},                                                 // volatile
      {0x13, true, {{0x03, k_name}, {0x0b, k_size}, {0x3a, k_file}}, 0x0d},               // structure
      {0x17, true, {{0x03, k_name}, {0x0b, k_size}}, 0x0d},                               // union
      {0x0d, false, {{0x03, k_name}, {0x49, k_type}, {0x38, k_member}}, 0},               // member
      {0x01, true, {{0x49, k_type}}, 0x21},                                               // array
      {0x21, false, {{0x49, k_type}, {0x2f, k_upper}}, 0},                                // subrange
      {0x04, true, {{0x03, k_name}, {0x0b, k_size}}, 0x28},                               // enumeration
      {0x28, false, {{0x03, k_name}, {0x1c, k_const}}, 0},                                // enumerator
      {0x2e, true, {{0x03, k_name}, {0x3f, k_flag}, {0x3a, k_file}, {0x3b, k_line}, {0x49, k_type}, {0x11, k_low},
                    {0x12, k_high}, {0x40, k_frame}}, 0},                                 // subprogram
      {0x05, false, {{0x03, k_name}, {0x49, k_type}, {0x02, k_loc}}, 0},                  // parameter
      {0x34, false, {{0x03, k_name}, {0x49, k_type}, {0x02, k_loc}, {0x3f, k_flag}, {0x3a, k_file},
                     {0x3b, k_line}}, 0},                                                 // variable
      {0x0b, true, {{0x11, k_low}, {0x12, k_high}}, 0x34},                                // lexical block
      {0x1d, true, {{0x31, k_ref}, {0x11, k_low}, {0x12, k_high}, {0x58, k_file}, {0x59, k_line}}, 0},  // inlined
      {0x15, true, {{0x49, k_type}, {0x27, k_flag}}, 0x05},                               // subroutine type
  };
  return s;
}

// The common pool for name(): entry names and ELF symbol names both draw from it, and str() stores
// a repeated text in .debug_str only once.
inline const char* const names[] = {"main", "i", "count", "buf", "s_t", "next", "value", "int", "char",
                                    "unsigned int", "float", "handler", "data", "x", "y", "_start", "timer"};

// Draws every choice from one byte_source in a fixed order, so equal inputs give equal files. The
// sinks are members that build() fills and never clears, so a generator makes one file.
class generator {
 public:
  // The source is held by reference and must outlive the generator.
  explicit generator(byte_source& in) : in_(in) {}

  // The call order fixes the layout. The units fill the abbreviation, info, line, string and
  // location sinks, then frames and symbols are added, and link() draws the section contents last.
  // text_size_ runs from 64 to 4156 bytes (4 × 16 to 4 × 1039), and data_size_ from 0 to 1020.
  std::vector<uint8_t> build() {
    text_size_ = 4 * (16 + in_.below(1024));
    data_size_ = 4 * in_.below(256);
    // Read only by link(), which then gives the data segment a load address right after the code.
    data_in_flash_ = in_.flag();
    // One to three units, each given an equal slice of .text.
    const unsigned units = 1 + in_.below(3);
    for (unsigned u = 0; u < units; ++u) unit(u, units);
    frames();
    symbols();
    return link();
  }

 private:
  static constexpr uint32_t text_base = 0x00010000, data_base = 0x40000000;
  byte_source& in_;
  uint32_t text_size_ = 0, data_size_ = 0;
  bool data_in_flash_ = false;
  // One sink per section. The DWARF sinks hold all units one after another, and symtab_ and
  // strtab_ are filled by symbols().
  byte_sink abbrev_, info_, line_, str_, loc_, frame_, symtab_, strtab_;
  // Texts already in .debug_str with their offsets, so each text is stored once.
  std::map<std::string, uint32_t> strings_;

  // A reference whose target is not known yet: value() writes zeros of the form's width, and
  // unit() patches them after the unit's last entry.
  struct fixup {
    size_t at;           // in the unit's body
    uint16_t form;
    bool type;           // wants a type entry
    // Picks the target among the candidates modulo their count; 0xFF instead aims past the unit.
    uint8_t choice;
  };
  // Everything a unit builds before its header can be written, since the header's length needs the
  // body's size.
  struct unit_state {
    uint16_t version = 2;
    uint8_t address_size = 4;
    uint32_t low = 0, high = 0;
    unsigned files = 1;
    byte_sink body;                         // entries, offsets relative to the unit's start
    std::map<std::string, uint32_t> codes;  // abbreviation by its text
    byte_sink abbrevs;
    std::vector<uint32_t> entries, types;   // entry offsets from the unit's start
    std::vector<fixup> fixups;
    // Entries made so far; entry() stops adding once this passes 300.
    unsigned count = 0;
  };

  // Offset of s in .debug_str, appending it with its terminating zero the first time. Example:
  // with .debug_str empty, str("main") returns 0 and a following str("i") returns 5.
  uint32_t str(const std::string& s) {
    auto it = strings_.find(s);
    if (it != strings_.end()) return it->second;
    const uint32_t at = uint32_t(str_.size());
    str_.cstr(s);
    return strings_[s] = at;
  }
  // One draw in eight gives a random text of up to 40 characters, spaces and brackets included;
  // otherwise one of names.
  std::string name() {
    return in_.rarely(8) ? in_.text(40, "abcdefghijklmnopqrstuvwxyz_0123456789 .[]*$") : in_.pick(std::vector<std::string>(std::begin(names), std::end(names)));
  }
  // A word-aligned address from low to high inclusive. With low 0x10000 and high 0x10020, below(9)
  // gives 0 to 8, so the result runs from 0x10000 to 0x10020.
  uint32_t text_address(const unit_state& u) { return u.low + 4 * in_.below((u.high - u.low) / 4 + 1); }

  // One to three operations, each with its operands; the last choice appends up to six raw bytes.
  // Each operation is drawn independently, so piece may follow any operation.
  void expression(byte_sink& out, const unit_state& u) {
    const unsigned ops = 1 + in_.below(3);
    for (unsigned i = 0; i < ops; ++i) {
      switch (in_.below(10)) {
      // The address ranges over the data section and up to seven bytes past its end.
      case 0: out.u8(0x03), out.u32(data_base + in_.below(data_size_ + 8)); break;  // addr
      // The offset byte is read as signed, so it spans -128 to 127 before the LEB128 encoding.
      case 1: out.u8(0x91), out.sleb(int8_t(in_.u8())); break;                      // fbreg
      case 2: out.u8(0x50 + in_.below(32)); break;                                  // reg n
      case 3: out.u8(0x70 + in_.below(32)), out.sleb(int8_t(in_.u8())); break;      // breg n
      case 4: out.u8(0x23), out.uleb(in_.u8()); break;                              // plus_uconst
      case 5: out.u8(0x90), out.uleb(in_.below(130)); break;                        // regx
      case 6: out.u8(0x30 + in_.below(32)); break;                                  // lit n
      case 7: out.u8(0x93), out.uleb(in_.below(9)); break;                          // piece
      case 8: out.u8(0x06); break;                                                  // deref
      default: out.append(in_.bytes(6)); break;
      }
    }
    (void)u;
  }

  // One attribute: its form and its value in the unit's body.
  uint16_t value(unit_state& u, const attr_spec& a) {
    byte_sink& b = u.body;
    switch (a.k) {
    // Names and producers go in either inline (form 8) or as a .debug_str offset (form 14). One
    // draw in 32 replaces the offset with a random word.
    case k_name: case k_producer: {
      const std::string s = a.k == k_producer ? in_.pick<std::string>({"GNU C 12.2.0", "HD EABI PPC C-COMPILER", "ICC6812", ""}) : name();
      if (in_.flag()) return b.cstr(s), 8;  // string
      b.u32(in_.rarely(32) ? in_.u32() : str(s));
      return 14;  // strp
    }
    // Addresses are four bytes, whatever the unit's address_size says.
    case k_low: b.u32(text_address(u)); return 1;
    // high is its own draw, independent of low's: a random text address plus four, or plus nothing
    // one time in 16.
    case k_high: b.u32(text_address(u) + (in_.rarely() ? 0 : 4)); return 1;
    // References are written as zeros and recorded as a fixup, and the form decides their width.
    // Form 18 takes two bytes, form 21 a five-byte padded LEB128 and the rest four; form 19 is
    // drawn three times in six.
    case k_type: case k_ref: {
      const uint16_t form = in_.pick<uint16_t>({19, 19, 19, 21, 16, 18});
      u.fixups.push_back({b.size(), form, a.k == k_type, in_.u8()});
      const unsigned width = form == 18 ? 2 : form == 21 ? 5 : 4;
      for (unsigned i = 0; i < width; ++i) b.u8(0);
      return form;
    }
    case k_const: case k_upper: case k_size: case k_file: case k_line: case k_encoding: case k_lang: {
      // Files run from 1 to files + 1. Upper bounds stay below 40 unless one draw in 16 widens
      // them to any 32-bit value. Plain constants are a random word shifted right by 0 to 31 bits,
      // so both small and large values come up.
      uint32_t v = a.k == k_size ? in_.pick<uint32_t>({1, 2, 4, 8, 0, 3, 12, 64})
                 : a.k == k_file ? 1 + in_.below(u.files + 1)
                 : a.k == k_encoding ? in_.pick<uint32_t>({1, 2, 4, 5, 6, 7, 8, 0x10})
                 : a.k == k_lang ? in_.pick<uint32_t>({1, 12, 2, 4})
                 : a.k == k_upper ? in_.below(in_.rarely() ? 0xFFFFFFFF : 40)
                 : in_.u32() >> in_.below(32);
      // The encoding is drawn apart from the value. u8 and u16 keep only the low bytes, so a large
      // constant written in forms 11 or 5 is cut short.
      switch (in_.below(5)) {
      case 0: b.u8(v); return 11;
      case 1: b.u16(v); return 5;
      case 2: b.u32(v); return 6;
      case 3: b.sleb(int32_t(v)); return 13;
      default: b.uleb(v); return 15;
      }
    }
    case k_flag: b.u8(in_.flag()); return 12;
    // unit() writes its statement list attribute itself from stmt_offset_ and does not come
    // through here.
    case k_stmt: b.u32(uint32_t(line_.size())); return 6;
    // Half the member offsets are a single byte (form 11). The other half fall through and become
    // a block holding one plus_uconst.
    case k_member:
      if (in_.flag()) return b.u8(in_.below(64)), 11;
      [[fallthrough]];
    case k_loc: case k_frame: {
      // One location in six is a four-byte offset into .debug_loc instead of an inline expression.
      if (a.k == k_loc && in_.rarely(6)) {  // a location list
        b.u32(location_list(u));
        return 6;
      }
      byte_sink e;
      if (a.k == k_member) e.u8(0x23), e.uleb(in_.below(64));
      else expression(e, u);
      // An expression is at most 18 bytes, so the one-byte length of form 10 always holds it. Form
      // 3, with a two-byte length, is used one time in eight.
      if (in_.rarely(8)) return b.u16(uint32_t(e.size())), b.append(e.out), 3;  // block2
      b.u8(uint32_t(e.size())), b.append(e.out);
      return 10;  // block1
    }
    }
    return 11;
  }

  // Appends a list of zero to three entries to .debug_loc and returns where it starts. Each entry
  // is a begin and an end offset (end = begin + 0 to 60), then a two-byte length and its
  // expression. A pair of zero words ends the list, so n = 0 leaves only those eight bytes.
  uint32_t location_list(const unit_state& u) {
    const uint32_t at = uint32_t(loc_.size());
    const unsigned n = in_.below(4);
    for (unsigned i = 0; i < n; ++i) {
      const uint32_t begin = 4 * in_.below(64);
      loc_.u32(begin), loc_.u32(begin + 4 * in_.below(16));
      byte_sink e;
      expression(e, u);
      loc_.u16(uint32_t(e.size())), loc_.append(e.out);
    }
    loc_.u32(0), loc_.u32(0);
    return at;
  }

  // Returns the code for this tag, children flag and attribute/form list, and declares it the
  // first time. The key text lets equal layouts share a code. Codes count from 1 in order of first
  // use within a unit, so the unit entry always gets 1.
  uint32_t code_for(unit_state& u, uint16_t tag, bool children, const std::vector<std::pair<uint16_t, uint16_t>>& attrs) {
    std::string key = std::to_string(tag) + (children ? "+" : "-");
    for (auto& [at, form] : attrs) key += "," + std::to_string(at) + ":" + std::to_string(form);
    auto it = u.codes.find(key);
    if (it != u.codes.end()) return it->second;
    const uint32_t code = uint32_t(u.codes.size()) + 1;
    u.codes[key] = code;
    // The declaration: code, tag, a children byte, then each attribute and its form, ended by two
    // zeros.
    u.abbrevs.uleb(code), u.abbrevs.uleb(tag), u.abbrevs.u8(children);
    for (auto& [at, form] : attrs) u.abbrevs.uleb(at), u.abbrevs.uleb(form);
    u.abbrevs.u8(0), u.abbrevs.u8(0);
    return code;
  }

  // One entry and its children. The code goes in a padded LEB128 of five bytes, patched once the
  // abbreviation's forms are known.
  void entry(unit_state& u, const shape& s, unsigned depth) {
    // Past 300 entries nothing is written at all, so a parent simply ends up with fewer children.
    if (++u.count > 300) return;
    const uint32_t offset = uint32_t(u.body.size());
    u.entries.push_back(offset);
    // Offsets that a type reference may aim at; all other entries join only the general pool.
    if (s.tag == 0x24 || s.tag == 0x0f || s.tag == 0x16 || s.tag == 0x13 || s.tag == 0x01 || s.tag == 0x04 ||
        s.tag == 0x15 || s.tag == 0x26)
      u.types.push_back(offset);
    // Five placeholder bytes: four with the continuation bit, then 0, which is overwritten below.
    const size_t code_at = u.body.size();
    for (int i = 0; i < 4; ++i) u.body.u8(0x80);
    u.body.u8(0);
    std::vector<std::pair<uint16_t, uint16_t>> attrs;
    for (const attr_spec& a : s.attrs) {
      // Each attribute is left out one time in five, which yields a new abbreviation layout.
      if (in_.rarely(5)) continue;  // attributes are optional
      attrs.push_back({a.at, value(u, a)});
    }
    // The drawn form only selects a kind whose value() output suits it, and value() then chooses
    // the actual form. A drawn 8 may come out as 14, and a drawn 10 as 6 or 3.
    if (in_.rarely(24)) {  // an attribute this reader does not know, in any form
      const uint16_t form = in_.pick<uint16_t>({11, 5, 6, 8, 15, 13, 10, 12});
      const attr_spec odd{uint16_t(in_.below(0x2100)), form == 8 ? k_name : form == 10 ? k_loc : form == 12 ? k_flag : k_const};
      attrs.push_back({odd.at, value(u, odd)});
    }
    // A deeper entry is declared childless even when its shape has children.
    const bool children = s.children && depth < 6;
    uint32_t code = code_for(u, s.tag, children, attrs);
    // Seven bits per byte, with the continuation bit set on the first four: code 3 becomes 83 80
    // 80 80 00.
    for (int i = 0; i < 4; ++i) u.body.out[code_at + i] = uint8_t(0x80 | ((code >> (7 * i)) & 0x7F));
    u.body.out[code_at + 4] = uint8_t(code >> 28);
    if (!children) return;
    // Zero to five children. The zero byte after them ends the list even when there are none.
    const unsigned n = in_.below(6);
    for (unsigned i = 0; i < n; ++i) entry(u, child_shape(s), depth + 1);
    u.body.u8(0);
  }

  // Three times in four, a parent with a child_tag gets that shape; otherwise any shape, which may
  // itself be a parent.
  const shape& child_shape(const shape& parent) {
    const auto& all = shapes();
    if (parent.child_tag && !in_.rarely(4))
      for (const shape& s : all)
        if (s.tag == parent.child_tag) return s;
    return all[in_.below(uint32_t(all.size()))];
  }

  // Writes one compilation unit. The line program comes first, since the unit entry carries its
  // offset. Then come the entries, the patched references, the abbreviation table, and the header
  // followed by the body.
  void unit(unsigned index, unsigned units) {
    unit_state u;
    u.version = in_.rarely(12) ? in_.pick<uint16_t>({4, 1, 0xFFFF}) : in_.pick<uint16_t>({2, 3});
    u.address_size = in_.rarely(24) ? in_.pick<uint8_t>({2, 8, 0, 1}) : 4;
    // Precedence makes this (text_size_ / units) & ~3. With 100 bytes and 3 units, each slice is
    // 32, and the last 4 bytes belong to no unit.
    const uint32_t slice = text_size_ / units & ~3u;
    u.low = text_base + index * slice;
    u.high = u.low + slice;
    // One to five files in the line table; file attributes and set_file draw against this count.
    u.files = 1 + in_.below(5);
    line_program(u);
    // The unit entry.
    const std::vector<attr_spec> unit_attrs = {{0x03, k_name}, {0x25, k_producer}, {0x13, k_lang}, {0x10, k_stmt},
                                               {0x11, k_low}, {0x12, k_high}, {0x1b, k_name}};
    const size_t code_at = u.body.size();
    // Placeholder for the unit entry's code, patched the same way as in entry().
    for (int i = 0; i < 5; ++i) u.body.u8(i < 4 ? 0x80 : 0);
    std::vector<std::pair<uint16_t, uint16_t>> attrs;
    for (const attr_spec& a : unit_attrs) {
      // The statement list is left out one time in 24. Otherwise it points at the program
      // line_program() just wrote.
      if (a.k == k_stmt && in_.rarely(24)) continue;
      if (a.k == k_stmt) {
        attrs.push_back({a.at, 6});
        u.body.u32(stmt_offset_);
        continue;
      }
      attrs.push_back({a.at, value(u, a)});
    }
    const uint32_t code = code_for(u, 0x11, true, attrs);
    for (int i = 0; i < 4; ++i) u.body.out[code_at + i] = uint8_t(0x80 | ((code >> (7 * i)) & 0x7F));
    u.body.out[code_at + 4] = uint8_t(code >> 28);
    // One to 24 top-level entries, then the zero that ends the unit entry's children.
    const unsigned n = 1 + in_.below(24);
    for (unsigned i = 0; i < n; ++i) entry(u, shapes()[in_.below(uint32_t(shapes().size()))], 1);
    u.body.u8(0);
    // References, now that every entry has its offset.
    const uint32_t unit_at = uint32_t(info_.size());
    // Header bytes before the body: 4 for the length, 2 for the version, 4 for the abbreviation
    // offset and 1 for the address size. Body offsets plus 11 are offsets from the unit's start,
    // and unit_at is where that start lies in .debug_info.
    const uint32_t header = 11;
    for (const fixup& f : u.fixups) {
      // Type references draw from type entries when there are any, otherwise from every entry;
      // with no entries at all the target is 0.
      const auto& pool = f.type && !u.types.empty() ? u.types : u.entries;
      uint32_t target = pool.empty() ? 0 : pool[f.choice % pool.size()] + header;
      if (f.choice == 0xFF) target = 0xFFFFFF;  // past the unit
      // Form 16 is counted from the start of .debug_info, not from the unit.
      if (f.form == 16) target += unit_at;
      if (f.form == 18) {
        u.body.out[f.at] = uint8_t(target >> 8), u.body.out[f.at + 1] = uint8_t(target);
      } else if (f.form == 21) {
        for (int i = 0; i < 4; ++i) u.body.out[f.at + i] = uint8_t(0x80 | ((target >> (7 * i)) & 0x7F));
        u.body.out[f.at + 4] = uint8_t(target >> 28);
      } else {
        u.body.patch32(f.at, target);
      }
    }
    const uint32_t abbrev_at = uint32_t(abbrev_.size());
    abbrev_.append(u.abbrevs.out);
    // Ends this unit's abbreviation table.
    abbrev_.u8(0);
    // Length of the rest of the unit: the 7 header bytes after the length field plus the body. One
    // time in 32 it is raised by up to 255.
    info_.u32(uint32_t(u.body.size()) + 7 + (in_.rarely(32) ? in_.u8() : 0));
    info_.u16(u.version);
    info_.u32(abbrev_at);
    info_.u8(u.address_size);
    info_.append(u.body.out);
  }

  // Set by line_program() and read by unit() right after it, so it holds the current unit's
  // program.
  uint32_t stmt_offset_ = 0;

  // Appends one line program to .debug_line. The header after header_length is built in h and the
  // opcodes in p, so both lengths are known before the prefix is written.
  void line_program(unit_state& u) {
    stmt_offset_ = uint32_t(line_.size());
    byte_sink h;  // after header_length
    // The opcode base is 13 in two draws of three, else 10; one time in ten it is any byte. That
    // decides how many standard opcode lengths follow and where special opcodes begin.
    const uint8_t opcode_base = in_.rarely(10) ? in_.u8() : in_.pick<uint8_t>({13, 10, 13});
    const uint8_t line_range = in_.rarely(16) ? in_.u8() : 14;
    const int8_t line_base = in_.rarely(16) ? int8_t(in_.u8()) : -5;
    h.u8(in_.rarely(16) ? in_.u8() : 4);  // minimum instruction length
    h.u8(1);
    h.u8(uint8_t(line_base));
    h.u8(line_range);
    h.u8(opcode_base);
    // Lengths for standard opcodes 1 to 12 in order. Opcodes from 13 up, or any opcode one time in
    // 32, get a random length below 4.
    static const uint8_t standard[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (unsigned i = 1; i < opcode_base; ++i) h.u8(i < 13 && !in_.rarely(32) ? standard[i - 1] : in_.below(4));
    const unsigned dirs = in_.below(3);
    // Each directory has its index appended, so no two directory texts are equal.
    for (unsigned i = 0; i < dirs; ++i) h.cstr(in_.pick<std::string>({"/src", "C:\\work\\app", "../lib", ""}) + std::to_string(i));
    h.u8(0);
    for (unsigned i = 0; i < u.files; ++i) {
      h.cstr(in_.pick<std::string>({"main.c", "util.c", "types.h", "startup.s", "x.c"}));
      // Directory index 0 to dirs, then a zero time and a zero length.
      h.uleb(in_.below(dirs + 1)), h.uleb(0), h.uleb(0);
    }
    h.u8(0);
    byte_sink p;
    const unsigned sequences = 1 + in_.below(3);
    for (unsigned s = 0; s < sequences; ++s) {
      // Each sequence opens with set_address: 0, length 5, sub-opcode 2 and a four-byte address,
      // which one time in 16 is any word.
      p.u8(0), p.uleb(5), p.u8(2), p.u32(in_.rarely(16) ? in_.u32() : text_address(u));
      const unsigned ops = in_.below(64);
      for (unsigned i = 0; i < ops; ++i) line_op(p, u, opcode_base);
      p.u8(0), p.uleb(1), p.u8(1);  // end of sequence
    }
    const uint16_t version = in_.rarely(16) ? in_.pick<uint16_t>({4, 1, 5}) : in_.pick<uint16_t>({2, 3});
    // The unit length counts the version (2), header_length (4), the header and the program.
    line_.u32(uint32_t(2 + 4 + h.size() + p.size()));
    line_.u16(version);
    line_.u32(uint32_t(h.size()) + (in_.rarely(32) ? in_.u8() : 0));
    line_.append(h.out);
    line_.append(p.out);
  }

  // Appends one line opcode; special opcodes take four draws in 14.
  void line_op(byte_sink& p, const unit_state& u, uint8_t opcode_base) {
    switch (in_.below(14)) {
    // Special opcodes span opcode_base to 255; with a base of 0, any byte.
    case 0: case 1: case 2: case 3: p.u8(opcode_base + in_.below(256u - opcode_base)); break;  // special
    case 4: p.u8(2), p.uleb(in_.below(64)); break;                                             // advance_pc
    case 5: p.u8(3), p.sleb(int8_t(in_.u8())); break;                                          // advance_line
    case 6: p.u8(4), p.uleb(in_.below(u.files + 2)); break;                                    // set_file
    case 7: p.u8(5), p.uleb(in_.below(80)); break;                                             // set_column
    case 8: p.u8(in_.pick<uint8_t>({1, 6, 7, 8})); break;  // copy, negate_stmt, basic_block, const_add_pc
    case 9: p.u8(9), p.u8(in_.u8()), p.u8(in_.u8()); break;  // fixed_advance_pc
    case 10:  // define_file
      // Length 9 is sub-opcode 1, plus "df.c" with its zero 5, plus three one-byte LEB128 zeros 3.
      p.u8(0), p.uleb(9), p.u8(3), p.cstr("df.c"), p.uleb(0), p.uleb(0), p.uleb(0);
      break;
    case 11: p.u8(0), p.uleb(5), p.u8(2), p.u32(text_address(u)); break;  // set_address
    case 12: {  // an extended opcode nobody defines
      const auto b = in_.bytes(8);
      // Sub-opcodes 0x80 to 0xFE with up to eight operand bytes; the length includes the
      // sub-opcode byte.
      p.u8(0), p.uleb(b.size() + 1), p.u8(0x80 + in_.below(0x7F)), p.append(b);
      break;
    }
    // Any standard opcode from 1 to opcode_base − 1, with one LEB128 operand whatever length the
    // header gave it; opcode 1 when the base is 0 or 1.
    default: p.u8(1 + in_.below(opcode_base > 1 ? opcode_base - 1 : 1)), p.uleb(in_.below(16)); break;
    }
  }

  // Appends one CIE at offset 0 of .debug_frame and up to five FDEs pointing at it.
  void frames() {
    const size_t cie_at = frame_.size();
    byte_sink c;
    // CIE body: id 0xFFFFFFFF, version 1, augmentation, code alignment 4, data alignment −4 and
    // return register 65, then def_cfa with register 1 and offset 0.
    c.u32(0xFFFFFFFF), c.u8(1), c.cstr(in_.rarely(16) ? "zR" : ""), c.uleb(4), c.sleb(-4), c.u8(65);
    c.u8(0x0c), c.uleb(1), c.uleb(0);
    frame_.u32(uint32_t(c.size())), frame_.append(c.out);
    const unsigned n = in_.below(6);
    for (unsigned i = 0; i < n; ++i) {
      byte_sink f;
      // The CIE pointer is 0; one time in 24 it points four bytes into the CIE.
      f.u32(uint32_t(cie_at) + (in_.rarely(24) ? 4 : 0));
      // The start lies inside .text, with a range of 0 to 252 bytes.
      const uint32_t start = text_base + 4 * in_.below(text_size_ / 4);
      f.u32(start), f.u32(4 * in_.below(64));
      const unsigned k = in_.below(12);
      for (unsigned j = 0; j < k; ++j) {
        switch (in_.below(9)) {
        case 0: f.u8(0x40 | in_.below(64)); break;                       // advance_loc
        case 1: f.u8(0x80 | in_.below(64)), f.uleb(in_.below(32)); break;  // offset
        case 2: f.u8(0xC0 | in_.below(64)); break;                       // restore
        case 3: f.u8(0x0e), f.uleb(in_.u8()); break;                     // def_cfa_offset
        case 4: f.u8(0x0d), f.uleb(in_.below(66)); break;                // def_cfa_register
        case 5: f.u8(0x02), f.u8(in_.u8()); break;                       // advance_loc1
        case 6: f.u8(in_.pick<uint8_t>({0x0a, 0x0b, 0x00})); break;      // remember, restore state, nop
        case 7: f.u8(0x0c), f.uleb(in_.below(66)), f.uleb(in_.u8()); break;  // def_cfa
        default: f.append(in_.bytes(4)); break;
        }
      }
      while (f.size() % 4) f.u8(0);
      // The body has been padded to a multiple of four with zeros, the nop opcode. The length
      // prefix counts the body only.
      frame_.u32(uint32_t(f.size())), frame_.append(f.out);
    }
  }

  // Fills .symtab and .strtab, each starting with a null entry (16 zero bytes, one zero byte). Up
  // to 19 symbols follow, 16 bytes each: name offset, value, size, info, other and section index.
  void symbols() {
    strtab_.u8(0);
    for (int i = 0; i < 16; ++i) symtab_.u8(0);
    const unsigned n = in_.below(20);
    for (unsigned i = 0; i < n; ++i) {
      const bool function = in_.flag();
      const uint32_t at = uint32_t(strtab_.size());
      strtab_.cstr(name());
      symtab_.u32(at);
      // Functions get a text address and section 1, data an address in .data and section 2,
      // matching .text and .data in link()'s table. One draw in 16 replaces the info byte or the
      // section index with any value.
      symtab_.u32(function ? text_base + 4 * in_.below(text_size_ / 4) : data_base + in_.below(data_size_ + 1));
      symtab_.u32(in_.below(64));
      symtab_.u8(in_.rarely() ? in_.u8() : function ? 0x12 : 0x11);
      symtab_.u8(0);
      symtab_.u16(in_.rarely() ? in_.u16() : function ? 1 : 2);
    }
  }

  // Lays the sections out after the ELF header and the two program headers, each at a four-byte
  // boundary, then writes the section header table.
  std::vector<uint8_t> link() {
    struct section {
      std::string name;
      uint32_t type, flags, addr;
      std::vector<uint8_t> bytes;
      uint32_t link = 0, info = 0, entsize = 0;
    };
    // Section contents are the last draws, so a short input leaves them zero.
    std::vector<uint8_t> text(text_size_), data(data_size_);
    for (auto& b : text) b = in_.u8();
    for (auto& b : data) b = in_.u8();
    std::vector<section> sections = {
        {"", 0, 0, 0, {}},
        {".text", 1, 6, text_base, text},
        {".data", 1, 3, data_base, data},
        {".debug_abbrev", 1, 0, 0, abbrev_.out},
        {".debug_info", 1, 0, 0, info_.out},
        {".debug_line", 1, 0, 0, line_.out},
        {".debug_str", 1, 0, 0, str_.out},
        {".debug_loc", 1, 0, 0, loc_.out},
        {".debug_frame", 1, 0, 0, frame_.out},
        {".symtab", 2, 0, 0, symtab_.out, 10, 1, 16},
        {".strtab", 3, 0, 0, strtab_.out},
        {".shstrtab", 3, 0, 0, {}},
    };
    // Removes one of the six debug sections, index 3 to 8; .text and .data stay at 1 and 2.
    if (in_.rarely(12)) sections.erase(sections.begin() + 3 + in_.below(6));  // a debug section missing
    byte_sink names;
    names.u8(0);
    std::vector<uint32_t> name_at;
    for (auto& s : sections) {
      name_at.push_back(s.name.empty() ? 0 : uint32_t(names.size()));
      if (!s.name.empty()) names.cstr(s.name);
    }
    // The name table is final only now, after the possible removal, and it becomes .shstrtab's own
    // contents.
    sections.back().bytes = names.out;
    // .strtab directly follows .symtab, so its index is i + 1 even after a removal.
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].name == ".symtab") sections[i].link = uint32_t(i + 1);
    byte_sink f;
    const uint32_t phnum = 2;
    std::vector<uint32_t> offsets(sections.size());
    // A 52-byte ELF header plus two 32-byte program headers, so the sections start at 116.
    uint32_t at = 52 + 32 * phnum;
    for (size_t i = 1; i < sections.size(); ++i) {
      at = (at + 3) & ~3u;
      offsets[i] = at;
      at += uint32_t(sections[i].bytes.size());
    }
    const uint32_t shoff = (at + 3) & ~3u;
    const uint32_t entry = text_base + 4 * in_.below(text_size_ / 4);
    // The ELF magic, then bytes for a 32-bit class, big-endian data and version 1, matching
    // byte_sink's big-endian writers; the rest is zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    for (uint8_t b : ident) f.u8(b);
    // The header in field order: type, machine, version, entry, program headers at 52, section
    // headers at shoff, and flags. Then come the header, program header and section header sizes,
    // the counts, and the last section as the name table.
    f.u16(2), f.u16(20), f.u32(1), f.u32(entry), f.u32(52), f.u32(shoff), f.u32(0);
    f.u16(52), f.u16(32), f.u16(phnum), f.u16(40), f.u16(uint32_t(sections.size())), f.u16(uint32_t(sections.size() - 1));
    // Program headers: the code, and the data (loaded from flash after the code when asked).
    f.u32(1), f.u32(offsets[1]), f.u32(text_base), f.u32(text_base), f.u32(text_size_), f.u32(text_size_), f.u32(5),
        f.u32(in_.rarely(24) ? 3 : 4);
    // With data_in_flash_, the data's load address follows the code, while its run address stays
    // data_base.
    const uint32_t data_load = data_in_flash_ ? text_base + text_size_ : data_base;
    // The memory size exceeds the file size by 0 to 60 bytes.
    f.u32(1), f.u32(offsets[2]), f.u32(data_base), f.u32(data_load), f.u32(data_size_),
        f.u32(data_size_ + 4 * in_.below(16)), f.u32(6), f.u32(4);
    for (size_t i = 1; i < sections.size(); ++i) {
      while (f.size() < offsets[i]) f.u8(0);
      f.append(sections[i].bytes);
    }
    while (f.size() < shoff) f.u8(0);
    // Each section header is ten words, the 40 bytes declared. The null section gets offset 0,
    // since offsets starts zero-filled.
    for (size_t i = 0; i < sections.size(); ++i) {
      const section& s = sections[i];
      f.u32(name_at[i]), f.u32(s.type), f.u32(s.flags), f.u32(s.addr), f.u32(offsets[i]),
          f.u32(uint32_t(s.bytes.size())), f.u32(s.link), f.u32(s.info), f.u32(4), f.u32(s.entsize);
    }
    return f.out;
  }
};

}  // namespace elf_gen

// Builds one file. The generator is a temporary, so in only has to outlive this call.
inline std::vector<uint8_t> build_elf_dwarf(byte_source& in) { return elf_gen::generator(in).build(); }

}  // namespace zdb::fuzz
