#!/usr/bin/env bash
# The signing script and the release command on the cross-built programs, with a throwaway
# certificate authority and code-signing certificate made here (nothing is fetched, no timestamp
# server is asked).
#   release_test.sh signing|release SOURCE_DIR TOLVANE_EXE TOLVANE_CLI_EXE WORK
set -euo pipefail
mode=$1 source_dir=$2 gui_exe=$3 cli_exe=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The throwaway authority and a code-signing certificate it issued, in a PKCS#12 file with a password.
password="throwaway-$RANDOM-$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Tolvane Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Tolvane Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile signer.ext -out signer.pem 2>/dev/null
TEST_PFX_PASSWORD=$password openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.pfx \
  -passout env:TEST_PFX_PASSWORD
# A second authority that issued nothing here: a signature must not verify against it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "/CN=Other CA" 2>/dev/null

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
  # A Windows build folder of the test's own, with a stand-in installer (any PE file can be signed
  # and measured), so makensis is not needed and the real build folder is left alone.
  version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$source_dir/resources/version.json")
  mkdir -p win/bin
  cp "$gui_exe" win/bin/tolvane.exe
  cp "$cli_exe" win/bin/tolvane-cli.exe
  mkdir -p win/installer
  cp "$cli_exe" "win/installer/Tolvane-Setup-$version.exe"
  good=https://atualizacoes.orlimgames.com.br/tolvane/Tolvane-Setup-$version.exe
  release() {
    TOLVANE_RELEASE_SKIP_BUILD=1 TOLVANE_WINDOWS_BUILD=$PWD/win TOLVANE_RELEASE_DIR=$PWD/out \
      bash "$source_dir/scripts/release.sh" "$@"
  }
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
    for file in "$out/tolvane.exe" "$out/tolvane-cli.exe" "$installer" win/bin/tolvane.exe; do
      verifies "$file" ca.pem || fail "$file is not signed by the test authority"
    done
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

  # Without a certificate: unsigned, said so; without an installer: no manifest, said so, not a success.
  rm -rf out
  cp "$gui_exe" win/bin/tolvane.exe
  cp "$cli_exe" win/bin/tolvane-cli.exe
  release "$version" "$good" >unsigned.log 2>&1 || fail "the unsigned release failed"
  grep -q "NOT signed" unsigned.log || fail "an unsigned release does not say so"
  verifies "out/$version/tolvane.exe" ca.pem && fail "an unsigned release has a signed tolvane.exe"
  rm "win/installer/Tolvane-Setup-$version.exe"
  status=0
  release "$version" "$good" >no-installer.log 2>&1 || status=$?
  [[ $status -eq 3 ]] || fail "a release without an installer exited with $status, not 3"
  [[ -e "out/$version/manifest.json" ]] && fail "a release without an installer has a manifest"
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "release_test $mode: passed"
