#pragma once
// Files that must survive a power cut the moment they are written (a serial number just advanced, the
// flash an erase takes): the bytes are synced, and so is the folder that names the file.
#include <string>

namespace zdb::platform {

// Writes text to a new file beside path and renames it over path; true once the file and its folder are
// on the disk. Else false with the reason, path as it was, and no file left beside it.
bool replace_file_durably(const std::string& path, const std::string& text, std::string& reason);
// Writes the whole text to fd, syncs it and closes fd; else false with the reason (fd closed all the same).
bool write_synced_and_close(int fd, const std::string& text, std::string& reason);
// Syncs the folder that holds path, so a file created or renamed there stays named after a power cut.
bool sync_folder_of(const std::string& path, std::string& reason);

}  // namespace zdb::platform
