/*
 * Walks a .debug_frame or .eh_frame section record by record and turns each frame description into
 * address ranges where the CFA is a register plus an offset. run reads each record's length and id
 * and hands FDEs to fde. fde parses the CIE it names, caching it by offset; it then reads the
 * FDE's address range and runs first the CIE's initial instructions, then the FDE's own. A range
 * is emitted at each advance and one more up to the end of the FDE's code. emit joins a range to
 * the previous one when they adjoin with the same rule; cfa_ranges_in clips and sorts the ranges
 * for one function, and cfa_expression encodes one range as a DWARF expression.
 */
#include "readers/call_frame.h"

#include <algorithm>
#include <map>
#include <string>

namespace zdb::readers {

namespace {

// The parts of a CIE that its FDEs need; ok stays false when the CIE cannot be parsed, and fde
// then skips every FDE that names it.
struct Cie {
  uint32_t code_align = 1;
  int32_t data_align = 1;
  uint8_t pointer_encoding = 0;  // ".eh_frame" 'R' augmentation; 0 is an absolute 4-byte address
  bool has_augmentation_data = false;
  size_t instructions = 0;  // [instructions, end) of the section's bytes
  size_t end = 0;
  bool ok = false;
};

// The current CFA rule; known stays false until a full definition, and becomes false again after
// an expression rule, and emit writes no range for an unknown rule.
struct Rule {
  uint32_t reg = 0;
  int32_t offset = 0;
  bool known = false;
};

class FrameReader {
 public:
  FrameReader(ByteReader section, uint32_t address, bool eh, std::vector<CfaRange>& out)
      : s_(section), address_(address), eh_(eh), out_(out) {}

  void run() {
    while (!s_.at_end()) {
      const uint32_t length = s_.u32();
      if (!s_.ok() || length == 0xFFFFFFFFu) return;  // 64-bit frames are not for this target
      // A zero length ends the walk in .eh_frame; in .debug_frame the walk moves on to the next
      // word.
      if (length == 0) {
        if (eh_) return;  // the terminator
        continue;
      }
      const uint64_t end = uint64_t{s_.pos()} + length;
      if (end > s_.end()) return;
      const size_t id_pos = s_.pos();
      const uint32_t id = s_.u32();
      // The CIE id is 0 in .eh_frame and 0xFFFFFFFF in .debug_frame.
      const bool is_cie = eh_ ? id == 0 : id == 0xFFFFFFFFu;
      if (!is_cie) {
        // In .eh_frame the pointer counts back from the id field itself; in .debug_frame it is an
        // offset from the section's start. For example, an .eh_frame id of 0x20 read at position
        // 0x58 names a CIE at 0x38.
        const uint64_t cie_at = eh_ ? uint64_t{id_pos} - id : uint64_t{s_.begin()} + id;
        fde(cie_at, static_cast<size_t>(end));
      }
      // Seeking to the record's end skips whatever the FDE parse left unread, and the whole body
      // of a CIE.
      if (!s_.seek(end)) return;
    }
  }

 private:
  const Cie& cie(uint64_t at) {
    auto it = cies_.find(at);
    if (it != cies_.end()) return it->second;
    // The entry is inserted before parsing, so a CIE that fails is cached with ok false and read
    // only once; std::map keeps this reference valid as more CIEs are added.
    Cie& c = cies_[at];
    ByteReader r = s_;
    if (at < r.begin() || !r.seek(at)) return c;
    const uint32_t length = r.u32();
    const uint64_t end = uint64_t{r.pos()} + length;
    if (!r.ok() || length == 0 || end > r.end()) return c;
    r.u32();  // id
    const uint8_t version = r.u8();
    const std::string augmentation = r.cstr();
    if (version == 4) r.u16();  // address and segment selector sizes
    c.code_align = r.uleb();
    c.data_align = r.sleb();
    if (version == 1)
      r.u8();
    else
      r.uleb();  // return address register
    if (!augmentation.empty() && augmentation[0] == 'z') {
      c.has_augmentation_data = true;
      const uint32_t data_length = r.uleb();
      const size_t data_end = r.pos() + data_length;
      for (size_t i = 1; i < augmentation.size() && r.ok(); ++i) {
        const char a = augmentation[i];
        if (a == 'R') {
          c.pointer_encoding = r.u8();
        } else if (a == 'P') {
          const uint8_t enc = r.u8();
          // The personality pointer is read only to move past it.
          pointer(r, enc);
        } else if (a == 'L') {
          r.u8();
        } else if (a != 'S') {
          break;  // the length lets the rest be skipped
        }
      }
      if (!r.seek(data_end)) return c;
    } else if (!augmentation.empty()) {
      return c;  // an augmentation without its length cannot be skipped
    }
    c.instructions = r.pos();
    c.end = static_cast<size_t>(end);
    // With a code alignment of 0, every advance would move by nothing.
    c.ok = r.ok() && c.code_align != 0;
    return c;
  }

  // A pointer of the encoding; pc-relative ones against where the field loads. false: not readable.
  bool pointer(ByteReader& r, uint8_t enc, uint32_t& value, bool relative = true) {
    if (enc == 0xFF) return false;
    // The address where this pointer field loads, which pc-relative encodings add to the value.
    const uint32_t field = address_ + static_cast<uint32_t>(r.pos() - s_.begin());
    uint32_t v = 0;
    // The low nibble gives the format: 0, 3 and 0xB are four bytes, 2 and 0xA are two, 1 and 9 are
    // LEB128, and 4 and 0xC are eight bytes cut to 32 bits.
    switch (enc & 0x0F) {
      case 0x00:
      case 0x03:
      case 0x0B: v = r.u32(); break;
      case 0x02: v = r.u16(); break;
      case 0x0A: v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(r.u16()))); break;
      case 0x01: v = r.uleb(); break;
      case 0x09: v = static_cast<uint32_t>(r.sleb()); break;
      case 0x04:
      case 0x0C: v = static_cast<uint32_t>(r.sized(8)); break;
      default: return false;
    }
    const uint8_t application = enc & 0x70;
    // Only absolute and pc-relative applications are followed. For example, encoding 0x1B with
    // value 0xFFFFFF00 at field 0x1000 gives 0xF00.
    if (relative && application == 0x10)
      v += field;
    else if (relative && application != 0)
      return false;
    value = v;
    // A pointer with bit 0x80 set (indirect) counts as not readable.
    return r.ok() && !(enc & 0x80);
  }
  bool pointer(ByteReader& r, uint8_t enc) {
    uint32_t ignored;
    return pointer(r, enc, ignored);
  }

  void fde(uint64_t cie_at, size_t end) {
    const Cie& c = cie(cie_at);
    if (!c.ok) return;
    // The copy starts where run left s_, just after the FDE's CIE pointer.
    ByteReader r = s_;
    uint32_t begin = 0, range = 0;
    const uint8_t enc = eh_ ? c.pointer_encoding : 0;
    // The range length takes only the format nibble, and no application is applied to it.
    if (!pointer(r, enc, begin) || !pointer(r, enc & 0x0F, range, false)) return;
    if (c.has_augmentation_data) {
      const uint32_t n = r.uleb();
      r.bytes(n);
    }
    if (!r.ok() || range == 0) return;
    // last is inclusive. For example, begin 0x8000 and range 0x40 cover 0x8000..0x803F; a range
    // that passes 0xFFFFFFFF is dropped.
    const uint64_t last = uint64_t{begin} + range - 1;
    if (last > 0xFFFFFFFFu) return;
    Rule rule;
    std::vector<Rule> saved;
    uint32_t loc = begin;
    // The CIE's instructions set the first rule; they never advance.
    ByteReader init = s_.window(c.instructions, c.end);
    if (!instructions(init, c, rule, saved, loc, false)) return;
    // A state remembered by the CIE's instructions cannot be restored by the FDE's.
    saved.clear();
    ByteReader body = r.window(r.pos(), end);
    const bool whole = instructions(body, c, rule, saved, loc, true);
    // When an FDE instruction cannot be followed, only the final range is dropped; the ranges
    // emitted at earlier advances stay.
    if (!whole) return;
    emit(loc, static_cast<uint32_t>(last), rule);
  }

  void emit(uint32_t from, uint32_t to, const Rule& rule) {
    if (!rule.known || from > to) return;
    if (!out_.empty()) {
      CfaRange& p = out_.back();
      // Only the last range is checked, so adjoining FDEs with one rule merge too. For example,
      // 0x100..0x10F r13+0 followed by 0x110..0x11F r13+0 becomes 0x100..0x11F.
      if (p.last + 1 == from && p.reg == rule.reg && p.offset == rule.offset) {
        p.last = to;
        return;
      }
    }
    out_.push_back({from, to, rule.reg, rule.offset});
  }

  // Runs the instructions; each advance closes the rows before it. false: an instruction it cannot
  // follow (what came before is kept).
  bool instructions(ByteReader r, const Cie& c, Rule& rule, std::vector<Rule>& saved, uint32_t& loc, bool rows) {
    auto advance = [&](uint64_t delta) {
      // Deltas are scaled by code_align and clamped to 32 bits. For example, loc 0x200, delta 3
      // and code_align 2 give the row 0x200..0x205 and a new loc of 0x206.
      const uint64_t next = uint64_t{loc} + delta * c.code_align;
      if (rows && next > loc) emit(loc, static_cast<uint32_t>(std::min<uint64_t>(next - 1, 0xFFFFFFFFu)), rule);
      loc = static_cast<uint32_t>(std::min<uint64_t>(next, 0xFFFFFFFFu));
    };
    while (!r.at_end()) {
      const uint8_t op = r.u8();
      // The top two bits pick the primary opcodes: an advance carries its delta in its low six
      // bits, an offset has one LEB128 operand, and a restore has none.
      switch (op >> 6) {
        case 1: advance(op & 0x3F); continue;
        case 2: r.uleb(); continue;  // offset: a register's rule, not the CFA's
        case 3: continue;            // restore
        default: break;
      }
      switch (op) {
        case 0x00: break;
        case 0x01: {
          uint32_t to = 0;
          // set_loc must not move backwards; a move forward closes the rows before it, as an
          // advance does.
          if (!pointer(r, eh_ ? c.pointer_encoding : 0, to) || to < loc) return false;
          if (rows && to > loc) emit(loc, to - 1, rule);
          loc = to;
          break;
        }
        case 0x02: advance(r.u8()); break;
        case 0x03: advance(r.u16()); break;
        case 0x04: advance(r.u32()); break;
        // Instructions that leave the CFA rule as it is: only their operands are read.
        case 0x05:
        case 0x09:
        case 0x14:
        case 0x2F:
          r.uleb();
          r.uleb();
          break;
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x2E: r.uleb(); break;
        case 0x11:
        case 0x15:
          r.uleb();
          r.sleb();
          break;
        // remember and restore state keep a stack of rules; a restore with nothing saved stops the
        // FDE.
        case 0x0A: saved.push_back(rule); break;
        case 0x0B:
          if (saved.empty()) return false;
          rule = saved.back();
          saved.pop_back();
          break;
        case 0x0C:
          rule.reg = r.uleb();
          rule.offset = static_cast<int32_t>(r.uleb());
          rule.known = true;
          break;
        case 0x0D: rule.reg = r.uleb(); break;
        case 0x0E: rule.offset = static_cast<int32_t>(r.uleb()); break;
        // The sf forms take a signed offset scaled by data_align. For example, -2 with a
        // data_align of -4 gives 8.
        case 0x12:
          rule.reg = r.uleb();
          rule.offset = r.sleb() * c.data_align;
          rule.known = true;
          break;
        case 0x13: rule.offset = r.sleb() * c.data_align; break;
        case 0x0F: {  // an expression: not a register and an offset
          const uint32_t n = r.uleb();
          r.bytes(n);
          rule.known = false;
          break;
        }
        // Expression rules for other registers: the register number and the block are skipped.
        case 0x10:
        case 0x16: {
          r.uleb();
          const uint32_t n = r.uleb();
          r.bytes(n);
          break;
        }
        // Any other opcode stops the walk, since the length of its operands is not known.
        default: return false;
      }
      if (!r.ok()) return false;
    }
    return r.ok();
  }

  ByteReader s_;
  uint32_t address_;
  bool eh_;
  std::vector<CfaRange>& out_;
  std::map<uint64_t, Cie> cies_;
};

}  // namespace

void read_call_frames(ByteReader section, uint32_t section_address, bool eh, std::vector<CfaRange>& out) {
  if (!section.ok()) return;
  FrameReader(section, section_address, eh, out).run();
}

std::vector<CfaRange> cfa_ranges_in(const std::vector<CfaRange>& all, uint32_t first, uint32_t last) {
  std::vector<CfaRange> in;
  for (const CfaRange& r : all)
    if (r.last >= first && r.first <= last)
      in.push_back({std::max(r.first, first), std::min(r.last, last), r.reg, r.offset});
  // Sorting is needed because the ranges arrive in the section's order, not by address.
  std::sort(in.begin(), in.end(), [](const CfaRange& a, const CfaRange& b) { return a.first < b.first; });
  return in;
}

std::vector<uint8_t> cfa_expression(const CfaRange& r) {
  std::vector<uint8_t> e;
  if (r.reg < 32) {
    // 0x70 + reg is DW_OP_bregN; for example, r13 gives 0x7D.
    e.push_back(static_cast<uint8_t>(0x70 + r.reg));
  } else {
    e.push_back(0x92);  // DW_OP_bregx
    for (uint32_t v = r.reg;;) {
      const uint8_t b = v & 0x7F;
      v >>= 7;
      e.push_back(v ? b | 0x80 : b);
      if (!v) break;
    }
  }
  // The offset is written as signed LEB128. For example, -8 fits one byte, 0x78; 64 needs two,
  // 0xC0 0x00, because bit 6 of 0x40 would otherwise read as a sign.
  for (int32_t v = r.offset;;) {
    const uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic: the sign stays
    const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    e.push_back(done ? b : b | 0x80);
    if (done) break;
  }
  return e;
}

}  // namespace zdb::readers
