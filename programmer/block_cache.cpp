/*
 * Gathers object data into a table of erased blocks and writes it to flash through the block
 * driver, and reads module memory back through a cache of sixteen 1 KB slots. store_page_byte
 * fills blocks under page and block indexes taken from the cmf shift parameters. flush_cmf_pages
 * then copies runs of block indexes that share one page mask into the target RAM buffer of entry 1
 * and runs the program routine. Reads go through paged_address, with the pre-read and post-read
 * hooks around each target access. The cache is used only while a cache_enable_scope has switched
 * it on.
 */
#include "programmer/block_cache.h"

#include <algorithm>
#include <bit>
#include <string>

#include "programmer/algorithm.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::programmer {

program_page_table_record program_page_table;
module_read_cache_record module_read_cache;

namespace {

// Stops the activity indicator, prints the text on a fresh status line and ends the run with the
// code.
[[noreturn]] void fail(int code, const std::string& text) {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln(text);
  end_script(code);
}

// Two to the power cmf.second: 64 bytes with the default second = 6.
uint32_t block_size() { return module_state.cmf.mask_a() + 1; }
// cmf.first + 1 pages, capped at the table's 16; the default first = 15 gives all 16.
int pages_in_use() { return std::min<int>(module_state.cmf.first + 1, page_table_pages); }

// Bit 31 for page 0, bit 30 for page 1, ...: the pages that hold block index i.
uint32_t page_mask(int i) {
  // Only blocks already created count, so a set bit always has a non-null block behind it.
  uint32_t mask = 0;
  for (int p = 0; p < pages_in_use(); ++p)
    if (program_page_table.blocks[size_t(p)][size_t(i)]) mask |= 0x80000000u >> p;
  return mask;
}

}  // namespace

void clear_program_pages() {
  for (auto& page : program_page_table.blocks)
    for (auto& b : page) b.reset();
  program_page_table.any = false;
}

bool store_page_byte(uint32_t offset, uint8_t byte) {
  const auto& c = module_state.cmf;
  // With the defaults (second 6, third 15), offset 0x8123 gives page 1, block (0x8123 >> 6) & 511
  // = 4 and byte 0x23 within it.
  const uint32_t page = offset >> c.third;
  const uint32_t block = (offset >> c.second) & c.mask_b();
  // mask_b can allow more block indexes than the 512 the table holds, so both limits are checked.
  if (page >= uint32_t(pages_in_use()) || block >= uint32_t(page_table_blocks)) return false;
  auto& b = program_page_table.blocks[page][block];
  if (!b) {
    // A nothrow allocation, so running out of memory ends the run with 18 instead of throwing.
    b.reset(new (std::nothrow) uint8_t[block_size()]);
    if (!b) fail(18, "ERROR - Insufficient memory for programmer.");
    // A new block starts erased, so bytes the object never sets are programmed as 0xFF.
    std::fill_n(b.get(), block_size(), uint8_t(0xFF));
  }
  b[offset & c.mask_a()] = byte;
  program_page_table.any = true;
  return true;
}

const uint8_t* page_block(int page, int block) {
  if (page < 0 || page >= page_table_pages || block < 0 || block >= page_table_blocks) return nullptr;
  return program_page_table.blocks[size_t(page)][size_t(block)].get();
}

void flush_cmf_pages() {
  const auto& m = module_state;
  const auto& c = m.cmf;
  const uint32_t bsize = block_size();
  // Block indexes are bounded by both the cmf geometry and the table's 512 columns.
  const int nblocks = int(std::min<uint32_t>(c.mask_b() + 1, page_table_blocks));
  // The routine at entry 11 is used when set, otherwise the one at entry 10.
  const uint32_t entry = m.table[11] ? 11 : 10;
  std::vector<uint8_t> buffer;
  for (int i = 0; i < nblocks;) {
    const uint32_t mask = page_mask(i);
    if (!mask) {
      ++i;
      continue;
    }
    // Bytes one block index needs across the masked pages: a mask of three pages with 64-byte
    // blocks gives 192.
    const uint64_t per = uint64_t(std::popcount(mask)) * bsize;
    if (per > m.table[2])
      fail(18, "Error - the RAM buffer of table entry 2 ($" + shell::hex_long(m.table[2]) +
                   " bytes) cannot hold one block of every page.");
    int n = 1;
    // The run grows while the next index has the same page mask, the whole run still fits entry
    // 2's buffer, and n stays within cmf.fourth.
    while (i + n < nblocks && page_mask(i + n) == mask && uint64_t(n + 1) * per <= m.table[2] &&
           uint32_t(n + 1) <= c.fourth)
      ++n;
    buffer.clear();
    // Buffer order is block index first, then the pages in ascending order, one block each.
    for (int j = 0; j < n; ++j)
      for (int p = 0; p < pages_in_use(); ++p)
        if (mask & (0x80000000u >> p)) {
          const uint8_t* b = page_block(p, i + j);
          buffer.insert(buffer.end(), b, b + bsize);
        }
    if (!tgt().write_block(m.table[1], buffer.data(), buffer.size()))
      fail(18, "Error - the RAM buffer of table entry 1 at $" + shell::hex_long(m.table[1]) + " could not be written.");
    const uint32_t offset = uint32_t(i) * bsize;
    // The 44 backspaces overwrite the previous progress text in place on the status line.
    shell::status_write(std::string(44, '\b') + shell::hex_long(uint32_t(uint64_t(m.module_base_address) + offset)) +
                        " BlockMask=$" + shell::hex_long(mask) + " Pages=$" + shell::hex_long(uint32_t(n)));
    const uint32_t pc = page_in_routine(m.table[entry], true);
    // r5 is the offset of the run's first block index, r6 the buffer, r7 the page mask and r8 the
    // number of block indexes.
    const auto o = run_routine(pc, {{5, offset}, {6, m.table[1]}, {7, mask}, {8, uint32_t(n)}}, true);
    if (o.canceled && !o.stopped) fail(1, "Canceled by user.");
    if (!o.stopped || o.r0 != 0)
      fail(18, "Error during programming.($" + shell::hex_long(o.stopped ? o.r0 : 0xFFFFFFFF) + ")");
    // The stop key is checked again after a routine that stopped by itself, so a key pressed
    // during the run still cancels before the next run.
    const int key = read_stop_key();
    if (o.canceled || key == stop_key_esc || key == stop_key_alt) fail(1, "Canceled by user.");
    i += n;
  }
}

// ---- read path ----

void reset_module_read_cache() { module_read_cache = module_read_cache_record{}; }

// Every slot is invalidated so data cached before this scope is never returned, and the cache
// stays off under NO_BUFFERING.
cache_enable_scope::cache_enable_scope() : before_(module_read_cache.enabled) {
  for (auto& s : module_read_cache.cache_slots) s.valid = false;
  module_read_cache.enabled = !module_state.no_buffering;
}
cache_enable_scope::~cache_enable_scope() { module_read_cache.enabled = before_; }

uint32_t paged_address(uint32_t user_address) {
  const auto& m = module_state;
  // Clears the paging bits and adds the offset, wrapping at 32 bits: mask 0xFF000000 with offset
  // 0x10000000 maps 0x12345678 to 0x10345678.
  return uint32_t(uint64_t(user_address & ~m.paging_mask) + m.paging_offset);
}

void pre_read(uint32_t routine_view_address) {
  if (module_state.table[16]) call_routine(module_state.table[16], {{4, routine_view_address}});
}

void post_read() {
  if (module_state.table[17]) call_routine(page_in_routine(module_state.table[17], false), {});
}

namespace {
bool in_addr_ranges(uint32_t a) {
  const auto& m = module_state;
  for (const auto& r : m.allowed)
    if (uint64_t(a) >= uint64_t(r.start) + m.module_base_address && uint64_t(a) <= uint64_t(r.end) + m.module_base_address)
      return true;
  return false;
}
}  // namespace

bool in_allowed_range(uint32_t a) {
  const auto& m = module_state;
  if (!m.allowed.empty()) return in_addr_ranges(a);
  // Without ADDR_RANGE lines, the module is base up to, but not including, base + entry 4.
  return a >= m.module_base_address && uint64_t(a) - m.module_base_address < m.table[4];
}

namespace {

// Both user addresses lie in one allowed range (the module range when there are none).
bool same_allowed_range(uint32_t a, uint32_t b) {
  const auto& m = module_state;
  if (m.allowed.empty()) return in_allowed_range(a) && in_allowed_range(b);
  for (const auto& r : m.allowed) {
    const uint64_t lo = uint64_t(r.start) + m.module_base_address, hi = uint64_t(r.end) + m.module_base_address;
    if (a >= lo && a <= hi && b >= lo && b <= hi) return true;
  }
  return false;
}

// n bytes from host address `host` with per-byte flags: as words, and bytes that failed as words again
// as half-words, then as bytes.
void read_flagged(uint32_t host, uint8_t* data, bool* failed, size_t n) {
  // Every byte starts as failed, and the wider retries below look only at bytes that are still
  // flagged.
  std::fill_n(failed, n, true);
  tgt().read_block_flags(host, data, failed, n, 4);
  for (int width : {2, 1}) {
    if (std::none_of(failed, failed + n, [](bool f) { return f; })) break;
    std::array<uint8_t, 2048> again{};
    std::array<bool, 2048> again_failed{};
    again_failed.fill(true);
    tgt().read_block_flags(host, again.data(), again_failed.data(), n, width);
    for (size_t k = 0; k < n; ++k)
      if (failed[k] && !again_failed[k]) data[k] = again[k], failed[k] = false;
  }
}

}  // namespace

// Without a pre-read routine, the kilobyte after the slot's comes along in the same target transaction
// when it lies in the same allowed range and pages on from it: a programmer link carries 2 KB of reads in
// one exchange as it does 1 KB, and VM and UM walk the module in order.
size_t fill_cache_block(uint32_t user_address) {
  auto& c = module_read_cache;
  const size_t first = size_t(c.index);
  auto& s = c.cache_slots[first];
  // Aligned down to 16 bytes, which keeps the address inside the slot's 1024 bytes.
  s.base = user_address & 0xFFFFFFF0u;
  pre_read(uint32_t(routine_address(s.base)));
  const uint32_t host = paged_address(s.base);
  // Clipped at the top of the address space: host 0xFFFFFC10 reads only 0x3F0 bytes.
  const size_t n = size_t(std::min<uint64_t>(1024, 0x100000000ull - host));
  const uint64_t next = uint64_t(s.base) + 1024;
  // A second kilobyte is read only with no pre-read hook, inside the same allowed range and within
  // 32 bits, and only when paging keeps it contiguous on the host.
  const bool pair = n == 1024 && !module_state.table[16] && next + 1023 <= 0xFFFFFFFFull &&
                    uint64_t(host) + 2048 <= 0x100000000ull && same_allowed_range(s.base, uint32_t(next + 1023)) &&
                    paged_address(uint32_t(next)) == host + 1024 && paged_address(uint32_t(next + 1023)) == host + 2047;
  std::array<uint8_t, 2048> data{};
  std::array<bool, 2048> failed;
  failed.fill(true);  // past the top of the address space nothing reads
  read_flagged(host, data.data(), failed.data(), pair ? 2048 : n);
  for (size_t k = 0; k < (pair ? 2u : 1u); ++k) {
    auto& slot = c.cache_slots[(first + k) % c.cache_slots.size()];
    slot.base = uint32_t(s.base + 1024 * k);
    std::copy_n(data.begin() + long(1024 * k), 1024, slot.data.begin());
    std::copy_n(failed.begin() + long(1024 * k), 1024, slot.failed.begin());
    slot.valid = true;
  }
  // Moves the index onto the second slot, so the next fill, which advances first, does not
  // overwrite that slot at once.
  if (pair) c.index = int((first + 1) % c.cache_slots.size());
  post_read();
  return first;
}

uint16_t read_module_byte(uint32_t a) {
  // The range check applies only when ADDR_RANGE lines exist; the module-range limit is not
  // checked here.
  if (!module_state.allowed.empty() && !in_addr_ranges(a)) return byte_outside;
  auto& c = module_read_cache;
  // With the cache off, each byte is a separate single-byte read between the hooks.
  if (!c.enabled) {
    uint8_t b = 0;
    bool failed = true;
    pre_read(uint32_t(routine_address(a)));
    tgt().read_block_flags(paged_address(a), &b, &failed, 1, 1);
    post_read();
    return failed ? byte_unreadable : b;
  }
  for (const auto& s : c.cache_slots)
    if (s.valid && a >= s.base && uint64_t(a) <= uint64_t(s.base) + 1023)
      return s.failed[a - s.base] ? byte_unreadable : s.data[a - s.base];
  // The index advances before the fill, so the slot filled longest ago is replaced; 16 matches the
  // slot count.
  c.index = (c.index + 1) % 16;
  const auto& s = c.cache_slots[fill_cache_block(a)];
  return s.failed[a - s.base] ? byte_unreadable : s.data[a - s.base];
}

uint16_t read_module_word(uint32_t a, bool& ok) {
  // An even address is read directly as one half-word, bypassing the cache; an odd one takes two
  // byte reads through it.
  if (a % 2 == 0) {
    uint8_t b[2] = {};
    bool failed[2] = {true, true};
    pre_read(uint32_t(routine_address(a)));
    tgt().read_block_flags(paged_address(a), b, failed, 2, 2);
    post_read();
    if (failed[0] || failed[1]) {
      ok = false;
      return 0;
    }
    return uint16_t(b[0] << 8 | b[1]);
  }
  const uint16_t hi = read_module_byte(a), lo = read_module_byte(a + 1);
  // Values above 255 are the byte_unreadable and byte_outside markers.
  if (hi > 255 || lo > 255) {
    ok = false;
    return 0;
  }
  return uint16_t(hi << 8 | lo);
}

uint32_t read_module_long(uint32_t a, bool& ok) {
  // ok is only ever cleared here, so the caller must set it first; a failed byte still adds its
  // low eight bits to v.
  auto aligned = [&](uint32_t at) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint16_t b = read_module_byte(at + k);
      if (b > 255) ok = false;
      v = v << 8 | (b & 0xFF);
    }
    return v;
  };
  const uint32_t k = a & 3;
  const uint32_t first = aligned(a - k);
  if (k == 0) return first;
  const uint32_t next = aligned(a - k + 4);
  // For a = 0x1002, k is 2: the top half comes from bytes 0x1002 and 0x1003, the bottom half from
  // 0x1004 and 0x1005.
  return first << (8 * k) | next >> (32 - 8 * k);
}

bool read_module_span(uint32_t a, uint8_t* data, size_t n) {
  // An empty span succeeds without running either hook.
  if (n == 0) return true;
  pre_read(uint32_t(routine_address(a)));
  auto flags = std::make_unique<bool[]>(n);
  std::fill_n(flags.get(), n, true);
  // One four-byte-wide read with no narrower retry, so any byte still flagged makes the whole span
  // fail.
  tgt().read_block_flags(paged_address(a), data, flags.get(), n, 4);
  post_read();
  return std::none_of(flags.get(), flags.get() + n, [](bool f) { return f; });
}

}  // namespace zdb::programmer
