#!/usr/bin/env bash
# Builds the Windows cross-build with mingw-w64 (preset "windows-check", warnings as errors): the
# project's one CMake tree for Windows, that is the portable library over the system's own services,
# tolvane-cli.exe, the unit tests and the Wine tests, which scripts/test-windows.sh then runs under
# Wine. Fails on any error.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "cross-check-windows: x86_64-w64-mingw32-g++-posix is missing (bash scripts/install-deps.sh)" >&2
  exit 1
fi
# The configure fetches the WebView2 SDK's package file itself, once per build folder, and checks
# its pinned SHA-512 (cmake/webview2/WebView2.cmake): nothing but CMake is needed for it.
cmake --preset windows-check >/dev/null
cmake --build --preset windows-check
