#!/usr/bin/env bash
# Runs the window's small-screen cases (tolvane-wine-screen-tests.exe, the first argument) in a Wine
# session of their own, in the prefix named second: a virtual desktop changes the screen that
# every process of its session is told of until the session ends, and the system's dots per inch
# are a setting of the prefix. The display and Wine's other settings come from
# scripts/test-windows.sh. Stops this session's Wine server at the end.
set -euo pipefail
tests=$1
export WINEPREFIX=$2
mkdir -p "$WINEPREFIX"
# Detached from CTest's pipes, which would otherwise stay open as long as the server runs.
wineserver -p30 </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first start also makes the prefix; one that fails while it settles is tried again.
wine cmd /c exit </dev/null >/dev/null 2>&1 || { sleep 2; wine cmd /c exit </dev/null >/dev/null 2>&1; }
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
wine "$tests" </dev/null
