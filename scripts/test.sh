#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
# Usage: scripts/test.sh [preset]   (asan, tsan, debug or release; default asan)
#   -h, --help   this text
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
if [ $# -gt 1 ]; then
  echo "test.sh: one preset at most (scripts/test.sh --help)" >&2
  exit 2
fi
preset="${1:-asan}"

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

# A preset must configure, build and test: the test presets of CMakePresets.json.
presets="$(cmake --list-presets=test | sed -n 's/^ *"\([^"]*\)".*/\1/p')"
if ! grep -qxF -- "$preset" <<<"$presets"; then
  echo "test.sh: no preset named $preset; the presets: ${presets//$'\n'/, }" >&2
  exit 2
fi

cmake --preset "$preset"
cmake --build --preset "$preset"

# The keychain tests talk to a Secret Service on a private session bus.
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  dbus-run-session -- sh -c 'printf zavro-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec ctest --preset "$0" --parallel "$1"' "$preset" "$(nproc)"
else
  ctest --preset "$preset" --parallel "$(nproc)"
fi
