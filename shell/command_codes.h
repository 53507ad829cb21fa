// The codes of the debugger's two command tables, each under one name. A command word's rows share
// its code; the comment lists them. shell/command_tables.cpp holds every name against its table row at
// compile time, so a renumbered row or a code without a name fails the build.
#pragma once

#include <cstdint>

namespace zdb::shell {

enum class command_code : int32_t {
  empty_line = -5,  // a line with no command word
  unknown = -1,     // a word neither table knows

  // The target table: commands that act on the target.
  go = 0,           // G GO GOALL RUN
  hgo = 1,          // HGO HGOALL
  br = 2,           // BR
  load = 4,         // HLOAD LOAD
  fload = 5,        // FLOAD FLOADNOERASE
  gotil = 9,        // GOTIL
  step = 10,        // ST STEP STEPALL T
  fill_byte = 11,   // BF FILL BF.B FILL.B
  trace = 12,       // TRACE
  steptil = 13,     // STEPTIL
  systemdata = 14,  // SYSTEMDATA
  reset = 16,       // RESET
  hstep = 17,       // HST HT HSTEP HSTEPALL
  lpt1 = 21,        // LPT1
  lpt2 = 22,        // LPT2
  lpt3 = 23,        // LPT3
  gotilrom = 24,    // GOTILROM
  watchdog = 29,    // WATCHDOG
  stepfor = 34,     // STEPFOR STEPFORALL
  hstepfor = 35,    // HSTEPFOR HSTEPFORALL CSTEPFOR
  verify = 36,      // VERIFY
  nobr = 40,        // NOBR
  time = 41,        // TIME
  loadall = 42,     // LOADALL
  pc = 48,          // PC
  cr = 49,          // CR
  msr = 50,         // MSR
  fpscr = 51,       // FPSCR
  xer = 52,         // XER
  lr = 53,          // LR
  ctr = 54,         // CTR
  r0 = 60,          // R0 R0L, up to R31 R31L: register n is r0 + n
  r31 = 91,
  count = 110,      // COUNT
  counter = 111,    // COUNTER
  serial = 140,     // SERIAL
  serialon = 141,   // SERIALON
  serialoff = 142,  // SERIALOFF
  loadv = 144,      // LOADV
  fr0 = 150,        // FR0, up to FR31: register n is fr0 + n
  fr31 = 181,
  spr = 182,           // SPR
  asciif3 = 188,       // ASCIIF3
  asciif6 = 189,       // ASCIIF6
  running = 192,       // RUNNING
  goexit = 193,        // GOEXIT
  load_bin = 196,      // LOAD_BIN
  loadv_bin = 197,     // LOADV_BIN
  r = 200,             // R
  bgnd_time = 201,     // BGND_TIME
  quiet = 208,         // QUIET
  io_delay_cnt = 209,  // IO_DELAY_CNT
  dump_trace = 211,    // DUMP_TRACE
  fill_word = 212,     // BF.W FILL.W
  fill_long = 213,     // BF.L FILL.L
  ss = 214,            // SS
  ver = 319,           // VER VERSION
  reset_delay = 320,   // RESET_DELAY
  r0h = 360,           // R0H, up to R31H: register n is r0h + n
  r31h = 391,
  capture = 406,            // CAPTURE
  captureoff = 407,         // CAPTUREOFF
  showtrace = 410,          // SHOWTRACE
  clearspr = 411,           // CLEARSPR
  addspr = 412,             // ADDSPR
  showspr = 413,            // SHOWSPR
  showmmu = 414,            // SHOWMMU
  lpt4 = 424,               // LPT4
  lpt5 = 425,               // LPT5
  test1 = 500,              // TEST1
  test2 = 501,              // TEST2
  test3 = 502,              // TEST3
  pci_delay = 517,          // PCI_DELAY BDM_SPEED
  lptaddr = 530,            // LPTADDR
  setup = 533,              // SETUP
  execute_opcode = 535,     // EXECUTE_OPCODE
  meminit_long = 536,       // MEMINIT.L
  synch = 552,              // SYNCH
  hloaddialog = 556,        // HLOADDIALOG HLOADALL
  hloadmapdialog = 557,     // HLOADMAPDIALOG
  fsetup = 565,             // FSETUP
  falgorithm = 566,         // FALGORITHM
  fbaseaddr = 567,          // FBASEADDR
  loadtoram = 570,          // LOADTORAM
  loadtoflash = 571,        // LOADTOFLASH
  loadgotilmain = 572,      // LOADGOTILMAIN
  writenexusreg = 610,      // WRITENEXUSREG
  readnexusreg = 611,       // READNEXUSREG
  scriptfile = 900,         // -SCRIPTFILE
  resetfile = 901,          // -RESETFILE
  resetfileoff = 902,       // -RESETFILEOFF
  sourcepath_option = 903,  // -SOURCEPATH

  // The host table: commands of the debugger itself. The first host code parts the two dispatchers.
  showcode = 1180,      // SHOWCODE SHOWCODE1..4 CODE CODE1..4
  dasm = 1181,          // DASM
  macrostop = 1182,     // MACROSTOP
  videomode = 1183,     // VIDEOMODE
  script = 1184,        // SCRIPT MACRO MACS
  liston = 1185,        // LISTON
  listoff = 1186,       // LISTOFF
  map = 1187,           // MAP SHOWMAP
  clearsymbol = 1188,   // CLEARSYMBOL NOSYMBOL
  clearmap = 1189,      // CLEARMAP NOMAP
  rem = 1190,           // REM
  bell = 1191,          // BELL
  quit = 1192,          // QUIT EXIT
  help = 1193,          // HELP
  var_b = 1194,         // VAR.B
  var_w = 1195,         // VAR.W
  var_l = 1196,         // VAR.L
  var_s = 1197,         // VAR.S
  symbol = 1198,        // SYMBOL
  whereis = 1200,       // WHEREIS
  clearvar = 1201,      // CLEARVAR
  info = 1202,          // INFO
  eval = 1205,          // EVAL
  test = 1209,          // TEST
  dump_byte = 1210,     // DUMP DUMP.B
  dump_word = 1211,     // DUMP.W
  dump_long = 1212,     // DUMP.L
  md = 1213,            // MD SHOW
  logfile = 1214,       // LF LOGFILE
  macrostart = 1215,    // MACROSTART
  macroend = 1216,      // MACROEND
  showpc = 1217,        // SHOWPC SHOWPC1..4
  loaddesk = 1220,      // LOADDESK
  md1 = 1221,           // MD1 MDF3 SHOWF3
  md2 = 1222,           // MD2 MDF6 SHOWF6
  sysinfo = 1224,       // SYSINFO
  host_r = 1225,        // R: the target row of that word is found first
  upload_srec = 1226,   // UPLOAD_SREC
  assemble = 1227,      // ASM
  reg = 1228,           // REG STATUS
  host_version = 1229,  // VERSION VER: the target rows are found first
  lfr = 1230,           // _LFR
  savedesk = 1231,      // SAVEDESK
  mm_byte = 1232,       // MM MEM MM.B MMB MEM.B
  mm_word = 1233,       // MM.W MMW MEM.W
  mm_long = 1234,       // MM.L MML MEM.L
  rtvar_b = 1235,       // RTVAR.B RTVARB
  rtvar_w = 1236,       // RTVAR.W RTVARW
  rtvar_l = 1237,       // RTVAR.L RTVARL
  rtvar_s = 1238,       // RTVAR.S RTVARS
  snapshot = 1239,      // SNAPSHOT
  colors = 1240,        // COLORS COLOR
  sourcepath = 1241,    // SOURCEPATH
  rtcapture = 1242,     // RTCAPTURE
  var = 1243,           // VAR
  rtvar = 1244,         // RTVAR
  findvar = 1245,       // _FINDVAR FINDVAR
  beta = 1246,          // BETA
  debug1 = 1247,        // DEBUG1
  debugint = 1248,      // DEBUGINT
  tr = 1249,            // _TR
  delay = 1250,         // DELAY
  loadmap = 1251,       // HLOADMAP LOADMAP
  showpopup = 1252,     // SHOWPOPUP
  guimap = 1253,        // GUIMAP
  showcommands = 1254,  // SHOWCOMMANDS
  var2 = 1260,          // VAR2
  rtvar2_b = 1261,      // RTVAR2.B RTVAR2B
  rtvar2_w = 1262,      // RTVAR2.W RTVAR2W
  rtvar2_l = 1263,      // RTVAR2.L RTVAR2L
  rtvar2_s = 1264,      // RTVAR2.S RTVAR2S
  var2_b = 1265,        // VAR2.B VAR2B
  var2_w = 1266,        // VAR2.W VAR2W
  var2_l = 1267,        // VAR2.L VAR2L
  var2_s = 1268,        // VAR2.S VAR2S
  rtvar2 = 1269,        // RTVAR2
  clearvar2 = 1270,     // CLEARVAR2
  tr2 = 1271,           // _TR2
  varataddr = 1272,     // _VARATADDR
};

// Host commands go to the host dispatcher, the rest (and the empty line) to the target's.
constexpr bool is_host_code(command_code code) { return code >= command_code::showcode; }

// How far a code stands from the first of its run: the register of R5's code is code_offset(code, r0) = 5.
constexpr int32_t code_offset(command_code code, command_code first) {
  return static_cast<int32_t>(code) - static_cast<int32_t>(first);
}

// The code n places after first: R5's is code_at(r0, 5).
constexpr command_code code_at(command_code first, int32_t n) { return command_code{static_cast<int32_t>(first) + n}; }

// Whether a code lies in first..last.
constexpr bool code_in(command_code code, command_code first, command_code last) {
  return code >= first && code <= last;
}

}  // namespace zdb::shell
