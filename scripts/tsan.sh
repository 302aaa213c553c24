#!/usr/bin/env bash
# The ThreadSanitizer stage: builds, on the `tsan` preset, the tests of the
# code that moves work between threads (the concurrency runtime, the store and
# its shared values, the clients and the features) and runs them. Only those
# test programs and the libraries they link are built.
# Usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

cmake --preset tsan
targets=(test_concurrency test_store test_dependencies)
# A folder of tests makes its program only once it holds tests.
available="$(cmake --build --preset tsan --target help)"
for optional in test_features; do
  if grep -q "^${optional}:" <<<"$available"; then targets+=("$optional"); fi
done

cmake --build --preset tsan --target "${targets[@]}"
# The test programs left unbuilt would each count as one failing test.
ctest --preset tsan --exclude-regex '_NOT_BUILT$'
