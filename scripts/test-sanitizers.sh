#!/usr/bin/env bash
# The sanitizer runs of the tests: every unit and command-line test under AddressSanitizer +
# UndefinedBehaviorSanitizer, then under ThreadSanitizer (the browser test of the page needs no
# second run), then a short run of every fuzz target (clang, ASan + UBSan). Called by
# scripts/test.sh after the packages are installed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Loopback only: a proxy named in the environment would carry the local servers' traffic off the
# machine (the program itself honours these variables, for users behind a proxy).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'
jobs=$(nproc)

for preset in asan tsan; do
  echo "sanitizers: $preset"
  log=$(mktemp)
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } >"$log" 2>&1 || {
    cat "$log"
    rm -f "$log"
    echo "sanitizers: the $preset build failed"
    exit 1
  }
  rm -f "$log"
  ctest --preset "$preset" -j "$jobs" || { echo "sanitizers: FAILED under $preset"; exit 1; }
done

bash scripts/fuzz.sh short || exit 1
echo "sanitizers: PASSED"
