/*
 * Turns instruction words read from the target into text. disassemble_instruction fetches a 4-byte
 * Book E word, or on a VLE core a 2-byte short or 4-byte long one. It looks the word up in the
 * opcode tables and builds a line of symbol, hex word and mnemonic with operands. format_operands
 * cuts the fields by the row's operand form, with branch_target resolving relative targets and
 * sci8_value expanding scaled immediates. Results stay in the shared g_state for callers to read
 * after the call, and the address argument advances past the bytes fetched.
 */
#include "isa/disasm.h"

#include <cstdio>
#include <cstring>

#include "shell/hr_timer.h"
#include "shell/strutil.h"
#include "isa/opcode_tables.h"
#include "isa/disasm_hooks.h"

namespace zdb::isa {
namespace {

disasm_state_record g_state;

std::string hex(uint32_t v, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Two's complement value of `bits` width, printed as "-" and the magnitude when negative.
std::string signed_hex(uint32_t field, int bits, int digits) {
  uint32_t sign = 1u << (bits - 1);
  if (field & sign) {
    // The magnitude is the two's complement negation within the field width: bits 16 and field
    // 0xFFFE give ~0xFFFE & 0xFFFF = 1, plus 1 = 2, printed "-0002".
    uint32_t magnitude = ((~field) & ((sign << 1) - 1)) + 1;
    return "-" + hex(magnitude, digits);
  }
  return hex(field, digits);
}

std::string symbol_at(uint32_t address) {
  return disasm_target().find_address_symbol(address);
}

uint32_t sci8_value(uint32_t w) {
  // F is bit 10, SCL bits 8 and 9, and UI8 the low byte.
  uint32_t f = (w >> 10) & 1, scl = (w >> 8) & 3, ui8 = w & 0xFF;
  uint32_t fill = f ? 0xFFFFFFFFu : 0;
  uint32_t shift = 8 * scl;
  // UI8 is moved to byte SCL, and when F is set every other byte is filled with ones. For UI8 =
  // 0x12, SCL = 1 and F = 1 this gives 0xFFFF00FF | 0x1200 = 0xFFFF12FF.
  return (fill & ~(0xFFu << shift)) | (ui8 << shift);
}

uint32_t sign_extend(uint32_t v, int bits) {
  uint32_t sign = 1u << (bits - 1);
  // Flipping and then subtracting the sign bit extends it over the upper bits. For bits 8 and v
  // 0xFE: 0x7E - 0x80 = 0xFFFFFFFE, that is -2. Callers mask v to the width first.
  return (v ^ sign) - sign;
}

uint32_t branch_target(operand_form form, uint32_t w, uint32_t a) {
  switch (form) {
    case operand_form::branch_li: {
      uint32_t d = sign_extend(w & 0x03FFFFFC, 26);
      // Bit 1, the absolute flag, makes the displacement the target itself rather than an offset
      // from the instruction.
      return (w & 2) ? d : a + d;
    }
    case operand_form::bo_bi_bd:
    case operand_form::bd:
    case operand_form::bi_bd:
    case operand_form::crfs_bd: {
      uint32_t d = sign_extend(w & 0xFFFC, 16);
      return (w & 2) ? d : a + d;
    }
    // VLE long branches have no absolute flag, so they are always relative.
    case operand_form::e_bd24: return a + sign_extend(w & 0x01FFFFFE, 25);
    case operand_form::se_bd8:
    // The 8-bit field counts halfwords: 0xFE is -2, giving a - 4.
    case operand_form::se_bo_bi_bd8: return a + 2 * sign_extend(w & 0xFF, 8);
    case operand_form::e_bo_bi_bd15: return a + sign_extend(w & 0xFFFE, 16);
    default: break;
  }
  // Forms without a branch target resolve to the instruction's own address.
  return a;
}

}  // namespace

disasm_state_record& disasm_state() { return g_state; }
void reset_disasm_state() { g_state = disasm_state_record{}; }

std::string gpr_name(unsigned reg) { return "R" + std::to_string(reg); }
std::string gpr_or_zero_name(unsigned reg) { return reg == 0 ? "0" : gpr_name(reg); }
std::string crf_name(unsigned field) { return "CR" + std::to_string(field); }

unsigned map_vle_short_register(operand_form form, unsigned field) {
  switch (form) {
    case operand_form::se_rx_ry:
    case operand_form::se_rx_oim5:
    case operand_form::se_rx_ui5:
    case operand_form::se_rx:
    case operand_form::se_rz_sd4_rx:
    case operand_form::se_rx_ui7:
    case operand_form::se_rx_ary:
    // Short VLE register fields reach only R0 to R7 and R24 to R31: fields 8 to 15 add 16, so
    // field 9 is R25.
    case operand_form::se_arx_ry: return field < 8 ? field : field + 16;
    default: break;
  }
  return field;
}

unsigned sd4_scale_of(const char* mnemonic) {
  size_t n = std::strlen(mnemonic);
  if (n < 3 || std::strncmp(mnemonic, "SE_", 3) != 0) return 1;
  char size = mnemonic[n - 1];  // SE_LWZ, SE_STW, SE_LHZ, SE_STH
  // A trailing Z is skipped so SE_LWZ scales by its W. SE_STH gives 2, and any other SE_ name or
  // any non-SE name gives 1.
  if (size == 'Z') size = mnemonic[n - 2];
  return size == 'W' ? 4 : size == 'H' ? 2 : 1;
}

std::string format_operands(operand_form form, uint32_t w, uint32_t a, unsigned sd4_scale) {
  // Fields are cut at fixed bit positions counted from the low end: d at 21–25, ra 16–20, rb
  // 11–15, c 6–10 and me 1–5. Each form uses only the ones it needs.
  const unsigned d = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
  const unsigned c = (w >> 6) & 31, me = (w >> 1) & 31;
  const unsigned crfd = (w >> 23) & 7, crfs = (w >> 18) & 7;
  const unsigned rx = w & 15, ry = (w >> 4) & 15;
  const auto R = gpr_name;
  const auto R0 = gpr_or_zero_name;
  auto h2 = [](uint32_t v) { return hex(v, 2); };
  auto h4 = [](uint32_t v) { return hex(v, 4); };
  auto simm = [&] { return signed_hex(w & 0xFFFF, 16, 4); };
  auto target = [&] { return symbol_at(branch_target(form, w, a)); };
  auto sx = [&](unsigned f) { return R(map_vle_short_register(form, f)); };
  // The SPR number is stored with its two 5-bit halves swapped: ra = 16 and rb = 8 give 16 + 256 =
  // 0x110.
  auto spr = [&] { return h4(ra + 32 * rb); };
  // The CR field comes from bits 23–25 and the L flag from bit 21.
  auto crfd_l_ra = [&] { return crf_name(crfd) + "," + std::to_string((w >> 21) & 1) + "," + R(ra) + ","; };
  switch (form) {
    case operand_form::rd_ra_rb: return R(d) + "," + R(ra) + "," + R(rb);
    case operand_form::rd_ra_simm: return R(d) + "," + R(ra) + "," + simm();
    case operand_form::rd_ra0_simm: return R(d) + "," + R0(ra) + "," + simm();
    case operand_form::rd_ra: return R(d) + "," + R(ra);
    case operand_form::ra_rs_rb: return R(ra) + "," + R(d) + "," + R(rb);
    case operand_form::ra_rs_uimm: return R(ra) + "," + R(d) + "," + h4(w & 0xFFFF);
    case operand_form::branch_li:
    case operand_form::bd:
    case operand_form::e_bd24:
    case operand_form::se_bd8: return target();
    case operand_form::bo_bi_bd: return h2(d) + "," + h2(ra) + "," + target();
    case operand_form::bo_bi: return h2(d) + "," + h2(ra);
    case operand_form::crfd_l_ra_rb: return crfd_l_ra() + R(rb);
    case operand_form::crfd_l_ra_simm: return crfd_l_ra() + simm();
    case operand_form::crfd_l_ra_uimm: return crfd_l_ra() + h4(w & 0xFFFF);
    case operand_form::ra_rs:
    case operand_form::ra_rs_rs: return R(ra) + "," + R(d);
    case operand_form::crbd_crba_crbb:
    case operand_form::e_crbd_crba_crbb: return h2(d) + "," + h2(ra) + "," + h2(rb);
    case operand_form::ra0_rb: return R0(ra) + "," + R(rb);
    case operand_form::rd_d_ra: return R(d) + "," + simm() + "(" + R(ra) + ")";
    case operand_form::crfd_crfs: return crf_name(crfd) + "," + crf_name(crfs);
    case operand_form::crfd: return crf_name(crfd);
    case operand_form::crfs: return crf_name(crfs);
    case operand_form::rd: return R(d);
    case operand_form::rd_spr:
    case operand_form::rd_dcrn: return R(d) + "," + spr();
    case operand_form::crm_rs: return h2((w >> 12) & 0xFF) + "," + R(d);
    case operand_form::crb_all_three:
    case operand_form::mo: return h2(d);
    case operand_form::bi: return h2(ra);
    case operand_form::spr_rs:
    case operand_form::dcrn_rs: return spr() + "," + R(d);
    case operand_form::ra_rs_sh_mb_me: return R(ra) + "," + R(d) + "," + h2(rb) + "," + h2(c) + "," + h2(me);
    case operand_form::ra_rs_rb_mb_me: return R(ra) + "," + R(d) + "," + R(rb) + "," + h2(c) + "," + h2(me);
    case operand_form::ra_rs_sh: return R(ra) + "," + R(d) + "," + h2(rb);
    case operand_form::to_ra_rb: return h2(d) + "," + R(ra) + "," + R(rb);
    case operand_form::to_ra_simm: return h2(d) + "," + R(ra) + "," + simm();
    case operand_form::rd_d_ra0: return R(d) + "," + simm() + "(" + R0(ra) + ")";
    case operand_form::rd_ra0_rb: return R(d) + "," + R0(ra) + "," + R(rb);
    case operand_form::rd_simm: return R(d) + "," + simm();
    case operand_form::bi_bd: return h2(ra) + "," + target();
    case operand_form::crfs_bd: return crf_name(crfs) + "," + target();
    case operand_form::rd_sprg: return R(d) + "," + std::to_string((w >> 16) & 3);
    case operand_form::ra_rb: return R(ra) + "," + R(rb);
    case operand_form::ra_simm: return R(ra) + "," + simm();
    case operand_form::sprg_rs: return std::to_string((w >> 16) & 3) + "," + R(d);
    case operand_form::ct_ra0_rb: return h2(d) + "," + R0(ra) + "," + R(rb);
    case operand_form::rd_ra0_rb_crb: return R(d) + "," + R0(ra) + "," + R(rb) + "," + h2(c);
    case operand_form::rd_rb_uimm5: return R(d) + "," + R(rb) + "," + h2(ra);
    case operand_form::rd_ra_uimm5: return R(d) + "," + R(ra) + "," + h2(rb);
    case operand_form::rd_ra_rb_crfs: return R(d) + "," + R(ra) + "," + R(rb) + "," + crf_name(w & 7);
    case operand_form::rd_simm5: return R(d) + "," + signed_hex(ra, 5, 2);
    case operand_form::rd_uimm5_rb: return R(d) + "," + h2(ra) + "," + R(rb);
    case operand_form::rd_rb: return R(d) + "," + R(rb);
    case operand_form::crfd_ra_rb: return crf_name(crfd) + "," + R(ra) + "," + R(rb);
    // The displacement field is counted in units of the access size: rb = 3 shows as 0006 here,
    // 000C for d4 and 0018 for d8.
    case operand_form::rd_d2_ra0: return R(d) + "," + h4(2 * rb) + "(" + R0(ra) + ")";
    case operand_form::rd_d4_ra0: return R(d) + "," + h4(4 * rb) + "(" + R0(ra) + ")";
    case operand_form::rd_d8_ra0: return R(d) + "," + h4(8 * rb) + "(" + R0(ra) + ")";
    case operand_form::se_rx_ry: return sx(rx) + "," + sx(ry);
    // Bits 21–25 move down to bits 11–15 above the low 11 bits to form the 16-bit immediate.
    case operand_form::e_ra_si16: return R(ra) + "," + signed_hex(((w >> 10) & 0xF800) | (w & 0x7FF), 16, 4);
    case operand_form::e_rd_ra_sci8: return R(d) + "," + R(ra) + "," + hex(sci8_value(w), 8);
    // The field holds the value minus one, so 0 shows as 01 and 31 as 20.
    case operand_form::se_rx_oim5: return sx(rx) + "," + h2(((w >> 4) & 31) + 1);
    // Here the upper five bits of the immediate come from bits 16–20 instead.
    case operand_form::e_rd_ui16: return R(d) + "," + h4(((w >> 5) & 0xF800) | (w & 0x7FF));
    case operand_form::se_rx_ui5: return sx(rx) + "," + h2((w >> 4) & 31);
    case operand_form::e_bo_bi_bd15: return h2((w >> 20) & 3) + "," + h2((w >> 16) & 15) + "," + target();
    case operand_form::se_bo_bi_bd8: return h2((w >> 10) & 1) + "," + h2((w >> 8) & 3) + "," + target();
    case operand_form::e_crfd_ra_sci8: return crf_name((w >> 21) & 3) + "," + R(ra) + "," + hex(sci8_value(w), 8);
    case operand_form::e_ra_ui16: return R(ra) + "," + h4(((w >> 10) & 0xF800) | (w & 0x7FF));
    case operand_form::se_rx: return sx(rx);
    // The 4-bit offset is scaled by the access size: SE_LWZ with field 3 shows 0C.
    case operand_form::se_rz_sd4_rx: return sx(ry) + "," + h2(((w >> 8) & 15) * sd4_scale) + "(" + sx(rx) + ")";
    case operand_form::e_rd_d8_ra0: return R(d) + "," + signed_hex(w & 0xFF, 8, 2) + "(" + R0(ra) + ")";
    case operand_form::e_rd_li20: {
      // Bits 11–14 become value bits 16–19 and bits 16–20 become bits 11–15, above the low 11
      // bits, giving a signed 20-bit value.
      uint32_t v = ((w >> 11) & 0xF) << 16 | ((w >> 16) & 31) << 11 | (w & 0x7FF);
      return R(d) + "," + signed_hex(v, 20, 8);
    }
    case operand_form::se_rx_ui7: return sx(rx) + "," + h2((w >> 4) & 0x7F);
    // The alternate register field 0–15 names R8 to R23.
    case operand_form::se_rx_ary: return sx(rx) + "," + R(ry + 8);
    case operand_form::se_arx_ry: return R(rx + 8) + "," + sx(ry);
    case operand_form::e_ra_rs_sci8: return R(ra) + "," + R(d) + "," + hex(sci8_value(w), 8);
    case operand_form::wrteei_e: return h2((w >> 15) & 1);
    default: break;
  }
  return "";  // forms without operands, and the assembler-only forms
}

// The address moves on whether the read failed or not.
uint32_t fetch_long(uint32_t& address, bool& failed) {
  // A failed read is only reported through failed; the value is then not used by
  // disassemble_instruction.
  const uint32_t v = disasm_target().read_long(address, failed);
  address += 4;
  return v;
}

uint16_t fetch_word(uint32_t& address, bool& failed) {
  const uint16_t v = disasm_target().read_word(address, failed);
  address += 2;
  return v;
}

bool is_vle_short_instruction(uint16_t h) {
  if (!current_core_is_vle()) return false;
  unsigned top = h >> 12;
  // On a VLE core a first halfword below 0x1000, or with top nibble 2, 4, 6 or 8 to 14, is a whole
  // 2-byte instruction. Every other halfword starts a 4-byte one. Cores without VLE never take the
  // short path.
  return h < 0x1000 || top == 2 || top == 4 || top == 6 || (top >= 8 && top <= 14);
}

void disassemble_instruction(uint32_t& address) {
  auto& s = g_state;
  const uint32_t a = address;
  s.line = symbol_at(a);
  // The symbol column is padded to at least 12 characters so the hex column lines up; a longer
  // name pushes the rest of the line right.
  if (s.line.size() < 12) s.line.resize(12, ' ');
  s.found_row = -1;
  bool failed = false;
  const bool vle = current_core_is_vle();
  std::string text;
  if (!vle) {
    s.word = fetch_long(address, failed);
    if (failed) {
      s.line += " XXXXXXXX ";
    } else {
      s.line += " " + hex(s.word, 8) + " ";
    }
  } else {
    uint16_t h1 = fetch_word(address, failed);
    if (failed) {
      s.line += " XXXX ";
    } else if (is_vle_short_instruction(h1)) {
      s.word = h1;
      // Five trailing spaces make the 4-digit column as wide as the 8-digit one, so mnemonics line
      // up.
      s.line += " " + hex(h1, 4) + "     ";
    } else {
      uint16_t h2 = fetch_word(address, failed);
      if (failed) {
        // When the second halfword fails, eight X's stand for the whole long instruction.
        s.line += " XXXXXXXX ";
      } else {
        s.word = uint32_t(h1) << 16 | h2;
        s.line += " " + hex(s.word, 8) + " ";
      }
    }
  }
  // On a failed fetch found_row stays -1 and no lookup is made.
  if (failed) {
    s.text = "Bus Error - No Opcode";
  } else {
    auto r = lookup_opcode(s.word);
    s.mnemonic_text = r.text;
    s.found_row = r.index;
    s.found_vle = r.vle;
    if (r.found) {
      const auto& row = opcode_row(r.vle, r.index);
      text = r.text + format_operands(row.form, s.word, a);
    } else {
      // With no matching row the text is whatever lookup_opcode returned, without operands.
      text = r.text;
    }
    s.text = shell::trim_blanks(text);
  }
  s.line += s.text;
  // The line is cut at 80 characters, which can clip long operand lists.
  if (s.line.size() > 80) s.line.resize(80);
}

std::string disassemble_to_text(uint32_t& address) {
  // The address is advanced here, so repeated calls walk through memory one instruction at a time.
  disassemble_instruction(address);
  return g_state.line;
}

}  // namespace zdb::isa
