#include "isa/assembler.h"

#include <cstring>

#include "shell/command_line.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "isa/opcode_tables.h"
#include "isa/disasm_hooks.h"

namespace zdb::isa {
namespace {

assembler_state_record g;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- reading characters -------------------------------------------------------------

bool past_end() { return g.position > g.line.size(); }

void set_position(uint16_t p) {
  g.position = p;
  g.current = past_end() ? 0 : shell::upcase_char(g.line[p - 1]);
}

void next_char() { set_position(static_cast<uint16_t>(g.position + 1)); }

char peek() {
  return g.position + 1u <= g.line.size() ? shell::upcase_char(g.line[g.position]) : 0;
}

void set_assembly_error() { g.assembly_error = true; }

void skip_blanks() {
  while (g.current == ' ' || g.current == '\t') next_char();
}

// After the last character of an operand: true at the end of the line, or at a comma
// (which is skipped).
bool operand_end() {
  next_char();
  if (g.current == ',') {
    next_char();
    return true;
  }
  return past_end();
}

// One digit 0-9, or two digits 10-31; R05 and R32 are no registers. Leaves the current
// character on the last digit.
bool read_register_number(uint16_t& reg) {
  if (!is_digit(g.current)) return false;
  unsigned d1 = g.current - '0';
  char second = peek();
  if (!is_digit(second)) {
    reg = static_cast<uint16_t>(d1);
    return true;
  }
  unsigned d2 = second - '0';
  if (!((d1 == 1 || d1 == 2) || (d1 == 3 && d2 <= 1))) return false;
  next_char();
  reg = static_cast<uint16_t>(d1 * 10 + d2);
  return true;
}

// Reads a value up to "(", ")", ",", "]" or the end; leaves the current character on the
// terminator. Symbols keep the case they were typed in; the conversion tries them as
// typed and upper-cased.
void read_operand_value(int32_t& value, bool& empty) {
  value = 0;
  empty = g.current == 0 || g.current == ')' || g.current == ',';
  if (empty) return;
  std::string text;
  while (!past_end() && text.size() < 80) {
    char c = g.current;
    if (c == '(' || c == ')' || c == ',' || c == ']') break;
    text += g.line[g.position - 1];
    next_char();
  }
  if (text == "$" || text == "*") {
    value = static_cast<int32_t>(g.assembly_address);
    return;
  }
  const shell::param_value_record n = shell::text_to_number(text);
  if (n.failed) g.number_error = true;
  value = n.value;
}

asm_operand parse_operand() {
  asm_operand op;
  const uint16_t start = g.position;
  if (past_end()) return op;  // kind 0
  op.empty = false;
  uint16_t reg = 0;
  if (g.current == 'R') {
    next_char();
    if (read_register_number(reg) && operand_end()) {
      op.kind = kind_register;
      op.reg = reg;
      return op;
    }
  }
  set_position(start);
  if (g.current == 'F') {
    next_char();
    if (g.current == 'R') {
      next_char();
      if (read_register_number(reg) && operand_end()) {
        op.kind = kind_fp_register;
        op.reg = reg;
        return op;
      }
    }
  }
  set_position(start);
  if (g.current == 'C') {
    next_char();
    if (g.current == 'R') {
      next_char();
      if (g.current >= '0' && g.current <= '7') {
        int32_t field = g.current - '0';
        if (operand_end()) {
          op.kind = kind_cr_field;
          op.value = field;
          return op;
        }
      }
    }
  }
  set_position(start);
  int32_t value = 0;
  bool empty = true;
  read_operand_value(value, empty);
  op.value = value;
  if (!empty && value >= -32768 && value <= 32767 && g.current == '(') {
    const uint16_t paren = g.position;
    next_char();
    if (g.current == 'R') {
      next_char();
      if (read_register_number(reg)) {
        next_char();
        if (g.current == ')' && operand_end()) {
          op.kind = kind_displacement;
          op.reg = reg;
          return op;
        }
      }
    }
    set_position(paren);
    next_char();
    if (g.current == '0') {
      next_char();
      if (g.current == ')' && operand_end()) {
        op.kind = kind_displacement_zero;
        op.reg = 0;
        return op;
      }
    }
    set_position(paren);
  }
  if (!empty) {
    if (g.current == ',') {
      next_char();
      op.kind = kind_value;
      return op;
    }
    if (operand_end()) {
      op.kind = kind_value;
      return op;
    }
  }
  set_position(start);
  op.kind = kind_unknown;
  return op;
}

bool read_mnemonic() {
  g.word_count = 0;
  set_position(1);
  g.mnemonic.clear();
  while (!past_end()) {
    char c = g.current;
    if (!(c == '.' || c == '_' || is_digit(c) || (c >= 'A' && c <= 'Z'))) break;
    g.mnemonic += c;
    next_char();
  }
  return !g.mnemonic.empty();
}

// ---- encoding -----------------------------------------------------------------------

int32_t val(int i) { return g.operands[i].value; }
unsigned reg(int i) { return g.operands[i].reg; }
bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Operand kinds by letter: R register, N value, C CR field or value, Z register-or-zero,
// D displacement with a base register, E displacement with a base register or zero,
// S short register, A alternate register. Operands past the pattern must be absent.
bool shape(const char* pattern) {
  size_t n = std::strlen(pattern);
  for (size_t i = 0; i < 5; ++i) {
    const auto& o = g.operands[i];
    if (i >= n) {
      if (o.kind != kind_absent) return false;
      continue;
    }
    bool ok = false;
    switch (pattern[i]) {
      case 'R': ok = o.kind == kind_register; break;
      case 'N': ok = o.kind == kind_value; break;
      case 'C': ok = o.kind == kind_cr_field || o.kind == kind_value; break;
      case 'Z': ok = (o.kind == kind_register && o.reg != 0) || (o.kind == kind_value && o.value == 0); break;
      case 'D': ok = o.kind == kind_displacement; break;
      case 'E': ok = o.kind == kind_displacement || o.kind == kind_displacement_zero; break;
      case 'S': ok = o.kind == kind_register && is_short_register(o.reg); break;
      case 'A': ok = o.kind == kind_register && is_alternate_register(o.reg); break;
    }
    if (!ok) return false;
  }
  return true;
}

void put(uint32_t value, unsigned shift, unsigned width) {
  uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
  g.word |= (value & mask) << shift;
}
void put_d(uint32_t v) { put(v, 21, 5); }
void put_a(uint32_t v) { put(v, 16, 5); }
void put_b(uint32_t v) { put(v, 11, 5); }
void put_c(uint32_t v) { put(v, 6, 5); }
void put_me(uint32_t v) { put(v, 1, 5); }
void put_crfd(uint32_t v) { put(v, 23, 3); }
void put_crn(uint32_t v) { put(v, 18, 3); }
void put_imm16(uint32_t v) { put(v, 0, 16); }
void put_spr(uint32_t v) { put_a(v & 31); put_b(v >> 5); }
void put_rx(unsigned r) { put(short_register_field(r), 0, 4); }
void put_ry(unsigned r) { put(short_register_field(r), 4, 4); }
void put_i16a(uint32_t v) { put(v >> 11, 21, 5); put(v, 0, 11); }
void put_i16l(uint32_t v) { put(v >> 11, 16, 5); put(v, 0, 11); }

bool simm16(int32_t v) { return in(v, -32768, 32767); }

bool mnemonic_is(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (g.mnemonic == n) return true;
  return false;
}

// The high-half adds, LIS, the logical compares and the VLE two-operand immediates take a 16-bit
// field typed either signed or unsigned (LIS R3,C3F8 and LIS R3,-3C08 are one word), as gas does.
bool takes_either_sign() {
  return g.form == operand_form::e_ra_si16 || g.form == operand_form::crfd_l_ra_uimm ||
         mnemonic_is({"LIS", "ADDIS", "SUBIS"});
}
bool imm16_fits(int64_t v) { return v >= -32768 && v <= (takes_either_sign() ? 65535 : 32767); }

// Book E branch fields: the target itself when the template has AA set, else the offset.
bool book_e_branch(int32_t target, bool li24) {
  if (target & 3) return false;
  int64_t field = (g.word & 2) ? static_cast<int64_t>(target)
                               : static_cast<int32_t>(static_cast<uint32_t>(target) - g.assembly_address);
  if (li24 ? !(field >= -0x2000000 && field <= 0x1FFFFFF) : !(field >= -32768 && field <= 32767)) return false;
  g.word |= static_cast<uint32_t>(field) & (li24 ? 0x03FFFFFCu : 0xFFFCu);
  return true;
}

// VLE branch offsets are always relative and even.
bool vle_offset(int32_t target, int32_t lo, int32_t hi, int32_t& offset) {
  offset = static_cast<int32_t>(static_cast<uint32_t>(target) - g.assembly_address);
  return (offset & 1) == 0 && in(offset, lo, hi);
}

// SH, MB, ME of the simplified rotate mnemonics (modulo 32).
void rotate_fields(int n, int b) {
  std::string m = g.mnemonic;
  if (!m.empty() && m.back() == '.') m.pop_back();
  int sh = 0, mb = 0, me = 31;
  if (m == "INSLWI") { sh = 32 - b; mb = b; me = b + n - 1; }
  else if (m == "INSRWI") { sh = 32 - (b + n); mb = b; me = b + n - 1; }
  else if (m == "EXTLWI") { sh = b; mb = 0; me = n - 1; }
  else if (m == "EXTRWI") { sh = b + n; mb = 32 - n; me = 31; }
  else if (m == "ROTLWI") { sh = n; }
  else if (m == "ROTRWI") { sh = 32 - n; }
  else if (m == "SLWI") { sh = n; me = 31 - n; }
  else if (m == "SRWI") { sh = 32 - n; mb = n; }
  else if (m == "CLRLWI") { mb = n; }
  else if (m == "CLRRWI") { me = 31 - n; }
  put_b(static_cast<uint32_t>(sh) & 31);
  put_c(static_cast<uint32_t>(mb) & 31);
  put_me(static_cast<uint32_t>(me) & 31);
}

// crfD, L, rA and the last operand of the compares, in their three written shapes.
bool compare_form(bool last_is_register, int32_t lo, int32_t hi) {
  const char* last = last_is_register ? "R" : "N";
  auto last_ok = [&](int i) { return last_is_register || in(val(i), lo, hi); };
  auto set_last = [&](int i) {
    if (last_is_register) put_b(reg(i));
    else put_imm16(static_cast<uint32_t>(val(i)));
  };
  if (shape((std::string("CNR") + last).c_str()) && in(val(0), 0, 7) && in(val(1), 0, 1) && last_ok(3)) {
    put_crfd(val(0)); put(val(1), 21, 1); put_a(reg(2)); set_last(3);
    return true;
  }
  if (shape((std::string("CR") + last).c_str()) && in(val(0), 0, 7) && last_ok(2)) {
    put_crfd(val(0)); put_a(reg(1)); set_last(2);
    return true;
  }
  if (shape((std::string("R") + last).c_str()) && last_ok(1)) {
    put_a(reg(0)); set_last(1);
    return true;
  }
  return false;
}

bool encode_short_form(operand_form form) {
  switch (form) {
    case operand_form::se_rx_ry:
      if (!shape("SS")) return false;
      put_rx(reg(0)); put_ry(reg(1));
      return true;
    case operand_form::se_rx_oim5:
      if (!shape("SN") || !in(val(1), 1, 32)) return false;
      put_rx(reg(0)); put(val(1) - 1, 4, 5);
      return true;
    case operand_form::se_rx_ui5:
      if (!shape("SN") || !in(val(1), 0, 31)) return false;
      put_rx(reg(0)); put(val(1), 4, 5);
      return true;
    case operand_form::se_bd8:
    case operand_form::se_bo_bi_bd8: {
      int t = form == operand_form::se_bd8 ? 0 : 2;
      if (form == operand_form::se_bd8 ? !shape("N") : !(shape("NNN") && in(val(0), 0, 1) && in(val(1), 0, 3)))
        return false;
      int32_t offset;
      if (!vle_offset(val(t), -256, 255, offset)) return false;
      if (form == operand_form::se_bo_bi_bd8) {
        put(val(0), 10, 1);
        put(val(1), 8, 2);
      }
      put(static_cast<uint32_t>(offset >> 1), 0, 8);
      return true;
    }
    case operand_form::se_rx:
      if (!shape("S")) return false;
      put_rx(reg(0));
      return true;
    case operand_form::se_rz_sd4_rx:
      // The displacement is the SD4 field as stored (0..15), as the disassembler shows it.
      if (!shape("SD") || !is_short_register(reg(1)) || !in(val(1), 0, 15)) return false;
      put_ry(reg(0)); put(val(1), 8, 4); put_rx(reg(1));
      return true;
    case operand_form::se_rx_ui7:
      if (!shape("SN") || !in(val(1), 0, 127)) return false;
      put_rx(reg(0)); put(val(1), 4, 7);
      return true;
    case operand_form::se_rx_ary:
      if (!shape("SA")) return false;
      put_rx(reg(0)); put(alternate_register_field(reg(1)), 4, 4);
      return true;
    case operand_form::se_arx_ry:
      if (!shape("AS")) return false;
      put(alternate_register_field(reg(0)), 0, 4); put_ry(reg(1));
      return true;
    case operand_form::se_none: return shape("");
    default: break;
  }
  return false;
}

bool encode_vle_form(operand_form form) {
  switch (form) {
    case operand_form::e_ra_si16:
      if (!shape("RN") || !imm16_fits(val(1))) return false;
      put_a(reg(0)); put_i16a(static_cast<uint32_t>(val(1)));
      return true;
    case operand_form::e_rd_ra_sci8:
      if (!shape("RRN") || !sci8_encodable(static_cast<uint32_t>(val(2)))) return false;
      put_d(reg(0)); put_a(reg(1)); g.word |= sci8_encode(static_cast<uint32_t>(val(2)));
      return true;
    case operand_form::e_rd_ui16:
    case operand_form::e_ra_ui16:
      if (!shape("RN") || !in(val(1), 0, 65535)) return false;
      if (form == operand_form::e_rd_ui16) {
        put_d(reg(0));
        put_i16l(static_cast<uint32_t>(val(1)));
      } else {
        put_a(reg(0));
        put_i16a(static_cast<uint32_t>(val(1)));
      }
      return true;
    case operand_form::e_bd24: {
      int32_t offset;
      if (!shape("N") || !vle_offset(val(0), -0x1000000, 0xFFFFFF, offset)) return false;
      g.word |= static_cast<uint32_t>(offset) & 0x01FFFFFEu;
      return true;
    }
    case operand_form::e_bo_bi_bd15: {
      int32_t offset;
      if (!shape("NNN") || !in(val(0), 0, 3) || !in(val(1), 0, 15) || !vle_offset(val(2), -32768, 32767, offset))
        return false;
      put(val(0), 20, 2); put(val(1), 16, 4); g.word |= static_cast<uint32_t>(offset) & 0xFFFEu;
      return true;
    }
    case operand_form::e_crfd_ra_sci8:
      if (!shape("CRN") || !in(val(0), 0, 3) || !sci8_encodable(static_cast<uint32_t>(val(2)))) return false;
      put(val(0), 21, 2); put_a(reg(1)); g.word |= sci8_encode(static_cast<uint32_t>(val(2)));
      return true;
    case operand_form::e_crbd_crba_crbb:
      if (!shape("NNN") || !in(val(0), 0, 31) || !in(val(1), 0, 31) || !in(val(2), 0, 31)) return false;
      put_d(val(0)); put_a(val(1)); put_b(val(2));
      return true;
    case operand_form::e_rd_d8_ra0:
      if (!shape("RE") || !in(val(1), -128, 127)) return false;
      put_d(reg(0)); put_a(reg(1)); put(val(1), 0, 8);
      return true;
    case operand_form::e_rd_li20: {
      if (!shape("RN") || !in(val(1), -524288, 524287)) return false;
      uint32_t v = static_cast<uint32_t>(val(1));
      put_d(reg(0)); put(v >> 16, 11, 4); put(v >> 11, 16, 5); put(v, 0, 11);
      return true;
    }
    case operand_form::e_ra_rs_sci8:
      if (!shape("RRN") || !sci8_encodable(static_cast<uint32_t>(val(2)))) return false;
      put_a(reg(0)); put_d(reg(1)); g.word |= sci8_encode(static_cast<uint32_t>(val(2)));
      return true;
    case operand_form::rd_dcrn:
      if (!shape("RN") || !in(val(1), 0, 1023)) return false;
      put_d(reg(0)); put_spr(val(1));
      return true;
    case operand_form::dcrn_rs:
      if (!shape("NR") || !in(val(0), 0, 1023)) return false;
      put_spr(val(0)); put_d(reg(1));
      return true;
    case operand_form::wrteei_e:
      if (!shape("N") || !in(val(0), 0, 1)) return false;
      put(val(0), 15, 1);
      return true;
    default: break;
  }
  return encode_short_form(form);
}

bool encode_simplified_form(operand_form form) {
  switch (form) {
    case operand_form::rd_simm:
      if (!shape("RN") || !imm16_fits(val(1))) return false;
      put_d(reg(0)); put_imm16(val(1));
      return true;
    case operand_form::bd: return shape("N") && book_e_branch(val(0), false);
    case operand_form::bi_bd:
      if (!shape("NN") || !in(val(0), 0, 31)) return false;
      put_a(val(0));
      return book_e_branch(val(1), false);
    case operand_form::crfs_bd:
      if (!shape("CN") || !in(val(0), 0, 7)) return false;
      put_crn(val(0));
      return book_e_branch(val(1), false);
    case operand_form::bi:
      if (!shape("N") || !in(val(0), 0, 31)) return false;
      put_a(val(0));
      return true;
    case operand_form::crbd_crba:
      if (!shape("NN") || !in(val(0), 0, 31) || !in(val(1), 0, 31)) return false;
      put_d(val(0)); put_a(val(1)); put_b(val(1));
      return true;
    case operand_form::rd_sprg:
      if (!shape("RN") || !in(val(1), 0, 3)) return false;
      put_d(reg(0)); put(val(1), 16, 2);
      return true;
    case operand_form::ra_rs_rs:
      if (!shape("RR")) return false;
      put_a(reg(0)); put_d(reg(1)); put_b(reg(1));
      return true;
    case operand_form::ra_rs_n_b:
      if (!shape("RRNN") || !in(val(2), 1, 32) || !in(val(3), 0, 31) || val(2) + val(3) > 32) return false;
      put_a(reg(0)); put_d(reg(1)); rotate_fields(val(2), val(3));
      return true;
    case operand_form::ra_rs_n:
      if (!shape("RRN") || !in(val(2), 1, 31)) return false;
      put_a(reg(0)); put_d(reg(1)); rotate_fields(val(2), 0);
      return true;
    case operand_form::ra_rs_b_n:
      if (!shape("RRNN") || !in(val(2), 0, 31) || !in(val(3), 0, 31) || val(2) <= val(3)) return false;
      put_a(reg(0)); put_d(reg(1));
      put_b(val(3)); put_c(val(2) - val(3)); put_me(31 - val(3));
      return true;
    case operand_form::rd_rb_ra:
      if (!shape("RRR")) return false;
      put_d(reg(0)); put_b(reg(1)); put_a(reg(2));
      return true;
    case operand_form::ra_rb:
      if (!shape("RR")) return false;
      put_a(reg(0)); put_b(reg(1));
      return true;
    case operand_form::ra_simm:
      if (!shape("RN") || !simm16(val(1))) return false;
      put_a(reg(0)); put_imm16(val(1));
      return true;
    case operand_form::crfs:
      if (!shape("C") || !in(val(0), 0, 7)) return false;
      put_crn(val(0));
      return true;
    case operand_form::sprg_rs:
      if (!shape("NR") || !in(val(0), 0, 3)) return false;
      put(val(0), 16, 2); put_d(reg(1));
      return true;
    default: break;
  }
  return encode_vle_form(form);
}

bool encode_spe_form(operand_form form) {
  switch (form) {
    case operand_form::ct_ra0_rb:
      if (!shape("NZR") || !in(val(0), 0, 31)) return false;
      put_d(val(0)); put_a(reg(1)); put_b(reg(2));
      return true;
    case operand_form::rd_ra0_rb_crb:
      if (!shape("RZRN") || !in(val(3), 0, 31)) return false;
      put_d(reg(0)); put_a(reg(1)); put_b(reg(2)); put_c(val(3));
      return true;
    case operand_form::mo:
      if (!shape("N") || !in(val(0), 0, 31)) return false;
      put_d(val(0));
      return true;
    case operand_form::rd_rb_uimm5:
    case operand_form::rd_ra_uimm5:
      if (!shape("RRN") || !in(val(2), 0, 31)) return false;
      put_d(reg(0));
      if (form == operand_form::rd_rb_uimm5) {
        put_b(reg(1));
        put_a(val(2));
      } else {
        put_a(reg(1));
        put_b(val(2));
      }
      return true;
    case operand_form::rd_ra_rb_crfs:
      if (!shape("RRRC") || !in(val(3), 0, 7)) return false;
      put_d(reg(0)); put_a(reg(1)); put_b(reg(2)); put(val(3), 0, 3);
      return true;
    case operand_form::rd_simm5:
      if (!shape("RN") || !in(val(1), -16, 15)) return false;
      put_d(reg(0)); put_a(val(1));
      return true;
    case operand_form::rd_uimm5_rb:
      if (!shape("RNR") || !in(val(1), 0, 31)) return false;
      put_d(reg(0)); put_a(val(1)); put_b(reg(2));
      return true;
    case operand_form::rd_rb:
      if (!shape("RR")) return false;
      put_d(reg(0)); put_b(reg(1));
      return true;
    case operand_form::crfd_ra_rb:
      if (!shape("CRR") || !in(val(0), 0, 7)) return false;
      put_crfd(val(0)); put_a(reg(1)); put_b(reg(2));
      return true;
    case operand_form::rd_d2_ra0:
    case operand_form::rd_d4_ra0:
    case operand_form::rd_d8_ra0: {
      int32_t size = form == operand_form::rd_d2_ra0 ? 2 : form == operand_form::rd_d4_ra0 ? 4 : 8;
      if (!shape("RE") || !in(val(1), 0, 32 * size - 1)) return false;
      put_d(reg(0)); put_a(reg(1)); put_b(val(1) / size);
      return true;
    }
    default: break;
  }
  return encode_simplified_form(form);
}

// The condition register, special register, rotate and trap forms.
bool encode_register_form(operand_form form) {
  switch (form) {
    case operand_form::crfd_crfs:
      if (!shape("CC") || !in(val(0), 0, 7) || !in(val(1), 0, 7)) return false;
      put_crfd(val(0)); put_crn(val(1));
      return true;
    case operand_form::crfd:
      if (!shape("C") || !in(val(0), 0, 7)) return false;
      put_crfd(val(0));
      return true;
    case operand_form::rd:
      if (!shape("R")) return false;
      put_d(reg(0));
      return true;
    case operand_form::rd_spr:
      if (!shape("RN") || !in(val(1), 0, 1023)) return false;
      put_d(reg(0)); put_spr(val(1));
      return true;
    case operand_form::crm_rs:
      if (!shape("NR") || !in(val(0), 0, 255)) return false;
      put(val(0), 12, 8); put_d(reg(1));
      return true;
    case operand_form::crb_all_three:
      if (!shape("N") || !in(val(0), 0, 31)) return false;
      put_d(val(0)); put_a(val(0)); put_b(val(0));
      return true;
    case operand_form::spr_rs:
      if (!shape("NR") || !in(val(0), 0, 1023)) return false;
      put_spr(val(0)); put_d(reg(1));
      return true;
    case operand_form::ra_rs_sh_mb_me:
    case operand_form::ra_rs_rb_mb_me: {
      if (!shape(form == operand_form::ra_rs_sh_mb_me ? "RRNNN" : "RRRNN")) return false;
      if ((form == operand_form::ra_rs_sh_mb_me && !in(val(2), 0, 31)) || !in(val(3), 0, 31) || !in(val(4), 0, 31))
        return false;
      put_a(reg(0)); put_d(reg(1));
      put_b(form == operand_form::ra_rs_sh_mb_me ? static_cast<uint32_t>(val(2)) : reg(2));
      put_c(val(3)); put_me(val(4));
      return true;
    }
    case operand_form::ra_rs_sh:
      if (!shape("RRN") || !in(val(2), 0, 31)) return false;
      put_a(reg(0)); put_d(reg(1)); put_b(val(2));
      return true;
    case operand_form::to_ra_rb:
      if (!shape("NRR") || !in(val(0), 0, 31)) return false;
      put_d(val(0)); put_a(reg(1)); put_b(reg(2));
      return true;
    case operand_form::to_ra_simm:
      if (!shape("NRN") || !in(val(0), 0, 31) || !simm16(val(2))) return false;
      put_d(val(0)); put_a(reg(1)); put_imm16(val(2));
      return true;
    case operand_form::rd_ra0_rb:
      if (!shape("RZR")) return false;
      put_d(reg(0)); put_a(reg(1)); put_b(reg(2));
      return true;
    default: break;
  }
  return encode_spe_form(form);
}

bool encode_form(operand_form form) {
  switch (form) {
    case operand_form::none: return shape("");
    case operand_form::rd_ra_rb:
    case operand_form::ra_rs_rb:
      if (!shape("RRR")) return false;
      if (form == operand_form::rd_ra_rb) {
        put_d(reg(0));
        put_a(reg(1));
        put_b(reg(2));
      } else {
        put_a(reg(0));
        put_d(reg(1));
        put_b(reg(2));
      }
      return true;
    case operand_form::rd_ra_simm:
    case operand_form::rd_ra0_simm: {
      if (!shape(form == operand_form::rd_ra_simm ? "RRN" : "RZN")) return false;
      int64_t v = val(2);
      if (mnemonic_is({"SUBIC", "SUBIC.", "SUBI", "SUBIS"})) v = -v;
      if (!imm16_fits(v)) return false;
      put_d(reg(0));
      put_a(reg(1));
      put_imm16(static_cast<uint32_t>(v));
      return true;
    }
    case operand_form::rd_ra:
      if (!shape("RR")) return false;
      put_d(reg(0));
      put_a(reg(1));
      return true;
    case operand_form::ra_rs_uimm:
      if (!shape("RRN") || !in(val(2), 0, 65535)) return false;
      put_a(reg(0));
      put_d(reg(1));
      put_imm16(val(2));
      return true;
    case operand_form::branch_li: return shape("N") && book_e_branch(val(0), true);
    case operand_form::bo_bi_bd:
      if (!shape("NNN") || !in(val(0), 0, 31) || !in(val(1), 0, 31)) return false;
      put_d(val(0));
      put_a(val(1));
      return book_e_branch(val(2), false);
    case operand_form::bo_bi:
      if (!shape("NN") || !in(val(0), 0, 31) || !in(val(1), 0, 31)) return false;
      put_d(val(0));
      put_a(val(1));
      return true;
    case operand_form::crfd_l_ra_rb: return compare_form(true, 0, 0);
    case operand_form::crfd_l_ra_simm: return compare_form(false, -32768, 32767);
    case operand_form::crfd_l_ra_uimm: return compare_form(false, -32768, 65535);
    case operand_form::ra_rs:
      if (!shape("RR")) return false;
      put_a(reg(0));
      put_d(reg(1));
      return true;
    case operand_form::crbd_crba_crbb:
      if (!shape("NNN") || !in(val(0), 0, 31) || !in(val(1), 0, 31) || !in(val(2), 0, 31)) return false;
      put_d(val(0));
      put_a(val(1));
      put_b(val(2));
      return true;
    case operand_form::ra0_rb:
      if (!shape("ZR")) return false;
      put_a(reg(0));
      put_b(reg(1));
      return true;
    case operand_form::rd_d_ra:
    case operand_form::rd_d_ra0:
      if (!shape(form == operand_form::rd_d_ra ? "RD" : "RE") || !simm16(val(1))) return false;
      put_d(reg(0));
      put_a(reg(1));
      put_imm16(val(1));
      return true;
    default: break;
  }
  return encode_register_form(form);
}

// Every named form has its rule; a value outside them (a damaged record) has none.
bool has_encoding_rule(operand_form form) {
  static const operand_form forms[] = {operand_form::none,
                                       operand_form::rd_ra_rb,
                                       operand_form::rd_ra_simm,
                                       operand_form::rd_ra,
                                       operand_form::ra_rs_rb,
                                       operand_form::ra_rs_uimm,
                                       operand_form::branch_li,
                                       operand_form::bo_bi_bd,
                                       operand_form::bo_bi,
                                       operand_form::crfd_l_ra_rb,
                                       operand_form::crfd_l_ra_simm,
                                       operand_form::crfd_l_ra_uimm,
                                       operand_form::ra_rs,
                                       operand_form::crbd_crba_crbb,
                                       operand_form::ra0_rb,
                                       operand_form::rd_d_ra,
                                       operand_form::crfd_crfs,
                                       operand_form::crfd,
                                       operand_form::rd,
                                       operand_form::rd_spr,
                                       operand_form::crm_rs,
                                       operand_form::crb_all_three,
                                       operand_form::spr_rs,
                                       operand_form::ra_rs_sh_mb_me,
                                       operand_form::ra_rs_rb_mb_me,
                                       operand_form::ra_rs_sh,
                                       operand_form::to_ra_rb,
                                       operand_form::to_ra_simm,
                                       operand_form::rd_ra0_simm,
                                       operand_form::rd_d_ra0,
                                       operand_form::rd_ra0_rb,
                                       operand_form::rd_simm,
                                       operand_form::bd,
                                       operand_form::bi_bd,
                                       operand_form::crfs_bd,
                                       operand_form::bi,
                                       operand_form::crbd_crba,
                                       operand_form::rd_sprg,
                                       operand_form::ra_rs_rs,
                                       operand_form::ra_rs_n_b,
                                       operand_form::ra_rs_n,
                                       operand_form::ra_rs_b_n,
                                       operand_form::rd_rb_ra,
                                       operand_form::ra_rb,
                                       operand_form::ra_simm,
                                       operand_form::crfs,
                                       operand_form::sprg_rs,
                                       operand_form::ct_ra0_rb,
                                       operand_form::rd_ra0_rb_crb,
                                       operand_form::mo,
                                       operand_form::rd_rb_uimm5,
                                       operand_form::rd_ra_uimm5,
                                       operand_form::rd_ra_rb_crfs,
                                       operand_form::rd_simm5,
                                       operand_form::rd_uimm5_rb,
                                       operand_form::rd_rb,
                                       operand_form::crfd_ra_rb,
                                       operand_form::rd_d2_ra0,
                                       operand_form::rd_d4_ra0,
                                       operand_form::rd_d8_ra0,
                                       operand_form::se_rx_ry,
                                       operand_form::e_ra_si16,
                                       operand_form::e_rd_ra_sci8,
                                       operand_form::se_rx_oim5,
                                       operand_form::e_rd_ui16,
                                       operand_form::se_rx_ui5,
                                       operand_form::e_bd24,
                                       operand_form::se_bd8,
                                       operand_form::e_bo_bi_bd15,
                                       operand_form::se_bo_bi_bd8,
                                       operand_form::e_crfd_ra_sci8,
                                       operand_form::e_ra_ui16,
                                       operand_form::e_crbd_crba_crbb,
                                       operand_form::se_rx,
                                       operand_form::se_rz_sd4_rx,
                                       operand_form::e_rd_d8_ra0,
                                       operand_form::e_rd_li20,
                                       operand_form::se_rx_ui7,
                                       operand_form::se_rx_ary,
                                       operand_form::se_arx_ry,
                                       operand_form::e_ra_rs_sci8,
                                       operand_form::rd_dcrn,
                                       operand_form::dcrn_rs,
                                       operand_form::wrteei_e,
                                       operand_form::se_none};
  for (operand_form f : forms)
    if (f == form) return true;
  return false;
}

}  // namespace

void encode_instruction() {
  if (!has_encoding_rule(g.form)) {
    shell::command_error(" Opcode kind not yet implemented.");
    g.not_implemented = true;
    set_assembly_error();
    return;
  }
  if (!encode_form(g.form)) set_assembly_error();
}

assembler_state_record& assembler_state() { return g; }
void reset_assembler_state() { g = assembler_state_record{}; }

bool is_short_instruction_form(operand_form form) {
  switch (form) {
    case operand_form::se_rx_ry:
    case operand_form::se_rx_oim5:
    case operand_form::se_rx_ui5:
    case operand_form::se_bd8:
    case operand_form::se_bo_bi_bd8:
    case operand_form::se_rx:
    case operand_form::se_rz_sd4_rx:
    case operand_form::se_rx_ui7:
    case operand_form::se_rx_ary:
    case operand_form::se_arx_ry:
    case operand_form::se_none: return true;
    default: break;
  }
  return false;
}

bool is_short_register(unsigned r) { return r <= 7 || (r >= 24 && r <= 31); }
unsigned short_register_field(unsigned r) { return r >= 24 ? r - 16 : r; }
bool is_alternate_register(unsigned r) { return r >= 8 && r <= 23; }
unsigned alternate_register_field(unsigned r) { return r - 8; }

bool sci8_encodable(uint32_t value) {
  for (unsigned scl = 0; scl < 4; ++scl) {
    uint32_t others = value & ~(0xFFu << (8 * scl));
    if (others == 0 || others == ~(0xFFu << (8 * scl))) return true;
  }
  return false;
}

uint32_t sci8_encode(uint32_t value) {
  for (unsigned scl = 0; scl < 4; ++scl) {
    uint32_t byte_mask = 0xFFu << (8 * scl);
    uint32_t others = value & ~byte_mask;
    uint32_t ui8 = (value >> (8 * scl)) & 0xFF;
    if (others == 0) return scl << 8 | ui8;
    if (others == ~byte_mask) return 0x400u | scl << 8 | ui8;
  }
  return 0;
}

uint8_t AssembleOld(uint32_t assembly_address) {
  g.number_error = false;
  g.assembly_error = false;
  g.not_implemented = false;
  g.assembly_address = assembly_address;
  g.row = -1;
  if (!read_mnemonic()) return asm_no_mnemonic;
  skip_blanks();
  for (auto& o : g.operands) o = parse_operand();
  if ((!g.line.empty() && g.line.back() == ',') || !past_end()) set_assembly_error();
  auto found = find_mnemonic(g.mnemonic);
  if (!found.found) {
    set_assembly_error();
  } else {
    g.word_count = 1;
    g.word = found.instruction_template;
    g.row = found.index;
    g.from_vle = found.vle;
    g.form = opcode_row(found.vle, found.index).form;
    encode_instruction();
  }
  if (g.assembly_error) return asm_error;
  if (g.not_implemented) return asm_not_implemented;
  return asm_ok;
}

uint8_t assemble_line(std::string_view line, uint32_t assembly_address) {
  g.line.assign(line.substr(0, 255));
  return AssembleOld(assembly_address);
}

int assemble_and_write(std::string_view line, uint32_t assembly_address) {
  uint8_t code = assemble_line(line, assembly_address);
  if (code != asm_ok || g.number_error) return 0;
  auto& h = disasm_target();
  if (!h.writable()) return 0;  // no target to write to
  h.invalidate_read_cache();
  int written = 0;
  uint32_t address = assembly_address;
  for (int i = 0; i < g.word_count; ++i) {
    const bool short_form = is_short_instruction_form(g.form);
    const bool taken =
        short_form ? h.write_word(address, static_cast<uint16_t>(g.word)) : h.write_long(address, g.word);
    if (!taken) return asm_write_failed;
    written += short_form ? 2 : 4;
    address += short_form ? 2 : 4;
  }
  return written;
}

}  // namespace zdb::isa
