#pragma once
// Save files of flash contents an erase takes: written before the erase, removed once the bytes are back
// and read back. One that is still there at a start names bytes a job did not put back.
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::shell {

// "CFLSHPPCZ_preserved.s19", then "..._2.s19" and on, in the settings folder.
inline constexpr const char* flash_save_stem = "CFLSHPPCZ_preserved";
// The S0 header of a save starts with this; the rest is the CM line of the job that wrote it.
inline constexpr const char* flash_save_header = "FLASH SAVE ";

// The save files waiting in the settings folder, in name order.
std::vector<std::string> waiting_flash_saves();

struct flash_save_summary {
  std::string cm_line;  // the job's CM line, empty when the header does not carry it
  uint32_t first = 0, last = 0;
  uint64_t bytes = 0;
};
// What a save holds; false when it holds no data record.
bool read_flash_save_summary(const std::string& path, flash_save_summary& out);
// Whether a file starts with a save's header (the programmer puts its bytes back where they were).
bool is_flash_save(const std::string& path);
// Whether a save is whole: every line a record whose checksum holds, a count record that matches its
// data records, and the end record last (a save cut short ends before them). Else false with the reason.
bool flash_save_is_whole(const std::string& path, std::string& reason);
// The two records that close a save of that many data records.
std::string flash_save_trailer(uint32_t data_records);

// Names every waiting save and the job that puts it back, in the status window and on stderr.
void say_waiting_flash_saves();

}  // namespace zdb::shell
