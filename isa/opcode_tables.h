// Book E and VLE opcode tables: lookup by instruction word and by mnemonic.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zdb::isa {

// How a row's operands are laid out in the word and written in text; the numbers are kept stable,
// VLE forms start at 127.
enum class operand_form : uint8_t {
  none = 0,             // no operands
  rd_ra_rb = 1,         // rD,rA,rB
  rd_ra_simm = 2,       // rD,rA,SIMM
  rd_ra = 3,            // rD,rA
  ra_rs_rb = 4,         // rA,rS,rB
  ra_rs_uimm = 5,       // rA,rS,UIMM
  branch_li = 6,        // LI branch target
  bo_bi_bd = 7,         // BO,BI,target
  bo_bi = 8,            // BO,BI (to LR or CTR)
  crfd_l_ra_rb = 9,     // crfD,L,rA,rB
  crfd_l_ra_simm = 10,  // crfD,L,rA,SIMM
  crfd_l_ra_uimm = 11,  // crfD,L,rA,UIMM
  ra_rs = 12,           // rA,rS
  crbd_crba_crbb = 13,  // crbD,crbA,crbB
  ra0_rb = 19,          // rA|0,rB
  rd_d_ra = 20,         // rD,d(rA)
  crfd_crfs = 24,       // crfD,crfS
  crfd = 25,            // crfD
  rd = 26,              // rD (or rS)
  rd_spr = 28,          // rD,SPR
  crm_rs = 29,          // CRM,rS
  crb_all_three = 30,   // one CR bit as crbD, crbA and crbB
  spr_rs = 33,          // SPR,rS
  ra_rs_sh_mb_me = 34,  // rA,rS,SH,MB,ME
  ra_rs_rb_mb_me = 35,  // rA,rS,rB,MB,ME
  ra_rs_sh = 36,        // rA,rS,SH
  to_ra_rb = 37,        // TO,rA,rB
  to_ra_simm = 38,      // TO,rA,SIMM
  rd_ra0_simm = 39,     // rD,rA|0,SIMM
  rd_d_ra0 = 40,        // rD,d(rA|0)
  rd_ra0_rb = 41,       // rD,rA|0,rB
  rd_simm = 44,         // rD,SIMM
  bd = 45,              // target (BO in the mnemonic)
  bi_bd = 46,           // BI,target
  crfs_bd = 47,         // crfS,target
  bi = 48,              // BI
  crbd_crba = 49,       // crbD,crbA (crbB = crbA)
  rd_sprg = 50,         // rD,SPRG number
  ra_rs_rs = 51,        // rA,rS (rB = rS)
  ra_rs_n_b = 52,       // rA,rS,n,b (insert/extract)
  ra_rs_n = 54,         // rA,rS,n (rotate/shift)
  ra_rs_b_n = 55,       // rA,rS,b,n
  rd_rb_ra = 56,        // rD,rB,rA (operands of subf swapped)
  ra_rb = 57,           // rA,rB
  ra_simm = 58,         // rA,SIMM
  crfs = 59,            // crfS
  sprg_rs = 60,         // SPRG number,rS
  ct_ra0_rb = 61,       // CT,rA|0,rB
  rd_ra0_rb_crb = 62,   // rD,rA|0,rB,crb
  mo = 63,              // MO
  rd_rb_uimm5 = 64,     // rD,rB,UIMM5
  rd_ra_uimm5 = 65,     // rD,rA,UIMM5
  rd_ra_rb_crfs = 66,   // rD,rA,rB,crfS
  rd_simm5 = 67,        // rD,SIMM5
  rd_uimm5_rb = 68,     // rD,UIMM5,rB
  rd_rb = 69,           // rD,rB
  crfd_ra_rb = 70,      // crfD,rA,rB
  rd_d2_ra0 = 71,       // rD,UIMM*2(rA|0)
  rd_d4_ra0 = 72,       // rD,UIMM*4(rA|0)
  rd_d8_ra0 = 73,       // rD,UIMM*8(rA|0)
  // VLE forms: e_ 32-bit, se_ 16-bit (rX, rY: the short register fields)
  se_rx_ry = 127,          // rX,rY
  e_ra_si16 = 128,         // rA,SI16 (split field)
  e_rd_ra_sci8 = 129,      // rD,rA,SCI8
  se_rx_oim5 = 130,        // rX,OIM5 (1..32)
  e_rd_ui16 = 131,         // rD,UI16 (split field)
  se_rx_ui5 = 132,         // rX,UI5
  e_bd24 = 133,            // BD24 target
  se_bd8 = 134,            // BD8 target
  e_bo_bi_bd15 = 135,      // BO32,BI32,BD15 target
  se_bo_bi_bd8 = 136,      // BO16,BI16,BD8 target
  e_crfd_ra_sci8 = 137,    // crD32,rA,SCI8
  e_ra_ui16 = 138,         // rA,UI16 (split field)
  e_crbd_crba_crbb = 139,  // crbD,crbA,crbB
  se_rx = 140,             // rX
  se_rz_sd4_rx = 141,      // rZ,SD4(rX)
  e_rd_d8_ra0 = 142,       // rD,D8(rA|0)
  e_rd_li20 = 143,         // rD,LI20
  se_rx_ui7 = 144,         // rX,UI7
  se_rx_ary = 145,         // rX,alternate rY
  se_arx_ry = 146,         // alternate rX,rY
  e_ra_rs_sci8 = 147,      // rA,rS,SCI8
  rd_dcrn = 148,           // rD,DCRN
  dcrn_rs = 149,           // DCRN,rS
  wrteei_e = 150,          // E
  se_none = 151,           // no operands, 16-bit
};

struct opcode_table_row {
  const char* mnemonic;  // upper case, "." for the record forms
  uint32_t match;        // the word with every operand field zero
  uint32_t mask;         // ones over the bits the row fixes
  operand_form form;
  char group;            // 'X' own row, 'S' simplified, 'B' base, 'T' assembler only, 'V' VLE
};

std::span<const opcode_table_row> book_e_table();
std::span<const opcode_table_row> vle_table();
const opcode_table_row& opcode_row(bool vle, int index);

struct opcode_lookup_result {
  bool found = false;
  int index = -1;
  bool vle = false;
  std::string text;  // mnemonic + " ", or "Illegal Instruction"
};

// First row of the table that fits the word; the table is the VLE one when `vle`.
int find_opcode_row(uint32_t word, bool vle);
// Same, in the table of the current core (its VLE flag through the target hooks).
opcode_lookup_result lookup_opcode(uint32_t word);

struct mnemonic_lookup_result {
  bool found = false;
  int index = -1;
  bool vle = false;
  uint32_t instruction_template = 0;
};

// Exact upper-case match, Book E table first; independent of the core's VLE flag.
mnemonic_lookup_result find_mnemonic(std::string_view mnemonic);

}  // namespace zdb::isa
