#include "programmer/verify_commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_write.h"
#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/object_feed.h"
#include "programmer/program_commands.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/file_read.h"

namespace zdb::programmer {

serial_file_record serial_file;

namespace {

[[noreturn]] void fail(int code, const std::string& text, bool beep = true) { command_error(code, text, beep); }

// The text goes on the open line (after the heading's field or a block's range).
[[noreturn]] void fail_on_line(int code, const std::string& text) {
  twiddle_stop();
  shell::status_writeln(text);
  end_script(code);
}

// Saves r10 to r12 around a call and puts them back on every way out.
struct saved_registers {
  uint32_t r[3] = {};
  saved_registers() {
    for (int k = 0; k < 3; ++k) r[k] = read_gpr_or(10 + k, 0);
  }
  ~saved_registers() {
    const std::pair<int, uint32_t> back[] = {{10, r[0]}, {11, r[1]}, {12, r[2]}};
    tgt().write_gprs(back);
  }
};

// The 568 bytes under the CRC routine, written back on every way out of VC.
struct saved_target_bytes {
  uint32_t address;
  std::array<uint8_t, crc_routine_size> bytes{};
  bool saved = false;
  explicit saved_target_bytes(uint32_t a) : address(a) { saved = tgt().read_block(address, bytes.data(), bytes.size()); }
  ~saved_target_bytes() {
    if (saved) tgt().write_block(address, bytes.data(), bytes.size());
  }
};

}  // namespace

// ---- VM, VR ----

void verify_module(const script_line& line, bool range) {
  const auto& m = module_state;
  uint32_t start = m.module_base_address, end = uint32_t(module_end_address());
  if (range) range_parameters(line, start, end);
  if (!object_file.given) fail(5, "Error - S record file is not selected.");
  const bool sorted = programmer_state.sort_object_data;
  const auto load = load_object_runs(object_file.name, sorted);
  if (load.bad_line) {
    shell::status_writeln("");
    shell::status_writeln("Line " + std::to_string(load.bad_line) + " of " + object_file.name + " is no valid record.");
    fail(2, "Error reading S record file.");
  }
  if (!load.read_error.empty()) {
    shell::status_writeln("");
    shell::status_writeln(object_file.name + ": " + load.read_error + ".");
    fail(2, "Error reading S record file.");
  }
  if (!load.ok) fail(5, "Error while loading S-record file.", false);
  if (!programmer_state.skip_range_check) check_object_ranges(load.runs, start, end);
  shell::status_writeln("");
  shell::status_write("Verifying. Address $        ");
  // Without a pre-read hook the flash is read 1 KB at a time.
  std::optional<cache_enable_scope> cache;
  if (!m.table[16]) cache.emplace();
  uint32_t last = start;
  for (const auto& r : load.runs) {
    shell::status_write(std::string(8, '\b') + shell::hex_long(r.address));
    for (size_t k = 0; k < r.data.size(); ++k) {
      const uint64_t a = uint64_t(r.address) + k;
      if (a < start || a > end || !in_allowed_range(uint32_t(a))) continue;
      last = uint32_t(a);
      const uint16_t v = read_module_byte(uint32_t(a));
      if (v != r.data[k] && !in_preserve_range(uint32_t(a))) {
        shell::status_writeln(". ");
        shell::status_writeln("Verify error at address $" + shell::hex_long(uint32_t(a)) + ".");
        const std::string is = v > 255 ? "could not be read" : "is $" + shell::hex_byte(uint8_t(v));
        command_error_here(3, "Byte in module " + is + " and should be $" + shell::hex_byte(r.data[k]) + ".");
      }
      if ((k & 0xFFF) == 0xFFF && stop_key_hit()) command_error_here(4, " Verify canceled by user.");
    }
    if (stop_key_hit()) command_error_here(4, " Verify canceled by user.");
  }
  post_read();
  shell::status_write(std::string(8, '\b') + shell::hex_long(last));
  shell::status_writeln(" Verified.");
}

// ---- VC ----

std::array<uint8_t, crc_routine_size> crc_routine_image() {
  // r12 = the table (after the 14 words); for each byte: crc = table[crc >> 8] ^ (crc << 8 & 0xFF00) ^ b.
  static constexpr uint32_t code[14] = {
      0x48000005,  //     bl    1f
      0x7D8802A6,  // 1:  mflr  r12
      0x398C0034,  //     addi  r12, r12, 52
      0x34A5FFFF,  // 2:  addic. r5, r5, -1
      0x41800024,  //     blt   3f
      0x540ACDFC,  //     rlwinm r10, r0, 25, 23, 30
      0x7D4C522E,  //     lhzx  r10, r12, r10
      0x89640000,  //     lbz   r11, 0(r4)
      0x5400442E,  //     rlwinm r0, r0, 8, 16, 23
      0x7C005278,  //     xor   r0, r0, r10
      0x7C005A78,  //     xor   r0, r0, r11
      0x38840001,  //     addi  r4, r4, 1
      0x4BFFFFDC,  //     b     2b
      0x7FE00008,  // 3:  tw    31, 0, 0
  };
  std::array<uint8_t, crc_routine_size> image{};
  size_t at = 0;
  for (uint32_t w : code)
    for (int s = 24; s >= 0; s -= 8) image[at++] = uint8_t(w >> s);
  for (uint32_t i = 0; i < 256; ++i) {
    // table[i]: the CRC of the byte i with a zero register, which is what crc16_update gives for i << 8.
    const uint16_t t = uint16_t(crc16_update(uint16_t(i << 8), 0) ^ 0);
    image[at++] = uint8_t(t >> 8);
    image[at++] = uint8_t(t);
  }
  return image;
}

void verify_crc() {
  const auto& m = module_state;
  if (!object_file.given) fail(5, "Error - S record file is not selected.");
  if (!programmer_state.sort_object_data) fail(52, "Sorting must be enabled to verify checksum.");
  page_in_routine(m.table[10], true);
  const uint32_t place = m.table[1] && m.table[2] >= crc_routine_size ? m.table[1] : m.table_address;
  saved_target_bytes keep(place);
  if (!keep.saved) fail(51, "Error - the target RAM at $" + shell::hex_long(place) + " could not be read.");
  const auto image = crc_routine_image();
  if (!tgt().write_block(place, image.data(), image.size()))
    fail(51, "Error - the CRC routine could not be written at $" + shell::hex_long(place) + ".");
  shell::status_writeln("");
  shell::status_write("Verifying CRC-16 Checksum of device " + std::string(28, ' '));
  const auto load = load_object_runs(object_file.name, true);
  if (!load.ok) fail_on_line(5, "... Error while loading S-record file.");
  const uint64_t lo = m.module_base_address, hi = module_end_address();
  bool any = false;
  for (const auto& r : load.runs) {
    // The part of the run inside the module.
    const uint64_t first = std::max<uint64_t>(r.address, lo), last = std::min<uint64_t>(uint64_t(r.address) + r.data.size() - 1, hi);
    if (first > last) continue;
    any = true;
    uint16_t crc = 0;
    for (uint64_t a = first; a <= last; ++a) crc = crc16_update(crc, r.data[size_t(a - r.address)]);
    shell::status_end_line();
    shell::status_write("block " + shell::hex_long(uint32_t(first)) + "-" + shell::hex_long(uint32_t(last)) + " ... ");
    routine_outcome o;
    {
      saved_registers regs;
      o = run_routine(place, {{0, 0}, {4, uint32_t(routine_address(uint32_t(first)))}, {5, uint32_t(last - first + 1)}}, false);
    }
    if (o.canceled) fail_on_line(51, "Canceled by user.");
    if (!o.stopped || (o.r0 & 0xFFFF) != crc || (o.r0 >> 16)) fail_on_line(51, "Error in block.");
  }
  if (!any) fail_on_line(50, "... Error - no valid data in range of module.");
  shell::status_end_line();
  shell::status_writeln("(vs S-record) ... Success.");
}

// ---- serial numbers ----

bool parse_serial_text(const std::string& text, serial_file_record& out) {
  std::string t = text.substr(0, text.find_first_of("\r\n"));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  auto hex = [&](size_t at, size_t len, uint32_t& v) {
    if (at + len > t.size()) return false;
    const std::string f = t.substr(at, len);
    if (f.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    v = uint32_t(std::stoul(f, nullptr, 16));
    return true;
  };
  uint32_t n = 0, address = 0;
  if (!hex(0, 2, n) || n < 1 || n > 16 || !hex(2, 8, address) || t.size() != 10 + 6 * n) return false;
  out.n = int(n);
  out.address = address;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t a = 0, b = 0, c = 0;
    if (!hex(10 + 6 * k, 2, a) || !hex(12 + 6 * k, 2, b) || !hex(14 + 6 * k, 2, c)) return false;
    out.maximum[k] = uint8_t(a), out.current[k] = uint8_t(b), out.wrap[k] = uint8_t(c);
  }
  out.display.clear();
  for (int k = 0; k < out.n && out.display.size() < 16; ++k) {
    const uint8_t c = out.current[size_t(k)];
    if (c < 32 || c > 126) out.display += char(130);
    else if (c == '&') out.display += "&&";
    else out.display += char(c);
  }
  if (out.display.size() > 16) out.display.resize(16);
  return true;
}

std::string serial_text(const serial_file_record& s) {
  std::string t = shell::hex_byte(uint8_t(s.n)) + shell::hex_long(s.address);
  for (int k = 0; k < s.n; ++k)
    t += shell::hex_byte(s.maximum[size_t(k)]) + shell::hex_byte(s.current[size_t(k)]) + shell::hex_byte(s.wrap[size_t(k)]);
  return t;
}

bool advance_serial(serial_file_record& s) {
  for (int k = s.n - 1; k >= 0; --k) {
    auto& c = s.current[size_t(k)];
    if (c != s.maximum[size_t(k)]) {
      ++c;
      return true;
    }
    c = s.wrap[size_t(k)];
  }
  return false;
}

namespace {

bool read_serial_file(const std::string& name, serial_file_record& s) {
  std::string text;
  int error = 0;
  return platform::read_whole_file(name, text, error) && parse_serial_text(text, s);
}

}  // namespace

void choose_serial_file(const script_line& line) {
  const std::string name = rest_of_line(line);
  serial_file = serial_file_record{};
  if (name.empty() || !shell::file_exists(name)) fail(16, ".SER file " + name + " not found.");
  serial_file_record s;
  if (!read_serial_file(name, s)) fail(53, "Error reading Serial File " + name, false);
  s.name = name;
  s.given = true;
  serial_file = s;
}

void program_serial_number() {
  if (!serial_file.given) fail(53, "Error - no serial file chosen (CS).", false);
  const std::string name = serial_file.name;
  serial_file_record s;
  if (!read_serial_file(name, s)) {
    serial_file = serial_file_record{};
    fail(53, "Error reading Serial File " + name, false);
  }
  s.name = name;
  s.given = true;
  // The file is advanced before the number is programmed, so a run that ends in between (a kill, a
  // failed program) skips a number rather than giving the next unit the same one. A number that cannot
  // be advanced is not programmed at all.
  serial_file_record next = s;
  if (!advance_serial(next)) fail(55, "Error - Can NOT update Serial Number.", false);
  // Written to a new file first, so a failed write never leaves a half-written serial file; on the disk
  // with its folder before the number is programmed, so a power cut cannot bring the old number back.
  std::string reason;
  if (!platform::replace_file_durably(name, serial_text(next), reason)) {
    shell::status_end_line();
    shell::status_writeln(name + ": " + reason + ".");
    fail(54, "Error writing Serial File " + name, false);
  }
  serial_file = next;
  const uint32_t lo = s.address & ~3u, hi = uint32_t((uint64_t(s.address) + 18) & ~3ull);
  begin_staging(lo, hi);
  for (int k = 0; k < s.n; ++k) stage_program_byte(uint32_t(s.address + uint32_t(k)), s.current[size_t(k)]);
  flush_program_block();
  shell::status_writeln("");
  shell::status_write("Programming serial number " + s.display + " at address $" + shell::hex_long(s.address));
  for (int k = 0; k < s.n; ++k)
    if (read_module_byte(s.address + uint32_t(k)) != s.current[size_t(k)]) command_error_here(56, " Failed.");
  shell::status_writeln(" Success.");
}

}  // namespace zdb::programmer
