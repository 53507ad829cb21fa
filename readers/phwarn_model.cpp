#include "readers/phwarn_model.h"

namespace zdb::readers {

std::string phwarn_model::help_text() {
  const std::string lf_lf_cr = "\n\n\r", lf_cr = "\n\r";
  return "The ELF program headers describe how the application code is to be loaded to the target. " + lf_lf_cr +
         "Typically, the compiler and linker use the p_vaddr field of the program headers" + lf_cr +
         "to indicate the load address of the target code." + lf_lf_cr +
         "Some tools, such as GNU tools, may use the p_paddr field instead." + lf_lf_cr +
         "Use a utility such as GNU READELF to examine the program headers of your ELF/DWARF file." + lf_lf_cr +
         "For more information, see the documentation for your compiler and linker" + lf_cr +
         "as well as the System V Application Binary Interface, Edition 4.1.";
}

}  // namespace zdb::readers
