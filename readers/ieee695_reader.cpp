/*
 * Reads absolute IEEE-695 object modules as reader 2 of the debug-info store, through entry points
 * put into a reader table. All routines share one global state record. An open reads the whole
 * file and checks the module begin, the address descriptor and eight AS records. It then scans the
 * expansion part for attribute 38, which must give 1. Each later load returns one object record
 * from the part at W[5]: a data chunk, or up to 256 bytes of its repetitions, with an empty record
 * at the end. Close gives the file's memory back.
 */
#include "readers/ieee695_reader.h"

#include <algorithm>

#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "readers/session_reads.h"
#include "readers/text_file.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::readers {

namespace dbg = zdb::debuginfo;

// The one state record every routine here reads and writes; a single module can be open at a time.
ieee695_reader_state_record ieee695_reader_state;

void reset_ieee695_reader_state() { ieee695_reader_state = ieee695_reader_state_record(); }

// Always returns false, so a failing routine can end with `return ieee_fail(code)`; a later
// failure overwrites an earlier code.
bool ieee_fail(uint8_t error) {
  ieee695_reader_state.error = error;
  return false;
}

// Moves to the next byte first, so the caller's current byte is the record or field code before
// the number.
bool ieee_next_number() { return ieee_read() && Get_HexNumber(); }

// Gives back what an open holds; the close entry and the failed opens call it.
void close_695();

namespace {

ieee695_reader_state_record& S() { return ieee695_reader_state; }



// The closing parenthesis of an expression: bytes are passed over up to the 0xBF.
bool close_parenthesis() {
  do {
    // The end of the file inside the parentheses is a number error; on success `current` is left
    // on the 0xBF.
    if (!ieee_read()) return ieee_fail(ieee_error_number);
  } while (S().current != 0xBF);
  return true;
}

// The module begin: one string, then an optional second one when the next byte is a string length
// (below 0x80); `name` keeps the last string read.
bool Get_mb() {
  if (!ieee_read() || !Get_str()) return false;
  ieee_read();
  if (!S().past_end && S().current < 0x80) {
    if (!Get_str()) return false;
    ieee_read();
  }
  return true;
}

// Only 8-bit units are loadable: object addresses advance by one per data byte.
bool GET_AD() {
  auto& s = S();
  // Defaults are set before reading, so a descriptor that fails early still leaves 8, 1, 1.
  s.bits_per_unit = 8;
  s.units_per_address = 1;
  s.address_order = 1;
  if (!ieee_next_number()) return false;
  s.bits_per_unit = static_cast<uint8_t>(s.number);
  if (s.number != 8) return false;
  ieee_read();
  // Units per address is optional: only a number byte (below 0x89) starts it. A following 0xCD
  // sets address_order to 1, and 0xCC sets it to 0.
  if (!s.past_end && s.current < 0x89) {
    if (!Get_HexNumber()) return false;
    s.units_per_address = static_cast<uint8_t>(s.number);
    ieee_read();
    if (ieee_at(0xCC) || ieee_at(0xCD)) {
      s.address_order = s.current == 0xCD ? 1 : 0;
      ieee_read();
    }
  }
  return true;
}

// An AT record of the expansion part; the last number read stays in `number`.
bool GET_AT() {
  auto& s = S();
  ieee_read();
  // Bytes 0xC0..0xDF lead optional numbers, which are read and dropped.
  while (!s.past_end && s.current >= 0xC0 && s.current <= 0xDF) {
    if (!ieee_next_number()) return false;
    ieee_read();
  }
  if (!Get_HexNumber()) return false;
  s.section_index = 0;
  ieee_read();
  // Without a second number, section_index stays 0, so read_expansion_part never mistakes this
  // record for attribute 38.
  if (s.past_end || s.current >= 0x89) return true;
  if (!Get_HexNumber()) return false;
  s.section_index = static_cast<uint16_t>(s.number);
  ieee_read();
  while (!s.past_end && s.current < 0x89) {
    if (!Get_HexNumber()) return false;
    ieee_read();
  }
  return true;
}

bool GET_SB() {
  if (!ieee_next_number()) return false;
  ieee_read();
  return true;
}

bool GET_RE() {
  if (!ieee_next_number()) return false;
  // Kept for load_695: a nonzero count makes the loads after the next LD chunk deliver repetitions
  // of it.
  S().repeat_count = S().number;
  ieee_read();
  return true;
}

// none: the current byte is not a chunk length; cut: the file ended inside the chunk's data.
enum class chunk_result { none, sent, cut };

// A chunk: the current byte is its length (below 0x80), the data follows.
chunk_result SEND_LOAD() {
  auto& s = S();
  if (s.past_end || s.current >= 0x80) return chunk_result::none;
  // n is below 0x80, so it always fits the 128-byte chunk.
  const uint8_t n = s.current;
  for (uint8_t i = 0; i < n; ++i) {
    if (!ieee_read()) return chunk_result::cut;
    s.chunk[i] = s.current;
  }
  s.chunk_length = n;
  s.record_length = n;
  s.record_in_run = false;
  // The byte after the data may be another length byte, which load_695 takes as a continuation
  // chunk.
  ieee_read();
  return chunk_result::sent;
}

void advance_next_address() { S().next_address = S().record_address + S().record_length; }

bool GET_LD() {
  ieee_read();
  const chunk_result r = SEND_LOAD();
  // Only a chunk that was sent lets the next load try for a continuation.
  S().continue_flag = r == chunk_result::sent;
  if (r == chunk_result::cut) {
    S().record_length = 0;
    return ieee_fail(ieee_error_section);
  }
  advance_next_address();
  return true;
}

// Repeated data past the top of the address space, or more of it than an MPC55xx can hold (3 MB of
// flash, 128 KB of SRAM and the 16 MB external bus window, with room), is a corrupt section.
constexpr uint64_t max_repeated_bytes = 32ull << 20;

bool repeat_fits() {
  // The +1 counts the chunk itself besides its repeats: repeat_count 3 with a 100-byte chunk asks
  // for 400 bytes.
  const uint64_t bytes = (uint64_t{S().repeat_count} + 1) * uint64_t{S().chunk_length};
  S().repeated_bytes += bytes;
  return uint64_t{S().record_address} + bytes <= 0x100000000ull && S().repeated_bytes <= max_repeated_bytes;
}

// The next repetitions of the last chunk, as many as one record holds.
void send_repeats() {
  auto& s = S();
  const uint32_t n = s.chunk_length;
  // With a 100-byte chunk, 5 repeats and a 256-byte run: copies = min(5, 2) = 2, so the record
  // holds 200 bytes and 3 repeats stay for later loads. A zero-length chunk uses up every repeat
  // without data.
  const uint32_t copies = n == 0 ? s.repeat_count : std::min<uint32_t>(s.repeat_count, uint32_t(s.run.size()) / n);
  for (uint32_t k = 0; k < copies && n != 0; ++k) std::copy_n(s.chunk.begin(), n, s.run.begin() + k * n);
  s.repeat_count -= copies;
  s.record_length = uint16_t(copies * n);
  s.record_in_run = true;
  advance_next_address();
}

bool header_fails(uint8_t error) {
  // Releases the file bytes before the error is set, so a failed open holds no memory.
  close_695();
  return ieee_fail(error);
}

// The expansion part up to the object format attribute (38).
bool read_expansion_part(bool& found_format) {
  auto& s = S();
  // The expansion part starts at W[0]; its records are AS, NN and AT, and any other byte fails the
  // header.
  if (!ieee_seek(s.W[0]) || !ieee_read()) return false;
  bool loop = true;
  found_format = false;
  while (!s.past_end && loop) {
    bool ok;
    switch (s.current) {
      case 0xE2: ok = GET_AS(loop); break;
      case 0xF0: ok = GET_NN(); break;
      case 0xF1:
        ok = GET_AT();
        if (ok && s.section_index == 38) {
          found_format = true;
          loop = false;
        }
        break;
      default: ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

bool open_header() {
  auto& s = S();
  // The first byte must be read before Get_mb can test it as a string length.
  if (!ieee_read() || !Get_mb()) return header_fails(ieee_error_no_mb);
  if (!GET_AD()) return header_fails(ieee_error_no_ad);
  // Eight AS records follow the descriptor; the ASW ones fill W, indexed by their first number.
  for (int i = 0; i < 8; ++i) {
    bool loop = true;
    if (s.past_end || !GET_AS(loop)) return header_fails(ieee_error_part_pointer);
  }
  if (s.W[0] == 0 || s.W[5] == 0) return header_fails(ieee_error_expansion);
  // A part pointer past the end of the file would make a later seek fail, so each one is checked
  // now.
  for (uint32_t w : s.W)
    if (w > s.bytes.size()) return header_fails(ieee_error_expansion);
  bool found_format = false;
  if (!read_expansion_part(found_format) || !found_format) return header_fails(ieee_error_expansion);
  // `number` still holds the value of attribute 38 from GET_AT; only 1 is loadable.
  if (s.number != 1) return header_fails(ieee_error_not_absolute);
  return true;
}

}  // namespace

bool ieee_read() {
  auto& s = S();
  // At the end, `current` keeps its old value; callers must test past_end before trusting it.
  if (s.in.at_end()) {
    s.past_end = true;
    return false;
  }
  s.current = s.in.u8();
  return true;
}

bool ieee_seek(uint64_t offset) {
  auto& s = S();
  // Clears past_end, but `current` stays stale until the next ieee_read.
  if (offset > s.bytes.size() || !s.in.seek(offset)) return false;
  s.past_end = false;
  return true;
}

bool ieee_at(uint8_t code) { return !S().past_end && S().current == code; }

bool ieee_is_number_start() { return !S().past_end && (S().current < 0x89 || S().current == 0xBE); }

bool Get_HexNumber() {
  auto& s = S();
  if (s.past_end) return ieee_fail(ieee_error_number);
  uint8_t v = s.current;
  const bool parenthesis = v == 0xBE;
  if (parenthesis) {
    if (!ieee_read()) return ieee_fail(ieee_error_number);
    v = s.current;
  }
  bool ok = true;
  // One byte below 0x80 is the value itself. A byte 0x80..0x88 gives a count of big-endian bytes
  // that follow: 0x82 0x12 0x34 gives 0x1234. A count above 4 (0x85..0x88) is too large for 32
  // bits.
  if (v < 0x80) {
    s.number = v;
  } else if (v <= 0x88) {
    const unsigned n = v & 0x0F;
    if (n > 4) {
      ok = ieee_fail(ieee_error_too_large);
    } else {
      uint32_t number = 0;
      for (unsigned i = 0; i < n && ok; ++i) {
        ok = ieee_read() || ieee_fail(ieee_error_number);
        number = (number << 8) | s.current;
      }
      if (ok) s.number = number;
    }
  } else {
    ok = ieee_fail(ieee_error_number);
  }
  // A parenthesised number is closed even when its value failed, so the reader is left past the
  // 0xBF.
  if (parenthesis && !s.past_end && !close_parenthesis()) return false;
  return ok;
}

bool Get_str() {
  auto& s = S();
  // A string is a length byte below 0x80 followed by that many characters; `name` is replaced only
  // when all of them were read.
  if (s.past_end || s.current >= 0x80) return ieee_fail(ieee_error_string);
  const uint8_t n = s.current;
  std::string text;
  for (uint8_t i = 0; i < n; ++i) {
    if (!ieee_read()) return ieee_fail(ieee_error_string);
    text.push_back(static_cast<char>(s.current));
  }
  s.name = std::move(text);
  return true;
}

void skip_numbers() {
  while (ieee_is_number_start()) {
    // A failing number is not reported; skipping stops at the first byte that cannot start a
    // number.
    Get_HexNumber();
    if (S().past_end || !ieee_read()) return;
  }
}

bool GET_AS(bool& loop_flag) {
  auto& s = S();
  // The caller's current byte is the 0xE2; this read gets the AS kind.
  if (!ieee_read()) return false;
  switch (s.current) {
    case 0xC7:  // ASG: execution start
      loop_flag = false;
      if (!ieee_next_number()) return false;
      shell::status_writeln("Note - Execution start record found. Start address = $" + shell::hex_long(s.number));
      ieee_read();
      return true;
    case 0xC9:
      if (!GET_ASI(false)) return false;
      // `value` is whatever GET_ASI left there.
      s.load_pointer = s.value;
      return true;
    case 0xCE: return GET_ASN(false);
    case 0xD0:  // ASP: load pointer
      if (!ieee_next_number()) return false;
      s.section_index = static_cast<uint16_t>(s.number);
      if (!ieee_next_number()) return false;
      s.load_pointer = s.number;
      // The address of the next record comes from here; otherwise it comes from next_address.
      s.record_address = s.load_pointer;
      ieee_read();
      return true;
    case 0xD3:
      if (!ieee_next_number() || !ieee_next_number()) return false;
      ieee_read();
      return true;
    case 0xD7: {  // ASW: part pointer
      if (!ieee_next_number()) return false;
      const uint32_t index = s.number;
      if (!ieee_next_number()) return false;
      // Both numbers are read before the index is checked, so a bad index still consumes its
      // record.
      if (index >= 8) return false;
      s.W[index] = s.number;
      ieee_read();
      return true;
    }
    case 0xC1:
    case 0xC2:
    case 0xC6:
    case 0xCC:
    case 0xCD:
    case 0xD2:
    case 0xD8:
      ieee_read();
      skip_numbers();
      return true;
    // An unknown AS kind is skipped like the listed ones, but fails its caller.
    default:
      ieee_read();
      skip_numbers();
      return false;
  }
}

void debug_dll_set_name_695(dbg::reader_session& session) { session.set_reader_name("IEEE695"); }

void debug_dll_error_695(dbg::reader_session& session) {
  static const char* const texts[] = {
      nullptr,
      nullptr,
      "ERROR - Invalid string in 695 file.",
      "ERROR - Invalid count/number in 695 file.",
      "ERROR - Invalid 695 header, no Module Beginning.",
      "ERROR - Invalid 695 header, no Address Descriptor.",
      "ERROR - Invalid 695 header, missing File Part Pointer.",
      "ERROR - Invalid 695 header, null Expansion or Data File Part.",
      "ERROR - Invalid 695 header, Invalid Expansion File Part.",
      "ERROR - Not an ABSOLUTE 695 file, can not be loaded.",
      "ERROR - Invalid 695 file Section Address.",
      "ERROR - Invalid 695 file debug block.",
      "ERROR - Insufficient space to load 695 debug info.",
      "ERROR - Not enough memory to allocate data structures.",
      "ERROR - Number too larger in IEEE695 value.",
  };
  // Codes 2..14 index texts; code 1 names the file, and 0 or any other code gets the unknown text.
  const uint8_t n = session.error();
  if (n == ieee_error_no_file) return session.set_error_text("ERROR - Load file " + S().file_name + " does not exist.");
  session.set_error_text(n >= 2 && n <= 14 ? texts[n] : "ERROR - Unknown");
}

namespace {

void open_695(dbg::reader_session& session) {
  auto& s = S();
  close_695();
  s.file_name = session.file_name();
  // A name not found as given is tried again with the extension forced to 695.
  if (!shell::file_exists(s.file_name)) s.file_name = shell::force_extension(s.file_name, "695");
  if (!shell::file_exists(s.file_name)) {
    ieee_fail(ieee_error_no_file);
    return close_695();
  }
  // Every reader is asked whether a file is its kind: one that does not start with a module begin
  // record is not, and is never read whole for it.
  std::vector<uint8_t> head;
  if (read_file_head(s.file_name, head, 1) && !head.empty() && head[0] != 0xE0) {
    ieee_fail(ieee_error_no_mb);
    return close_695();
  }
  // A module begin record: whatever fails from here, the file is IEEE-695.
  if (!head.empty() && head[0] == 0xE0) session.claim_file();
  // A file whose first byte could not be read is still read whole; only a first byte other than
  // 0xE0 rejects it early.
  if (!read_file_bytes(s.file_name, s.bytes)) {
    ieee_fail(ieee_error_no_file);
    return close_695();
  }
  s.in = ByteReader(s.bytes.data(), s.bytes.size());
  s.past_end = false;
  s.W = {};
  s.next_address = 0;  // every module starts afresh
  s.repeat_count = 0;
  s.repeated_bytes = 0;
  // On a failed header, close_695 has already run, so `open` stays false and loads return empty
  // records.
  if (!open_header()) return;
  s.type_buffer.assign(ieee_type_buffer_size, 0);
  s.continue_flag = false;
  s.first_load = true;
  s.open = true;
}

// The next object record into record_address and record; an empty record when there are no more.
void load_695() {
  auto& s = S();
  // Pending repeats keep the length; send_repeats sets it again.
  if (s.repeat_count == 0) s.record_length = 0;
  s.record_address = s.next_address;
  if (!s.open) {
    s.record_length = 0;
    return;
  }
  if (s.first_load) {
    s.first_load = false;
    s.repeat_count = 0;
    // The first load seeks the part at W[5], which open_header checked to be nonzero and inside
    // the file.
    if (!ieee_seek(s.W[5])) return (void)ieee_fail(ieee_error_section);
    ieee_read();
  }
  if (s.repeat_count != 0) return send_repeats();
  if (s.continue_flag) {
    const chunk_result r = SEND_LOAD();
    if (r == chunk_result::sent) return advance_next_address();
    if (r == chunk_result::cut) {
      s.record_length = 0;
      return (void)ieee_fail(ieee_error_section);
    }
    s.continue_flag = false;
  }
  bool loop = true;
  // AS, SB and RE records set the address and the repeat count; the first LD ends the call with
  // its chunk. Any other byte ends the data and yields an empty record.
  while (!s.past_end && loop) {
    bool ok = true;
    switch (s.current) {
      case 0xE2: ok = GET_AS(loop); break;
      case 0xE5: ok = GET_SB(); break;
      case 0xF7: ok = GET_RE(); break;
      case 0xED:
        if (GET_LD() && !repeat_fits()) ieee_fail(ieee_error_section);
        // A failed or oversized chunk is returned empty, so nothing wrong reaches the session.
        if (s.error != 0) s.record_length = 0;
        return;
      default: loop = false;
    }
    if (!ok) return (void)ieee_fail(ieee_error_section);
  }
  s.record_length = 0;
}

}  // namespace

void DEBUG_DLL_OPEN_695(dbg::reader_session& session) {
  S().error = 0;
  open_695(session);
  session.set_error(S().error);
}

void DEBUG_DLL_LOAD_695(dbg::reader_session& session) {
  auto& s = S();
  s.error = 0;
  load_695();
  session.set_error(s.error);
  session.set_record_address(s.record_address);
  session.set_record_length(s.record_length);
  // The span points into the state record, so its bytes change with the next load.
  session.set_record_data(std::span<const uint8_t>(s.record_in_run ? s.run.data() : s.chunk.data(), s.record_length));
}

void close_695() {
  auto& s = S();
  // Given back, not only emptied: a foreign file read whole to be tested must not stay held.
  file_bytes().swap(s.bytes);
  s.in = ByteReader();
  std::vector<uint8_t>().swap(s.type_buffer);
  s.open = false;
  // Marked past the end, so any stray read or loop stops at once.
  s.past_end = true;
}

void DEBUG_DLL_CLOSE_695(dbg::reader_session&) { close_695(); }

void DEBUG_DLL_DEBUG_695(dbg::reader_session& session) {
  DEBUG_READ_DEBUG_SECTION();
  // The externals part never changes what the debug part left.
  const uint8_t error = S().error;
  read_externals_part();
  session.set_error(error);
}

std::string debug_dll_describe_695() { return "IEEE-695 Object/Debug | *.695"; }

void register_ieee695_reader() {
  dbg::debug_dll_entries e;
  e.set_name = debug_dll_set_name_695;
  e.error_text = debug_dll_error_695;
  e.load = DEBUG_DLL_LOAD_695;
  e.open = DEBUG_DLL_OPEN_695;
  e.close = DEBUG_DLL_CLOSE_695;
  e.debug = DEBUG_DLL_DEBUG_695;
  e.describe = debug_dll_describe_695;
  // Slot 2 of the session reader table.
  register_session_reader(2, std::move(e));
}

}  // namespace zdb::readers
