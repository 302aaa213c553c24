#!/usr/bin/env bash
# Runs the extension end to end: Safari played by a host program, the
# extension loaded in it, the service and the video site played by a stand-in
# on loopback HTTPS, through every scenario of Demo/Scenarios (or the ones
# named). Installs the packages it needs, builds in build/demo, and keeps the
# settings and the keychain of the run in a temporary folder.
# Usage: scripts/demo.sh [scenario...]   (a name like "article" or a file)
# DEMO_JOBS sets the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

if [ "$(id -u)" -eq 0 ]; then
  ./scripts/install-deps.sh
else
  sudo ./scripts/install-deps.sh
fi

# Its own build folder (ZAVRO_DEMO_BUILD_DIR names another, e.g. build/asan).
build="${ZAVRO_DEMO_BUILD_DIR:-$root/build/demo}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZAVRO_BUILD_TESTS=OFF -DZAVRO_WERROR=OFF >/dev/null
fi
cmake --build "$build" --target zavro-demo -j "${DEMO_JOBS:-2}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

scenarios=()
if [ $# -eq 0 ]; then
  for file in "$root"/Demo/Scenarios/*.scenario; do scenarios+=("$file"); done
else
  for name in "$@"; do
    if [ -f "$name" ]; then
      scenarios+=("$name")
    else
      matches=("$root"/Demo/Scenarios/*"$name"*.scenario)
      if [ ! -f "${matches[0]}" ]; then echo "no scenario named $name" >&2; exit 2; fi
      scenarios+=("${matches[@]}")
    fi
  done
fi

# A folder of this run, removed at exit. Each scenario gets a HOME, an XDG
# config folder and a temporary folder of its own in it (a fresh user: no
# settings, an empty keychain), so the user's own settings are never touched.
run="$(mktemp -d "${TMPDIR:-/tmp}/zavro-demo-run.XXXXXX")"
trap 'rm -rf "$run"' EXIT
unset DBUS_SESSION_BUS_ADDRESS

# The token is kept in a Secret Service of a private session bus when the
# machine has one to start, else in memory; never in the user's keychain.
failed=0
for scenario in "${scenarios[@]}"; do
  user="$run/$(basename "$scenario" .scenario)"
  mkdir -p "$user/home/.config" "$user/tmp"
  export HOME="$user/home" XDG_CONFIG_HOME="$user/home/.config" TMPDIR="$user/tmp"
  if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
    dbus-run-session -- sh -c \
      'printf zavro-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;
       exec "$0" --secret-service "$1"' "$build/Demo/zavro-demo" "$scenario" 2>"$run/stderr" || failed=1
  else
    "$build/Demo/zavro-demo" "$scenario" 2>"$run/stderr" || failed=1
  fi
  if [ $failed -ne 0 ]; then
    echo "--- its log:"; cat "$run/stderr"
    break
  fi
  echo
done
exit $failed
