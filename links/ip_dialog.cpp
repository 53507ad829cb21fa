#include "links/ip_dialog.h"

#include "links/virtual_ip_list.h"
#include "platform/dialogs.h"
#include "platform/udp_socket.h"
#include "shell/strutil.h"

namespace zdb::links {

const std::array<const char*, 14> ip_dialog_memo_lines = {
    "QVN Software can automatically detect QVN ethernet devices connected to the local ",
    "network. This is done by using a broadcast packet.",
    "",
    "If a QVN device is connected outside your local network, or if a QVN device is connected",
    "to your local network but is not detected, you can use this dialog to manually specify the IP",
    "address of the device. This IP address will show up in the list of IP addresses the user",
    "can choose from to select a specific Vortexa Pro.",
    "",
    "If a previously specified IP address is no longer used, you can use this dialog to remove it",
    "from the list.",
    "",
    "Make sure the Vortexa Pro has been pre-programmed with the proper settings to be",
    "compatible with your local network IP/Gateway settings. This is done with the ",
    "configuration utility which comes with the Vortexa Pro.",
};

namespace {

// Dotted quads only, checked as the socket layer reads them ("1..2.3.4", "1.2.3.256" and letters fail).
bool acceptable(const std::string& ip, const std::string& shown) {
  if (platform::valid_ipv4_text(ip)) return true;
  platform::dialogs().message_box(ip_dialog_caption, "Invalid IP Address " + shown, platform::MsgIcon::Information,
                                  platform::BtnOk);
  return false;
}

}  // namespace

void ip_dialog_form_show(ip_dialog_model& m) {
  m.entry.clear();
  refresh_ip_list(m);
}

void refresh_ip_list(ip_dialog_model& m) {
  m.ip_list.clear();
  const int count = virtual_ip_count();
  for (int n = 1; n <= count; ++n) m.ip_list.push_back(read_virtual_ip(n));
  m.selected = m.ip_list.empty() ? -1 : 0;
}

void ip_dialog_add_ip(ip_dialog_model& m) {
  const std::string ip = shell::trim_blanks_long(m.entry);
  if (!acceptable(ip, ip)) return;
  store_virtual_ip(ip);
  refresh_ip_list(m);
}

void ip_dialog_remove_ip(ip_dialog_model& m) {
  if (m.selected < 0 || size_t(m.selected) >= m.ip_list.size()) return;
  const std::string ip = shell::trim_blanks_long(m.ip_list[size_t(m.selected)]);
  if (!acceptable(ip, ip)) return;
  remove_virtual_ip(ip);
  refresh_ip_list(m);
}

}  // namespace zdb::links
