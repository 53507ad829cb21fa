#pragma once
// What the programmer IP list dialog (TIPForm1) shows and does, without Qt: the entry field, the list
// of stored IPs, the help text, and the Add and Remove buttons over the registry list.
#include <array>
#include <string>
#include <vector>

namespace zdb::links {

extern const std::array<const char*, 14> ip_dialog_memo_lines;

struct ip_dialog_model {
  std::string entry;                 // IPOvcPictureField
  std::vector<std::string> ip_list;  // IPComboBox
  int selected = -1;                 // -1: nothing selected
};

constexpr const char* ip_dialog_caption = "Specify Vortexa PRO IP Address";
constexpr size_t ip_entry_capacity = 15;  // the entry field's mask "###############"

// FormShow: an empty entry field and a fresh list.
void ip_dialog_form_show(ip_dialog_model& m);
void refresh_ip_list(ip_dialog_model& m);
// Add IP: the trimmed entry, when it is an IPv4 address, joins the list; else an information box
// "Invalid IP Address " + the text.
void ip_dialog_add_ip(ip_dialog_model& m);
// Remove IP: the selected entry leaves the list; nothing when none is selected.
void ip_dialog_remove_ip(ip_dialog_model& m);

}  // namespace zdb::links
