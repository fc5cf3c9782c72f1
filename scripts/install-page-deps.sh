#!/usr/bin/env bash
# Installs the page tests' npm packages, pinned in tests/page/package-lock.json, with `npm ci`.
# Quick and idempotent: when node_modules was installed from the same lock file it does nothing.
# No browser is downloaded: the tests drive Debian's chromium.
set -euo pipefail
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/page" && pwd)
if ! command -v npm >/dev/null 2>&1; then
  # Debian's own nodejs comes without npm; a Node.js from elsewhere brings its own.
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "install-page-deps: installing Debian's npm"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 npm
fi
stamp="$dir/node_modules/.tolvane-lock-sha256"
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  echo "install-page-deps: npm packages already installed"
  exit 0
fi
echo "install-page-deps: npm ci in tests/page"
(cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
echo "$want" >"$stamp"
