#!/usr/bin/env bash
# The update's hand-over to the real installer, under Wine, run by scripts/test-windows.sh in its
# prefix (WINEPREFIX and DISPLAY set, the loopback update server running and trusted):
#   handover_test.sh <source> <build-windows> <server folder> <server port>
# A signed release made by scripts/release.sh (with a throwaway certificate) is served by the loopback
# server as /release/. A copy installed from that release, then made to look older and pointed at the
# server, checks for updates, downloads and verifies the installer and starts it; the installer says
# in its log that it was started with /SP- /CLOSEAPPLICATIONS, is clicked through as a user would
# (the runtime notice, Instalar, Concluir) and puts the release's files back. Each case says what
# failed.
set -uo pipefail
source_dir=$1 build=$2 server_folder=$3 port=$4
helper=$build/bin/tolvane-wine-helper.exe
screenshots=$build/screenshots
source "$(dirname "${BASH_SOURCE[0]}")/installer_script_support.sh" "hand-over test"
give_up() { fail "$*"; end_script; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
local_app_data=$(windows_folder LOCALAPPDATA)
temp=$(windows_folder TEMP)
install=$local_app_data/Programs/Tolvane
downloads=$local_app_data/Tolvane/Atualizacoes
log=$temp/Tolvane-Setup.log
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$source_dir/resources/version.json")
installer_name=Tolvane-Setup-$version.exe
origin=https://localhost:$port

# ---- The release, as a publisher makes it ----
bash "$source_dir/tests/release/test-signer.sh" "$work/signer"
# The Linux tolvane-cli that writes the manifest accepts the download hosts of the updates.json beside
# it: a copy of it beside settings that name the loopback server.
mkdir -p "$work/cli"
cp "$source_dir/build/bin/tolvane-cli" "$work/cli/"
cp "$source_dir/resources/version.json" "$work/cli/"
loopback_settings="{\"manifest_url\": \"$origin/release/manifest.json\", \"download_hosts\": [\"localhost\"]}"
printf '%s\n' "$loopback_settings" >"$work/cli/updates.json"
if ! TOLVANE_RELEASE_SKIP_BUILD=1 TOLVANE_WINDOWS_BUILD=$build TOLVANE_RELEASE_DIR=$work/releases \
    TOLVANE_RELEASE_CLI=$work/cli/tolvane-cli TOLVANE_SIGN_PFX=$work/signer/signer.pfx \
    TOLVANE_SIGN_PASSWORD=$(cat "$work/signer/password") \
    bash "$source_dir/scripts/release.sh" "$version" "$origin/release/$installer_name" "Nota de teste" \
    >"$work/release.log" 2>&1; then
  cat "$work/release.log" >&2
  give_up "the release command failed"
fi
release=$work/releases/$version
mkdir -p "$server_folder/release"
cp "$release/$installer_name" "$release/manifest.json" "$server_folder/release/"
signed() { osslsigncode verify -CAfile "$work/signer/ca.pem" -in "$1" >/dev/null 2>&1; }

# ---- A copy of that release, installed and made to look older ----
rm -rf "$install" "$downloads"
wine "$server_folder/release/$installer_name" /S "/LOG=$(winepath -w "$work/first.log")" </dev/null >/dev/null 2>&1 \
  || give_up "the release's installer did not install silently"
for program in tolvane.exe tolvane-cli.exe uninstall.exe; do
  check "installed from the release: $program is signed" signed "$install/$program"
done
printf '{"version": "0.9.0"}\n' >"$install/version.json"
printf '%s\n' "$loopback_settings" >"$install/updates.json"
rm -f "$log"

# ---- The hand-over ----
wine "$install/tolvane-cli.exe" call check_updates -- download_update -- install_update \
  </dev/null >"$work/calls.txt" 2>"$work/calls.err"
calls_code=$?
check "the three calls succeed (exit $calls_code: $(head -c 400 "$work/calls.err"))" test "$calls_code" = 0
answers=$(tr -d '\r' <"$work/calls.txt")
check "check_updates offers $version (got: $(sed -n 1p <<<"$answers"))" \
  grep -q "\"available\":true.*\"latest\":\"$version\"" <<<"$(sed -n 1p <<<"$answers")"
check "download_update verifies the installer (got: $(sed -n 2p <<<"$answers"))" \
  grep -q '"ok":true' <<<"$(sed -n 2p <<<"$answers")"
check "install_update starts it (got: $(sed -n 3p <<<"$answers"))" grep -q '"ok":true' <<<"$(sed -n 3p <<<"$answers")"
check "the program closes itself after the hand-over" grep -q 'janela: fechada pelo programa' "$work/calls.err"
check "the downloaded installer is the release's" cmp -s "$downloads/$installer_name" "$release/$installer_name"

# The installer was started by the program, with the program's switches: its log says so.
started=
for _ in $(seq 1 300); do
  if [[ -f "$log" ]] && log_has "$log" "iniciado com: /SP- /CLOSEAPPLICATIONS"; then
    started=yes
    break
  fi
  sleep 0.1
done
check "the installer was started with /SP- /CLOSEAPPLICATIONS (its log: $(log_text "$log"))" \
  test -n "$started"

# The shown installer, as a user goes through it. Wine has no WebView2 Runtime: the notice comes first.
mkdir -p "$screenshots"
title='Instalação do Tolvane'
click() { wine "$helper" click "$title" "$1" 30000 </dev/null 2>>"$work/clicks.err" >/dev/null; }
if [[ -n "$started" ]]; then
  check "the runtime notice is shown and closed" click OK
  wine "$helper" shot "$title" "$(winepath -w "$screenshots/installer-welcome.bmp")" 30000 </dev/null >/dev/null 2>&1 \
    || fail "no picture of the installer's first page"
  check "the first page's Instalar" click Instalar
  check "the last page's Executar o Tolvane is unticked" click "Executar o Tolvane"
  check "the last page's Concluir" click Concluir
  check "the installer ends" wine "$helper" gone "$title" 30000 </dev/null
  [[ -s "$work/clicks.err" ]] && cat "$work/clicks.err" >&2
  check "the installer installed (its log: $(log_text "$log"))" log_has "$log" 'Arquivos instalados em'
  check "the release's version.json is back" cmp -s "$install/version.json" "$source_dir/resources/version.json"
  check "the release's updates.json is back" cmp -s "$install/updates.json" "$source_dir/resources/updates.json"
fi

wine "$install/uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_until_gone "$install"
end_script
