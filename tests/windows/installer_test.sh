#!/usr/bin/env bash
# The installer under Wine, run by scripts/test-windows.sh in its prefix (WINEPREFIX, DISPLAY and
# the fixture already set up; the program, the helper and the installer built):
#   installer_test.sh <build-windows> <fixture game folder, Linux path>
# A silent install (files, shortcut, uninstall entry; the installed tolvane-cli.exe scans the
# fixture; discovery does not take Tolvane's own entry for the game), an upgrade over a running copy
# with /CLOSEAPPLICATIONS (waited for; still running past the limit: stopped with its message and
# nothing changed) and the uninstall (program gone, data folder kept). Then what a user's own
# files and folders meet: the log refused at a file it did not write, a file of the install held
# open, a file an older version shipped, an older version over a newer one, a refused uninstall's
# exit code, a folder of the user's choice upgraded in place the way the program's update starts
# the installer, another copy's uninstaller, a folder that holds the user's files and one whose path
# is too long. Each case says what failed.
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
# The installer with its whole command line as written: NSIS reads /D= only last and unquoted, which
# a Linux "wine setup.exe ..." would quote.
run_setup_line() { wine cmd /c "$(winepath -w "$setup") $*" </dev/null >/dev/null 2>&1; }
# Every file under a folder with its digest: "nothing changed" compares two of these.
snapshot() { (cd "$1" 2>/dev/null && find . -type f -exec sha256sum {} + | sort); }
# A value of the entry, read from an export of it (UTF-16): "reg query" prints through the console's
# code page, which has no "ã".
entry_value() {
  wine reg export "$entry" "$(winepath -w "$work/entry.reg")" /y </dev/null >/dev/null 2>&1 || return 0
  local line value
  while IFS= read -r line; do
    [[ "$line" == "\"$1\"="* ]] || continue
    value=${line#*=}
    if [[ "$value" == dword:* ]]; then
      echo $((16#${value#dword:}))
    else
      value=${value#\"}
      value=${value%\"}
      value=${value//\\\"/\"}
      echo "${value//\\\\/\\}"
    fi
  done < <(iconv -f UTF-16 -t UTF-8 "$work/entry.reg" | tr -d '\r')
}
win() { winepath -w "$1"; }
# A program of a folder whose path has spaces, without the quotes that cmd and wine would each
# take their own way: run from inside that folder.   run_in <folder> <command line>
run_in() { wine cmd /c "cd /d $1 && $2" </dev/null >/dev/null 2>&1; }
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
# The helper in another of its holding modes (hold-event, hold-file), for $3 ms; given a moment to
# take its hold.
start_holding() {
  wine "$helper" "$1" "$2" "$3" </dev/null >/dev/null 2>&1 &
  helper_pid=$!
  sleep 2
}

# A fresh start: nothing of a former run.
rm -rf "$install" "$data" "$shortcut"
wine reg delete "$entry" /f </dev/null >/dev/null 2>&1

# ---- A silent install ----
check "a silent install ends with 0" run_setup /S "/LOG=$(winepath -w "$work/install.log")"
for file in tolvane.exe tolvane-cli.exe WebView2Loader.dll uninstall.exe index.html catalogo.json lojas.json \
            version.json updates.json app.ico img/logo.svg; do
  check "installed: $file" test -f "$install/$file"
done
check "installed: the page is one document, with no module or style sheet beside it" \
  bash -c "grep -q 'id=\"tolvane-start\"' '$install/index.html' && ! test -e '$install/js' && ! test -e '$install/css'"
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


# ---- The log: only a new file or a log of the installer's own ----
printf 'minhas notas\n' >"$work/notas.txt"
cp "$install/index.html" "$work/index-before.html"
before=$(snapshot "$install")
# target | what it is
while read -r target what; do
  run_setup /S "/LOG=$(win "$target")"
  code=$?
  check "/LOG= at $what: exit code 6 (got $code)" test "$code" = 6
  check "/LOG= at $what: nothing installed over the install" test "$(snapshot "$install")" = "$before"
done <<CASES
$work/notas.txt a notes file
$install/index.html the installed index.html
$work an existing folder
CASES
check "/LOG= at a notes file: the notes are as they were" test "$(cat "$work/notas.txt")" = 'minhas notas'
check "/LOG= at the installed index.html: it is as it was" cmp -s "$install/index.html" "$work/index-before.html"
# A log the installer wrote before takes the next run's lines after its own.
run_setup /S "/LOG=$(win "$work/install.log")"
check "/LOG= at its own log: installed again (exit $?)" log_has "$work/install.log" 'Instalação concluída'
check "/LOG= at its own log: both runs in it" test "$(log_text "$work/install.log" | grep -c 'iniciado com')" = 2

# ---- The mutex's name held by another kind of object: not taken for "not running" ----
start_holding hold-event "$mutex" 20000
run_setup /S /SP- /CLOSEAPPLICATIONS /WAIT=1 "/LOG=$(win "$work/event.log")"
event_code=$?
check "the program's name held by an event: exit code 2 (got $event_code)" test "$event_code" = 2
check "the program's name held by an event: nothing changed" test "$(snapshot "$install")" = "$before"
stop_copy

# ---- An upgrade while a file of the install is in use: nothing changed ----
printf 'old' >"$install/version.json"
before=$(snapshot "$install")
start_holding hold-file "$(win "$install/tolvane-cli.exe")" 30000
run_setup /S /SP- /CLOSEAPPLICATIONS "/LOG=$(win "$work/held.log")"
held_code=$?
check "tolvane-cli.exe held open: exit code 5 (got $held_code)" test "$held_code" = 5
check "tolvane-cli.exe held open: the log names it" log_has "$work/held.log" 'tolvane-cli.exe está em uso'
check "tolvane-cli.exe held open: nothing changed" test "$(snapshot "$install")" = "$before"
stop_copy

# ---- A file an older version shipped and this one does not: removed by the upgrade ----
list=$install/arquivos-instalados.txt
check "the install lists its files" log_has "$list" '^img.logo.svg'
mkdir -p "$install/js"
printf 'old script' >"$install/js/old.js"
printf 'js\\old.js\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$list"
size_before=$(entry_value EstimatedSize)
head -c 3000000 /dev/urandom >"$work/foto.jpg"
cp "$work/foto.jpg" "$install/foto.jpg"
run_setup /S /SP- /CLOSEAPPLICATIONS "/LOG=$(win "$work/dropped.log")"
check "an upgrade over a dropped file: exit 0 (log: $(log_text "$work/dropped.log" | tail -n 2))" log_has "$work/dropped.log" 'Instalação concluída'
check "an upgrade removes js\\old.js, which this version does not ship" test ! -e "$install/js/old.js"
check "an upgrade keeps a file the user put in the folder" cmp -s "$install/foto.jpg" "$work/foto.jpg"
check "EstimatedSize counts what was installed, not the user's photo ($size_before, then $(entry_value EstimatedSize))" \
  test "$(entry_value EstimatedSize)" = "$size_before"
rm -f "$install/foto.jpg"

# ---- An older version over a newer one: refused silently ----
wine reg add "$entry" /v DisplayVersion /d 9.0.0 /f </dev/null >/dev/null 2>&1
printf 'old' >"$install/version.json"
before=$(snapshot "$install")
run_setup /S /SP- /CLOSEAPPLICATIONS "/LOG=$(win "$work/downgrade.log")"
downgrade_code=$?
check "over a newer version: exit code 4 (got $downgrade_code)" test "$downgrade_code" = 4
check "over a newer version: the log says so" log_has "$work/downgrade.log" '9.0.0, mais novo'
check "over a newer version: nothing changed" test "$(snapshot "$install")" = "$before"
run_setup /S "/LOG=$(win "$work/same.log")"  # the right version back in the entry and the folder

# ---- An uninstall refused while the program runs: its exit code says so ----
if start_copy 30000; then
  before=$(snapshot "$install")
  wine cmd /c "$(win "$install/uninstall.exe") /S /LOG=$(win "$work/un-busy.log") _?=$(win "$install")" </dev/null >/dev/null 2>&1
  un_code=$?
  check "the uninstaller with the program running: exit code 2 (got $un_code)" test "$un_code" = 2
  check "the uninstaller's refusal says to close the program and run the uninstaller again" \
    log_has "$work/un-busy.log" 'feche o programa e execute o desinstalador de novo'
  check "the uninstaller's refusal: nothing removed" test "$(snapshot "$install")" = "$before"
  stop_copy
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

# ---- A folder of the user's choice, then the upgrade the program's update starts ----
drive_c=$WINEPREFIX/drive_c
custom_windows='C:\Jogos\Ferramentas Ação\Tolvane'
custom=$drive_c/Jogos/Ferramentas\ Ação/Tolvane
rm -rf "$drive_c/Jogos" "$drive_c/Meus Arquivos" "$drive_c/Outra Copia"
run_setup_line "/S /LOG=$(win "$work/custom.log") /D=$custom_windows"
custom_code=$?
check "an install into $custom_windows: exit 0 (got $custom_code; log: $(log_text "$work/custom.log" | tail -n 2))" test "$custom_code" = 0
check "an install into $custom_windows: the program is there" test -f "$custom/tolvane.exe"
printf 'old' >"$custom/version.json"
run_setup /S /SP- /CLOSEAPPLICATIONS "/LOG=$(win "$work/custom-upgrade.log")"
check "the update's upgrade: exit 0 (log: $(log_text "$work/custom-upgrade.log" | tail -n 2))" log_has "$work/custom-upgrade.log" 'Instalação concluída'
check "the update's upgrade goes into the user's folder" cmp -s "$custom/version.json" "$build/bin/version.json"
check "the update's upgrade makes no copy in the default folder" test ! -e "$install"
check "the entry still names the user's folder (got '$(entry_value InstallLocation)')" test "$(entry_value InstallLocation)" = "$custom_windows"
check "the shortcut points into the user's folder" bash -c "iconv -f UTF-16LE -t UTF-8 '$shortcut' 2>/dev/null | grep -qa 'Ferramentas' || grep -qa 'Ferramentas' '$shortcut'"
# Another folder named while Tolvane is installed: refused, nothing changed.
before=$(snapshot "$custom")
run_setup_line "/S /LOG=$(win "$work/second.log") /D=C:\Outra Copia"
second_code=$?
check "an install into another folder while installed: exit code 3 (got $second_code)" test "$second_code" = 3
check "an install into another folder while installed: no second copy" test ! -e "$drive_c/Outra Copia"
check "an install into another folder while installed: the install is as it was" test "$(snapshot "$custom")" = "$before"

# Another copy's uninstaller (a copy of the folder, as an older installer left it) leaves this
# install's entry and shortcut alone.
cp -r "$custom" "$drive_c/Outra Copia"
run_in 'C:\Outra Copia' "uninstall.exe /S _?=C:\Outra Copia"
check "another copy's uninstaller: its folder is gone" wait_until_gone "$drive_c/Outra Copia"
check "another copy's uninstaller: the entry stays (got '$(entry_value InstallLocation)')" test "$(entry_value InstallLocation)" = "$custom_windows"
check "another copy's uninstaller: the shortcut stays" test -f "$shortcut"

# The user's photo in the install folder survives the uninstall, which the entry's silent command
# runs in place and whose exit code is its own.
cp "$work/foto.jpg" "$custom/foto.jpg"
quiet=$(entry_value QuietUninstallString)
check "the entry's silent uninstall runs in place (got: $quiet)" test "$quiet" = "\"$custom_windows\\uninstall.exe\" /S _?=$custom_windows"
run_in "$custom_windows" "uninstall.exe /S /LOG=$(win "$work/custom-un.log") _?=$custom_windows"
quiet_code=$?
check "the entry's silent uninstall: exit 0 (got $quiet_code)" test "$quiet_code" = 0
check "the silent uninstall: the uninstaller itself goes too" wait_until_gone "$custom/uninstall.exe"
check "the silent uninstall: the user's photo is byte for byte as it was" cmp -s "$custom/foto.jpg" "$work/foto.jpg"
check "the silent uninstall: nothing else is left ($(ls -A "$custom" | tr '\n' ' '))" test "$(ls -A "$custom")" = foto.jpg
check "the silent uninstall: the entry is gone" bash -c "! wine reg query '$entry' </dev/null >/dev/null 2>&1"
check "the silent uninstall: the shortcut is gone" test ! -e "$shortcut"
rm -rf "$drive_c/Jogos"

# ---- A folder that holds the user's files: refused, the files untouched ----
mine=$drive_c/Meus\ Arquivos
mkdir -p "$mine/js"
printf '<p>minha página</p>' >"$mine/index.html"
printf 'meu script' >"$mine/js/app.js"
printf '{"meu": 1}' >"$mine/version.json"
cp "$work/foto.jpg" "$mine/foto.jpg"
before=$(snapshot "$mine")
run_setup_line "/S /LOG=$(win "$work/mine.log") /D=C:\Meus Arquivos"
mine_code=$?
check "a folder with the user's files: exit code 3 (got $mine_code)" test "$mine_code" = 3
check "a folder with the user's files: the log says why" log_has "$work/mine.log" 'já tem arquivos que não são do Tolvane'
check "a folder with the user's files: no entry" bash -c "! wine reg query '$entry' </dev/null >/dev/null 2>&1"
check "a folder with the user's files: they are byte for byte as they were" test "$(snapshot "$mine")" = "$before"
# Shown, as a user meets it: the reason in a box, then the folder page again (its Voltar leads back
# to the first page); Cancelar there ends the run, and the log says how it ended.
title='Instalação do Tolvane'
click() { wine "$helper" click "$title" "$1" 30000 </dev/null 2>>"$work/clicks.err" >/dev/null; }
run_setup_line "/LOG=$(win "$work/shown.log") /D=C:\Meus Arquivos" &
shown_pid=$!
check "shown: the runtime notice is closed" click OK
check "shown: the first page's Próximo" click "Próximo >"
# A click is a message that the page handles to its end, and this page's handler waits in its box:
# the click returns once the box is closed.
click Instalar &
install_click=$!
check "shown: the refusal's box is closed" click OK
check "shown: the folder page's Instalar" wait "$install_click"
# The first page runs its own message loop while it is shown: the click that leads back to it
# returns once it is left.
click "< Voltar" &
back_click=$!
sleep 2
check "shown: Cancelar on the first page" click Cancelar
check "shown: the folder page again, with its Voltar" wait "$back_click"
check "shown: the installer ends" wine "$helper" gone "$title" 30000 </dev/null
wait "$shown_pid"
[[ -s "$work/clicks.err" ]] && cat "$work/clicks.err" >&2
check "shown: the refusal is logged" log_has "$work/shown.log" 'Pasta recusada: A pasta C:.Meus Arquivos já tem arquivos'
check "shown: the cancelled run is logged ($(log_text "$work/shown.log" | tail -n 1))" log_has "$work/shown.log" 'Instalação cancelada'
check "shown: the user's files are byte for byte as they were" test "$(snapshot "$mine")" = "$before"
check "shown: no entry" bash -c "! wine reg query '$entry' </dev/null >/dev/null 2>&1"
rm -rf "$mine"

# ---- A folder whose path is longer than the program can use: refused before anything is copied ----
long='C:\'$(printf 'pasta-longa-%.0s' $(seq 1 24))'\Tolvane'  # 300 characters and more
run_setup_line "/S /LOG=$(win "$work/long.log") /D=$long"
long_code=$?
check "a ${#long}-character folder: exit code 3 (got $long_code)" test "$long_code" = 3
check "a ${#long}-character folder: the log says how long it may be" log_has "$work/long.log" 'caracteres'
check "a ${#long}-character folder: nothing made" test ! -e "$drive_c/pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-pasta-longa-"
check "a ${#long}-character folder: no entry" bash -c "! wine reg query '$entry' </dev/null >/dev/null 2>&1"

end_script
