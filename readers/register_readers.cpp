/*
 * Connects the four debug-information readers to the rest of the program. One call registers them,
 * another resets their module state, and two dispatchers send command lines to the handlers these
 * readers own. A dispatcher picks the handler by the line's command code and returns whatever
 * shell::owns decides for that handler and pass.
 */
#include "readers/register_readers.h"

#include "readers/elf_reader.h"
#include "readers/ieee695_reader.h"
#include "readers/image_load.h"
#include "readers/imagecraft_reader.h"
#include "readers/load_command.h"
#include "readers/map_reader.h"

namespace zdb::readers {

using code = shell::command_code;

void register_debug_readers() {
  register_map_reader();
  register_ieee695_reader();
  register_elf_reader();
  register_imagecraft_reader();
}

bool handle_target_command(const shell::command_line& line, shell::command_pass pass) {
  switch (line.code()) {
    case code::load: return shell::owns(pass, [&] { load_command(line); });
    case code::verify: return shell::owns(pass, [&] { verify_command(line); });
    case code::loadall: return shell::owns(pass, [&] { loadall_command(line); });
    case code::loadv: return shell::owns(pass, [&] { loadv_command(line); });
    case code::load_bin: return shell::owns(pass, [&] { load_bin_command(line); });
    case code::loadv_bin: return shell::owns(pass, [&] { loadv_bin_command(line); });
    // A code these readers do not own returns false, so the caller can offer the line to other
    // handler tables.
    default: return false;
  }
}

bool handle_host_command(const shell::command_line& line, shell::command_pass pass) {
  if (line.code() != code::loadmap) return false;
  return shell::owns(pass, [&] { load_map_command(line); });
}

void reset_reader_states() {
  reset_map_reader_state();
  reset_ieee695_reader_state();
  reset_elf_reader_state();
  reset_imagecraft_reader_state();
}

}  // namespace zdb::readers
