// The wiring every test starts with: the do-nothing services of a build without windows or target,
// and the command placeholders. A test installs its fakes over them; the next test starts afresh.
#pragma once

namespace zdb::test {

void install_test_wiring();

}  // namespace zdb::test
