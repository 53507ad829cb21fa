// The debugger's wiring: every seam of ZdbPPCw is installed here and nowhere else. A seam whose
// subsystem is not in this build gets its explicit do-nothing implementation (or a named command
// placeholder), so the wiring test sees every seam installed.
#pragma once

#include "shell/startup.h"

namespace zdb::forms {
class FormRegistry;
}

namespace zdb::wiring {

// The Qt platform (offscreen: boxes go to stderr and take their default answer, and shown windows are
// not painted) and the simulated cable's back-end.
void install_platform();
// The application's child object that keeps offscreen windows unpainted; deleting it ends that.
inline constexpr const char* offscreen_paint_filter_name = "zdb_offscreen_paint_filter";
// Before any form exists: services, command handlers, output hook, core context, readers; then both
// cores' debug stores, which need the readers.
void start_debugger_modules();
// What the Qt layer gives the shell: termination, key playback, screen, desktop windows, activation.
void install_form_hooks();
// Factories of every form class the start-up order names.
void register_standard_forms(forms::FormRegistry& registry);
// How the start-up block creates, draws and focuses the forms of the registry; each created form
// that the desktop commands place themselves (breakpoint, stack) is handed to them at once.
class registry_startup_forms final : public shell::startup_forms_service {
 public:
  explicit registry_startup_forms(forms::FormRegistry& registry) : registry_(registry) {}
  void create_form(const std::string& name, int index) override;
  void repaint_main_and_command() override;
  void focus_command_field() override;

 private:
  forms::FormRegistry& registry_;
};
// After the forms are destroyed: closes both stores (and any open load trace file).
void end_debugger_modules();

}  // namespace zdb::wiring
