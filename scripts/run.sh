#!/usr/bin/env bash
# The main job: install, build, and check the bundled demo installation.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/build.sh
demo="$PWD/build/demo/The Sims 4"
cmake -DDEST="$demo" -P scripts/make-demo-install.cmake
./build/bin/tolvane-cli scan "$demo"
