#!/usr/bin/env bash
# The WebView2 SDK's package fetch (cmake/webview2/FetchPackage.cmake), on packages made here and
# served from disk (file://: nothing leaves the machine), and a whole configure of the Windows tree
# with no usable .NET SDK on PATH, fed the package file that this build fetched.
#   webview2_package_test.sh SOURCE_DIR WINDOWS_BUILD WORK
set -uo pipefail
source_dir=$1 windows_build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Two small packages: a whole one and one without the loader.
mkdir -p whole/build/native/include whole/build/native/x64 partial/build/native/include
printf 'header' >whole/build/native/include/WebView2.h
printf 'MZloader' >whole/build/native/x64/WebView2Loader.dll
printf 'header' >partial/build/native/include/WebView2.h
(cd whole && cmake -E tar cf ../whole.nupkg --format=zip build)
(cd partial && cmake -E tar cf ../partial.nupkg --format=zip build)
sha() { sha512sum "$1" | cut -d' ' -f1; }
whole_sha=$(sha whole.nupkg) partial_sha=$(sha partial.nupkg)
other_sha=$(printf 'other' | sha512sum | cut -d' ' -f1)

cat >fetch.cmake <<CMAKE
include("$source_dir/cmake/webview2/FetchPackage.cmake")
tolvane_fetch_package(URL "\${URL}" SHA512 "\${SHA}" DESTINATION "\${DEST}"
  REQUIRE build/native/include/WebView2.h build/native/x64/WebView2Loader.dll)
CMAKE
# URL SHA512 DESTINATION: the fetch in script mode, its output in fetch.log.
fetch() { cmake -DURL="$1" -DSHA="$2" -DDEST="$3" -P fetch.cmake >fetch.log 2>&1; }
# Nothing but the destination's parent folder is left when a fetch fails: no half package, no
# part file, no unpacking folder.
only_destination_left() { [[ -z "$(ls -A "$(dirname "$1")" | grep -vx "$(basename "$1")")" ]]; }

# package | digest | outcome | what the log says
while read -r package digest outcome says; do
  case $digest in whole) digest=$whole_sha ;; partial) digest=$partial_sha ;; other) digest=$other_sha ;; esac
  dest=$PWD/case-$package-$outcome/pkg
  mkdir -p "$(dirname "$dest")"
  if fetch "file://$PWD/$package.nupkg" "$digest" "$dest"; then got=ok; else got=refused; fi
  [[ "$got" == "$outcome" ]] || { cat fetch.log >&2; fail "$package with its digest $digest: $got, expected $outcome"; continue; }
  grep -q "$says" fetch.log || fail "$package: the log does not say '$says': $(cat fetch.log)"
  if [[ "$outcome" == ok ]]; then
    cmp -s "$dest/build/native/x64/WebView2Loader.dll" whole/build/native/x64/WebView2Loader.dll || fail "$package: the loader is not unpacked"
    cmp -s "$dest/whole.nupkg" whole.nupkg || fail "$package: the package file is not kept beside what it unpacked"
    ls -A "$(dirname "$dest")" | grep -qvx pkg && fail "$package: something beside the package folder: $(ls -A "$(dirname "$dest")")"
  else
    [[ -e "$dest" ]] && fail "$package: a refused package left $dest"
    only_destination_left "$dest" || fail "$package: a refused fetch left $(ls -A "$(dirname "$dest")")"
  fi
done <<'CASES'
whole    whole    ok       Fetching
whole    other    refused  not.the.pinned
partial  partial  refused  has no
missing  whole    refused  Could not fetch
CASES

# A package in place is not fetched again (the address is gone now), and a folder that a fetch
# did not finish (no stamp of the pinned digest) is fetched again and replaced whole.
dest=$PWD/in-place/pkg
mkdir -p in-place
fetch "file://$PWD/whole.nupkg" "$whole_sha" "$dest" || fail "the first fetch failed: $(cat fetch.log)"
fetch "file://$PWD/gone.nupkg" "$whole_sha" "$dest" || fail "a package in place was fetched again: $(cat fetch.log)"
grep -q Fetching fetch.log && fail "a package in place was fetched again"
rm "$dest/.tolvane-sha512" "$dest/build/native/x64/WebView2Loader.dll"
printf 'stale' >"$dest/stale.txt"
fetch "file://$PWD/whole.nupkg" "$whole_sha" "$dest" || fail "an unfinished folder was not fetched again: $(cat fetch.log)"
[[ -f "$dest/build/native/x64/WebView2Loader.dll" && ! -e "$dest/stale.txt" ]] || fail "an unfinished folder was not replaced whole"
# A stamp of another digest (the pin moved) is not taken for this package.
printf '%s\n' "$other_sha" >"$dest/.tolvane-sha512"
fetch "file://$PWD/gone.nupkg" "$whole_sha" "$dest" && fail "a package stamped with another digest was kept"
[[ -f "$dest/build/native/include/WebView2.h" ]] || fail "a failed fetch took the package in place away"

# The whole Windows tree configures with a dotnet on PATH that fails and notes every call: the
# build never asks for it. The package file comes from the one this build fetched.
package=$(ls "$windows_build"/nuget/microsoft.web.webview2/*/microsoft.web.webview2.*.nupkg 2>/dev/null | head -n1)
if [[ -z "$package" ]]; then
  fail "no fetched package in $windows_build/nuget"
else
  mkdir -p fake-bin
  printf '#!/bin/sh\necho "$*" >>"%s/dotnet-calls"\nexit 1\n' "$PWD" >fake-bin/dotnet
  chmod +x fake-bin/dotnet
  if ! PATH=$PWD/fake-bin:$PATH cmake -S "$source_dir" -B tree -G Ninja \
      --toolchain "$source_dir/cmake/mingw-w64.cmake" -DTOLVANE_BUILD_BENCH=OFF \
      -DTOLVANE_WEBVIEW2_URL="file://$package" >configure.log 2>&1; then
    tail -20 configure.log >&2
    fail "the Windows tree does not configure without the .NET SDK"
  fi
  [[ -e dotnet-calls ]] && fail "the configure called dotnet: $(cat dotnet-calls)"
  [[ -f tree/nuget/microsoft.web.webview2/$(basename "$(dirname "$package")")/build/native/include/WebView2.h ]] \
    || fail "the configure did not unpack the SDK's headers"
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "webview2_package_test: passed"
