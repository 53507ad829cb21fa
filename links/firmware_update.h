#pragma once
// Updating the firmware of a USB cable (kind 1) or a stand-alone programmer (kind 2) from the newest
// update file in the data folder. Qt-free: the run reports each step through a status sink, and the
// dialog that shows it is a seam the program installs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/usb_cable.h"
#include "platform/service.h"

namespace zdb::links {

inline constexpr uint8_t update_kind_cable = 1;
inline constexpr uint8_t update_kind_programmer = 2;
// The byte the cable's boot code expects before the checksum at 0xFBFFE (its own constant).
inline constexpr uint8_t cable_update_marker = 0xA5;
inline constexpr uint32_t cable_update_first = 0xF8000, cable_update_last = 0xFBFFF;
inline constexpr uint32_t programmer_update_base = 0xF0090000u, programmer_update_trailer = 0xF010FFF8u;

struct update_record {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

// An update file read into records (the readers own the S-record form and where records are kept).
class UpdateFileReader {
 public:
  virtual ~UpdateFileReader() = default;
  virtual bool read(const std::string& path) = 0;
  // Whether the file reads as an update (every line sound, some data), without keeping its records.
  virtual bool valid(const std::string& path) = 0;
  virtual bool first(update_record& r) = 0;
  virtual bool next(update_record& r) = 0;
};
extern platform::service<UpdateFileReader> update_file_reader;

class UpdateStatusSink {
 public:
  virtual ~UpdateStatusSink() = default;
  virtual void update_status(const std::string& text) = 0;
  virtual void update_status_refresh(const std::string& text) = 0;
  virtual void update_busy() = 0;
  virtual void update_failed() = 0;
  virtual void update_succeeded(const std::string& new_version_text) = 0;
};

struct update_offer {
  std::string pattern;       // a path or bare name ending in "???"
  uint8_t kind = 0;
  unsigned current = 0;      // major * 100 + minor
  std::string current_text;  // "3.12"
  std::string chosen_path;   // empty: nothing newer
  unsigned chosen_version = 0;
  std::string new_text;      // "3.13"
};

// Steps 1-4 of the offer without the dialog: fills chosen_path/new_text; true when a newer file exists.
bool choose_update_file(update_offer& offer);

enum class update_result { failed, succeeded };

// One run of the update (the dialog's Yes). The cable's packets also detect the programmer again.
class firmware_update_run {
 public:
  firmware_update_run(const update_offer& offer, UpdateStatusSink& sink, usb_cable_packets* packets)
      : offer_(offer), sink_(sink), packets_(packets) {}
  update_result run();

 private:
  bool run_cable();
  // The cable's steps, in order; each shows its own failure.
  void cable_restart(uint8_t code);
  bool cable_boot_original();
  bool cable_erase_update_block();
  bool cable_program_rows(std::vector<uint8_t>& window);
  bool cable_verify_rows(std::vector<uint8_t>& window);
  bool cable_write_key(std::vector<uint8_t>& window);
  bool cable_boot_update();
  bool run_programmer();
  bool load_records(const std::function<bool(const update_record&)>& valid);
  void show(const std::string& text) { sink_.update_status(text); }
  void detect_again();
  bool cable_command(std::initializer_list<uint8_t> head, uint8_t last, uint32_t timeout_ms, uint16_t* reply = nullptr);
  unsigned cable_running_version();
  std::string cable_versions_text();
  void cable_read_window(std::vector<uint8_t>& window);
  bool cable_program(uint32_t address, const uint8_t* bytes, uint8_t count);

  update_offer offer_;
  UpdateStatusSink& sink_;
  usb_cable_packets* packets_;
  std::vector<update_record> records_;
  uint32_t restart_wait_ms_ = 50;  // after a restart, by the cable's kind
};

// The dialog: shows the offer modally and starts the run 100 ms after it shows.
class FirmwareUpdateDialog {
 public:
  virtual ~FirmwareUpdateDialog() = default;
  virtual void show_modal(const update_offer& offer, usb_cable_packets* packets) = 0;
};
extern platform::service<FirmwareUpdateDialog> firmware_update_dialog;

// No dialog form (yet): the offer shows nothing and the unit is left as it is.
class no_firmware_update_dialog final : public FirmwareUpdateDialog {
 public:
  void show_modal(const update_offer&, usb_cable_packets*) override {}
};

// Decides, and shows the dialog (unattended: a note, and nothing is sent to the unit).
void offer_firmware_update(usb_cable_packets* packets, unsigned current, uint8_t kind, const std::string& pattern,
                           const std::string& current_text);

// The detection's offer: the open cable's or programmer's update, patterns in the data folder.
class firmware_update_offer final : public firmware_offer_service {
 public:
  void offer(const firmware_check_record& check) override;
};

}  // namespace zdb::links
