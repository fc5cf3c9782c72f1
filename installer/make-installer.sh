#!/usr/bin/env bash
# Builds the installer with makensis: the one place its command line is kept, for the CMake target
# tolvane-installer (the build's own programs) and for scripts/release.sh (stripped, signed copies).
#   make-installer.sh [--strip] VERSION BIN FILES OUTFILE [SIGN_SCRIPT]
# BIN holds tolvane.exe, tolvane-cli.exe and WebView2Loader.dll; FILES is the include of the
# resources' File and Delete lines (made by cmake/Installer.cmake); SIGN_SCRIPT, when given, signs the
# uninstaller as makensis writes it into the installer (scripts/sign-windows.sh, which takes its
# certificate from the environment), so that every program the installer puts on the disk is signed.
# --strip packs copies of the programs without their debugging information (the build's own keep it);
# a release strips them itself, before it signs them.
set -euo pipefail
strip=
if [[ "${1:-}" == --strip ]]; then strip=yes; shift; fi
if [[ $# -lt 4 || $# -gt 5 ]]; then
  echo "Uso: make-installer.sh [--strip] VERSAO PASTA_DOS_PROGRAMAS ARQUIVOS.nsh SAIDA.exe [ASSINADOR]" >&2
  exit 2
fi
version=$1 bin=$2 files=$3 outfile=$4 sign=${5:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v makensis >/dev/null || { echo "make-installer: makensis is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
for program in tolvane.exe tolvane-cli.exe WebView2Loader.dll; do
  [[ -f "$bin/$program" ]] || { echo "make-installer: $bin/$program is missing" >&2; exit 1; }
done
if [[ -n "$strip" ]]; then
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  cp "$bin/tolvane.exe" "$bin/tolvane-cli.exe" "$bin/WebView2Loader.dll" "$stage/"
  x86_64-w64-mingw32-strip --strip-all "$stage/tolvane.exe" "$stage/tolvane-cli.exe"
  bin=$stage
fi
[[ -f "$files" ]] || { echo "make-installer: $files is missing (configure the Windows build)" >&2; exit 1; }
defines=(-DVERSION="$version" -DBIN="$bin" -DRESOURCES="$here/../resources" -DFILES="$files" -DOUTFILE="$outfile.part")
if [[ -n "$sign" ]]; then defines+=(-DSIGN_SCRIPT="$sign"); fi
mkdir -p "$(dirname "$outfile")"
# Written beside the target and moved over it: a failed build never leaves half an installer.
if ! makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$here/tolvane.nsi"; then
  rm -f "$outfile.part"
  exit 1
fi
mv -f "$outfile.part" "$outfile"
