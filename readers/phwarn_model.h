#pragma once
// What the p_paddr question box shows and how its answer becomes the reader's choice.
#include <array>
#include <string>

#include "readers/elf_reader.h"

namespace zdb::readers {

struct phwarn_model {
  static constexpr const char* caption = "Warning";
  static constexpr std::array<const char*, 7> labels = {
      "This file may utilize the p_paddr field in the ELF program header(s) ",
      "to describe how code is to be loaded.",
      "Use of this field is not standard. ",
      "Do you want to use the p_paddr field or the standard p_vaddr field?",
      "Click \"Yes\" to use the nonstandard p_paddr field.",
      "Click \"No\" to use the standard p_vaddr field.",
      "If you are using the GNU compiler, GCC, click \"Yes\"",
  };
  static constexpr const char* yes_caption = "Yes";
  static constexpr const char* no_caption = "No";
  static constexpr const char* help_caption = "Help";
  static constexpr const char* dont_ask_caption = "Don't ask again";

  // The help box's text: seven sentences joined by the line breaks the box shows them with.
  static std::string help_text();
  static PhysicalAddressAnswer answer(bool yes, bool dont_ask) { return {yes, dont_ask}; }
};

}  // namespace zdb::readers
