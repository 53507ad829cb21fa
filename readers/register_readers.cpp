#include "readers/register_readers.h"

#include "readers/elf_reader.h"
#include "readers/ieee695_reader.h"
#include "readers/imagecraft_reader.h"
#include "readers/map_reader.h"

namespace zdb::readers {

void register_debug_readers() {
  register_map_reader();
  register_ieee695_reader();
  register_elf_reader();
  register_imagecraft_reader();
}

void reset_reader_states() {
  reset_map_reader_state();
  reset_ieee695_reader_state();
  reset_elf_reader_state();
  reset_imagecraft_reader_state();
}

}  // namespace zdb::readers
