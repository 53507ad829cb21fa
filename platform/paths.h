#pragma once
// Where files live: the settings folder (everything the programs write) and the data folder (what ships),
// and the lookup of names that arrive in the original platform's spelling.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zdb::platform {

// $ZDB_HOME, else $XDG_CONFIG_HOME/zdbppc, else ~/.config/zdbppc. Created when missing.
std::filesystem::path settings_folder();
// $ZDB_DATA, else the data installed beside the program (<prefix>/share/zdbppc for <prefix>/bin), else, for a
// program of the build tree, the data folder of the source tree it was built from.
std::filesystem::path data_folder();
// The folder of the running program's executable (empty when it cannot be told).
std::filesystem::path program_location();
// Where the data of a program installed in `program` lies.
std::filesystem::path installed_data_folder(const std::filesystem::path& program);

// Equal when ASCII letters are compared without regard to case (file, section and key names).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// "\" becomes "/".
std::string convert_separators(std::string_view name);

// Longest file name the programs keep; a longer name found on disk counts as not found, never cut.
constexpr std::size_t max_file_name = 255;

// Finds an existing file or folder: the name as given (separators converted; relative names from base,
// or the current folder when base is empty), else a case-insensitive match of each component.
// Returns nothing when it does not exist or its full name is longer than max_len.
std::optional<std::filesystem::path> find_existing_path(std::string_view name,
                                                        const std::filesystem::path& base = {},
                                                        std::size_t max_len = max_file_name);

}  // namespace zdb::platform
