#include "links/port_driver.h"

#include "links/port_link.h"

namespace zdb::links {
namespace {
qvdrv_state_record g_drv;

bool region_ok(int region) { return region >= 1 && region <= 4 && g_drv.card && g_drv.region_mapped[region - 1]; }
}  // namespace

qvdrv_state_record& qvdrv_state() { return g_drv; }

void reset_qvdrv_state() {
  PciCardOpener keep = std::move(g_drv.opener);
  g_drv = qvdrv_state_record{};
  g_drv.opener = std::move(keep);
}

void set_pci_card_opener(PciCardOpener opener) { g_drv.opener = std::move(opener); }

int qvdrv_open_card(int card) {
  g_drv.card.reset();
  g_drv.qvdrv_open = false;
  g_drv.lpt_table_read = false;
  for (bool& m : g_drv.region_mapped) m = false;
  if (card < 1 || card > 6 || !g_drv.opener) return drv_device_failed;
  g_drv.card = g_drv.opener(card);
  if (!g_drv.card) return drv_device_failed;
  qvdrv_map_regions();
  g_drv.qvdrv_open = true;
  return drv_ok;
}

int qvdrv_map_regions() {
  bool mapped[4] = {false, false, false, false};
  bool ok = g_drv.card && g_drv.card->map_regions(mapped);
  g_drv.last_result = ok ? drv_ok : drv_request_failed;
  for (int i = 0; i < 4; ++i) g_drv.region_mapped[i] = ok && mapped[i];
  return g_drv.last_result;
}

int qvdrv_lpt_address(uint16_t& address, int lpt_number) {
  if (!g_drv.qvdrv_open) return drv_not_open;
  if (!g_drv.lpt_table_read) {
    if (!g_drv.card->read_lpt_table(g_drv.lpt_table)) {
      g_drv.last_result = drv_request_failed;
      return drv_request_failed;
    }
    g_drv.lpt_table_read = true;
  }
  address = (lpt_number >= 1 && lpt_number <= 3) ? g_drv.lpt_table[lpt_number - 1] : 0;
  return drv_ok;
}

int qvdrv_release() {
  if (g_drv.platform_class == 2) return drv_ok;
  if (!g_drv.qvdrv_open) return drv_not_open;
  return g_drv.card->release() ? drv_ok : drv_release_failed;
}

void region_write(int region, uint32_t value) {
  if (region_ok(region)) g_drv.card->write_register(region, value);
}

uint32_t region_read(int region) { return region_ok(region) ? g_drv.card->read_register(region) : 0xFFFFFFFFu; }

void pci_write_port(uint16_t address, uint8_t value) {
  if (address <= 64) return;
  if (port_link().port_type_code != port_type_pci) {
    direct_port_write(address, value);
    return;
  }
  if (address % 4 == 0) g_drv.pci_shadow = (g_drv.pci_shadow & ~0xFFu) | value;
  else if (address % 4 == 2) g_drv.pci_shadow = (g_drv.pci_shadow & ~0xFF00u) | (uint32_t(value ^ 0x0B) << 8);
  region_write(4, g_drv.pci_shadow);
}

uint8_t pci_read_port(uint16_t address) {
  if (address <= 64) return 0xFF;
  if (port_link().port_type_code != port_type_pci) return direct_port_read(address);
  uint32_t r = region_read(4);
  return uint8_t(((r >> 28) & 0xF) << 4 | ((r >> 21) & 1) << 3);
}

uint16_t reverse16(uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (v & (1u << i)) r |= uint16_t(1u << (15 - i));
  return r;
}

uint16_t pci_shift_frame(uint16_t value, uint8_t data_byte, uint32_t port_base) {
  pci_write_port(uint16_t(port_base), data_byte);
  region_write(1, (uint32_t(reverse16(value)) << 4) | g_drv.pci_clock_bits | 0x80000000u);
  uint32_t r = region_read(1);
  // A card that never finishes must not hang the debugger: give up and let the frame read as
  // all ones, which every status check then rejects.
  for (uint32_t n = 1; (r & (1u << 20)) && n < g_drv.engine_poll_limit; ++n) r = region_read(1);
  if (r & (1u << 20)) {
    ++g_drv.engine_timeouts;
    return 0xFFFF;
  }
  return uint16_t(reverse16(uint16_t(r)) ^ 0xFFFF);
}

}  // namespace zdb::links
