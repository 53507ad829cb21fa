#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "core_test_support.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/tokenizer.h"

#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <unistd.h>

using namespace zdb;
using namespace zdb::shell;
namespace fs = std::filesystem;

namespace {

// A symbol table the conversion can ask; names are matched exactly as given.
struct FakeSymbols : SymbolResolver {
  std::map<std::string, uint32_t> symbols;
  std::vector<std::string> asked;
  bool out_of_scope = false;
  std::vector<std::pair<char, bool>> flags; // 'o' out of scope, 'u' unavailable
  bool find_symbol_address(const std::string& name, uint32_t& address) override {
    asked.push_back(name);
    auto it = symbols.find(name);
    if (it == symbols.end()) return false;
    address = it->second;
    return true;
  }
  std::map<std::string, addressless_symbol> held;  // names without an address
  addressless_symbol found_without_address() override {
    const auto it = held.find(asked.empty() ? std::string() : asked.back());
    return it == held.end() ? addressless_symbol{} : it->second;
  }
  bool get_symbol_out_of_scope() override { return out_of_scope; }
  void set_expression_out_of_scope(bool v) override { flags.push_back({'o', v}); }
  void set_expression_unavailable(bool v) override { flags.push_back({'u', v}); }
};

bool throw_inside = false;
template <typename Scope, typename... Args>
void inside(Args... args) {
  const Scope scope(args...);
  if (throw_inside) throw std::runtime_error("left by an exception");
}

class Numbers : public test::TextLayerTest {
protected:
  void convert(const std::string& line) {
    tokenize_command("x " + line);
    param_to_number(2);
  }
};

TEST_F(Numbers, ParamToNumberRadixMarksSuffixesAndSign) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"10", true, 16},          {"!10", true, 10},         {"10T", true, 10},       {"%101", true, 5},
      {"101Q", true, 5},         {"@17", true, 15},         {"17O", true, 15},       {"0x1F", true, 31},
      {"$1F", true, 31},         {"1FH", true, 31},         {"1fh", true, 31},       {"-1", true, 0xFFFFFFFF},
      {"FFFFFFFF", true, 0xFFFFFFFF}, {"+20", true, 0x20},  {"-$10", true, 0xFFFFFFF0}, {"!-5", true, 0xFFFFFFFB},
      {"%102", false, 0},        {"@18", false, 0},         {"100000000", false, 0}, {"$", false, 0},
      {"H", false, 0},           {"-", false, 0},           {"G1", false, 0},        {"!2147483648", false, 0},
      {"!2147483647", true, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    number_state.param.error = false;
    number_state.param.value = 12345;
    convert(c.text);
    EXPECT_EQ(!number_state.param.failed, c.ok) << c.text;
    EXPECT_EQ(number_state.param.error, !c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(static_cast<uint32_t>(number_state.param.value), c.value) << c.text;
    }
  }
}

TEST_F(Numbers, DefaultRadixAppliesWithoutAMark) {
  number_state.default_radix = 10;
  convert("10");
  EXPECT_EQ(number_state.param.value, 10);
  convert("1A");
  EXPECT_TRUE(number_state.param.failed);
  number_state.default_radix = 2;
  convert("110");
  EXPECT_EQ(number_state.param.value, 6);
}

// A radix, the output's suppression or a forced file dialog set for a scope is put back as it was,
// when the scope ends normally and when an exception leaves it.
TEST_F(Numbers, ScopedSettingsAreRestoredOnEveryWayOut) {
  struct scoped {
    const char* what;
    std::function<void()> enter;  // makes the scope and runs the body inside it
    std::function<int()> value;
  };
  const std::vector<scoped> cases = {
      {"radix", [] { inside<radix_scope>(uint8_t(10)); }, [] { return int(number_state.default_radix); }},
      {"suppressed", [] { inside<output_suppressed_scope>(); }, [] { return int(output_state.output_suppressed); }},
      {"file dialog", [] { inside<file_dialog_scope>(); }, [] { return int(desktop_state.force_dialog); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = c.value();
    throw_inside = false;
    c.enter();
    EXPECT_EQ(c.value(), before);
    throw_inside = true;
    EXPECT_THROW(c.enter(), std::runtime_error);
    EXPECT_EQ(c.value(), before);
  }
  // Inside, the value holds: decimal digits read as decimal.
  throw_inside = false;
  {
    const radix_scope decimal(10);
    convert("10");
    EXPECT_EQ(number_state.param.value, 10);
  }
  convert("10");
  EXPECT_EQ(number_state.param.value, 16);
}

TEST_F(Numbers, MissingParameterFailsAndKeepsValue) {
  tokenize_command("x");
  number_state.param.value = 77;
  param_to_number(2);
  EXPECT_TRUE(number_state.param.failed);
  EXPECT_TRUE(number_state.param.error);
  EXPECT_EQ(number_state.param.value, 77);
}

TEST_F(Numbers, SymbolsWinOverNumbersAsTypedThenUpperCased) {
  FakeSymbols syms;
  syms.symbols = {{"ADD", 0x4000}, {"main", 0x100}};
  zdb::shell::symbol_resolver.install(syms);
  convert("ADD");
  EXPECT_EQ(number_state.param.value, 0x4000);
  EXPECT_TRUE(number_state.param.symbol_found);
  convert("add"); // not as typed, found upper-cased
  EXPECT_EQ(number_state.param.value, 0x4000);
  EXPECT_EQ(syms.asked.back(), "ADD");
  convert("main");
  EXPECT_EQ(number_state.param.value, 0x100);
  syms.asked.clear();
  syms.out_of_scope = true;
  convert("abc");
  EXPECT_FALSE(number_state.param.symbol_found);
  EXPECT_EQ(number_state.param.value, 0xABC);
  EXPECT_EQ(syms.asked, (std::vector<std::string>{"abc", "ABC"}));
  // The flags are cleared first, then the lookups' out-of-scope answers are passed on.
  ASSERT_GE(syms.flags.size(), 4u);
  auto tail = std::vector<std::pair<char, bool>>(syms.flags.end() - 4, syms.flags.end());
  EXPECT_EQ(tail, (std::vector<std::pair<char, bool>>{{'o', false}, {'u', false}, {'o', true}, {'u', true}}));
}

// A name whose value lives in a register is refused where an address is wanted and gives the register's
// value where a value is wanted; "&" of it has no value either. It still wins over the number it spells.
TEST_F(Numbers, NamesWithoutAnAddressAreValuesOnly) {
  FakeSymbols syms;
  syms.symbols = {{"a", 3}, {"&a", 3}, {"ram", 0x40000000}};
  syms.held = {{"a", {true, true, 0x2A, "in register R3"}}, {"&a", {true, false, 0, "in register R3"}}};
  zdb::shell::symbol_resolver.install(syms);
  struct Case {
    const char* text;
    param_use use;
    bool ok;
    uint32_t value;
    const char* refusal;
  } cases[] = {
      {"a", param_use::address, false, 0, "a has no address: its value is in register R3."},
      {"a", param_use::value, true, 0x2A, ""},
      {"&a", param_use::address, false, 0, "&a has no address: its value is in register R3."},
      {"&a", param_use::value, false, 0, "&a has no address: its value is in register R3."},
      {"ram", param_use::address, true, 0x40000000, ""},
      {"ram", param_use::value, true, 0x40000000, ""},
  };
  for (const Case& c : cases) {
    const param_value_record r = text_to_number(c.text, c.use);
    EXPECT_EQ(!r.failed, c.ok) << c.text;
    if (c.ok) EXPECT_EQ(uint32_t(r.value), c.value) << c.text;
    EXPECT_EQ(r.refusal, c.refusal) << c.text;
  }
  // A command line says a refusal once, however often its handler converts the word, and fails.
  output_state.output.clear();
  const command_line line = parse_command_line("md a", "md a");
  command_outcome outcome("md a");
  EXPECT_FALSE(line.number(2).ok);
  EXPECT_FALSE(line.number(2).ok);
  EXPECT_TRUE(line.value(2).ok);
  EXPECT_EQ(line.value(2).value, 0x2Au);
  const auto failure = outcome.take_failure();
  outcome.finish();
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "a has no address: its value is in register R3.");
  EXPECT_EQ(output_state.output.lines(), (std::vector<std::string>{"a has no address: its value is in register R3."}));
}

TEST_F(Numbers, TextToNumberLeavesTheParsedCommandAlone) {
  tokenize_command("md 100 200");
  text_to_number("$40");
  EXPECT_EQ(number_state.text.value, 0x40);
  EXPECT_FALSE(number_state.text.failed);
  EXPECT_EQ(parsed_command.params[1], "MD");
  EXPECT_EQ(parsed_command.count, 3);
  param_to_number(2);
  text_to_number_keep("zz");
  EXPECT_EQ(number_state.param.value, 0x100);
  EXPECT_FALSE(number_state.param.failed);
  EXPECT_TRUE(number_state.text.failed);
}

TEST(TextToLong, AcceptedAndRefusedTexts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value; // the value, or the failing position
  };
  const Case cases[] = {
      {"123", true, 123},          {"  -45  ", true, -45},        {"+7", true, 7},
      {"$FF", true, 255},          {"xff", true, 255},            {"X10", true, 16},
      {"0x7fffffff", true, INT32_MAX}, {"0XFFFFFFFF", true, -1},  {"10h", true, 16},
      {"FFH", true, 255},          {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"", false, 1},              {"   ", false, 4},            {"12a", false, 3},
      {"$123456789", false, 10},   {"2147483648", false, 10},     {"1 2", false, 2},
      {"$", false, 2},             {"FF", false, 1},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(text_to_long(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  uint16_t w = 0;
  EXPECT_TRUE(text_to_word("$FFFF", w));
  EXPECT_EQ(w, 0xFFFF);
  EXPECT_FALSE(text_to_word("65536", w));
  EXPECT_FALSE(text_to_word("$10000", w));
  EXPECT_FALSE(text_to_word("-1", w));
}

TEST(NumberText, FixedWidthFormats) {
  EXPECT_EQ(hex_byte(0xA), "0A");
  EXPECT_EQ(hex_word(0xBEEF), "BEEF");
  EXPECT_EQ(hex_long(0x12AB), "000012AB");
  EXPECT_EQ(hex_long_or_unknown(1, true), "XXXXXXXX");
  EXPECT_EQ(binary_byte(5), "00000101");
  EXPECT_EQ(binary_word(0x8001), "1000000000000001");
  EXPECT_EQ(binary_long(0x80000000u), "1" + std::string(31, '0'));
  EXPECT_EQ(octal_byte(255), "377");
  EXPECT_EQ(octal_word(0xFFFF), "177777");
  EXPECT_EQ(octal_long(0xFFFFFFFF), "037777777777");
  EXPECT_EQ(long_to_str(INT32_MIN), "-2147483648");
  EXPECT_EQ(real_to_str(3.14159, 8, 2), "    3.14");
  EXPECT_EQ(real_to_str(-1.5, 0, 3), "-1.500");
}

// The Qt programs take the user's locale at start; decimal texts must keep their point under a comma locale.
TEST(NumberText, DecimalPointWhateverTheLocale) {
  const fs::path dir = fs::temp_directory_path() / ("zloc" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string build = "localedef -c -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " 2>/dev/null";
  (void)std::system(build.c_str());
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ::setenv("LOCPATH", dir.c_str(), 1);
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  ::unsetenv("LOCPATH");
  std::string real, elapsed;
  if (set) {
    real = real_to_str(3.14159, 8, 2);
    elapsed = elapsed_ms_text(1000, 2500);
  }
  std::setlocale(LC_NUMERIC, before.c_str());
  fs::remove_all(dir);
  ASSERT_NE(set, nullptr) << "no de_DE locale could be built (localedef and the locales package are needed)";
  EXPECT_EQ(real, "    3.14");
  EXPECT_EQ(elapsed, "1.500");
}

TEST(ShortStrings, PadTrimCaseAndWords) {
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  EXPECT_EQ(pad_right("abcde", 4), "abcde");
  EXPECT_EQ(pad_right("", 300).size(), 255u);
  EXPECT_EQ(pad_left_char("7", '0', 3), "007");
  EXPECT_EQ(pad_right_char("a", '.', 3), "a..");
  EXPECT_EQ(trim_blanks("\t a b \x01\n"), "a b");
  EXPECT_EQ(trim_trailing("  a \t"), "  a");
  EXPECT_EQ(upcase_str("abc\xe9z"), "ABC\xe9Z"); // ASCII only
  EXPECT_EQ(locase_str("ABC"), "abc");
  EXPECT_EQ(expand_tabs("a\tb\t", 4), "a   b   ");
  EXPECT_EQ(copy_string(std::string(300, 'x')).size(), 255u);
  EXPECT_EQ(word_count("  a,b  c ", " ,"), 3);
  EXPECT_EQ(extract_word(2, "  a,bb  c ", " ,"), "bb");
  EXPECT_EQ(extract_word(4, "a b c", " "), "");
  EXPECT_EQ(extract_word(0, "a b c", " "), "");
  EXPECT_EQ(word_at_position(4, "ab cde f", " "), "cde");
  EXPECT_EQ(word_at_position(3, "ab cde f", " "), "");
  EXPECT_EQ(word_at_position(9, "ab cde f", " "), "");
  EXPECT_EQ(high_word(0x12345678), 0x1234);
  EXPECT_EQ(low_word(0x12345678), 0x5678);
}

TEST(FileNames, SplittingAndExtensions) {
  struct Case {
    const char* in;
    const char* path;
    const char* file;
  };
  const Case cases[] = {
      {"C:\\", "C:\\", ""},          {"C:\\a\\b.txt", "C:\\a", "b.txt"}, {"C:b.txt", "C:", "b.txt"},
      {"b.txt", "", "b.txt"},        {"\\x", "\\", "x"},                {"/home/u/a.elf", "/home/u", "a.elf"},
      {"dir/sub\\f", "dir/sub", "f"}, {"/", "/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(just_pathname(c.in), c.path) << c.in;
    EXPECT_EQ(just_filename(c.in), c.file) << c.in;
  }
  EXPECT_EQ(force_extension("a.b.c", "RUN"), "a.b.RUN");
  EXPECT_EQ(force_extension("C:\\x.y\\file", "RUN"), "C:\\x.y\\file.RUN");
  EXPECT_EQ(force_extension("", "RUN"), "");
  EXPECT_EQ(default_extension("main", "elf"), "main.elf");
  EXPECT_EQ(default_extension("main.x", "elf"), "main.x");
  EXPECT_EQ(default_extension("d.d/main", "elf"), "d.d/main.elf");
  EXPECT_EQ(add_backslash("C:"), "C:\\");
  EXPECT_EQ(add_backslash("a"), "a/");  // a short folder is still a folder: "hh" + "x.log" is hh/x.log
  EXPECT_EQ(add_backslash("hh"), "hh/");
  EXPECT_EQ(add_backslash("C:\\dir"), "C:\\dir\\");
  EXPECT_EQ(add_backslash("/home/u"), "/home/u/");
  EXPECT_EQ(add_backslash("/tmp/"), "/tmp/");
  EXPECT_EQ(add_backslash(""), "");
  EXPECT_EQ(full_path_name("/abs/x"), "/abs/x");
  EXPECT_EQ(full_path_name("rel/x"), std::filesystem::current_path().string() + "/rel/x");
}

TEST(FileNames, FileExistsRefusesWildcardsAndFolders) {
  std::string dir = std::string(ZDB_BINARY_DIR) + "/strutil_fe";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Mixed.Txt") << "x";
  EXPECT_TRUE(file_exists(dir + "/Mixed.Txt"));
  EXPECT_TRUE(file_exists(dir + "\\MIXED.TXT")); // separators converted, case ignored
  EXPECT_FALSE(file_exists(dir + "/Mixed.*"));
  EXPECT_FALSE(file_exists(dir));
  EXPECT_FALSE(file_exists(dir + "/none"));
}

}  // namespace
