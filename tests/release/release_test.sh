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
