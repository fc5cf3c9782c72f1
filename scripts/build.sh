#!/usr/bin/env bash
# Installs what the build needs, then configures and builds with the default preset.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
