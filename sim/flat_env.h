#pragma once
// A plain memory environment for the e200 engine: RAM regions, no MMU, SPRs in a table.
// Used by zdbsim when no board is asked for, by the engine's own tests and by the benchmark.
#include "sim/e200_exec.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zdb::sim {

class FlatEnv : public E200Env {
public:
  // Adds RAM [base, base + size) filled with `fill`.
  void add_ram(uint32_t base, uint32_t size, uint8_t fill = 0);
  // Pages in [base, base + size) hold VLE code.
  void add_vle_range(uint32_t base, uint32_t size) { vle_.push_back({base, size}); }
  // Marks an SPR as present (with its reset value); all others are missing.
  void add_spr(unsigned spr, uint32_t value = 0) { sprs_[spr] = value; }
  uint8_t* bytes(uint32_t ea, uint32_t len); // nullptr unless the range lies in one region

  MemFault load(uint32_t ea, unsigned size, uint32_t& value) override;
  MemFault store(uint32_t ea, unsigned size, uint32_t value) override;
  bool read_spr(unsigned spr, uint32_t& value) override;
  bool write_spr(unsigned spr, uint32_t value) override;
  void tlbre() override { ++tlbre_count; }
  void tlbwe() override { ++tlbwe_count; }
  bool tlbsx(uint32_t) override { return false; }
  bool page_vle(uint32_t ea) override {
    for (const auto& [b, n] : vle_)
      if (ea - b < n) return true;
    return false;
  }

  unsigned tlbre_count = 0, tlbwe_count = 0;

private:
  struct Region { uint32_t base; std::vector<uint8_t> data; };
  std::vector<Region> regions_;
  Region* last_ = nullptr;
  std::map<unsigned, uint32_t> sprs_;
  std::vector<std::pair<uint32_t, uint32_t>> vle_;
};

}  // namespace zdb::sim
