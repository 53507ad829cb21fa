#pragma once
// The MPC55xx devices the simulated board can be: JTAG IDs, part numbers, memory sizes and cores.
#include <cstdint>
#include <string_view>

namespace zdb::sim {

struct CoreInfo {
  const char* name;        // "e200z6", "e200z1", "e200z0"
  uint32_t once_jtag_id;   // the OnCE JTAG ID register (0x02)
  bool vle_only;           // executes VLE only (Z0)
  bool has_mmu;            // TLB1 translation on the core path
  bool spe;                // 64-bit GPRs and the SPE instructions
  bool misaligned_ok;      // misaligned half-word and word accesses are split by the core
  unsigned tlb_entries;    // TLB1 size (0 without MMU)
};

struct DeviceInfo {
  const char* name;        // lower case, as ZDB_SIM names it: "mpc5554"
  uint32_t jtag_id;        // answered by the JTAGC IDCODE instruction
  uint16_t part_number;    // SIU MIDR bits 31..16
  unsigned cores;          // 1, or 2 for the dual-core device (core 1 = Z1, core 2 = Z0)
  CoreInfo core[2];
  uint32_t flash_size;
  uint32_t sram_size;
  uint32_t siu_base;       // MIDR at +4, RSR at +0xC, SRCR at +0x10
};

// Case-insensitive; nullptr for an unknown name.
const DeviceInfo* find_device(std::string_view name);

}  // namespace zdb::sim
