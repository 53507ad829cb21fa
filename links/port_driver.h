#pragma once
// The PCI card's side of the direct port link: the card's port driver (open, map the four register
// regions, the BIOS port table, release) and the parallel-port register emulation and shift engine
// the card offers. The driver is a small interface so that tests can put a fake card behind it;
// without an installed driver no card opens.
#include <cstdint>
#include <functional>
#include <memory>

namespace zdb::links {

// One opened card as its kernel driver presents it.
class PciCardDriver {
public:
  virtual ~PciCardDriver() = default;
  // Maps the four register regions; false when the request fails.
  virtual bool map_regions(bool mapped[4]) = 0;
  // The LPT1..LPT3 base addresses from the BIOS data area; false when the request fails.
  virtual bool read_lpt_table(uint16_t table[3]) = 0;
  virtual bool release() = 0;
  virtual uint32_t read_register(int region) = 0; // region 1..4
  virtual void write_register(int region, uint32_t value) = 0;
};

// Opens card 1..6; nullptr when the device does not open.
using PciCardOpener = std::function<std::unique_ptr<PciCardDriver>(int card)>;

enum : int {
  drv_ok = 1,
  drv_request_failed = 33,
  drv_release_failed = 36,
  drv_not_open = 38,
  drv_device_failed = 39,
};

struct qvdrv_state_record {
  PciCardOpener opener;
  std::unique_ptr<PciCardDriver> card;
  bool qvdrv_open = false;
  int last_result = 0;
  bool region_mapped[4] = {false, false, false, false};
  uint16_t lpt_table[3] = {0, 0, 0};
  bool lpt_table_read = false;
  uint8_t platform_class = 4; // 2 = the 9x family (no release request), 4 = NT-like, as here
  uint32_t pci_shadow = 0xFFFF;
  uint32_t pci_clock_bits = 10u << 22;
  uint32_t engine_poll_limit = 100000; // reads of the busy bit before a shift is given up
  uint32_t engine_timeouts = 0;
};

qvdrv_state_record& qvdrv_state();
void reset_qvdrv_state();
void set_pci_card_opener(PciCardOpener opener);

int qvdrv_open_card(int card);
int qvdrv_map_regions();
int qvdrv_lpt_address(uint16_t& address, int lpt_number);
int qvdrv_release();

// Region register access; nothing (reads 0xFFFFFFFF) when the region is not mapped.
void region_write(int region, uint32_t value);
uint32_t region_read(int region);

// Register emulation of the card. Port numbers of 64 and below are ignored.
uint8_t pci_read_port(uint16_t address);
void pci_write_port(uint16_t address, uint8_t value);
// The card's 16-bit shift engine: data_byte goes to the data register first; returns the frame
// received (bit 0 first shifted out at bit 16 - n, as the bit-banged shifter leaves it).
uint16_t pci_shift_frame(uint16_t value, uint8_t data_byte, uint32_t port_base);

uint16_t reverse16(uint16_t v);

}  // namespace zdb::links
