#!/usr/bin/env bash
# The ThreadSanitizer stage: builds, on the `tsan` preset, every test program
# whose code starts tasks or threads (the concurrency runtime, the keychain
# (libsecret on a thread of its own), the store and its shared values, the
# foundation's URL session and user defaults, the simulated Safari, the
# request layer, the clients, the features, the extension shell, the text
# catalog and the demo's end-to-end tests) and runs
# them. Only those test programs and the libraries they link are built.
# Usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

cmake --preset tsan
targets=(test_foundation test_concurrency test_security test_store test_safari test_networking
         test_dependencies test_features test_shell test_localization test_demo)
cmake --build --preset tsan --target "${targets[@]}"

# (Races inside third-party code that the tests only host are named, with
# their reason, in scripts/tsan.supp, which the tsan test preset reads.)
jobs="$(nproc)"
# The keychain tests talk to a Secret Service on a private session bus.
run_ctest() {
  # The test programs left unbuilt would each count as one failing test.
  ctest --preset tsan --parallel "$jobs" --exclude-regex '_NOT_BUILT$'
}
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  export -f run_ctest
  export jobs
  dbus-run-session -- bash -c 'printf zavro-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; run_ctest'
else
  run_ctest
fi
