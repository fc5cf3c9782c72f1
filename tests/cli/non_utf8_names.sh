#!/usr/bin/env bash
# tolvane-cli on names that are not UTF-8 (here a name is any bytes but "/" and NUL): whatever it
# prints, table or JSON, never names another file or folder than the one it found.
# Run by CTest: bash non_utf8_names.sh <tolvane-cli> <scratch folder>
set -euo pipefail
export LC_ALL=C  # patterns below compare bytes
cli=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

stray=$'\xe9'            # "é" in Latin-1: not UTF-8
replaced=$'\xef\xbf\xbd'  # U+FFFD, what a stray byte becomes in a JSON text
message='O caminho desta pasta tem um nome com caracteres que não estão em UTF-8'
rc=0 out='' err=''

run() {
  set +e
  out=$(env -u XDG_DATA_HOME -u ProgramFiles -u 'ProgramFiles(x86)' "HOME=$home" "$cli" "$@" 2>"$work/stderr")
  rc=$?
  set -e
  err=$(cat "$work/stderr")
}

fail() {
  printf 'FAIL: %s\nexit code: %s\nstdout:\n%s\nstderr:\n%s\n' "$1" "$rc" "$out" "$err" >&2
  exit 1
}

names_no_stray_path() {
  [[ $out != *"$stray"* && $out != *"$replaced"* && $err != *"$stray"* && $err != *"$replaced"* ]]
}

lay_out_game() {
  mkdir -p "$1/Game/Bin" "$1/Data/Client"
  printf MZ >"$1/Game/Bin/TS4_x64.exe"
}

# A pack whose only build file with content has a stray byte in its name, beside an empty one whose
# name is that text with U+FFFD: the row is the pack folder's, in the table and in JSON.
home="$work/home"
mkdir -p "$home"
game="$work/The Sims 4"
lay_out_game "$game"
mkdir -p "$game/EP01"
printf data >"$game/EP01/Client${stray}FullBuild0.package"
: >"$game/EP01/Client${replaced}FullBuild0.package"

run scan "$game"
[[ $rc -eq 0 ]] || fail "scan should succeed"
names_no_stray_path || fail "the table should not name the build file"
[[ $out =~ $'\n'EP01\ [^$'\n']*Arquivos\ encontrados\ +"$game/EP01"$'\n' ]] || fail "EP01 should be found, shown by its folder"

run scan "$game" --json
[[ $rc -eq 0 ]] || fail "scan --json should succeed"
names_no_stray_path || fail "the JSON rows should not name the build file"
[[ $out == *$'"status": "Arquivos encontrados",\n    "evidence": "'"$game/EP01"'"'* ]] || fail "EP01 should be found, shown by its folder"

# An installation whose own path has a stray byte: refused with the program's message.
odd_game="$work/Jogos${stray}/The Sims 4"
lay_out_game "$odd_game"
lay_out_game "$work/Jogos${replaced}/The Sims 4"  # what its rows would name
for format in --json ""; do
  run scan "$odd_game" $format
  [[ $rc -eq 1 && -z $out && $err == "$message"* ]] || fail "scan ${format} of a path that is not UTF-8 should be refused"
  names_no_stray_path || fail "the refusal should not name the folder"
done

# A home of that kind: its Steam library is not a place to look, so nothing is found.
home="$work/casa${stray}"
lay_out_game "$home/.steam/steam/steamapps/common/The Sims 4"
run discover
[[ $rc -eq 1 && -z $out && $err == "Não encontramos o jogo automaticamente."* ]] || fail "discover should find nothing"
run scan --json
[[ $rc -eq 1 && -z $out ]] || fail "scan without a folder should find nothing"
names_no_stray_path || fail "scan without a folder should not name the folder"

rm -rf "$work"
echo "non-UTF-8 names: all checks passed"
