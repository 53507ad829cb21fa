#include "shell/command_tables.h"

#include "shell/command_exception.h"
#include "shell/strutil.h"
#include "platform/dialogs.h"

namespace zdb::shell {

// Each row: keyword (16, blank-padded) then code (4, right-aligned). Rows of one code are adjacent.
const std::string_view target_command_table_data =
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

const std::string_view gui_command_table_data =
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
