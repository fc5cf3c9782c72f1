#!/usr/bin/env bash
# Authenticode-signs Windows programs in place with osslsigncode:
#   TOLVANE_SIGN_PFX=certificado.pfx TOLVANE_SIGN_PASSWORD=... bash scripts/sign-windows.sh A.exe [B.exe...]
# The certificate and its key come from the PKCS#12 file named by TOLVANE_SIGN_PFX, its password
# from TOLVANE_SIGN_PASSWORD (empty when unset), or from the file TOLVANE_SIGN_PASSWORD_FILE names
# (how scripts/release.sh hands it over, so that none of its other steps has it in its environment).
# The password never reaches a command line, where any user could read it in the process list: it
# goes through a file only this user can read, removed at the end. A timestamp server is asked only when TOLVANE_SIGN_TIMESTAMP names one (an
# address): without it nothing leaves the machine, and the signature is valid only as long as the
# certificate.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "Uso: TOLVANE_SIGN_PFX=arquivo.pfx TOLVANE_SIGN_PASSWORD=... bash scripts/sign-windows.sh PROGRAMA.exe..." >&2
  exit 2
fi
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
pfx=${TOLVANE_SIGN_PFX:-}
[[ -n "$pfx" ]] || { echo "sign-windows: TOLVANE_SIGN_PFX is not set (the PKCS#12 file to sign with)" >&2; exit 1; }
[[ -f "$pfx" && -r "$pfx" ]] || { echo "sign-windows: cannot read the PKCS#12 file $pfx" >&2; exit 1; }
for program in "$@"; do
  [[ -f "$program" ]] || { echo "sign-windows: no such file: $program" >&2; exit 1; }
done

work=$(mktemp -d)  # 0700: the password file inside is this user's alone
trap 'rm -rf "$work"' EXIT
if [[ -n "${TOLVANE_SIGN_PASSWORD_FILE:-}" ]]; then
  [[ -f "$TOLVANE_SIGN_PASSWORD_FILE" && -r "$TOLVANE_SIGN_PASSWORD_FILE" ]] \
    || { echo "sign-windows: cannot read the password file $TOLVANE_SIGN_PASSWORD_FILE" >&2; exit 1; }
  pass_file=$TOLVANE_SIGN_PASSWORD_FILE
else
  pass_file=$work/pass
  (umask 077 && printf '%s' "${TOLVANE_SIGN_PASSWORD:-}" >"$pass_file")  # printf is a builtin: no argv
fi

timestamp=()
if [[ -n "${TOLVANE_SIGN_TIMESTAMP:-}" ]]; then timestamp=(-ts "$TOLVANE_SIGN_TIMESTAMP"); fi

for program in "$@"; do
  # Signed into a copy and moved over the original, so a failed signing leaves the file as it was.
  signed="$program.signing"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$pfx" -readpass "$pass_file" -h sha256 -n "Tolvane" \
      "${timestamp[@]}" -in "$program" -out "$signed" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    rm -f "$signed"
    echo "sign-windows: could not sign $program" >&2
    exit 1
  fi
  chmod --reference="$program" "$signed"
  mv -f "$signed" "$program"
  echo "sign-windows: signed $program"
done
