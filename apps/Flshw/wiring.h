// The flash programmer's wiring: every seam of Flshw is installed here and nowhere else.
#pragma once

namespace zdb::wiring {

// Before the main window exists: the Qt platform and the simulated cable's back-end.
void start_programmer_modules();

}  // namespace zdb::wiring
