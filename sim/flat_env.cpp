#include "sim/flat_env.h"

#include "sim/bytes.h"

namespace zdb::sim {

void FlatEnv::add_ram(uint32_t base, uint32_t size, uint8_t fill) {
  regions_.push_back({base, std::vector<uint8_t>(size, fill)});
  last_ = nullptr;
}

uint8_t* FlatEnv::bytes(uint32_t ea, uint32_t len) {
  // The last region hit answers most accesses of a running program.
  if (last_ && uint64_t(ea) - last_->base + len <= last_->data.size() && ea >= last_->base)
    return last_->data.data() + (ea - last_->base);
  for (Region& r : regions_) {
    if (ea >= r.base && uint64_t(ea) - r.base + len <= r.data.size()) {
      last_ = &r;
      return r.data.data() + (ea - r.base);
    }
  }
  return nullptr;
}

MemFault FlatEnv::load(uint32_t ea, unsigned size, uint32_t& value) {
  const uint8_t* p = bytes(ea, size);
  if (!p) return MemFault::BusError;
  value = get_be(p, size);
  return MemFault::None;
}

MemFault FlatEnv::store(uint32_t ea, unsigned size, uint32_t value) {
  uint8_t* p = bytes(ea, size);
  if (!p) return MemFault::BusError;
  put_be(p, size, value);
  return MemFault::None;
}

bool FlatEnv::read_spr(unsigned spr, uint32_t& value) {
  auto it = sprs_.find(spr);
  if (it == sprs_.end()) return false;
  value = it->second;
  return true;
}

bool FlatEnv::write_spr(unsigned spr, uint32_t value) {
  auto it = sprs_.find(spr);
  if (it == sprs_.end()) return false;
  it->second = value;
  return true;
}

}  // namespace zdb::sim
