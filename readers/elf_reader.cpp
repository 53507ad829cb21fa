#include "readers/elf_reader.h"

#include "readers/dwarf_expr.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/pages.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "readers/dwarf_convert.h"
#include "readers/session_reads.h"
#include "readers/text_file.h"

namespace zdb::readers {

namespace dbg = zdb::debuginfo;

platform::service<elf_reader_host_service> elf_reader_host("readers::elf_reader_host", "the ELF reader's host service");
elf_reader_state_record elf_reader_state;

void reset_elf_reader_state() {
  elf_reader_state = elf_reader_state_record();
}

namespace {

elf_reader_state_record& S() { return elf_reader_state; }

// The tables of a load go; the p_paddr choice stays for the program run.
void drop_load_tables() {
  uint8_t ask = S().ask_physical_address, use = S().use_physical_address;
  elf_reader_state = elf_reader_state_record();
  S().ask_physical_address = ask;
  S().use_physical_address = use;
}

// The load file name, or the same name with the extension "elf"; false (error 1) when neither exists.
bool resolve_file_name(const std::string& load_file_name, std::string& name) {
  name = load_file_name;
  if (shell::file_exists(name)) return true;
  name = shell::force_extension(name, "elf");
  return shell::file_exists(name);
}

// The first `limit` bytes of the file.
bool read_file_start(const std::string& name, std::vector<uint8_t>& bytes, size_t limit) {
  return read_file_head(name, bytes, limit);
}

void fail(dbg::reader_session& session, uint8_t error) {
  session.set_error(error);
  S().elf_file_open = false;
}

// The header checks shared by the format test and the open entry; their texts are printed at once,
// except for a wrong magic, which is the ordinary answer for a file of another format.
uint8_t check_header(std::span<const uint8_t> bytes, ElfHeader& header) {
  uint8_t e = check_elf_header(bytes, header);
  if (e == elf_error_not_32_bit || e == elf_error_not_big_endian || e == elf_error_not_executable ||
      e == elf_error_no_program_headers)
    shell::status_writeln(elf_error_text(e, S().elf_file_name));
  return e;
}

void warn(const std::string& line) { shell::status_writeln(line); }

// The p_paddr question, or the remembered answer when nobody can give one.
void decide_physical_address(const ElfImage& image) {
  if (S().ask_physical_address != 1 || !physical_addresses_differ(image)) return;
  if (image.has_startup_section) {
    S().use_physical_address = 1;
    return;
  }
  // While a macro plays nobody is asked; with nobody at the screen the host has no answer. Either way the
  // choice made before stands, and an unattended run sees it on stderr too.
  const std::optional<PhysicalAddressAnswer> a =
      shell::gui_status.macro_playing() ? std::nullopt : elf_reader_host().ask_physical_address();
  if (!a) {
    shell::status_writeln_and_stderr(std::string("WARNING - ELF program headers give p_paddr load addresses other than p_vaddr; loading at ") +
         (S().use_physical_address ? "p_paddr." : "p_vaddr."));
    return;
  }
  S().use_physical_address = a->use_physical_address ? 1 : 0;
  if (a->dont_ask_again) S().ask_physical_address = 0;
}

uint8_t prepare_segments(ElfImage& image) {
  uint8_t e = collect_load_segments(image);
  if (e) return e;
  decide_physical_address(image);
  assign_load_addresses(image, S().use_physical_address == 1);
  return 0;
}

// Section table, string table and allocatable sections (open step 3).
uint8_t read_sections(ElfImage& image) {
  uint8_t e = read_section_table(image);
  if (e || !image.has_section_table) return e;
  int str = image.find_section(".debug_str");
  if (str >= 0 && image.section_headers[str].sh_size != 0) {
    const ElfSectionHeader& s = image.section_headers[str];
    S().dwarf.string_section_offset = s.sh_offset;
    S().dwarf.string_section_end = s.sh_offset + s.sh_size;
    e = read_debug_strings(image.section_reader(str), S().dwarf);
    if (e) return e;
  }
  return build_allocatable_sections(image);
}

// Bytes of the file that are read no more give their pages back (the buffer stays whole).
void discard_file_range(ElfImage& image, uint64_t offset, uint64_t size) {
  if (offset >= image.bytes.size()) return;
  platform::discard_pages(image.bytes.data() + offset, std::min<uint64_t>(size, image.bytes.size() - offset));
}

// Every page of the file outside the named sections gives its memory back (the buffer stays whole).
void keep_only_sections(ElfImage& image, std::initializer_list<const char*> names) {
  std::vector<std::pair<uint64_t, uint64_t>> kept;
  for (const char* name : names) {
    const int k = image.find_section(name);
    if (k < 0 || image.section_headers[k].sh_type == 8) continue;  // SHT_NOBITS: no bytes in the file
    const ElfSectionHeader& x = image.section_headers[k];
    kept.emplace_back(x.sh_offset, uint64_t{x.sh_offset} + x.sh_size);
  }
  std::sort(kept.begin(), kept.end());
  uint64_t from = 0;
  for (const auto& [begin, end] : kept) {
    if (begin > from) discard_file_range(image, from, begin - from);
    from = std::max(from, end);
  }
  if (from < image.bytes.size()) discard_file_range(image, from, image.bytes.size() - from);
}

void set_compiler_kind_from(std::string producer) {
  producer = shell::upcase_str(producer);
  if (producer == "ICC6812" || producer == "A6812") dbg::set_compiler_kind(1);
  else if (producer == "HD EABI PPC C-COMPILER") dbg::set_compiler_kind(2);
}

// ".debug_abbrev" and ".debug_info" (open steps 6 and 7).
uint8_t read_dwarf(ElfImage& image) {
  int abbrev = image.find_section(".debug_abbrev");
  if (abbrev < 0) {
    warn("WARNING - ELF file does not contains DWARF 2.0 debug_abbrev section.");
    warn("Debug information will not be loaded");
    return 0;
  }
  S().has_abbrev_section = true;
  const ElfSectionHeader& a = image.section_headers[abbrev];
  S().dwarf.abbrev_section_offset = a.sh_offset;
  S().dwarf.abbrev_section_address = a.sh_addr;
  uint8_t e = read_abbreviation_tables(image.section_reader(abbrev), S().dwarf);
  if (e) return e;
  int info = image.find_section(".debug_info");
  if (info < 0) {
    warn("WARNING - ELF file does not contains DWARF 2.0 debug_info section.");
    warn("Debug information will not be loaded");
    return 0;
  }
  S().has_info_section = true;
  S().dwarf.info_section_offset = image.section_headers[info].sh_offset;
  e = read_debug_information(image.reader(), image.section_reader(info), S().dwarf, warn);
  if (e) return e;
  // The tables hold their own copies of ".debug_info" and ".debug_str": the file's pages of them go.
  for (int copied : {info, image.find_section(".debug_str")})
    if (copied >= 0) discard_file_range(image, image.section_headers[copied].sh_offset, image.section_headers[copied].sh_size);
  set_compiler_kind_from(get_producer_string(S().dwarf));
  return 0;
}

void start_object_stream(dbg::reader_session& session) {
  S().stream.start(S().image);
  session.set_record_address(S().stream.next_record_address());
  S().elf_file_open = true;
}

void set_pc() {
  if (dbg::get_pc_on_load_flag() != 1 || elf_reader_host().flash_programmer()) return;
  const auto nested = shell::command_scope::nested_lines();
  elf_reader_host().execute_command("pc " + shell::hex_long(S().image.header.e_entry) +
                                    "   ;Setting PC to Elf/Dwarf entry point of application.");
}

uint8_t read_lines(const ElfImage& image, int section) {
  LineSink sink;
  sink.put_file = [&sink](const std::string& n) { return dbg::put_debug_file(n, sink.program_folder); };
  sink.folder_of_program = [folders = unit_compile_folders(S().dwarf)](uint32_t offset) {
    auto it = folders.find(offset);
    return it == folders.end() ? std::string() : it->second;
  };
  sink.put_line_function = dbg::put_debug_line;
  sink.put_rows_function = dbg::put_debug_lines;
  sink.source_file_base = dbg::source_modules.source_module_count;
  sink.abort_on_line_overflow = dbg::get_abort_on_line_overflow() != 0;
  sink.warn = warn;
  const uint8_t e = read_line_programs(image.section_reader(section), S().line_program_headers, sink);
  if (S().dwarf.skipped_units || sink.skipped_programs)
    warn("Build with -gdwarf-2 to debug this program at source level.");
  return e;
}

}  // namespace

void elf_test(dbg::reader_session& session) {
  session.set_error(0);
  S().elf_file_open = false;
  std::string name;
  bool exists = resolve_file_name(session.file_name(), name);
  S().elf_file_name = name;
  std::vector<uint8_t> head;
  if (!exists || !read_file_start(name, head, 52)) return fail(session, elf_error_no_file);
  ElfHeader header;
  if (uint8_t e = check_header(head, header)) return fail(session, e);
}

void debug_dll_set_name_elf(dbg::reader_session& session) { session.set_reader_name("ELF/DWARF"); }

void debug_dll_error_elf(dbg::reader_session& session) {
  session.set_error_text(elf_error_text(session.error(), S().elf_file_name));
}

std::string debug_dll_describe_elf() { return "ELF/DWARF(2.0) | *.elf;*.abs;*.bin;*.out"; }

void debug_dll_open_elf(dbg::reader_session& session) {
  session.set_error(0);
  drop_load_tables();
  dbg::set_compiler_kind(0);
  std::string name;
  bool exists = resolve_file_name(session.file_name(), name);
  S().elf_file_name = name;
  ElfImage& image = S().image;
  if (!exists || !read_object_file_bytes(name, image.bytes)) return fail(session, elf_error_no_file);
  if (uint8_t e = check_header(image.bytes, image.header)) return fail(session, e);
  if (image.header.e_machine != em_ppc && !elf_reader_host().flash_programmer())
    warn("WARNING - Unknown value specified for target architecture");
  uint8_t e = read_sections(image);
  if (!e) e = read_program_headers(image);
  if (e) return fail(session, e);
  if (!image.has_section_table) {
    warn("WARNING - ELF/DWARF file contains no section header table.");
    warn("No debug information will be loaded.");
    if ((e = prepare_segments(image))) return fail(session, e);
    return start_object_stream(session);
  }
  if ((e = prepare_segments(image))) return fail(session, e);
  if ((e = read_dwarf(image))) return fail(session, e);
  start_object_stream(session);
}

void debug_dll_load_elf(dbg::reader_session& session) {
  session.set_error(0);
  ObjectRecord r;
  if (S().elf_file_open) S().stream.next(S().image, r);
  else r.address = S().stream.next_record_address();
  session.set_record_address(r.address);
  session.set_record_length(r.length);
  if (r.length) session.set_record_data(std::span<const uint8_t>(r.data, r.length));
}

// The debug part is the last reader step that needs the file: its bytes and decoded entries go before
// the store builds its trees, so the two never take memory at the same time.
struct release_debug_tables {
  ~release_debug_tables() {
    S().dwarf = DwarfTables{};
    file_bytes().swap(S().image.bytes);
    std::vector<uint8_t>().swap(S().location_section);
    std::vector<uint8_t>().swap(S().ranges_section);
    std::vector<LineProgramHeader>().swap(S().line_program_headers);
  }
};

void debug_dll_debug_elf(dbg::reader_session& session) {
  session.set_error(0);
  release_debug_tables release;
  if (!S().has_abbrev_section || !S().has_info_section) return set_pc();
  // The object records are out: of the file, only the sections still to be read keep their pages
  // while the store fills (a segment's code goes even when a frame section lies inside it).
  keep_only_sections(S().image, {".debug_line", ".debug_loc", ".debug_ranges", ".debug_frame", ".eh_frame"});
  const ElfImage& image = S().image;
  int line = image.find_section(".debug_line");
  if (line < 0) return fail(session, image.find_section(".line") >= 0 ? elf_error_dwarf_1 : elf_error_no_debug_line);
  if (uint8_t e = read_lines(image, line)) return fail(session, e);
  keep_only_sections(S().image, {".debug_loc", ".debug_ranges", ".debug_frame", ".eh_frame"});
  // The rows are in: the store's index for placing them goes before the conversion fills the store.
  dbg::release_line_groups();
  platform::release_free_memory();
  int loc = image.find_section(".debug_loc");
  if (loc >= 0 && image.section_headers[loc].sh_size != 0) {
    ByteReader r = image.section_reader(loc);
    if (!r.ok()) return fail(session, elf_error_abbreviations);
    S().location_section.assign(image.bytes.begin() + r.begin(), image.bytes.begin() + r.end());
  }
  const int ranges = image.find_section(".debug_ranges");
  if (ranges >= 0 && image.section_headers[ranges].sh_type != 8) {
    ByteReader r = image.section_reader(ranges);
    if (r.ok()) S().ranges_section.assign(image.bytes.begin() + r.begin(), image.bytes.begin() + r.end());
  }
  std::vector<CfaRange> call_frames;
  for (const char* name : {".debug_frame", ".eh_frame"}) {
    const int f = image.find_section(name);
    if (f >= 0 && image.section_headers[f].sh_type != 8)  // not SHT_NOBITS
      read_call_frames(image.section_reader(f), image.section_headers[f].sh_addr, name[1] == 'e', call_frames);
  }
  // The entries hold copies of their bytes and the locations have theirs: the conversion needs only
  // the section headers, and the file's bytes go before it fills the store.
  file_bytes().swap(S().image.bytes);
  ConvertInput in{S().dwarf, image, S().location_section};
  in.call_frames = &call_frames;
  in.ranges_section = &S().ranges_section;
  in.warn = warn;
  in.compiler_kind = dbg::get_compiler_kind();
  in.small_pointer_size = dbg::get_small_pointer_byte_size();
  in.large_pointer_size = dbg::get_large_pointer_byte_size();
  if (uint8_t e = convert_debug_entries(in)) return fail(session, e);
  set_pc();
}

void debug_dll_close_elf(dbg::reader_session&) {
  std::string name = S().elf_file_name;
  drop_load_tables();
  S().elf_file_name = name;  // the error text still names it
}

bool is_elf_file(const std::vector<uint8_t>& file) {
  return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

std::optional<std::vector<elf_segment_bytes>> read_elf_segments(const std::vector<uint8_t>& file, int physical) {
  ElfImage image;
  image.bytes.assign(file.begin(), file.end());
  if (check_elf_header(image.bytes, image.header) || read_program_headers(image) || collect_load_segments(image))
    return std::nullopt;
  read_section_table(image);  // only for the start-up section, which makes p_paddr the load address
  const bool chosen = S().use_physical_address == 1 || (image.has_startup_section && physical_addresses_differ(image));
  assign_load_addresses(image, physical < 0 ? chosen : physical == 1);
  std::vector<elf_segment_bytes> out;
  for (const LoadSegment& l : image.load_segments) {
    const ElfProgramHeader& h = image.program_headers[l.header_index];
    const auto from = image.bytes.begin() + h.p_offset;
    out.push_back({l.load_address, std::vector<uint8_t>(from, from + h.p_filesz)});
  }
  return out;
}

void register_elf_reader() {
  dbg::debug_dll_entries e;
  e.set_name = debug_dll_set_name_elf;
  e.error_text = debug_dll_error_elf;
  e.load = debug_dll_load_elf;
  e.open = debug_dll_open_elf;
  e.close = debug_dll_close_elf;
  e.debug = debug_dll_debug_elf;
  e.describe = debug_dll_describe_elf;
  e.test = elf_test;
  register_session_reader(3, std::move(e));
  install_symbol_location_evaluator();
}

}  // namespace zdb::readers
