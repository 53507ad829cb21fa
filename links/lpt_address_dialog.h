#pragma once
// What the parallel-port address dialog (Tlptaddrform) shows and does, without Qt: for LPT1..LPT5 where
// the port was found, "Disabled" or "Use Hex Address :" and the address; OK writes the registry list.
#include <array>
#include <string>

namespace zdb::links {

struct lpt_address_row {
  std::string detect;          // lptNdetect
  bool use_hex = false;        // lptNusehexaddress ticked; else lptNdisabled
  bool radios_enabled = true;  // a port the system found cannot be changed here
  bool field_enabled = false;
  std::string address;         // lptNaddress, four hexadecimal digits
};

struct lpt_address_model {
  std::array<lpt_address_row, 5> rows;
};

constexpr const char* lpt_address_caption = "Specify Parallel Port by Address";

// The address field takes 0-9, A-F and the pad X, upper-cased, four at most: the accepted text.
bool lpt_address_text_ok(const std::string& text);
// FormShow: scans the ports again and fills the rows.
void lpt_address_form_show(lpt_address_model& m);
// The radio buttons of port n (1..5).
void lpt_address_choose(lpt_address_model& m, int n, bool use_hex);
// OK: each port's address (or 0 for "Disabled") into the registry list; an address that does not
// convert leaves that port's value as it was. Then the ports are scanned again.
void lpt_address_ok(const lpt_address_model& m);

}  // namespace zdb::links
