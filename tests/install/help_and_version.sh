#!/usr/bin/env bash
# --help and --version of the three shipped programs: answered with exit code 0 and no display, with the
# version CMake gave, before anything is opened or written (the settings and runtime folders stay empty),
# wherever among the arguments; a stdout that cannot take the text is a failure.
# Usage: help_and_version.sh <bin dir> <version>
set -euo pipefail
bin=$(realpath "$1")
version=$2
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
  for args in "--help" "--version" "${before[*]} --help" "${before[*]} --version"; do
    # shellcheck disable=SC2086
    run "$bin/$prog" $args >"$tmp/out" 2>"$tmp/err" || { echo "$prog $args: exit $?"; cat "$tmp/err"; exit 1; }
    untouched "$prog $args"
    [ ! -s "$tmp/err" ] || { echo "$prog $args wrote to stderr:"; cat "$tmp/err"; exit 1; }
    case $args in
      *--help) grep -q "^Usage: $prog\|^usage: $prog" "$tmp/out" || { echo "$prog $args:"; cat "$tmp/out"; exit 1; } ;;
      *--version) [ "$(cat "$tmp/out")" = "$prog $version" ] || { echo "$prog $args: $(cat "$tmp/out")"; exit 1; } ;;
    esac
  done
  # The text that cannot be written is no success.
  if run "$bin/$prog" --version >/dev/full 2>/dev/null; then echo "$prog --version into a full stdout passed"; exit 1; fi
done
# After a lone "--" the words are the program's own: zdbsim knows no command "--".
if run "$bin/zdbsim" -- --help >"$tmp/out" 2>&1; then echo "zdbsim -- --help answered:"; cat "$tmp/out"; exit 1; fi
echo "help and version of ZdbPPCw, Flshw and zdbsim: version $version, nothing written"
