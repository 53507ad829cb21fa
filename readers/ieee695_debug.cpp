// The IEEE-695 reader's debug entry: the debug part (type, module and line-number blocks) and the
// externals part into the current core's store.
#include <memory>
#include <new>

#include "debuginfo/debug_store.h"
#include "debuginfo/source_modules.h"
#include "readers/ieee695_reader.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::readers {

namespace dbg = zdb::debuginfo;

namespace {

// Every parser in this file reads and writes this one shared record: the current byte, the last
// number, name, value and attribute.
ieee695_reader_state_record& S() { return ieee695_reader_state; }



// The named record forms NN and NI: code, name index, name.
bool get_name_record(uint8_t code) {
  auto& s = S();
  // The record code must be the current byte, followed by a name index and a string; the name is
  // copied to nn_name so the ATN and ASN records after it attach to that name.
  if (!ieee_at(code) || !ieee_next_number() || !ieee_read() || !Get_str()) return false;
  s.nn_name = s.name;
  ieee_read();
  return true;
}

// ASN and ASI: [code] letter, symbol index, value.
bool get_assignment(bool check, uint8_t letter) {
  auto& s = S();
  if (check) {
    if (!ieee_at(0xE2) || !ieee_read()) return false;
  }
  // Of the two numbers after the letter, only the second (the value) is kept; the symbol index is
  // overwritten by it in s.number.
  if (!ieee_at(letter) || !ieee_next_number() || !ieee_next_number()) return false;
  s.value = s.number;
  ieee_read();
  return true;
}

void store_value() {
  auto& v = S().atn_values;
  // The list never grows past ieee_max_atn_values; once full, each further value replaces the last
  // slot, so it holds the first max-1 values and the latest one.
  if (v.size() < ieee_max_atn_values)
    v.push_back(S().number);
  else
    v.back() = S().number;
}

// Values of an attribute: a missing one leaves the number error set, the record stands.
void get_atn_values() {
  auto& s = S();
  // The attribute number decides how many values follow: one for 1, 2 and 10 (the rest of 10's
  // numbers are skipped), none for 3, 4 and 8, two for 7, a string for 65, and for anything else
  // every number up to the next non-number.
  switch (s.atn_attribute) {
    case 1:
    case 2:
      if (Get_HexNumber()) {
        store_value();
        ieee_read();
      }
      break;
    case 3:
    case 4:
    case 8: break;
    case 7:
      for (int i = 0; i < 2; ++i)
        if (Get_HexNumber()) {
          store_value();
          ieee_read();
        }
      break;
    case 10:
      if (Get_HexNumber()) {
        store_value();
        ieee_read();
      }
      skip_numbers();
      break;
    case 62:
    case 63:
    case 64:
      if (!ieee_is_number_start() || !Get_HexNumber()) break;
      ieee_read();
      if (!ieee_is_number_start() || !Get_HexNumber()) break;
      // For 62 to 64 the second number is the count of miscellaneous records that follow; callers
      // pass it to skip_miscellaneous_records.
      s.misc_record_count = static_cast<uint16_t>(s.number);
      ieee_read();
      break;
    case 65:
      if (Get_str()) ieee_read();
      break;
    default:
      while (ieee_is_number_start() && Get_HexNumber()) {
        store_value();
        if (!ieee_read()) break;
      }
  }
}

std::unique_ptr<dbg::debug_extra_record> frame_block(uint16_t stack_space) {
  auto e = std::make_unique<dbg::debug_extra_record>();
  e->type = 1;
  // The stack space is stored high byte first, so 0x0120 becomes the bytes {0x01, 0x20}.
  e->data = {static_cast<uint8_t>(stack_space >> 8), static_cast<uint8_t>(stack_space)};
  return e;
}

// One open block: its start address, its stack space, and the symbols defined in it, whose
// scope_high is set when the block ends.
struct block_level {
  uint32_t start = 0;
  uint16_t stack_space = 0;
  bool function = false;
  std::vector<dbg::debug_symbol_record*> symbols;
};

class module_block_reader {
 public:
  bool run();

 private:
  // Level 0 stands for "outside any block" and is never popped; its start is 0 and its function
  // flag is false.
  std::vector<block_level> levels_ = std::vector<block_level>(1);
  uint32_t scope_start_ = 0;
  bool failed_ = false;

  unsigned level() const { return static_cast<unsigned>(levels_.size() - 1); }
  // Every pushed level is marked as a function, so this returns the innermost open block's stack
  // space, and 0 at level 0.
  uint16_t frame_stack_space() const {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
      if (it->function) return it->stack_space;
    return 0;
  }
  void make_symbol(uint32_t value);
  void attribute_or_assignment();
  bool open_block();
  bool close_block();
};

void module_block_reader::make_symbol(uint32_t value) {
  auto& s = S();
  const uint8_t attribute = static_cast<uint8_t>(s.atn_attribute);
  // Only attribute 1 carries a frame record with the stack space of the enclosing block.
  auto extra = attribute == 1 ? frame_block(frame_stack_space()) : nullptr;
  // The scope runs from the current block's start to 0xFFFFFFFF; close_block later replaces the
  // high end.
  if (!dbg::put_debug_symbol(attribute, s.atn_type_index, nullptr, scope_start_, 0xFFFFFFFF, value, s.nn_name,
                             std::move(extra))) {
    failed_ = true;
    return;
  }
  dbg::debug_symbol_record* record = dbg::get_last_symbol_record();
  if (!record) {
    failed_ = true;
    return;
  }
  // Attributes 3 to 8 and 19 also get an address entry for their value.
  if ((attribute >= 3 && attribute <= 8) || attribute == 19) failed_ |= !dbg::put_debug_address(value, record);
  // Symbols at level 0 are not collected, so their scope_high stays 0xFFFFFFFF.
  if (level() >= 1) levels_.back().symbols.push_back(record);
}

void module_block_reader::attribute_or_assignment() {
  auto& s = S();
  // When the current byte is 0xE2, this fails and control falls through to the assignment path.
  const bool atn = get_atn(true);
  if (atn && level() >= 1) {
    switch (s.atn_attribute) {
      case 1:
      case 2:
      case 10:
        if (!s.atn_values.empty())
          make_symbol(s.atn_values[0]);
        else
          failed_ = true;
        return;
      case 9:
        // Attribute 9 with symbol index 0 moves the last stored symbol's scope_low up by the first
        // value; with any other index it makes a symbol from the value of the last assignment.
        if (s.atn_symbol_index == 0) {
          if (auto* last = dbg::get_last_symbol_record(); last && !s.atn_values.empty()) {
            // A stored symbol's new scope is a place the store may have to make.
            try {
              last->scope_low = last->scope_low + s.atn_values[0];
            } catch (const std::bad_alloc&) {
              failed_ = true;
            }
          }
        } else {
          make_symbol(s.value);
        }
        return;
      case 62:
      case 63:
      case 64: failed_ |= !skip_miscellaneous_records(s.misc_record_count); return;
      default: return;
    }
  }
  // Outside a block, only attributes 62 to 64 (skipping their records) and assignments are acted
  // on.
  if (s.atn_attribute >= 62 && s.atn_attribute <= 64) {
    failed_ |= !skip_miscellaneous_records(s.misc_record_count);
  } else if (ieee_at(0xE2)) {
    // The assignment's value becomes a symbol whose attribute and type index come from the latest
    // ATN.
    if (GET_ASN(true))
      make_symbol(s.value);
    else
      failed_ = true;
  }
}

bool module_block_reader::open_block() {
  auto& s = S();
  // Block begin: type and name, then stack space, type index and start address; any further
  // numbers are skipped.
  if (!GET_BB()) return false;
  const uint8_t type = s.block_type;
  const std::string name = s.block_name;
  if (!Get_HexNumber()) return false;
  const uint16_t stack_space = static_cast<uint16_t>(s.number);
  if (!ieee_next_number()) return false;
  const uint32_t type_index = s.number;
  if (!ieee_next_number()) return false;
  const uint32_t start = s.number;
  ieee_read();
  skip_numbers();
  // Going past the depth limit sets the space error, which run() returns as false without
  // replacing it.
  if (level() + 1 > ieee_max_block_levels) return ieee_fail(ieee_error_space);
  if (!dbg::put_debug_symbol(type, type_index, nullptr, scope_start_, 0xFFFFFFFF, start, name,
                             frame_block(stack_space)))
    return false;
  dbg::debug_symbol_record* record = dbg::get_last_symbol_record();
  if (!record || !dbg::put_debug_address(start, record)) return false;
  if (level() >= 1) levels_.back().symbols.push_back(record);
  // The new level becomes the scope for symbols made before its end, starting at the block's own
  // start address.
  levels_.push_back(block_level{start, stack_space, true, {}});
  scope_start_ = start;
  return true;
}

bool module_block_reader::close_block() {
  auto& s = S();
  GET_BE();
  if (!Get_HexNumber()) return false;
  const uint32_t end = s.number;
  ieee_read();
  try {
    // Every symbol made at this level, including nested blocks' own symbols, ends its scope at the
    // block's end address.
    for (auto* record : levels_.back().symbols) record->scope_high = end;
  } catch (const std::bad_alloc&) {
    return false;
  }
  levels_.pop_back();
  // After the pop, the scope start goes back to the enclosing level's start (0 at level 0).
  scope_start_ = levels_.back().start;
  return true;
}

bool module_block_reader::run() {
  auto& s = S();
  while (true) {
    if (s.past_end) return ieee_fail(ieee_error_debug_block);
    const size_t at = s.in.pos();
    switch (s.current) {
      case 0xF0: failed_ |= !GET_NN(); break;
      case 0xF1:
      case 0xE2: attribute_or_assignment(); break;
      case 0xF8: failed_ |= !open_block(); break;
      case 0xF9:
        // A block end at level 0 closes the module block itself; the 0xF9 is left as the current
        // byte for the caller to read past.
        if (level() == 0) return true;
        failed_ |= !close_block();
        break;
      default: failed_ = true;
    }
    // A record that took no byte (an AS without a preceding ATN of its kind) would come round again.
    if (!s.past_end && s.in.pos() == at) failed_ = true;
    // A space error is passed on unchanged; every other failure becomes the debug block error.
    if (S().error == ieee_error_space) return false;
    if (failed_) return ieee_fail(ieee_error_debug_block);
  }
}

// A source file block and the include blocks nested in it.
bool read_line_block(uint32_t file_base) {
  auto& s = S();
  std::vector<uint32_t> files;
  bool first = true;
  while (true) {
    if (s.past_end) return ieee_fail(ieee_error_debug_block);
    // On the first pass the block begin was already read by the caller, so GET_BB is skipped and
    // only its trailing numbers are dropped.
    const uint8_t code = first ? 0xF8 : s.current;
    first = false;
    bool ok = true;
    switch (code) {
      case 0xF8:
        if (!files.empty() && !GET_BB()) return ieee_fail(ieee_error_debug_block);
        skip_numbers();
        if (files.size() + 1 > ieee_max_block_levels) return ieee_fail(ieee_error_space);
        if (!dbg::put_debug_file(s.block_name)) return ieee_fail(ieee_error_space);
        // The file index is file_base plus the store's file count after the put; for example, base
        // 2 and a first file that makes the count 1 give 3.
        files.push_back(file_base + dbg::get_source_file_count());
        break;
      case 0xF0: ok = GET_NN(); break;
      case 0xF1:
        ok = get_atn(true);
        if (ok && s.atn_attribute >= 62 && s.atn_attribute <= 64) ok = skip_miscellaneous_records(s.misc_record_count);
        break;
      case 0xE2:
        // A line entry needs an assignment after an ATN of attribute 7 with two values; it pairs
        // the assigned value with the innermost file and the first ATN value.
        ok = GET_ASN(true) && s.atn_attribute == 7 && s.atn_values.size() >= 2 &&
             dbg::put_debug_line(s.value, files.back(), s.atn_values[0]);
        break;
      case 0xF9:
        GET_BE();
        // GET_BE has already read past the 0xF9, so unlike after a module block the caller needs
        // no extra read.
        files.pop_back();
        if (files.empty()) return true;
        break;
      default: ok = false;
    }
    if (!ok) return ieee_fail(ieee_error_debug_block);
  }
}

bool read_type_block() {
  auto& s = S();
  while (!ieee_at(0xF9)) {
    // Each entry is a name record followed by a type record, up to the block's end byte.
    if (s.past_end || !GET_NN() || !GET_TY()) return ieee_fail(ieee_error_debug_block);
    if (!dbg::put_debug_type(s.nn_name, s.ty_index, s.ty_code, s.type_count, s.type_buffer.data()))
      return ieee_fail(ieee_error_space);
  }
  ieee_read();
  return true;
}

// An assembler module block without a length: passed over by counting block begins and ends.
void skip_counted_block() {
  auto& s = S();
  // Depth starts at 1 for the block begin already read; the loop stops after the matching end has
  // been read past, or when the input runs out.
  int depth = 1;
  while (depth > 0 && !s.past_end) {
    if (s.current == 0xF8)
      ++depth;
    else if (s.current == 0xF9)
      --depth;
    ieee_read();
  }
}

}  // namespace

bool GET_NN() { return get_name_record(0xF0); }
bool GET_NI() { return get_name_record(0xE8); }
bool GET_ASN(bool check) { return get_assignment(check, 0xCE); }
bool GET_ASI(bool check) { return get_assignment(check, 0xC9); }

bool get_atn(bool check) {
  auto& s = S();
  if (check) {
    // With check set, the 0xF1 code must come first; without it, the caller has already consumed
    // it.
    if (!ieee_at(0xF1) || !ieee_read()) return false;
  }
  if (!ieee_at(0xCE) || !ieee_next_number()) return false;
  s.atn_symbol_index = static_cast<uint16_t>(s.number);
  if (!ieee_next_number()) return false;
  s.atn_type_index = static_cast<uint16_t>(s.number);
  if (!ieee_next_number()) return false;
  s.atn_attribute = static_cast<uint16_t>(s.number);
  ieee_read();
  // The values are cleared first, so atn_values only ever holds this record's values.
  s.atn_values.clear();
  get_atn_values();
  return true;
}

bool get_ati(bool check) {
  auto& s = S();
  if (check) {
    if (!ieee_at(0xF1) || !ieee_read()) return false;
  }
  if (!ieee_at(0xC9) || !ieee_next_number()) return false;
  s.ati_index = static_cast<uint16_t>(s.number);
  if (!ieee_next_number()) return false;
  s.ati_type = static_cast<uint16_t>(s.number);
  if (!ieee_next_number()) return false;
  s.ati_attribute = static_cast<uint16_t>(s.number);
  ieee_read();
  skip_numbers();
  return true;
}

bool skip_miscellaneous_records(uint16_t count) {
  // Drops the rest of the current record's numbers, then reads count records, each an ATN or an
  // ASN by its leading byte; a count of 0 only skips.
  skip_numbers();
  for (uint16_t i = 0; i < count; ++i) {
    const bool ok = ieee_at(0xF1) ? get_atn(true) : GET_ASN(true);
    if (!ok) return false;
  }
  return true;
}

bool GET_TY() {
  auto& s = S();
  if (!ieee_at(0xF2) || !ieee_next_number()) return false;
  s.ty_index = static_cast<uint16_t>(s.number);
  // After the 0xCE letter the first number is passed over and the second is kept as the type code.
  if (!ieee_read() || !ieee_at(0xCE) || !ieee_next_number() || !ieee_next_number()) return false;
  s.ty_code = static_cast<uint16_t>(s.number);
  ieee_read();
  size_t count = 0;
  auto keep = [&](uint8_t b) {
    if (count == ieee_type_buffer_size) count = 4000;  // a full buffer keeps overwriting its tail
    s.type_buffer[count++] = b;
  };
  while (!s.past_end) {
    const uint8_t b = s.current;
    // Bytes below 0x80 are kept singly; 0x80 to 0x84 is kept with the next (b - 0x80) bytes, so
    // 0x82 brings two more; any higher byte ends the type.
    if (b < 0x80) {
      keep(b);
    } else if (b <= 0x84) {
      keep(b);
      for (unsigned i = 0; i < static_cast<unsigned>(b - 0x80) && ieee_read(); ++i) keep(s.current);
      if (s.past_end) break;
    } else {
      break;
    }
    ieee_read();
  }
  // The count is cut to 16 bits for the store call.
  s.type_count = static_cast<uint16_t>(count);
  return true;
}

bool GET_BB() {
  auto& s = S();
  // Block begin: the 0xF8 code, block type, length, then the block name.
  if (!ieee_at(0xF8) || !ieee_next_number()) return false;
  s.block_type = static_cast<uint8_t>(s.number);
  if (!ieee_next_number()) return false;
  s.block_length = s.number;
  if (!ieee_read() || !Get_str()) return false;
  s.block_name = s.name;
  ieee_read();
  return true;
}

bool GET_BE() {
  // A block end only moves past its 0xF9; it never fails.
  ieee_read();
  return true;
}

bool DEBUG_READ_DEBUG_SECTION() {
  auto& s = S();
  s.error = 0;
  if (!s.open) return false;
  // The debug part starts at W[4]; block_position adds each block's length so that a type 10 block
  // with a length can be passed over by seeking.
  uint64_t block_position = s.W[4];
  if (!ieee_seek(block_position)) return ieee_fail(ieee_error_debug_block);
  ieee_read();
  // File indices in line blocks are offset by the modules already known before this part.
  const uint32_t file_base = dbg::source_modules.source_module_count;
  while (true) {
    // Running into any byte other than a block begin ends the part successfully.
    if (!ieee_at(0xF8)) return true;
    if (!GET_BB()) return ieee_fail(ieee_error_debug_block);
    block_position += s.block_length;
    bool ok = true;
    switch (s.block_type) {
      case 1:
      case 2: ok = read_type_block(); break;
      case 3: {
        module_block_reader reader;
        ok = reader.run();
        if (ok) ieee_read();
        break;
      }
      case 5: ok = read_line_block(file_base); break;
      case 10:
        if (s.block_length == 0) {
          skip_counted_block();
        } else {
          if (!ieee_seek(block_position)) return ieee_fail(ieee_error_debug_block);
          ieee_read();
        }
        break;
      default: return ieee_fail(ieee_error_debug_block);
    }
    // The failing reader has already set the error code.
    if (!ok) return false;
  }
}

namespace {

enum class external_step { go_on, done, failed };

external_step external_record(bool& pending) {
  auto& s = S();
  bool i_record = false;
  bool end_after = false;
  switch (s.current) {
    case 0xE8:
      if (!GET_NI()) return external_step::failed;
      // An NI record drops a pending symbol without storing it.
      pending = false;
      return external_step::go_on;
    case 0xF0: return GET_NN() ? external_step::go_on : external_step::failed;
    case 0xF1:
      // A code with nothing after it ends the externals part.
      if (!ieee_read()) return external_step::done;
      if (s.current == 0xC9) {
        if (!get_ati(false)) return external_step::failed;
        i_record = true;
      } else if (s.current == 0xCE) {
        if (!get_atn(false)) return external_step::failed;
        if (s.atn_attribute >= 62 && s.atn_attribute <= 64 && !skip_miscellaneous_records(s.misc_record_count))
          return external_step::failed;
      } else if (s.current == 0xD8) {
        ieee_read();
        skip_numbers();
      } else {
        // An unknown letter still stores a pending symbol below and only then fails.
        end_after = true;
      }
      break;
    case 0xE2:
      if (!ieee_read()) return external_step::done;
      if (s.current == 0xC9) {
        if (!GET_ASI(false)) return external_step::failed;
        i_record = true;
      } else if (s.current == 0xCE) {
        if (!GET_ASN(false)) return external_step::failed;
      } else {
        end_after = true;
      }
      break;
    case 0xE9:
      if (!ieee_next_number() || !ieee_read() || !Get_str()) return external_step::failed;
      ieee_read();
      return external_step::go_on;
    case 0xF4:
      ieee_read();
      skip_numbers();
      return external_step::go_on;
    default: {
      const uint64_t at = s.in.pos();
      // A read position one past any part offset in W means the next part has been reached, so the
      // externals end there.
      for (uint32_t w : s.W)
        if (at == uint64_t{w} + 1) return external_step::done;
      shell::status_writeln("External Section Error - Unknown Character Detected($" + shell::hex_byte(s.current) +
                            ").");
      return external_step::failed;
    }
  }
  if (pending) {
    pending = false;
    if (dbg::put_debug_symbol(static_cast<uint8_t>(s.ati_attribute), s.ati_type, nullptr, 0, 0xFFFFFFFF, s.value,
                              s.nn_name, nullptr)) {
      auto* record = dbg::get_last_symbol_record();
      // Attributes 8 and 19 also get an address entry; a failure to add it is ignored.
      if (record && (s.ati_attribute == 8 || s.ati_attribute == 19)) dbg::put_debug_address(s.value, record);
    }
  } else if (i_record) {
    pending = true;
  }
  return end_after ? external_step::failed : external_step::go_on;
}

}  // namespace

bool read_externals_part() {
  auto& s = S();
  // The externals part starts at W[3], and no symbol is pending at its start.
  if (!s.open || !ieee_seek(s.W[3])) return false;
  ieee_read();
  bool pending = false;
  while (!s.past_end) {
    switch (external_record(pending)) {
      case external_step::go_on: break;
      case external_step::done: return true;
      case external_step::failed: return false;
    }
  }
  // Running out of input ends the part as a success.
  return true;
}

}  // namespace zdb::readers
