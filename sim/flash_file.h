#pragma once
// ZDB_SIM_FLASH: a board's flash array kept in a file of raw bytes from address 0, so that programs run
// one after another (the debugger, the flash programmer it starts) see one chip.
#include "sim/board.h"

#include <string>

namespace zdb::sim {

// Reads the image into the array: bytes past the end of a shorter file read erased. A file longer
// than the array, or one that cannot be read, is an error (message in `error`).
bool load_flash_image(Board& b, const std::string& path, std::string& error);
// Writes the whole array, atomically (temp file + rename).
bool save_flash_image(const Board& b, const std::string& path, std::string& error);

// A cable opened / closed the board. The first opening reads $ZDB_SIM_FLASH (a missing file is
// created from the array, erased on a new board); every closing writes it. Without the variable
// nothing happens. Errors go to stderr; a failed read refuses the opening.
bool flash_file_opened(Board& b);
void flash_file_closed(Board& b);
// Writes $ZDB_SIM_FLASH while the board stays open (a server whose clients come and go unseen).
void flash_file_flush(const Board& b);

// For a program that starts the flash programmer as a child on the same simulated chip: without
// $ZDB_SIM_FLASH, sets it to a file of this process's own (removed at exit), so that the child's board
// and this one share the flash array.
void share_flash_with_child_programs();

}  // namespace zdb::sim
