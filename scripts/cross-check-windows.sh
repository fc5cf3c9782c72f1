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
# The WebView2 SDK comes from NuGet through dotnet restore, once per build folder. The .NET SDK is
# the machine's own (/usr/share/dotnet): Debian 12 has no package of it to install.
if ! command -v dotnet >/dev/null && ! compgen -G "build-windows/nuget/microsoft.web.webview2/*/build/native/include/WebView2.h" >/dev/null; then
  echo "cross-check-windows: dotnet is missing; the WebView2 SDK is restored from NuGet with it (the .NET SDK)" >&2
  exit 1
fi
cmake --preset windows-check >/dev/null
cmake --build --preset windows-check
