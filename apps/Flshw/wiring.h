// The flash programmer's wiring: every seam of Flshw is installed here and nowhere else.
#pragma once

namespace zdb::programmer {
struct programmer_environment;
}

namespace zdb::wiring {

// Before the main window exists: the Qt platform and the simulated cable's back-end.
void start_programmer_modules();

// The forms and the message loop of a run that somebody can watch; an unattended run has neither.
void install_programmer_hooks(programmer::programmer_environment& env);

// After the run, while the application still exists: the windows every run has go.
void end_programmer_modules();

}  // namespace zdb::wiring
