#!/usr/bin/env bash
# The ThreadSanitizer stage: builds, on the `tsan` preset, every test program
# (all that CMake knows: Tests/CMakeLists.txt fails to configure when a folder
# of tests has no program) and runs all of their tests. A program that is not
# built counts as a failing test.
# Usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

cmake --preset tsan
cmake --build --preset tsan

# (Races inside third-party code, both of whose accesses are made there, are
# named with their reason in scripts/tsan.supp, which the tsan test preset
# reads.)
jobs="$(nproc)"
# The keychain tests talk to a Secret Service on a private session bus.
run_ctest() {
  ctest --preset tsan --parallel "$jobs"
}
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  export -f run_ctest
  export jobs
  dbus-run-session -- bash -c 'printf zavro-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; run_ctest'
else
  run_ctest
fi
