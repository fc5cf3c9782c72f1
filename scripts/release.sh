#!/usr/bin/env bash
# Makes a release of the Windows program:
#   bash scripts/release.sh VERSION DOWNLOAD_URL [NOTE...]
# VERSION must be the one in resources/version.json (the one place the version is kept: change it
# there first, commit, then release); DOWNLOAD_URL is the https address the installer will be
# downloaded from; each NOTE is one line of the release notes.
#
# Builds the Windows program (scripts/cross-check-windows.sh), strips copies of tolvane.exe and
# tolvane-cli.exe, signs them when TOLVANE_SIGN_PFX names a PKCS#12 file (scripts/sign-windows.sh;
# password in TOLVANE_SIGN_PASSWORD), packs them into the installer (installer/make-installer.sh;
# its uninstaller signed too), signs the installer, writes the update manifest with the Linux
# tolvane-cli (the program's own rules: an address it would refuse is refused here) and prints what
# to upload where. The result is made in a folder beside build-release/VERSION, on the same file
# system, and renamed into place only once every file of it is written and on the disk: a failed
# release (a full disk included) leaves the previous release of that version as it was.
#
# The signing password is taken out of the environment at the start: only the signing steps get it,
# through a file only this user can read; makensis, the compilers and CMake never see it.
#
# TOLVANE_RELEASE_SKIP_BUILD=1 takes the builds as they are instead of building (the tests, which
# have just built), TOLVANE_WINDOWS_BUILD names the Windows build folder (build-windows),
# TOLVANE_RELEASE_DIR the folder the releases go to (build-release) and TOLVANE_RELEASE_CLI the Linux
# tolvane-cli that writes the manifest (build/bin/tolvane-cli; the download hosts it accepts are those
# of the updates.json beside it, which the tests point at their loopback server).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

if [[ $# -lt 2 ]]; then
  echo "Uso: bash scripts/release.sh VERSAO ENDERECO_DE_DOWNLOAD [NOTA...]" >&2
  exit 2
fi
version=$1 download_url=$2
shift 2
notes=("$@")
win_build=${TOLVANE_WINDOWS_BUILD:-$root/build-windows}
release_root=${TOLVANE_RELEASE_DIR:-$root/build-release}
skip_build=${TOLVANE_RELEASE_SKIP_BUILD:-}
cli=${TOLVANE_RELEASE_CLI:-$root/build/bin/tolvane-cli}

# The password, kept in this shell only: no child started from here inherits it.
sign_password=${TOLVANE_SIGN_PASSWORD-}
export -n TOLVANE_SIGN_PASSWORD
unset TOLVANE_SIGN_PASSWORD

work=$(mktemp -d)
stage_root=
cleanup() {
  rm -rf "$work"
  if [[ -n "$stage_root" ]]; then rm -rf "$stage_root"; fi
}
trap cleanup EXIT

# Reads one text member of a JSON file with CMake's own parser (CMake is already needed to build).
json_text() {
  cat >"$work/read.cmake" <<'CMAKE'
file(READ "${FILE}" text)
string(JSON value GET "${text}" "${KEY}")
message("${value}")
CMAKE
  cmake -DFILE="$1" -DKEY="$2" -P "$work/read.cmake" 2>&1
}

shipped_version=$(json_text resources/version.json version)
if [[ "$version" != "$shipped_version" ]]; then
  echo "release: the version asked for is $version, resources/version.json says $shipped_version." >&2
  echo "release: change resources/version.json (the one place the version is kept), commit it, then release." >&2
  exit 1
fi

if [[ -z "$skip_build" ]]; then
  echo "release: building the Linux tolvane-cli (it writes the manifest)"
  cmake --preset default >/dev/null
  cmake --build --preset default --target tolvane-cli
fi
[[ -x "$cli" ]] || { echo "release: $cli is missing (build the Linux preset \"default\")" >&2; exit 1; }

# The address is checked by the program's rules before the long build: a stand-in file is enough
# for that, the real manifest is written from the installer below.
if ! "$cli" manifest resources/version.json "$version" "$download_url" "${notes[@]}" >/dev/null; then
  echo "release: the manifest would be refused (see above): nothing was built" >&2
  exit 1
fi

if [[ -z "$skip_build" ]]; then
  echo "release: building the Windows program"
  bash scripts/cross-check-windows.sh
fi
for program in tolvane.exe tolvane-cli.exe WebView2Loader.dll; do
  [[ -f "$win_build/bin/$program" ]] || { echo "release: $win_build/bin/$program is missing (bash scripts/cross-check-windows.sh)" >&2; exit 1; }
done

signing=
if [[ -n "${TOLVANE_SIGN_PFX:-}" ]]; then signing=yes; fi

# Everything of the release is made in a folder inside the releases' folder, so that putting it in
# place is a rename on one file system, never a copy that a full disk could cut short.
mkdir -p "$release_root"
stage_root=$(mktemp -d "$release_root/.making-$version-XXXXXX")
bin=$stage_root/bin stage=$stage_root/release
mkdir -p "$bin" "$stage"

# Only the signing steps read the password, from this file (0600, inside the 0700 staging folder).
sign() { TOLVANE_SIGN_PASSWORD_FILE=$stage_root/password bash "$root/scripts/sign-windows.sh" "$@"; }
sign_script=()
if [[ -n "$signing" ]]; then
  (umask 077 && printf '%s' "$sign_password" >"$stage_root/password")
  # What makensis runs to sign the uninstaller: it names the password's file, not the password.
  cat >"$stage_root/sign-uninstaller.sh" <<SIGN
#!/usr/bin/env bash
TOLVANE_SIGN_PASSWORD_FILE=$(printf '%q' "$stage_root/password") exec bash $(printf '%q' "$root/scripts/sign-windows.sh") "\$@"
SIGN
  sign_script=("$stage_root/sign-uninstaller.sh")
fi

# The shipped programs are copies of the build's, without their debugging information (a fiftieth of
# the size), stripped before they are signed: stripping a signed program would break its signature.
# The build folder itself is left as it was.
cp "$win_build/bin/tolvane.exe" "$win_build/bin/tolvane-cli.exe" "$win_build/bin/WebView2Loader.dll" "$bin/"
x86_64-w64-mingw32-strip --strip-all "$bin/tolvane.exe" "$bin/tolvane-cli.exe"
if [[ -n "$signing" ]]; then
  sign "$bin/tolvane.exe" "$bin/tolvane-cli.exe"
fi
cp "$bin/tolvane.exe" "$bin/tolvane-cli.exe" "$stage/"

installer_name=Tolvane-Setup-$version.exe
files=$win_build/installer/files.nsh
complete=yes
if ! command -v makensis >/dev/null; then
  echo "release: makensis is missing (bash scripts/install-deps.sh): no installer is built" >&2
  complete=
elif [[ ! -f "$files" ]]; then
  echo "release: $files is missing (configure the Windows build with makensis installed): no installer is built" >&2
  complete=
else
  echo "release: building the installer"
  # A failure to sign the uninstaller inside stops makensis, and so the release.
  bash installer/make-installer.sh "$version" "$bin" "$files" "$stage/$installer_name" "${sign_script[@]}"
  if [[ -n "$signing" ]]; then sign "$stage/$installer_name"; fi
  # Written from the installer as it will be uploaded: signed first, then measured.
  "$cli" manifest "$stage/$installer_name" "$version" "$download_url" "${notes[@]}" >"$stage/manifest.json.part"
  mv "$stage/manifest.json.part" "$stage/manifest.json"
fi
if [[ -z "$complete" ]]; then
  echo "release: no installer and no manifest in this release" >&2
fi

# On the disk before it takes the release's name, then in place: the previous release of this
# version is moved aside, the new one renamed in, and only then the previous one removed.
sync "$stage" "$stage"/*
out=$release_root/$version
previous=
if [[ -e "$out" ]]; then
  # Beside it, not inside the staging folder that a failure removes.
  previous=$(mktemp -u "$release_root/.previous-$version-XXXXXX")
  mv "$out" "$previous"
fi
if ! mv "$stage" "$out"; then
  if [[ -n "$previous" ]]; then mv "$previous" "$out"; fi
  echo "release: could not put the release in place; the previous one is as it was" >&2
  exit 1
fi
rm -rf "$stage_root"
stage_root=
if [[ -n "$previous" ]]; then rm -rf "$previous"; fi

manifest_url=$(json_text resources/updates.json manifest_url)
echo
if [[ -n "$signing" ]]; then echo "Release $version in $out (signed)"; else echo "Release $version in $out (NOT signed: TOLVANE_SIGN_PFX is not set)"; fi
if [[ -z "$complete" ]]; then
  echo "Incomplete: there is no installer, so there is nothing to publish yet."
  exit 3
fi
echo "Upload, in this order:"
echo "  1. $out/$installer_name"
echo "     to $download_url"
echo "  2. $out/manifest.json"
echo "     to $manifest_url"
echo "The manifest goes last: once it is there, every copy of the program offers the update."
