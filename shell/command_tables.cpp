#include "shell/command_tables.h"

#include <span>

#include "shell/command_codes.h"
#include "shell/command_exception.h"
#include "shell/strutil.h"
#include "platform/dialogs.h"

namespace zdb::shell {

// Each row: keyword (16, blank-padded) then code (4, right-aligned). Rows of one code are adjacent.
namespace {
constexpr std::string_view target_rows =
    "^ 237^  20^"
    "G                  0GO                 0GOALL              0RUN                0"
    "HGO                1HGOALL             1BR                 2HLOAD              4"
    "LOAD               4FLOAD              5FLOADNOERASE       5GOTIL              9"
    "ST                10STEP              10STEPALL           10T                 10"
    "BF                11FILL              11BF.B              11FILL.B            11"
    "TRACE             12STEPTIL           13SYSTEMDATA        14RESET             16"
    "HST               17HT                17HSTEP             17HSTEPALL          17"
    "LPT1              21LPT2              22LPT3              23GOTILROM          24"
    "WATCHDOG          29STEPFOR           34STEPFORALL        34HSTEPFOR          35"
    "HSTEPFORALL       35CSTEPFOR          35VERIFY            36NOBR              40"
    "TIME              41LOADALL           42PC                48CR                49"
    "MSR               50FPSCR             51XER               52LR                53"
    "CTR               54R0                60R0L               60R1                61"
    "R1L               61R2                62R2L               62R3                63"
    "R3L               63R4                64R4L               64R5                65"
    "R5L               65R6                66R6L               66R7                67"
    "R7L               67R8                68R8L               68R9                69"
    "R9L               69R10               70R10L              70R11               71"
    "R11L              71R12               72R12L              72R13               73"
    "R13L              73R14               74R14L              74R15               75"
    "R15L              75R16               76R16L              76R17               77"
    "R17L              77R18               78R18L              78R19               79"
    "R19L              79R20               80R20L              80R21               81"
    "R21L              81R22               82R22L              82R23               83"
    "R23L              83R24               84R24L              84R25               85"
    "R25L              85R26               86R26L              86R27               87"
    "R27L              87R28               88R28L              88R29               89"
    "R29L              89R30               90R30L              90R31               91"
    "R31L              91COUNT            110COUNTER          111SERIAL           140"
    "SERIALON         141SERIALOFF        142LOADV            144FR0              150"
    "FR1              151FR2              152FR3              153FR4              154"
    "FR5              155FR6              156FR7              157FR8              158"
    "FR9              159FR10             160FR11             161FR12             162"
    "FR13             163FR14             164FR15             165FR16             166"
    "FR17             167FR18             168FR19             169FR20             170"
    "FR21             171FR22             172FR23             173FR24             174"
    "FR25             175FR26             176FR27             177FR28             178"
    "FR29             179FR30             180FR31             181SPR              182"
    "ASCIIF3          188ASCIIF6          189RUNNING          192GOEXIT           193"
    "LOAD_BIN         196LOADV_BIN        197R                200BGND_TIME        201"
    "QUIET            208IO_DELAY_CNT     209DUMP_TRACE       211BF.W             212"
    "FILL.W           212BF.L             213FILL.L           213SS               214"
    "VER              319VERSION          319RESET_DELAY      320R0H              360"
    "R1H              361R2H              362R3H              363R4H              364"
    "R5H              365R6H              366R7H              367R8H              368"
    "R9H              369R10H             370R11H             371R12H             372"
    "R13H             373R14H             374R15H             375R16H             376"
    "R17H             377R18H             378R19H             379R20H             380"
    "R21H             381R22H             382R23H             383R24H             384"
    "R25H             385R26H             386R27H             387R28H             388"
    "R29H             389R30H             390R31H             391CAPTURE          406"
    "CAPTUREOFF       407SHOWTRACE        410CLEARSPR         411ADDSPR           412"
    "SHOWSPR          413SHOWMMU          414LPT4             424LPT5             425"
    "TEST1            500TEST2            501TEST3            502PCI_DELAY        517"
    "BDM_SPEED        517LPTADDR          530SETUP            533EXECUTE_OPCODE   535"
    "MEMINIT.L        536SYNCH            552HLOADDIALOG      556HLOADALL         556"
    "HLOADMAPDIALOG   557FSETUP           565FALGORITHM       566FBASEADDR        567"
    "LOADTORAM        570LOADTOFLASH      571LOADGOTILMAIN    572WRITENEXUSREG    610"
    "READNEXUSREG     611-SCRIPTFILE      900-RESETFILE       901-RESETFILEOFF    902"
    "-SOURCEPATH      903"
    "^";

constexpr std::string_view host_rows =
    "^ 130^  20^"
    "SHOWCODE        1180SHOWCODE1       1180SHOWCODE2       1180SHOWCODE3       1180"
    "SHOWCODE4       1180CODE            1180CODE1           1180CODE2           1180"
    "CODE3           1180CODE4           1180DASM            1181MACROSTOP       1182"
    "VIDEOMODE       1183SCRIPT          1184MACRO           1184MACS            1184"
    "LISTON          1185LISTOFF         1186MAP             1187SHOWMAP         1187"
    "CLEARSYMBOL     1188NOSYMBOL        1188CLEARMAP        1189NOMAP           1189"
    "REM             1190BELL            1191QUIT            1192EXIT            1192"
    "HELP            1193VAR.B           1194VAR.W           1195VAR.L           1196"
    "VAR.S           1197SYMBOL          1198WHEREIS         1200CLEARVAR        1201"
    "INFO            1202EVAL            1205TEST            1209DUMP            1210"
    "DUMP.B          1210DUMP.W          1211DUMP.L          1212MD              1213"
    "SHOW            1213LF              1214LOGFILE         1214MACROSTART      1215"
    "MACROEND        1216SHOWPC          1217SHOWPC1         1217SHOWPC2         1217"
    "SHOWPC3         1217SHOWPC4         1217LOADDESK        1220MD1             1221"
    "MDF3            1221SHOWF3          1221MD2             1222MDF6            1222"
    "SHOWF6          1222SYSINFO         1224R               1225UPLOAD_SREC     1226"
    "ASM             1227REG             1228STATUS          1228VERSION         1229"
    "VER             1229_LFR            1230SAVEDESK        1231MM              1232"
    "MEM             1232MM.B            1232MMB             1232MEM.B           1232"
    "MM.W            1233MMW             1233MEM.W           1233MM.L            1234"
    "MML             1234MEM.L           1234RTVAR.B         1235RTVARB          1235"
    "RTVAR.W         1236RTVARW          1236RTVAR.L         1237RTVARL          1237"
    "RTVAR.S         1238RTVARS          1238SNAPSHOT        1239COLORS          1240"
    "COLOR           1240SOURCEPATH      1241RTCAPTURE       1242VAR             1243"
    "RTVAR           1244_FINDVAR        1245FINDVAR         1245BETA            1246"
    "DEBUG1          1247DEBUGINT        1248_TR             1249DELAY           1250"
    "HLOADMAP        1251LOADMAP         1251SHOWPOPUP       1252GUIMAP          1253"
    "SHOWCOMMANDS    1254VAR2            1260RTVAR2.B        1261RTVAR2B         1261"
    "RTVAR2.W        1262RTVAR2W         1262RTVAR2.L        1263RTVAR2L         1263"
    "RTVAR2.S        1264RTVAR2S         1264VAR2.B          1265VAR2B           1265"
    "VAR2.W          1266VAR2W           1266VAR2.L          1267VAR2L           1267"
    "VAR2.S          1268VAR2S           1268RTVAR2          1269CLEARVAR2       1270"
    "_TR2            1271_VARATADDR      1272"
    "^";

// Every code's name with the first command word of its rows; the register runs stand apart.
struct named_code {
  command_code code;
  std::string_view keyword;
};

constexpr named_code target_names[] = {
    {command_code::go, "G"},
    {command_code::hgo, "HGO"},
    {command_code::br, "BR"},
    {command_code::load, "HLOAD"},
    {command_code::fload, "FLOAD"},
    {command_code::gotil, "GOTIL"},
    {command_code::step, "ST"},
    {command_code::fill_byte, "BF"},
    {command_code::trace, "TRACE"},
    {command_code::steptil, "STEPTIL"},
    {command_code::systemdata, "SYSTEMDATA"},
    {command_code::reset, "RESET"},
    {command_code::hstep, "HST"},
    {command_code::lpt1, "LPT1"},
    {command_code::lpt2, "LPT2"},
    {command_code::lpt3, "LPT3"},
    {command_code::gotilrom, "GOTILROM"},
    {command_code::watchdog, "WATCHDOG"},
    {command_code::stepfor, "STEPFOR"},
    {command_code::hstepfor, "HSTEPFOR"},
    {command_code::verify, "VERIFY"},
    {command_code::nobr, "NOBR"},
    {command_code::time, "TIME"},
    {command_code::loadall, "LOADALL"},
    {command_code::pc, "PC"},
    {command_code::cr, "CR"},
    {command_code::msr, "MSR"},
    {command_code::fpscr, "FPSCR"},
    {command_code::xer, "XER"},
    {command_code::lr, "LR"},
    {command_code::ctr, "CTR"},
    {command_code::count, "COUNT"},
    {command_code::counter, "COUNTER"},
    {command_code::serial, "SERIAL"},
    {command_code::serialon, "SERIALON"},
    {command_code::serialoff, "SERIALOFF"},
    {command_code::loadv, "LOADV"},
    {command_code::spr, "SPR"},
    {command_code::asciif3, "ASCIIF3"},
    {command_code::asciif6, "ASCIIF6"},
    {command_code::running, "RUNNING"},
    {command_code::goexit, "GOEXIT"},
    {command_code::load_bin, "LOAD_BIN"},
    {command_code::loadv_bin, "LOADV_BIN"},
    {command_code::r, "R"},
    {command_code::bgnd_time, "BGND_TIME"},
    {command_code::quiet, "QUIET"},
    {command_code::io_delay_cnt, "IO_DELAY_CNT"},
    {command_code::dump_trace, "DUMP_TRACE"},
    {command_code::fill_word, "BF.W"},
    {command_code::fill_long, "BF.L"},
    {command_code::ss, "SS"},
    {command_code::ver, "VER"},
    {command_code::reset_delay, "RESET_DELAY"},
    {command_code::capture, "CAPTURE"},
    {command_code::captureoff, "CAPTUREOFF"},
    {command_code::showtrace, "SHOWTRACE"},
    {command_code::clearspr, "CLEARSPR"},
    {command_code::addspr, "ADDSPR"},
    {command_code::showspr, "SHOWSPR"},
    {command_code::showmmu, "SHOWMMU"},
    {command_code::lpt4, "LPT4"},
    {command_code::lpt5, "LPT5"},
    {command_code::test1, "TEST1"},
    {command_code::test2, "TEST2"},
    {command_code::test3, "TEST3"},
    {command_code::pci_delay, "PCI_DELAY"},
    {command_code::lptaddr, "LPTADDR"},
    {command_code::setup, "SETUP"},
    {command_code::execute_opcode, "EXECUTE_OPCODE"},
    {command_code::meminit_long, "MEMINIT.L"},
    {command_code::synch, "SYNCH"},
    {command_code::hloaddialog, "HLOADDIALOG"},
    {command_code::hloadmapdialog, "HLOADMAPDIALOG"},
    {command_code::fsetup, "FSETUP"},
    {command_code::falgorithm, "FALGORITHM"},
    {command_code::fbaseaddr, "FBASEADDR"},
    {command_code::loadtoram, "LOADTORAM"},
    {command_code::loadtoflash, "LOADTOFLASH"},
    {command_code::loadgotilmain, "LOADGOTILMAIN"},
    {command_code::writenexusreg, "WRITENEXUSREG"},
    {command_code::readnexusreg, "READNEXUSREG"},
    {command_code::scriptfile, "-SCRIPTFILE"},
    {command_code::resetfile, "-RESETFILE"},
    {command_code::resetfileoff, "-RESETFILEOFF"},
    {command_code::sourcepath_option, "-SOURCEPATH"},
};

constexpr named_code host_names[] = {
    {command_code::showcode, "SHOWCODE"},
    {command_code::dasm, "DASM"},
    {command_code::macrostop, "MACROSTOP"},
    {command_code::videomode, "VIDEOMODE"},
    {command_code::script, "SCRIPT"},
    {command_code::liston, "LISTON"},
    {command_code::listoff, "LISTOFF"},
    {command_code::map, "MAP"},
    {command_code::clearsymbol, "CLEARSYMBOL"},
    {command_code::clearmap, "CLEARMAP"},
    {command_code::rem, "REM"},
    {command_code::bell, "BELL"},
    {command_code::quit, "QUIT"},
    {command_code::help, "HELP"},
    {command_code::var_b, "VAR.B"},
    {command_code::var_w, "VAR.W"},
    {command_code::var_l, "VAR.L"},
    {command_code::var_s, "VAR.S"},
    {command_code::symbol, "SYMBOL"},
    {command_code::whereis, "WHEREIS"},
    {command_code::clearvar, "CLEARVAR"},
    {command_code::info, "INFO"},
    {command_code::eval, "EVAL"},
    {command_code::test, "TEST"},
    {command_code::dump_byte, "DUMP"},
    {command_code::dump_word, "DUMP.W"},
    {command_code::dump_long, "DUMP.L"},
    {command_code::md, "MD"},
    {command_code::logfile, "LF"},
    {command_code::macrostart, "MACROSTART"},
    {command_code::macroend, "MACROEND"},
    {command_code::showpc, "SHOWPC"},
    {command_code::loaddesk, "LOADDESK"},
    {command_code::md1, "MD1"},
    {command_code::md2, "MD2"},
    {command_code::sysinfo, "SYSINFO"},
    {command_code::host_r, "R"},
    {command_code::upload_srec, "UPLOAD_SREC"},
    {command_code::assemble, "ASM"},
    {command_code::reg, "REG"},
    {command_code::host_version, "VERSION"},
    {command_code::lfr, "_LFR"},
    {command_code::savedesk, "SAVEDESK"},
    {command_code::mm_byte, "MM"},
    {command_code::mm_word, "MM.W"},
    {command_code::mm_long, "MM.L"},
    {command_code::rtvar_b, "RTVAR.B"},
    {command_code::rtvar_w, "RTVAR.W"},
    {command_code::rtvar_l, "RTVAR.L"},
    {command_code::rtvar_s, "RTVAR.S"},
    {command_code::snapshot, "SNAPSHOT"},
    {command_code::colors, "COLORS"},
    {command_code::sourcepath, "SOURCEPATH"},
    {command_code::rtcapture, "RTCAPTURE"},
    {command_code::var, "VAR"},
    {command_code::rtvar, "RTVAR"},
    {command_code::findvar, "_FINDVAR"},
    {command_code::beta, "BETA"},
    {command_code::debug1, "DEBUG1"},
    {command_code::debugint, "DEBUGINT"},
    {command_code::tr, "_TR"},
    {command_code::delay, "DELAY"},
    {command_code::loadmap, "HLOADMAP"},
    {command_code::showpopup, "SHOWPOPUP"},
    {command_code::guimap, "GUIMAP"},
    {command_code::showcommands, "SHOWCOMMANDS"},
    {command_code::var2, "VAR2"},
    {command_code::rtvar2_b, "RTVAR2.B"},
    {command_code::rtvar2_w, "RTVAR2.W"},
    {command_code::rtvar2_l, "RTVAR2.L"},
    {command_code::rtvar2_s, "RTVAR2.S"},
    {command_code::var2_b, "VAR2.B"},
    {command_code::var2_w, "VAR2.W"},
    {command_code::var2_l, "VAR2.L"},
    {command_code::var2_s, "VAR2.S"},
    {command_code::rtvar2, "RTVAR2"},
    {command_code::clearvar2, "CLEARVAR2"},
    {command_code::tr2, "_TR2"},
    {command_code::varataddr, "_VARATADDR"},
};

// A run of 32 register rows: row prefix + n + suffix has code first + n.
struct register_run {
  command_code first, last;
  std::string_view prefix, suffix;
};

constexpr register_run target_runs[] = {
    {command_code::r0, command_code::r31, "R", ""},
    {command_code::r0, command_code::r31, "R", "L"},
    {command_code::fr0, command_code::fr31, "FR", ""},
    {command_code::r0h, command_code::r31h, "R", "H"},
};

constexpr int32_t packed_field(std::string_view data, size_t from) {
  int32_t value = 0;
  for (char c : data.substr(from, 4)) value = c == ' ' ? value : value * 10 + (c - '0');
  return value;
}

constexpr size_t packed_width(std::string_view data) { return static_cast<size_t>(packed_field(data, 6)); }
constexpr int32_t packed_rows(std::string_view data) { return packed_field(data, 1); }

constexpr std::string_view packed_keyword(std::string_view data, int32_t row) {
  std::string_view k = data.substr(11 + static_cast<size_t>(row) * packed_width(data), packed_width(data) - 4);
  return k.substr(0, k.find(' '));
}

constexpr int32_t packed_code(std::string_view data, int32_t row) {
  return packed_field(data, 11 + static_cast<size_t>(row) * packed_width(data) + packed_width(data) - 4);
}

// The code the tokenizer finds for a word (the last row that spells it), or -1.
constexpr int32_t packed_code_of(std::string_view data, std::string_view keyword) {
  int32_t code = -1;
  for (int32_t row = 0; row < packed_rows(data); ++row)
    if (packed_keyword(data, row) == keyword) code = packed_code(data, row);
  return code;
}

constexpr bool spells(std::string_view keyword, const register_run& run, int32_t n) {
  if (!keyword.starts_with(run.prefix) || !keyword.ends_with(run.suffix)) return false;
  std::string_view digits = keyword.substr(run.prefix.size(), keyword.size() - run.prefix.size() - run.suffix.size());
  int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return !digits.empty() && (digits.size() == 1 || digits[0] != '0') && value == n;
}

// Each name's first command word has the name's code, in the name's table.
constexpr bool names_match_rows(std::string_view data, std::span<const named_code> names, bool host) {
  for (const named_code& name : names)
    if (packed_code_of(data, name.keyword) != static_cast<int32_t>(name.code) || is_host_code(name.code) != host)
      return false;
  return true;
}

// Each register run is 32 codes long and every row it spells, R0 to R31, has the run's code for it.
constexpr bool runs_match_rows(std::string_view data, std::span<const register_run> runs) {
  for (const register_run& run : runs) {
    if (code_offset(run.last, run.first) != 31) return false;
    for (int32_t n = 0; n <= 31; ++n) {
      bool found = false;
      for (int32_t row = 0; row < packed_rows(data); ++row) {
        if (!spells(packed_keyword(data, row), run, n)) continue;
        if (packed_code(data, row) != static_cast<int32_t>(run.first) + n) return false;
        found = true;
      }
      if (!found) return false;
    }
  }
  return true;
}

// Every code of the table has exactly one name: a named code, or a place in one register run (the
// runs R0 and R0L cover the same codes and count once).
constexpr bool each_code_named_once(std::string_view data, std::span<const named_code> names,
                                    std::span<const register_run> runs) {
  for (int32_t row = 0; row < packed_rows(data); ++row) {
    const command_code code{packed_code(data, row)};
    int named = 0;
    for (const named_code& name : names) named += name.code == code;
    for (size_t r = 0; r < runs.size(); ++r) {
      bool seen = false;
      for (size_t s = 0; s < r; ++s) seen = seen || runs[s].first == runs[r].first;
      if (!seen && code_in(code, runs[r].first, runs[r].last)) ++named;
    }
    if (named != 1) return false;
  }
  return true;
}

static_assert(names_match_rows(target_rows, target_names, false), "a target code's name and its row disagree");
static_assert(runs_match_rows(target_rows, target_runs), "a register row has another code than its run gives it");
static_assert(each_code_named_once(target_rows, target_names, target_runs), "a target code has no name or two");
static_assert(names_match_rows(host_rows, host_names, true), "a host code's name and its row disagree");
static_assert(each_code_named_once(host_rows, host_names, {}), "a host code has no name or two");

}  // namespace

const std::string_view target_command_table_data = target_rows;
const std::string_view gui_command_table_data = host_rows;

const std::string_view flash_command_table_data = "^   1^  20^DUMMYCOMMAND       0^";

command_table_state_record command_table_state;

void reset_command_table_state() { command_table_state = command_table_state_record{}; }

namespace {

// Characters 'from'..'from+3' as a decimal number; leading blanks allowed.
bool packed_number(std::string_view data, size_t from, int32_t& out) {
  if (data.size() < from + 4) return false;
  return text_to_long(data.substr(from, 4), out);
}

[[noreturn]] void constant_array_failure(const char* text, constant_table& list) {
  platform::dialogs().message_box("Error", text, platform::MsgIcon::Error, platform::BtnOk);
  free_constant_array(list);
  call_exit_application();
}

}  // namespace

void load_constant_array(std::string_view data, constant_table& list) {
  list = constant_table{};
  list.loaded = true;
  int32_t rows = 0, width = 0;
  bool ok = data.size() >= 11 && data[0] == '^' && packed_number(data, 1, rows) && data[5] == '^' &&
            packed_number(data, 6, width) && data[10] == '^' && rows >= 0 && width >= 0;
  if (!ok) constant_array_failure("Error 0001 in loading a Constant Array! Call QVN", list);
  list.row_count = rows;
  list.width = width;
  // Rows beyond the end of the text are not read: the end-marker check below refuses such a table.
  uint64_t end = 11 + static_cast<uint64_t>(rows) * static_cast<uint64_t>(width);
  if (end >= data.size() || data[end] != '^')
    constant_array_failure("Error 0002 in loading a Constant Array! Call QVN", list);
  list.rows.reserve(static_cast<size_t>(rows));
  for (int32_t r = 1; r <= rows; ++r) {
    std::string_view row = data.substr(11 + static_cast<size_t>(r - 1) * static_cast<size_t>(width),
                                       static_cast<size_t>(width));
    list.rows.emplace_back(row.substr(0, 80));
  }
}

void free_constant_array(constant_table& list) { list = constant_table{}; }

std::string table_keyword(const constant_table& t, int32_t n) {
  int32_t kw = t.width > 4 ? t.width - 4 : 0;
  if (n < 1 || n > t.row_count || static_cast<size_t>(n) > t.rows.size())
    return std::string(static_cast<size_t>(kw), ' ');
  const std::string& row = t.rows[static_cast<size_t>(n - 1)];
  return pad_right(row.substr(0, static_cast<size_t>(kw)), kw);
}

int32_t table_code(const constant_table& t, int32_t n) {
  if (n < 1 || n > t.row_count || static_cast<size_t>(n) > t.rows.size()) return command_code_past_end;
  const std::string& row = t.rows[static_cast<size_t>(n - 1)];
  int32_t code = 0;
  if (row.size() < 4 || !text_to_long(row.substr(row.size() - 4), code)) return command_code_past_end;
  return code;
}

void load_target_command_table(std::string_view data) { load_constant_array(data, command_table_state.target); }
void load_gui_command_table(std::string_view data) { load_constant_array(data, command_table_state.gui); }
void free_target_command_table() { free_constant_array(command_table_state.target); }
void free_gui_command_table() { free_constant_array(command_table_state.gui); }

std::string target_command_keyword(int32_t n) { return table_keyword(command_table_state.target, n); }
int32_t target_command_code(int32_t n) { return table_code(command_table_state.target, n); }
std::string gui_command_keyword(int32_t n) { return table_keyword(command_table_state.gui, n); }
int32_t gui_command_code(int32_t n) { return table_code(command_table_state.gui, n); }

}  // namespace zdb::shell
