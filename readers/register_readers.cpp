#include "readers/register_readers.h"

#include "readers/elf_reader.h"
#include "readers/ieee695_reader.h"
#include "readers/image_load.h"
#include "readers/imagecraft_reader.h"
#include "readers/load_command.h"
#include "readers/map_reader.h"

namespace zdb::readers {

void register_debug_readers() {
  register_map_reader();
  register_ieee695_reader();
  register_elf_reader();
  register_imagecraft_reader();
}

void register_reader_commands() {
  register_image_commands();
  register_load_command();
  register_load_map_command();
}

void reset_reader_states() {
  reset_map_reader_state();
  reset_ieee695_reader_state();
  reset_elf_reader_state();
  reset_imagecraft_reader_state();
}

}  // namespace zdb::readers
