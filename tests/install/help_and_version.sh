#!/usr/bin/env bash
# --help (or -h) and --version of the three shipped programs: answered with exit code 0 and no display, with
# the version CMake gave, before anything is opened or written (the settings and runtime folders stay empty),
# wherever among the arguments; a stdout that cannot take the text is a failure. The help names every
# option each program reads.
# Usage: help_and_version.sh <bin dir> <version> <source dir>
set -euo pipefail
bin=$(realpath "$1")
version=$2
src=$(realpath "$3")
tmp=$(mktemp -d /tmp/zdb_help.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/runtime" "$tmp/cwd"
cd "$tmp/cwd"
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u ZDB_SIM HOME="$tmp/home" ZDB_HOME="$tmp/home" \
    XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" "$@"
}
untouched() {
  local left
  left=$(find "$tmp/home" "$tmp/config" "$tmp/runtime" "$tmp/cwd" -mindepth 1)
  [ -z "$left" ] || { echo "$*: wrote $left"; exit 1; }
}

for prog in ZdbPPCw Flshw zdbsim; do
  case $prog in
    ZdbPPCw) before=(-SCRIPTFILE nowhere.mac) ;;
    Flshw) before=(nowhere.cfg LPT1) ;;
    zdbsim) before=(run --device mpc5554) ;;
  esac
  for args in "--help" "-h" "--version" "${before[*]} --help" "${before[*]} -h" "${before[*]} --version"; do
    # shellcheck disable=SC2086
    run "$bin/$prog" $args >"$tmp/out" 2>"$tmp/err" || { echo "$prog $args: exit $?"; cat "$tmp/err"; exit 1; }
    untouched "$prog $args"
    [ ! -s "$tmp/err" ] || { echo "$prog $args wrote to stderr:"; cat "$tmp/err"; exit 1; }
    case $args in
      *-h | *--help) grep -q "^Usage: $prog\|^usage: $prog" "$tmp/out" || { echo "$prog $args:"; cat "$tmp/out"; exit 1; } ;;
      *--version) [ "$(cat "$tmp/out")" = "$prog $version" ] || { echo "$prog $args: $(cat "$tmp/out")"; exit 1; } ;;
    esac
  done
  # The text that cannot be written is no success.
  if run "$bin/$prog" --version >/dev/full 2>/dev/null; then echo "$prog --version into a full stdout passed"; exit 1; fi
done
# The debugger's options, as its command line reads them.
run "$bin/ZdbPPCw" --help >"$tmp/out"
for word in LOADTORAM LOADTOFLASH LOADGOTILMAIN FALGORITHM FBASEADDR -SCRIPTFILE -RESETFILE -RESETFILEOFF \
            -SOURCEPATH LPT1 LPT2 LPT3 LPTADDR PCI_DELAY BDM_SPEED IO_DELAY_CNT RESET_DELAY RUNNING QUIET; do
  grep -qE "(^|[ ,])$word([ ,]|\$)" "$tmp/out" || { echo "ZdbPPCw --help does not name $word:"; cat "$tmp/out"; exit 1; }
done
# The programmer's, by the names its parser and the debugger's hand-off share.
run "$bin/Flshw" --help >"$tmp/out"
words=$(sed -n 's/^inline constexpr \(std::string_view\|char\) [a-z_]* = ["'"'"']\([^"'"'"']*\)["'"'"'];.*/\2/p' \
          "$src/shell/flshw_arguments.h")
[ "$(wc -w <<<"$words")" -ge 20 ] || { echo "the argument names were not found: $words"; exit 1; }
set -f  # "?" is a word here, no pattern
for word in $words; do
  # A one-character switch opens its line; a word may stand anywhere, in any case.
  if [ ${#word} = 1 ]; then
    awk -v w="$word" '$1 == w { found = 1 } END { exit !found }' "$tmp/out"
  else
    grep -qiF -- "$word" "$tmp/out"
  fi || { echo "Flshw --help does not name $word:"; cat "$tmp/out"; exit 1; }
done
set +f
# After a lone "--" the words are the program's own: zdbsim knows no command "--".
if run "$bin/zdbsim" -- --help >"$tmp/out" 2>&1; then echo "zdbsim -- --help answered:"; cat "$tmp/out"; exit 1; fi
echo "help and version of ZdbPPCw, Flshw and zdbsim: version $version, nothing written"
