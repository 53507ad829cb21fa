// The wiring every test starts with: the do-nothing services of a build without windows or target,
// and the command placeholders. A test installs its fakes over them; the next test starts afresh.
#pragma once

#include "shell/messages.h"

namespace zdb::test {

void install_test_wiring();
// The do-nothing command window the test wiring installs: a test puts it back after its own window.
shell::OutputSink& no_window();

}  // namespace zdb::test
