#!/usr/bin/env bash
# Runs the page tests' command in a network namespace of its own, where the loopback is the only
# network (unshare -n as root, unshare -rn in a user namespace otherwise), so that nothing the
# browser does can leave the machine. Where the machine refuses both, it says so and runs the
# command as it is: Chromium then still resolves no host name but the loopback (harness.mjs).
set -euo pipefail
if [[ "${TOLVANE_LOOPBACK_ONLY:-}" == inside ]]; then
  # A new namespace has its loopback down.
  ip link set lo up
  echo "page tests: network namespace of their own, only the loopback: $(ip -o link show | awk -F': ' '{print $2}' | paste -sd, -)" >&2
  exec "$@"
fi
if command -v unshare >/dev/null && command -v ip >/dev/null; then
  for flags in -n -rn; do
    if unshare "$flags" true 2>/dev/null; then
      exec env TOLVANE_LOOPBACK_ONLY=inside unshare "$flags" bash "$0" "$@"
    fi
  done
fi
echo "page tests: no network namespace could be made here; running with the machine's network" >&2
exec "$@"
