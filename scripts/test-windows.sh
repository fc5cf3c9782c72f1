#!/usr/bin/env bash
# The Windows tests: builds the mingw-w64 cross-build (preset "windows-check"), then runs its tests
# through Wine (the unit tests, tolvane-cli.exe's and the Wine tests), headless under Xvfb, in a
# Wine prefix of the build's own (build-windows/wine-prefix). Writes the registry keys and folders
# that discovery and the command-line tests use, and stops Wine at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Loopback only: a proxy named in the environment would carry the local servers' traffic off the
# machine (the program itself honours these variables, for users behind a proxy).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'

# Wine's WinHTTP trusts what the host's CA bundle holds, and the update server's authority must be
# in it. The run goes on in a mount namespace of its own, where that bundle is replaced by a copy
# with the authority added (below): no other program on the machine ever trusts it, and a run that
# is killed leaves nothing behind. Where no namespace can be made, the authority goes into the
# machine's store for the run, and one a killed run left there is taken out at the next start.
if [[ -z "${TOLVANE_PRIVATE_MOUNTS:-}" ]] && unshare -m --propagation private true 2>/dev/null; then
  # Descriptor 9 keeps the machine's own mount namespace at hand, for the check below.
  exec 9</proc/self/ns/mnt
  exec unshare -m --propagation private env TOLVANE_PRIVATE_MOUNTS=1 bash "${BASH_SOURCE[0]}" "$@"
fi
root=$PWD

for tool in wine wineserver Xvfb; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done
bash scripts/cross-check-windows.sh

# Say which step failed: the setup's Wine commands are silenced below.
set -E
trap 'echo "test-windows: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR

# An X server of this run's own. The server picks a free display itself and writes its number once
# it accepts clients, so runs side by side (CI's clones) never meet on one display. The screen size
# is the one the window-size test expects.
display_file=$(mktemp)
xvfb_pid=
wine_started=
https_folder= https_pid= https_authority=  # the update server's (below)
bundle=/etc/ssl/certs/ca-certificates.crt
# The run's authority out of the host's store again. A plain update-ca-certificates leaves the
# removed file's links in /etc/ssl/certs, so they go by hand; a --fresh rebuild would instead take
# every authority away for a moment from a run beside this one that is using the store.
forget_authority() {
  local name link target
  name=$(basename "$https_authority" .crt)
  rm -f "$https_authority"
  for link in /etc/ssl/certs/*; do
    [[ -L "$link" ]] || continue
    target=$(readlink "$link")
    if [[ "$target" == "$name.pem" || "$target" == "$https_authority" ]]; then rm -f "$link"; fi
  done
  update-ca-certificates >/dev/null 2>&1 || true
}
stop() {
  if [[ -n "$wine_started" ]]; then wineserver -k || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$display_file"
  if [[ -n "$https_pid" ]]; then kill "$https_pid" 2>/dev/null || true; wait "$https_pid" 2>/dev/null || true; fi
  if [[ -n "$https_authority" ]]; then forget_authority; fi
  if [[ -n "$https_folder" ]]; then rm -rf "$https_folder"; fi
}
trap stop EXIT
# Authorities that killed runs left in the machine's store: the run's PID is in the name and no
# longer alive (or, named before the PID was, older than any run takes).
for leftover in /usr/local/share/ca-certificates/tolvane-wine-test-*.crt; do
  [[ -e "$leftover" ]] || continue
  owner=${leftover##*/tolvane-wine-test-}
  owner=${owner%%-*}
  if [[ "$owner" =~ ^[0-9]+$ ]]; then
    kill -0 "$owner" 2>/dev/null && continue
  elif [[ -z "$(find "$leftover" -mmin +180)" ]]; then
    continue
  fi
  https_authority=$leftover
  forget_authority
  https_authority=
done
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
display_number=
for _ in $(seq 1 150); do
  # "read" succeeds only on a whole line: the number is written with its newline.
  read -r display_number <"$display_file" && break
  display_number=
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$display_number" ]] || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
unset XAUTHORITY

export WINEPREFIX=$root/build-windows/wine-prefix
# Wine's errors stay on: a test whose process Wine could not start then says why.
export WINEDEBUG=-all,err+all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export WINEARCH=win64
export LC_ALL=C.UTF-8                       # otherwise non-ASCII names and registry data are mangled
fixture=$root/build-windows/wine-fixture
fixture_windows="Z:${fixture//\//\\}"

# Wine's background processes keep the standard streams of the process that started them: start
# them here, detached, or CTest's pipes never close.
mkdir -p "$WINEPREFIX"
wineserver -p30
wine_started=yes
# The first start also makes the prefix; a start that fails while it settles is tried again.
wine cmd /c exit </dev/null >/dev/null 2>&1 || { sleep 2; wine cmd /c exit </dev/null >/dev/null 2>&1; }

# The folders discovery and the browser stub use.
rm -rf "$fixture"
game() { mkdir -p "$fixture/$1/Game/$2" && printf 'MZ' >"$fixture/$1/Game/$2/$3"; }
game "Jogos/The Sims 4" Bin TS4_x64.exe
game "Coleção/The Sims 4" Bin TS4.exe
game "Origem/The Sims 4" Bin_LE TS4.exe
game "Programas/EA Games/The Sims 4" Bin TS4_x64.exe
game "Biblioteca/steamapps/common/The Sims 4" Bin TS4_x64.exe
mkdir -p "$fixture/Ferramentas/Tray" "$fixture/Programas (x86)" "$fixture/Steam/steamapps"
doubled=${fixture_windows//\\/\\\\}
cat >"$fixture/Steam/steamapps/libraryfolders.vdf" <<VDF
"libraryfolders"
{
	"0"
	{
		"path"		"$doubled\\\\Steam"
		"apps"		{ "228980"		"0" }
	}
	"1"
	{
		"path"		"$doubled\\\\Biblioteca"
		"apps"		{ "1222670"		"0" }
	}
}
VDF
cat >"$fixture/Biblioteca/steamapps/appmanifest_1222670.acf" <<ACF
"AppState"
{
	"appid"		"1222670"
	"name"		"The Sims 4"
	"installdir"		"The Sims 4"
}
ACF
mkdir -p "$fixture/browser"
cat >"$fixture/browser/stub-browser" <<'STUB'
#!/bin/sh
# Wine's browser hand-over starts this with the address: it is only written down.
printf '%s\n' "$1" >>"$(dirname "$0")/addresses.txt"
STUB
chmod +x "$fixture/browser/stub-browser"

# The registry, as discovery meets it on a user's system; "reg add /f" replaces what a former run
# left. Keys of Wine itself: no window manager under Xvfb, and the browser stub.
# A prefix that was just made can still be settling: a refused write is tried again.
key() {
  local attempt
  for attempt in 1 2 3 4 5; do
    wine reg add "$@" /f >/dev/null 2>&1 && return 0
    sleep 1
  done
  wine reg add "$@" /f >/dev/null
}
maxis='SOFTWARE\Maxis\The Sims 4'
maxis_wow='SOFTWARE\WOW6432Node\Maxis\The Sims 4'
uninstall='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
uninstall_wow='SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall'
key 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
key 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$fixture/browser/stub-browser"
key "HKLM\\$maxis" /v 'Install Dir' /d "$fixture_windows\\Jogos\\The Sims 4"
key "HKLM\\$maxis_wow" /v 'Install Dir' /d "${fixture_windows//\\//}/JOGOS/The Sims 4/"
key "HKCU\\$maxis" /v 'Install Dir' /d "$fixture_windows\\Coleção\\The Sims 4"
key "HKCU\\$maxis_wow" /v 'Install Dir' /d "$fixture_windows\\Nada\\The Sims 4"
key 'HKCU\Software\Valve\Steam' /v SteamPath /d "${fixture_windows//\\//}/Steam"
key 'HKLM\SOFTWARE\WOW6432Node\Valve\Steam' /v InstallPath /d "$fixture_windows\\Steam"
entry() { key "$1\\$2" /v DisplayName /d "$3" && key "$1\\$2" /v InstallLocation "${@:4}"; }
entry "HKLM\\$uninstall" Origin.Sims4 'THE SIMS 4' /d "$fixture_windows\\Origem\\The Sims 4"
entry "HKLM\\$uninstall" Other 'Outro Programa' /d "$fixture_windows\\Outro"
entry "HKLM\\$uninstall" SimsHelper 'Sims 4 Tray Importer (não oficial)' /d "$fixture_windows\\Ferramentas\\Tray"
entry "HKLM\\$uninstall_wow" Sims4Dword 'The Sims 4 Pacote' /t REG_DWORD /d 1
entry "HKCU\\$uninstall" Sims4User 'The Sims 4' /d "$fixture_windows\\Coleção\\the sims 4"

# ---- The update server of tests/windows/updater_test.cpp ----
# A Linux program of the Linux build, on 127.0.0.1 with a certificate for "localhost" (Wine's
# WinHTTP matches no IP address). Wine's WinHTTP checks certificates against the host's store, so
# the server's authority is trusted there for this run only: in this run's own mount namespace, or
# else in the machine's store under a name of the run's own (clones may run side by side), taken
# out again by `stop`.
[[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build --preset default --target tolvane-https-fixture-server >/dev/null
https_folder=$(mktemp -d)
build/bin/tolvane-https-fixture-server "$https_folder" </dev/null >/dev/null 2>"$https_folder/errors" &
https_pid=$!
https_ports=
for _ in $(seq 1 100); do
  read -r https_ports 2>/dev/null <"$https_folder/ports" && break  # written whole once both listen
  https_ports=
  kill -0 "$https_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$https_ports" ]] || { echo "test-windows: the update server did not start" >&2; cat "$https_folder/errors" >&2; exit 1; }
if [[ -n "${TOLVANE_PRIVATE_MOUNTS:-}" ]]; then
  cat "$bundle" "$https_folder/authority.pem" >"$https_folder/bundle.pem"
  mount --bind "$https_folder/bundle.pem" "$bundle"
  # Trusted here, and nowhere else on the machine.
  authority_line=$(sed -n 2p "$https_folder/authority.pem")
  grep -qF "$authority_line" "$bundle" || { echo "test-windows: the run's CA bundle lacks its authority" >&2; exit 1; }
  if nsenter --mount=/proc/$$/fd/9 grep -qF "$authority_line" "$bundle"; then
    echo "test-windows: the run's authority reached the machine's own CA bundle" >&2
    exit 1
  fi
else
  https_authority=$(mktemp --suffix=.crt "/usr/local/share/ca-certificates/tolvane-wine-test-$$-XXXXXXXX")
  install -m 644 "$https_folder/authority.pem" "$https_authority"
  update-ca-certificates >/dev/null
fi
export TOLVANE_WINE_HTTPS_PORTS=$https_ports
# ---- end of the update server ----

# ---- The command-line tests of tests/cli/windows_cli_test.cmake ----
# An installation under a folder whose name needs quotes in a spreadsheet,
# with one build file per pack (the listing order, which picks the evidence, is the file system's
# own), and the Linux tolvane-cli's table and spreadsheet of it, which the Windows one must give
# byte for byte but for the paths' form.
[[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build --preset default --target tolvane-cli >/dev/null
linux_cli=$root/build/bin/tolvane-cli
cli_game="Coleção; Zé/The Sims 4"
game "$cli_game" Bin TS4_x64.exe
pack() { mkdir -p "$fixture/$cli_game/$1" && printf '%s' "$3" >"$fixture/$cli_game/$1/$2"; }
pack EP01 ClientFullBuild0.package DBPF
pack ep09 SimulationFullBuild0.package DBPF  # spelt in small letters on disk
pack GP02 ClientFullBuild0.package ''        # empty: the folder is there, the content is not
pack GP02 Strings_POR_BR.package DBPF
pack SP99 ClientFullBuild0.package DBPF      # newer than the catalogue
LOCALAPPDATA="$fixture/cli-linux-data" "$linux_cli" scan "$fixture/$cli_game" \
  --csv "$fixture/cli-linux.csv" >"$fixture/cli-linux.txt"
# ---- end of the command-line tests ----

# ---- The installer's tests of tests/windows/installer_test.sh and handover_test.sh ----
# Before CTest's cases: the copy it plays holds the program's mutex, which tolvane.exe's own tests
# check, and it leaves the prefix uninstalled again.
cmake --build --preset windows-check --target tolvane-installer >/dev/null
bash tests/windows/installer_test.sh "$root/build-windows" "$fixture/$cli_game"
# The update's hand-over to it: a signed release served by the update server above.
bash tests/windows/handover_test.sh "$root" "$root/build-windows" "$https_folder" "${https_ports%% *}"
# ---- end of the installer ----

ctest --preset windows-check -j "$(nproc)"
