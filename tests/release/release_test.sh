#!/usr/bin/env bash
# The signing script and the release command on the cross-built programs, with a throwaway
# certificate authority and code-signing certificate made here (nothing is fetched, no timestamp
# server is asked).
#   release_test.sh signing|release SOURCE_DIR WINDOWS_BUILD WORK
# The release is made from the Windows build as it is (its programs and its installer definition),
# which it must leave unchanged.
set -euo pipefail
mode=$1 source_dir=$2 windows_build=$3 work=$4
gui_exe=$windows_build/bin/tolvane.exe cli_exe=$windows_build/bin/tolvane-cli.exe
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The throwaway authority and a code-signing certificate it issued, in a PKCS#12 file with a
# password; and a second authority that issued nothing here.
bash "$source_dir/tests/release/test-signer.sh" "$PWD"
password=$(cat password)

verifies() { osslsigncode verify -CAfile "$2" -in "$1" >/dev/null 2>&1; }
sign_env() { TOLVANE_SIGN_PFX=$PWD/signer.pfx TOLVANE_SIGN_PASSWORD=$password "$@"; }

if [[ "$mode" == signing ]]; then
  cp "$gui_exe" tolvane.exe
  cp "$cli_exe" tolvane-cli.exe
  cp "$cli_exe" unsigned.exe
  sign_env bash "$source_dir/scripts/sign-windows.sh" tolvane.exe tolvane-cli.exe >sign.log 2>&1 || { cat sign.log; fail "signing failed"; }
  grep -qF "$password" sign.log && fail "the password was printed"
  # The password file is gone once the script ends.
  cmp -s "$cli_exe" tolvane-cli.exe && fail "tolvane-cli.exe was not changed by signing"
  cp tolvane-cli.exe tampered.exe
  # One byte of the code (well inside the file, before the signature at its end) changed.
  printf '\x90' | dd of=tampered.exe bs=1 seek=4096 conv=notrunc status=none
  cmp -s tampered.exe tolvane-cli.exe && fail "the tampered copy is unchanged"
  # file | authority | should verify
  while read -r file authority expected; do
    if verifies "$file" "$authority"; then got=yes; else got=no; fi
    [[ "$got" == "$expected" ]] || fail "verify $file against $authority: expected $expected, got $got"
  done <<'CASES'
tolvane.exe      ca.pem    yes
tolvane-cli.exe  ca.pem    yes
tolvane-cli.exe  other.pem no
unsigned.exe     ca.pem    no
tampered.exe     ca.pem    no
CASES
  # A wrong password signs nothing and leaves the file as it was.
  cp "$cli_exe" wrong.exe
  if TOLVANE_SIGN_PFX=$PWD/signer.pfx TOLVANE_SIGN_PASSWORD=wrong bash "$source_dir/scripts/sign-windows.sh" wrong.exe >wrong.log 2>&1; then
    fail "signing with a wrong password succeeded"
  fi
  cmp -s "$cli_exe" wrong.exe || fail "a failed signing changed the file"
  [[ -e wrong.exe.signing ]] && fail "a failed signing left its copy"
else
  version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$source_dir/resources/version.json")
  good=https://atualizacoes.orlimgames.com.br/tolvane/Tolvane-Setup-$version.exe
  release() {
    TOLVANE_RELEASE_SKIP_BUILD=1 TOLVANE_WINDOWS_BUILD=${TOLVANE_WINDOWS_BUILD:-$windows_build} \
      TOLVANE_RELEASE_DIR=$PWD/out bash "$source_dir/scripts/release.sh" "$@"
  }
  build_before=$(sha256sum "$gui_exe" "$cli_exe")
  # What the program would refuse, and a version that is not the shipped one: refused, no release.
  # version | address
  while read -r asked address; do
    if release "$asked" "$address" >refused.log 2>&1; then fail "release $asked $address was accepted"; fi
    [[ -e out ]] && fail "a refused release ($asked $address) left out/"
  done <<CASES
$version   http://atualizacoes.orlimgames.com.br/tolvane/Tolvane-Setup-$version.exe
$version   https://example.com/Tolvane-Setup-$version.exe
9.9.9      $good
CASES

  if ! sign_env release "$version" "$good" "Primeira nota" "Segunda nota" >release.log 2>&1; then
    cat release.log; fail "the release failed"
  else
    out=out/$version
    installer=$out/Tolvane-Setup-$version.exe
    for file in "$out/tolvane.exe" "$out/tolvane-cli.exe" "$installer"; do
      verifies "$file" ca.pem || fail "$file is not signed by the test authority"
      # Shipped without debugging information.
      x86_64-w64-mingw32-objdump -h "$file" | grep -q '\.debug_' && fail "$file still has debugging information"
    done
    [[ "$(sha256sum "$gui_exe" "$cli_exe")" == "$build_before" ]] || fail "the release changed the build's programs"
    # The manifest describes the installer as uploaded, that is after signing.
    sha=$(sha256sum "$installer" | cut -d' ' -f1)
    size=$(stat -c %s "$installer")
    for expected in "\"sha256\": \"$sha\"" "\"size\": $size" "\"version\": \"$version\"" "\"download_url\": \"$good\"" \
        '"Primeira nota"' '"Segunda nota"'; do
      grep -qF "$expected" "$out/manifest.json" || fail "manifest.json lacks $expected"
    done
    grep -qF "$good" release.log || fail "the output does not say where the installer goes"
    grep -qF "https://atualizacoes.orlimgames.com.br/tolvane/manifest.json" release.log \
      || fail "the output does not say where the manifest goes"
    grep -qF "$password" release.log && fail "the password was printed"
  fi

  # The signing password reaches no step but the signing: the tools the release starts (each
  # through a stand-in on PATH that notes its environment, then runs the real one) never have it.
  mkdir -p spy
  for tool in makensis x86_64-w64-mingw32-strip cmake osslsigncode; do
    real=$(command -v "$tool")
    printf '#!/bin/sh\nenv >>"%s/spy/%s.env"\nexec "%s" "$@"\n' "$PWD" "$tool" "$real" >"spy/$tool"
    chmod +x "spy/$tool"
  done
  rm -rf out
  PATH=$PWD/spy:$PATH sign_env release "$version" "$good" >spied.log 2>&1 || { cat spied.log; fail "the spied release failed"; }
  for tool in makensis x86_64-w64-mingw32-strip cmake osslsigncode; do
    [[ -s "spy/$tool.env" ]] || fail "the release did not run $tool"
    grep -qF "$password" "spy/$tool.env" && fail "$tool had the signing password in its environment"
  done

  # A signing that fails part-way (a timestamp server that stops answering: here osslsigncode fails
  # at its third call, the uninstaller's inside makensis, and signs the installer after it) stops the release: nothing
  # is said to be signed, and the release already there is left as it was.
  before=$(cd out && find . -type f -exec sha256sum {} + | sort)
  mkdir -p failing
  real_signer=$(command -v osslsigncode)
  cat >failing/osslsigncode <<STUB
#!/bin/sh
count=\$(cat "$PWD/failing/count" 2>/dev/null || echo 0)
count=\$((count + 1))
echo \$count >"$PWD/failing/count"
if [ "\$1" = sign ] && [ \$count -eq 3 ]; then echo "timestamp server did not answer" >&2; exit 1; fi
exec "$real_signer" "\$@"
STUB
  chmod +x failing/osslsigncode
  if PATH=$PWD/failing:$PATH sign_env release "$version" "$good" >failed-signing.log 2>&1; then
    fail "a release whose uninstaller could not be signed succeeded"
  fi
  [[ "$(cat failing/count 2>/dev/null)" -ge 3 ]] || fail "the failing signer was not reached: $(tail -5 failed-signing.log)"
  grep -q "(signed)" failed-signing.log && fail "a release whose signing failed says it is signed"
  [[ "$(cd out && find . -type f -exec sha256sum {} + | sort)" == "$before" ]] || fail "a failed release changed the release in place"
  ls -A out | grep -q '^\.' && fail "a failed release left $(ls -A out | grep '^\.')"

  # Out of disk space, early (no room for the copies of the programs) and late (the disk fills up
  # while makensis writes the installer): the previous release stays byte for byte, and no staging
  # folder is left. Each in a small file system of its own, in a mount namespace of its own.
  if unshare -m true 2>/dev/null; then
    mkdir -p full-disk/bin
    real_makensis=$(command -v makensis)
    cat >full-disk/bin/makensis <<STUB
#!/bin/sh
if [ -n "\$FILL_AT_MAKENSIS" ]; then fallocate -l \$(( \$(df --output=avail -k "\$FILL_AT_MAKENSIS" | tail -n1) - 64 ))k "\$FILL_AT_MAKENSIS/filler"; fi
exec "$real_makensis" "\$@"
STUB
    chmod +x full-disk/bin/makensis
    cat >full-disk/run.sh <<'DISK'
# full-disk/run.sh WHEN RELEASES SOURCE WINDOWS_BUILD VERSION ADDRESS: inside its own mount namespace
set -u
when=$1 releases=$2 source_dir=$3 windows_build=$4 version=$5 address=$6
mkdir -p "$releases"
mount -t tmpfs -o size=160m tmpfs "$releases" || exit 10
go() {
  TOLVANE_RELEASE_SKIP_BUILD=1 TOLVANE_WINDOWS_BUILD=$windows_build TOLVANE_RELEASE_DIR=$releases \
    bash "$source_dir/scripts/release.sh" "$version" "$address" "Nota"
}
go >/dev/null 2>&1 || exit 11
(cd "$releases" && find . -type f -exec sha256sum {} + | sort) >"$releases/../before.txt"
case $when in
  early) fallocate -l $(( $(df --output=avail -k "$releases" | tail -n1) - 1024 ))k "$releases/filler" ;;
  late) export FILL_AT_MAKENSIS=$releases ;;
esac
go >"$releases/../second.log" 2>&1 && exit 12
rm -f "$releases/filler"
(cd "$releases" && find . -type f -exec sha256sum {} + | sort) >"$releases/../after.txt"
ls -A "$releases" >"$releases/../left.txt"
DISK
    for when in early late; do
      rm -rf "full-disk/$when"
      mkdir -p "full-disk/$when"
      PATH=$PWD/full-disk/bin:$PATH unshare -m bash full-disk/run.sh "$when" "$PWD/full-disk/$when/releases" \
        "$source_dir" "${TOLVANE_WINDOWS_BUILD:-$windows_build}" "$version" "$good"
      code=$?
      case $code in
        0) cmp -s "full-disk/$when/before.txt" "full-disk/$when/after.txt" \
             || fail "out of disk space ($when): the previous release changed: $(diff "full-disk/$when/before.txt" "full-disk/$when/after.txt" | head -5)"
           [[ "$(cat "full-disk/$when/left.txt")" == "$version" ]] \
             || fail "out of disk space ($when): left beside the release: $(cat "full-disk/$when/left.txt")" ;;
        12) fail "out of disk space ($when): the release succeeded" ;;
        *) fail "out of disk space ($when): the setup failed (code $code)" ;;
      esac
    done
  else
    fail "no mount namespace here (unshare -m): the full-disk cases cannot run"
  fi

  # Without a certificate: unsigned, said so.
  rm -rf out
  release "$version" "$good" >unsigned.log 2>&1 || { cat unsigned.log; fail "the unsigned release failed"; }
  grep -q "NOT signed" unsigned.log || fail "an unsigned release does not say so"
  verifies "out/$version/tolvane.exe" ca.pem && fail "an unsigned release has a signed tolvane.exe"
  verifies "out/$version/Tolvane-Setup-$version.exe" ca.pem && fail "an unsigned release has a signed installer"
  # A Windows build without the installer's definition (configured without makensis): no installer,
  # no manifest, said so, and not a success.
  mkdir -p bare/bin
  cp "$windows_build/bin/tolvane.exe" "$windows_build/bin/tolvane-cli.exe" "$windows_build/bin/WebView2Loader.dll" bare/bin/
  status=0
  TOLVANE_WINDOWS_BUILD=$PWD/bare release "$version" "$good" >no-installer.log 2>&1 || status=$?
  [[ $status -eq 3 ]] || fail "a release without an installer exited with $status, not 3"
  [[ -e "out/$version/manifest.json" ]] && fail "a release without an installer has a manifest"
  grep -q "no installer" no-installer.log || fail "a release without an installer does not say so"
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "release_test $mode: passed"
