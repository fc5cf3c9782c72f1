#!/usr/bin/env bash
# Installs the page's npm packages with `npm ci`, each folder's pinned by its package-lock.json: the
# bundler the build joins the page with (cmake/page-build) and the page tests' (tests/page).
# Quick and idempotent: a node_modules installed from the same lock file is left as it is.
# No browser is downloaded: the tests drive Debian's chromium.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! command -v npm >/dev/null 2>&1; then
  # Debian's own nodejs comes without npm; a Node.js from elsewhere brings its own.
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "install-page-deps: installing Debian's npm"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 npm
fi
for dir in "$root/cmake/page-build" "$root/tests/page"; do
  stamp="$dir/node_modules/.tolvane-lock-sha256"
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    echo "install-page-deps: npm packages of ${dir#"$root"/} already installed"
    continue
  fi
  echo "install-page-deps: npm ci in ${dir#"$root"/}"
  (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
done
