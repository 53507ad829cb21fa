// DEBUG1 after a load of each writer's fixture: the dump files hold exactly what the writer says it
// wrote, read back from the files as a user would see them.
#include "reader_load_fixture.h"

#include <set>
#include <tuple>

#include "debuginfo/debug_store.h"

namespace fs = std::filesystem;
using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

std::vector<std::string> dump_lines(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  EXPECT_TRUE(f) << p;
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) {
    EXPECT_TRUE(!l.empty() && l.back() == '\r') << p << ": " << l;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// What a writer's .expect list names, in the dump files' terms.
struct Listed {
  std::vector<std::string> files;
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> lines;        // address, file, line
  std::multiset<std::pair<uint32_t, std::string>> symbols;         // value, name
  std::set<std::pair<uint32_t, std::string>> addressed;            // symbols with an address record
  std::set<std::tuple<uint32_t, uint32_t, std::string>> types;     // number, kind, name
  std::map<uint32_t, uint8_t> bytes;
};

Listed read_expect(const std::string& path) {
  Listed l;
  std::ifstream f(path);
  EXPECT_TRUE(f) << path;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string kind, a, b, c;
    in >> kind;
    if (kind == "file") {
      l.files.push_back(line.substr(5));
    } else if (kind == "line") {
      in >> a >> b >> c;
      l.lines.emplace(hex(a), std::stoul(b), std::stoul(c));
    } else if (kind == "symbol" || kind == "local") {
      in >> a >> b;
      l.symbols.emplace(hex(a), b);
      if (kind == "symbol") l.addressed.emplace(hex(a), b);
    } else if (kind == "type") {
      in >> a >> b >> c;
      l.types.emplace(std::stoul(a), std::stoul(b), c);
    } else if (kind == "object") {
      in >> a >> b;
      for (size_t i = 0; i + 1 < b.size(); i += 2)
        l.bytes[hex(a) + static_cast<uint32_t>(i / 2)] = static_cast<uint8_t>(hex(b.substr(i, 2)));
    }
  }
  return l;
}

Listed read_dumps(const fs::path& folder) {
  Listed l;
  for (const auto& line : dump_lines(folder / "file.dat"))  // " 01  name"
    l.files.push_back(line.substr(5));
  for (const auto& line : dump_lines(folder / "line.dat")) {  // "ADDRESS FF/LLLLL"
    const size_t slash = line.find('/');
    l.lines.emplace(hex(line.substr(0, 8)), hex(line.substr(9, slash - 9)), std::stoul(line.substr(slash + 1)));
  }
  for (const auto& line : dump_lines(folder / "symbol.dat")) {  // "AA-TTTT LOW...HIGH VALUE name"
    std::istringstream in(line);
    std::string kind, scope, value, name;
    in >> kind >> scope >> value >> name;
    l.symbols.emplace(hex(value), name);
  }
  for (const auto& line : dump_lines(folder / "address.dat")) {  // "ADDRESS AAAA-TTTT name"
    std::istringstream in(line);
    std::string address, kind, name;
    in >> address >> kind >> name;
    l.addressed.emplace(hex(address), name);
  }
  for (const auto& line : dump_lines(folder / "type.dat"))  // "TNNNN(KKKK) name", then any extra bytes
    if (line.size() > 12 && line[0] == 'T' && line[5] == '(')
      l.types.emplace(hex(line.substr(1, 4)), hex(line.substr(6, 4)), line.substr(12));
  const auto data = dump_lines(folder / "datalist.dat");
  uint32_t at = 0, records = 0;
  size_t total = 0;
  for (size_t i = 3; i < data.size(); ++i) {
    const std::string& line = data[i];
    if (line.rfind("Address $", 0) == 0) {
      at = hex(line.substr(9, 8));
      ++records;
      continue;
    }
    for (size_t k = 1; k + 1 < line.size(); k += 2, ++total) l.bytes[at++] = static_cast<uint8_t>(hex(line.substr(k, 2)));
  }
  EXPECT_GE(data.size(), 3u);
  if (data.size() >= 2) {
    EXPECT_EQ(data[0], "Total Records = " + std::to_string(records));
    EXPECT_EQ(data[1], "Total Bytes = " + std::to_string(total));
  }
  return l;
}

struct DumpCase {
  const char* folder;
  const char* file;
  const char* expect;
};

class ReaderDumpTest : public ReaderLoadTest, public testing::WithParamInterface<DumpCase> {};

TEST_P(ReaderDumpTest, Debug1DumpsHoldWhatTheWriterWrote) {
  const DumpCase& c = GetParam();
  const fs::path folder = scratch_folder(c.folder);
  const fs::path saved = fs::current_path();
  fs::current_path(folder);  // "load.dat" goes to the working folder, the others to the program folder
  const std::string program_folder = zdb::shell::app_state.program_folder;
  zdb::shell::app_state.program_folder = folder.string();
  dbg::set_load_trace(true);
  const bool loaded = load(fixture_in(c.folder, c.file));
  dbg::close_debug_stores();
  dbg::set_load_trace(false);
  zdb::shell::app_state.program_folder = program_folder;
  fs::current_path(saved);
  ASSERT_TRUE(loaded) << all_output();
  EXPECT_TRUE(fs::exists(folder / "load.dat"));

  const Listed want = read_expect(fixture_in(c.folder, c.expect));
  const Listed got = read_dumps(folder);
  EXPECT_EQ(got.files, want.files);
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.symbols, want.symbols);
  EXPECT_EQ(got.addressed, want.addressed);
  EXPECT_EQ(got.types, want.types);
  EXPECT_EQ(got.bytes, want.bytes);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderDumpTest,
                         testing::Values(DumpCase{"map", "app.map", "app.expect"},
                                         DumpCase{"ieee695", "app.695", "app.expect"},
                                         DumpCase{"imagecraft", "app.dbg", "app.expect"}),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
