#pragma once
// Device identification from the JTAG ID, core modes, debug events, the stop poll and core selection.
#include <cstdint>
#include <string>

#include "ppc/target_context.h"
#include "ppc/target_types.h"

#include "platform/service.h"

namespace zdb::ppc {

// What target access tells the layers above it; the program's wiring installs it.
class target_events_service {
public:
  virtual ~target_events_service() = default;
  virtual void set_core_count(uint8_t n) = 0;  // the debug store's core count
};
extern platform::service<target_events_service> target_events;

// Nobody above target access listens (benchmarks).
class no_target_events final : public target_events_service {
public:
  void set_core_count(uint8_t) override {}
};

// Decodes a JTAG ID into a device type (and the MMU size it implies).
uint8_t device_type_from_id(uint32_t id);
void identify_device();
void show_device_banner(bool print);

uint8_t core_mode_from_status(uint32_t status);
std::string core_mode_text(uint8_t mode);
uint8_t core_mode();
bool core_in_debug_mode();
void request_debug_mode();
void request_debug_mode_both();
// Reads and clears the debug status of core c; reports its events when asked.
void report_debug_event(core_context_record& c, bool report);
bool poll_core_stopped();
// While it lives, a stop of the addressed core saves only what deciding on the stop needs: the scratch
// registers stay on the core until the next batch that runs an instruction there takes them.
class light_stop_capture {
 public:
  light_stop_capture();
  ~light_stop_capture();
  light_stop_capture(const light_stop_capture&) = delete;
  light_stop_capture& operator=(const light_stop_capture&) = delete;
};
// Makes core n the addressed core (its TAP on the port, its context saved when it is in debug mode);
// returns the core addressed before.
core_id select_target_core(core_id n);
// The dual-core device: each core's OnCE status read afresh, by selecting the other core and back.
void read_both_core_statuses();
void set_watchdog_mode(bool flag);

}  // namespace zdb::ppc
