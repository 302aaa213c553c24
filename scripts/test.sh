#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
# Usage: scripts/test.sh [preset]   (debug, release or asan; default asan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-asan}"

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

cmake --preset "$preset"
cmake --build --preset "$preset"

# The keychain tests talk to a Secret Service on a private session bus.
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  dbus-run-session -- sh -c 'printf zavro-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec ctest --preset "$0" --parallel "$1"' "$preset" "$(nproc)"
else
  ctest --preset "$preset" --parallel "$(nproc)"
fi
