#!/usr/bin/env bash
# The installer under Wine, run by scripts/test-windows.sh in its prefix (WINEPREFIX, DISPLAY and
# the fixture already set up; the program, the helper and the installer built):
#   installer_test.sh <build-windows> <fixture game folder, Linux path>
# A silent install (files, shortcut, uninstall entry; the installed tolvane-cli.exe scans the
# fixture; discovery does not take Tolvane's own entry for the game), an upgrade over a running copy
# with /CLOSEAPPLICATIONS (waited for; still running past the limit: stopped with its message and
# nothing changed) and the uninstall (program gone, data folder kept). Each case says what failed.
set -uo pipefail
build=$1
game_folder=$2
setup=$(ls "$build"/installer/Tolvane-Setup-*.exe)
helper=$build/bin/tolvane-wine-helper.exe
mutex='Local\ORLIM.Tolvane'
source "$(dirname "${BASH_SOURCE[0]}")/installer_script_support.sh" "installer test"

local_app_data=$(windows_folder LOCALAPPDATA)
app_data=$(windows_folder APPDATA)
install=$local_app_data/Programs/Tolvane
data=$local_app_data/Tolvane
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Tolvane.lnk"
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane'
work=$(mktemp -d)
helper_pid=
finish() {
  if [[ -n "$helper_pid" ]]; then kill "$helper_pid" 2>/dev/null; wait "$helper_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT

run_setup() { wine "$setup" "$@" </dev/null >/dev/null 2>&1; }
# Starts a running copy: the helper holding the mutex for $1 ms, returned once the mutex is seen.
start_copy() {
  wine "$helper" hold "$mutex" "$1" </dev/null >/dev/null 2>&1 &
  helper_pid=$!
  local _
  for _ in $(seq 1 100); do
    wine "$helper" find-mutex "$mutex" </dev/null >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "the helper did not take the mutex"
  return 1
}
stop_copy() { kill "$helper_pid" 2>/dev/null; wait "$helper_pid" 2>/dev/null; helper_pid=; }

# A fresh start: nothing of a former run.
rm -rf "$install" "$data" "$shortcut"
wine reg delete "$entry" /f </dev/null >/dev/null 2>&1

# ---- A silent install ----
check "a silent install ends with 0" run_setup /S "/LOG=$(winepath -w "$work/install.log")"
for file in tolvane.exe tolvane-cli.exe WebView2Loader.dll uninstall.exe index.html catalogo.json lojas.json \
            version.json updates.json app.ico css/app.css js/app.js js/app.bundle.js js/bridge.js img/logo.svg; do
  check "installed: $file" test -f "$install/$file"
done
check "installed: the page loads the joined script" grep -q 'src="js/app.bundle.js"' "$install/index.html"
check "installed: the shortcut" test -f "$shortcut"
entry_name=$(wine reg query "$entry" /v DisplayName </dev/null 2>/dev/null | tr -d '\r' | awk '/DisplayName/ {$1=$2=""; sub(/^ +/, ""); print}')
check "the uninstall entry is named Tolvane (got '$entry_name')" test "$entry_name" = Tolvane
check "the uninstall entry names the install folder" bash -c "wine reg query '$entry' /v InstallLocation </dev/null 2>/dev/null | grep -qi 'Programs.Tolvane'"
# Wine has no WebView2 Runtime: a silent run only logs that, and installs anyway (above).
check "the missing WebView2 Runtime is logged with where to get it" \
  log_has "$work/install.log" 'WebView2 Runtime.*developer.microsoft.com/microsoft-edge/webview2'

# The installed command line reads the catalogue from its own folder: the installed files work.
wine "$install/tolvane-cli.exe" scan "$(winepath -w "$game_folder")" </dev/null >"$work/scan.txt" 2>"$work/scan.err"
scan_code=$?
check "the installed tolvane-cli.exe scans the fixture (exit $scan_code: $(head -c 300 "$work/scan.err"))" test "$scan_code" = 0
check "the scan lists the fixture's packs" grep -q EP01 "$work/scan.txt"
wine "$install/tolvane-cli.exe" discover </dev/null >"$work/discover.txt" 2>&1
check "discovery runs on the installed prefix" grep -qi 'sims 4' "$work/discover.txt"
check "discovery does not report Tolvane's own folder" bash -c "! grep -qi 'Programs.Tolvane' '$work/discover.txt'"

# ---- An upgrade over a running copy ----
mkdir -p "$data"
printf 'planted' >"$data/preferencias.json"
printf 'old' >"$install/version.json"
# Held past the limit: the installer stops with its message, code 2, and changes nothing.
if start_copy 60000; then
  run_setup /S /SP- /CLOSEAPPLICATIONS /WAIT=1 "/LOG=$(winepath -w "$work/busy.log")"
  busy_code=$?
  check "still running past the limit: exit code 2 (got $busy_code)" test "$busy_code" = 2
  check "still running past the limit: the message is logged" \
    log_has "$work/busy.log" 'O Tolvane está aberto: feche o programa'
  check "still running past the limit: nothing changed" test "$(cat "$install/version.json")" = old
  stop_copy
fi
# Ended within the limit: the installer waits for it, then installs (an install that did not wait
# would be done while the copy, held longer than an install takes, still runs).
if start_copy 5000; then
  run_setup /S /SP- /CLOSEAPPLICATIONS /WAIT=30 "/LOG=$(winepath -w "$work/upgrade.log")"
  upgrade_code=$?
  check "an upgrade after the copy ends: exit code 0 (got $upgrade_code)" test "$upgrade_code" = 0
  check "an upgrade after the copy ends: the copy was gone when it finished" \
    bash -c "! wine '$helper' find-mutex '$mutex' </dev/null >/dev/null 2>&1"
  check "an upgrade after the copy ends: the files are replaced" cmp -s "$install/version.json" "$build/bin/version.json"
  check "an upgrade keeps the data folder" test "$(cat "$data/preferencias.json")" = planted
  wait "$helper_pid" 2>/dev/null; helper_pid=
fi

# ---- The uninstall ----
# The uninstaller runs from a copy of itself in the temporary folder: its start returns at once,
# and the install folder goes once that copy is done.
run_setup_uninstall() { wine "$install/uninstall.exe" /S </dev/null >/dev/null 2>&1; }
check "the uninstaller starts" run_setup_uninstall
check "uninstalled: the install folder is gone" wait_until_gone "$install"
check "uninstalled: the shortcut is gone" test ! -e "$shortcut"
check "uninstalled: the uninstall entry is gone" bash -c "! wine reg query '$entry' </dev/null >/dev/null 2>&1"
check "uninstalled: the data folder is kept" test "$(cat "$data/preferencias.json" 2>/dev/null)" = planted

end_script
