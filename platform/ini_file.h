#pragma once
// INI files with private-profile semantics: section and key names match without regard to case, lines
// the program does not touch are kept, a new key goes to the end of its section and a new section to the
// end of the file. One cached document per file: reads do not go back to the disk for every key.
// Changes are written when the IniFile object is freed or flushed, atomically (temp file + rename),
// keeping the file's mode and writing through a symlink to its target. Over 16 MB is damaged.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zdb::platform {

// An input/output error while reading or writing the file.
class IniIoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct IniDocument;

class IniFile {
public:
  explicit IniFile(const std::filesystem::path& path);
  ~IniFile(); // writes pending changes; errors there are swallowed (call update_file to see them)
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::string read_string(const std::string& section, const std::string& key, const std::string& def);
  // Decimal, "$" hex or "0x" hex; the default when missing or not a number.
  int32_t read_integer(const std::string& section, const std::string& key, int32_t def);
  // An integer read with 1 or 0 as default; anything but 0 is true.
  bool read_bool(const std::string& section, const std::string& key, bool def);
  void write_string(const std::string& section, const std::string& key, const std::string& value);
  void write_integer(const std::string& section, const std::string& key, int32_t value);
  void write_bool(const std::string& section, const std::string& key, bool value);

  bool section_exists(const std::string& section);
  bool value_exists(const std::string& section, const std::string& key);
  std::vector<std::string> read_sections();                           // file order
  std::vector<std::string> read_section(const std::string& section);  // key names, file order
  void erase_section(const std::string& section);
  void delete_key(const std::string& section, const std::string& key);

  // Writes pending changes now. Throws IniIoError.
  void save();
  // Writes pending changes now and makes the next access read the file afresh. Throws IniIoError.
  // Inside an IniWriteBatch both wait for the batch's end; write_now does not.
  void update_file();
  void write_now();

private:
  std::shared_ptr<IniDocument> doc();
  std::filesystem::path path_;
  std::shared_ptr<IniDocument> doc_;
};

// Parses an INI integer: optional sign, then decimal, "$hex" or "0xhex"; hex may give any 32-bit pattern.
bool parse_ini_integer(const std::string& text, int32_t& value);

// While one lives, changes wait in the cached documents: a save or flush writes nothing, so that many
// keys changed by one piece of work cost one write of each file (write_pending_ini_files). Nests.
class IniWriteBatch {
 public:
  IniWriteBatch();
  ~IniWriteBatch();
  IniWriteBatch(const IniWriteBatch&) = delete;
  IniWriteBatch& operator=(const IniWriteBatch&) = delete;
  bool outermost() const;  // no other batch is open around this one
};

struct IniWriteFailure {
  std::string path;
  std::string reason;  // names the file and says why
};
// Writes every changed document now, batch or not; the cache is kept. A document whose last write failed
// and that has not changed since is tried again only when retry_failed is set: said once, not at every turn.
std::vector<IniWriteFailure> write_pending_ini_files(bool retry_failed = false);

// Removes the temporary files (".zdbppc-<name>.tmp<process number>") that writers of this user who are no longer
// running left in the folder. Returns how many.
size_t remove_stale_temporaries(const std::filesystem::path& folder);

// Writes every changed document (at shutdown), and forgets all cached documents. Returns what could
// not be written, one text per file naming it and the reason.
std::vector<std::string> flush_all_ini_files();
void reset_ini_cache();

// Lines examined one by one so far (reading files, listing a section's keys): a lookup walks none.
uint64_t ini_lines_walked();

}  // namespace zdb::platform
