/*
 * Defines the programming_target service that commands call to reach the installed target.
 */
#include "programmer/programming_target.h"

namespace zdb::programmer {

platform::service<ProgrammingTarget> programming_target("programmer::programming_target", "the programming target");

}  // namespace zdb::programmer
