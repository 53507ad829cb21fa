// The reader modules' entry points as the load front end drives them. Each entry is handed the load's
// reader session: the file it reads, the verdict it ends with, the object record it hands back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "debuginfo/records.h"

namespace zdb::debuginfo {

// One load as a reader sees it. The front end opens one for each load, naming the file; every entry
// gets it, so the file name reaches the reader through the call and the reader's name, its verdict and
// its object records come back through it to the front end, which alone keeps them. Error numbers and
// texts are the readers' own.
class reader_session {
 public:
  explicit reader_session(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& file_name() const { return file_name_; }
  uint8_t error() const { return error_; }
  void set_error(uint8_t error) { error_ = error; }
  const std::string& error_text() const { return error_text_; }
  void set_error_text(std::string_view text);
  // A file that is there but cannot be read (a disk error, a share that went away). The first one noted
  // stands until the front end forgets it: each format test reads the file, and the first says why.
  void note_read_failure(std::string_view file, std::string_view reason);
  bool read_failed() const { return !read_failure_.empty(); }
  const std::string& read_failure() const { return read_failure_; }  // "Read error in <file>: <reason>"
  void forget_read_failure() { read_failure_.clear(); }
  // The entry's verdict: it failed when it set an error number or could not read a file it needs.
  bool failed() const { return error() != 0 || read_failed(); }
  const std::string& reader_name() const { return reader_name_; }
  void set_reader_name(std::string_view name);
  // A format test that found the file to be its own kind (its signature) and then rejected it: the
  // file is that kind, damaged or cut short, and its error text says why better than "Unknown file type".
  void claim_file() { claimed_ = true; }
  bool claimed() const { return claimed_; }
  void forget_claim() { claimed_ = false; }
  // Why the first reader that claimed the file refused it; empty when none did.
  void note_claimed_cause(std::string_view cause) {
    if (claimed_cause_.empty()) claimed_cause_ = cause;
  }
  const std::string& claimed_cause() const { return claimed_cause_; }
  // The current object record; a length of 0 says there are no more. A length over 256 is the reader's
  // fault, which the front end refuses: only 256 bytes are kept.
  uint32_t record_address() const { return record_address_; }
  void set_record_address(uint32_t address) { record_address_ = address; }
  uint16_t record_length() const { return record_length_; }
  void set_record_length(uint16_t length) { record_length_ = length; }
  void set_record_data(std::span<const uint8_t> data);  // copies at most 256 bytes
  std::span<const uint8_t> record_data() const;

 private:
  std::string file_name_;
  std::string reader_name_;
  uint8_t error_ = 0;
  std::string error_text_;
  uint32_t record_address_ = 0;
  uint16_t record_length_ = 0;
  std::array<uint8_t, max_object_data> record_data_{};
  std::string read_failure_;
  bool claimed_ = false;
  std::string claimed_cause_;
};

inline constexpr uint8_t reader_slots = 4;  // 1 S-record/MAP, 2 IEEE-695, 3 ELF/DWARF, 4 ImageCraft

using reader_entry = std::function<void(reader_session&)>;

struct debug_dll_entries {
  reader_entry set_name;                  // sets the loader name
  reader_entry error_text;                // load error number -> load error text
  reader_entry load;                      // next object record; length 0 = no more data
  reader_entry open;                      // opens and checks the load file; load error 0 = ok
  reader_entry close;                     // closes whatever is open; safe when nothing is
  reader_entry debug;                     // reads the debug information into the store
  std::function<std::string()> describe;  // the open dialog's filter text: no load, no session
  // The format test; empty for readers whose open entry is their test. Leaves nothing open.
  reader_entry test;
};

// One core's reader interface, indexed by reader number - 1.
struct debug_dll_table {
  std::array<debug_dll_entries, reader_slots> readers;
};

// The readers announce themselves here at program start; every core's store copies this
// table when it is initialised.
void register_debug_reader(uint8_t reader_number, debug_dll_entries entries);
const debug_dll_table& registered_debug_readers();
void reset_registered_debug_readers();

}  // namespace zdb::debuginfo
