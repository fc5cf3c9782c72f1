#!/usr/bin/env bash
# Every test: install, build, run the whole CTest suite, and end with one pass/fail line.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/build.sh || { echo "Tolvane tests: FAILED (build)"; exit 1; }
bash scripts/test-windows.sh || { echo "Tolvane tests: FAILED (Windows build and Wine tests)"; exit 1; }
bash scripts/test-sanitizers.sh || { echo "Tolvane tests: FAILED (sanitizers)"; exit 1; }
if ctest --preset default -j "$(nproc)"; then
  echo "Tolvane tests: PASSED"
else
  echo "Tolvane tests: FAILED"
  exit 1
fi
