#!/usr/bin/env bash
# Every test: install, build, run the whole CTest suite, and end with one pass/fail line.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Loopback only: a proxy named in the environment would carry the local servers' traffic off the
# machine (the program itself honours these variables, for users behind a proxy).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'
bash scripts/build.sh || { echo "Tolvane tests: FAILED (build)"; exit 1; }
bash scripts/test-windows.sh || { echo "Tolvane tests: FAILED (Windows build and Wine tests)"; exit 1; }
bash scripts/test-sanitizers.sh || { echo "Tolvane tests: FAILED (sanitizers)"; exit 1; }
if ctest --preset default -j "$(nproc)"; then
  echo "Tolvane tests: PASSED"
else
  echo "Tolvane tests: FAILED"
  exit 1
fi
