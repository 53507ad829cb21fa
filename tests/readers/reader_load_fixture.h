#pragma once
// A whole-load fixture for the non-ELF readers: every reader registered as the program does, loads
// through the front end, and comparisons against the .expect lists that the fixture writers in
// tools/ put beside their files.
#include "common/fake_services.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "readers/elf_reader.h"
#include "readers/register_readers.h"
#include "reader_test_util.h"
#include "shell/app_state.h"
#include "shell/messages.h"

namespace zdb::readers::test {

namespace dbg = zdb::debuginfo;

inline std::string fixture_in(const std::string& folder, const std::string& name) {
  return std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/" + folder + "/" + name;
}

// A fresh folder under the build tree for files a test makes.
inline std::filesystem::path scratch_folder(const std::string& name) {
  // ctest runs tests side by side: each test gets folders of its own.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string owner = info ? std::string(info->test_suite_name()) + "." + info->name() + "_" : std::string();
  std::filesystem::path p = std::filesystem::path(ZDB_BINARY_DIR) / ("readers_scratch_" + owner + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

struct NullSink : shell::OutputSink {
  void output_changed(const shell::ResponseList&) override {}
};

class ReaderLoadTest : public testing::Test {
 protected:
  NullSink window;
  std::vector<std::string> commands;

  void SetUp() override {
    shell::reset_output_state();
    shell::command_output.install(window);
    dbg::reset_debug_context();
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::reset_registered_debug_readers();
    reset_reader_states();
    register_debug_readers();
    dbg::init_debug_stores();
    zdb::test::fakes().elf_reader_host.on_execute_command = [this](const std::string& c) { commands.push_back(c); };
  }
  void TearDown() override {
    reset_reader_states();
    dbg::reset_debug_stores();
    dbg::reset_registered_debug_readers();
    shell::reset_output_state();
  }
  bool load(const std::string& path, uint8_t mode = dbg::load_object_and_debug) {
    std::string name = path;
    shell::output_state.output.clear();
    verdict = dbg::load_file(name, mode);
    return verdict.loaded;
  }
  dbg::load_verdict verdict;  // the last load's
  std::vector<std::string> output() { return shell::output_state.output.lines(); }
  bool printed(const std::string& text) {
    for (auto& l : output())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all_output() {
    std::string s;
    for (auto& l : output()) s += l + "\n";
    return s;
  }
  std::map<uint32_t, uint8_t> objects() {
    std::map<uint32_t, uint8_t> out;
    dbg::rewind_object_list();
    uint32_t a;
    uint16_t n;
    uint8_t data[256];
    while (dbg::next_object_record(a, n, data))
      for (unsigned i = 0; i < n; ++i) out[a + i] = data[i];
    return out;
  }
  // The reader's error at the end of the last load, with its text.
  std::pair<int, std::string> load_error() { return {verdict.reader_error, verdict.reader_error_text}; }

  // Compares the store with a writer's .expect list: every file, line, symbol and object byte it
  // names is there, and nothing more of each kind.
  void expect_store_matches(const std::string& expect_path, uint32_t file_base = 0) {
    std::ifstream f(expect_path);
    ASSERT_TRUE(f) << expect_path;
    std::string line;
    std::vector<std::string> files;
    size_t lines = 0, symbols = 0;
    std::map<uint32_t, uint8_t> bytes;
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "file") {
        files.push_back(line.substr(5));
      } else if (kind == "line") {
        uint32_t addr, file, number;
        in >> std::hex >> addr >> std::dec >> file >> number;
        ++lines;
        auto* row = dbg::find_line_by_file_line(static_cast<uint16_t>(file + file_base), number);
        EXPECT_TRUE(row && row->address == addr) << line;
      } else if (kind == "symbol" || kind == "local") {
        // symbol VALUE NAME [PC]: with an address record; local VALUE NAME PC: without
        uint32_t value, pc;
        std::string name;
        in >> std::hex >> value >> name;
        if (!(in >> pc)) pc = value;
        ++symbols;
        auto* s = dbg::find_symbol_by_name(name, pc);
        ASSERT_NE(s, nullptr) << line;
        EXPECT_EQ(s->address, value) << line;
        if (kind == "symbol") {
          EXPECT_NE(dbg::find_address_record(value), nullptr) << line;
        }
      } else if (kind == "type") {
        uint32_t number, type_kind;
        size_t length;
        std::string name;
        in >> number >> type_kind >> name >> length;
        auto* t = dbg::find_type_by_number(number);
        ASSERT_NE(t, nullptr) << line;
        EXPECT_EQ(t->kind, type_kind) << line;
        EXPECT_EQ(t->name, name) << line;
        EXPECT_EQ(t->more ? t->more->more_length : 0u, length) << line;
      } else if (kind == "object") {
        uint32_t addr;
        std::string hex;
        in >> std::hex >> addr >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
          bytes[addr + static_cast<uint32_t>(i / 2)] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
      }
    }
    EXPECT_EQ(dbg::get_source_file_count(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(dbg::get_source_file_name(static_cast<uint32_t>(i + 1)), files[i]);
    EXPECT_EQ(dbg::get_line_record_count(), lines);
    EXPECT_EQ(dbg::get_symbol_count(), symbols);
    EXPECT_EQ(objects(), bytes);
  }

  // Loads every prefix of a file (named `as` in a scratch folder): each either loads or ends with
  // a load error whose text is the reader's own.
  void expect_every_cut_ends_cleanly(const std::string& source, const std::string& as,
                                     const std::string& error_prefix) {
    std::vector<uint8_t> whole = read_bytes(source);
    auto folder = scratch_folder("cuts");
    const std::string path = (folder / as).string();
    for (size_t n = 0; n <= whole.size(); ++n) {
      write_bytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
      if (load(path)) continue;
      if (verdict.reader_error != 0) {
        EXPECT_EQ(verdict.reader_error_text.rfind(error_prefix, 0), 0u) << n << ": " << verdict.reader_error_text;
      } else {
        EXPECT_TRUE(printed("Error")) << n << ": " << all_output();
      }
    }
  }
};

// Reads an .expect list's "error N" line; 0 when there is none.
inline int expected_error(const std::string& expect_path) {
  std::ifstream f(expect_path);
  std::string kind;
  int n = 0;
  if (f >> kind >> n && kind == "error") return n;
  return 0;
}

}  // namespace zdb::readers::test
