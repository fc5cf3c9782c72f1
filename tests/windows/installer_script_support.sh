# What the installer's Wine scripts (installer_test.sh, handover_test.sh) share. Sourced with the
# name their messages carry:   source installer_script_support.sh "installer test"
script_name=$1
failures=0
fail() { echo "$script_name: FAILED: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }
# Ends the script with its verdict.
end_script() {
  if (( failures > 0 )); then echo "$script_name: $failures failed" >&2; exit 1; fi
  echo "$script_name: all passed"
}

# No menu entries of the host from the shortcut the installer makes.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"

# The Linux path of the folder a Windows variable of the prefix names (LOCALAPPDATA, TEMP...).
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null; }
# An installer run's log as UTF-8 (NSIS writes it in UTF-16), and whether it has a line matching.
log_text() { iconv -f UTF-16 -t UTF-8 "$1" 2>/dev/null; }
log_has() { log_text "$1" | grep -q "$2"; }
# Waits up to 30 s for the uninstaller, which runs from a copy of itself, to take the folder away.
wait_until_gone() { local _; for _ in $(seq 1 300); do [[ -e "$1" ]] || return 0; sleep 0.1; done; return 1; }
