#!/usr/bin/env bash
# Runs the extension end to end: Safari played by a host program, the
# extension loaded in it, the service and the video site played by a stand-in
# on loopback HTTPS, through every scenario of Demo/Scenarios (or the ones
# named). Installs the packages it needs (asking for root only when one is
# missing), builds in build/demo, and keeps the settings and the keychain of
# the run in a temporary folder.
#
# Usage: scripts/demo.sh [--keep] [scenario...]   (a name like "article" or a file)
#   --keep        keep the run's folder (each scenario's settings and logs) and say where
#   DEMO_JOBS=n   the build's parallelism (default: the machine's cores)
#
# Every scenario runs, also after one fails; the run ends with a summary, and
# the exit status is 1 when any scenario failed. A scenario's steps and
# expectations are listed in Demo/Host/ScenarioHost.hpp and Demo/Host/Scenario.hpp.
set -euo pipefail

# (Read before the folder changes: a scenario's path is the caller's.)
keep=0
names=()
for argument in "$@"; do
  case "$argument" in
    --keep) keep=1 ;;
    # The comment at the top, up to the first line that is none.
    -h|--help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) echo "demo.sh: unknown option $argument (the options: --keep)" >&2; exit 2 ;;
    *) if [ -f "$argument" ]; then names+=("$(realpath "$argument")"); else names+=("$argument"); fi ;;
  esac
done
cd "$(dirname "$0")/.."
root="$(pwd)"

# The scenarios first: a name that matches none is told before anything is
# installed or built.
scenarios=()
if [ ${#names[@]} -eq 0 ]; then
  for file in "$root"/Demo/Scenarios/*.scenario; do scenarios+=("$file"); done
else
  for name in "${names[@]}"; do
    if [ -f "$name" ]; then
      scenarios+=("$name")
    else
      matches=("$root"/Demo/Scenarios/*"$name"*.scenario)
      if [ ! -f "${matches[0]}" ]; then
        echo "demo.sh: no scenario named $name; the scenarios:" >&2
        for file in "$root"/Demo/Scenarios/*.scenario; do echo "  $(basename "$file" .scenario)" >&2; done
        exit 2
      fi
      scenarios+=("${matches[@]}")
    fi
  done
fi

./scripts/install-deps.sh

# Its own build folder (ZAVRO_DEMO_BUILD_DIR names another, e.g. build/asan).
build="${ZAVRO_DEMO_BUILD_DIR:-$root/build/demo}"
jobs="${DEMO_JOBS:-$(nproc)}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "Configuring the demo's build in ${build#"$root"/}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZAVRO_BUILD_TESTS=OFF -DZAVRO_WERROR=OFF >/dev/null
  echo "Building the host program with $jobs jobs (DEMO_JOBS); a first build takes a few minutes"
else
  echo "Building the host program (only what changed) with $jobs jobs"
fi
# On a terminal the build shows its progress on one line; else its output
# goes to a log that is shown only when the build fails, and a line tells
# each tenth of the build's steps done, so that a log or CI shows it moving.
# (A build that first re-runs CMake counts its steps anew afterwards.)
started=$SECONDS
if [ -t 1 ]; then
  cmake --build "$build" --target zavro-demo -j "$jobs"
elif ! cmake --build "$build" --target zavro-demo -j "$jobs" 2>&1 |
    tee "$build/demo-build.log" |
    awk 'match($0, /^\[[0-9]+\/[0-9]+\]/) {
           split(substr($0, 2, RLENGTH - 2), step, "/")
           if (step[1] + 0 < last) shown = 0
           last = step[1] + 0
           tenth = int(step[1] * 10 / step[2])
           if (tenth > shown) { shown = tenth; printf "  built %d of %d steps\n", step[1], step[2]; fflush() }
         }'; then
  tail -n 40 "$build/demo-build.log"
  echo "demo.sh: the build failed (its log: $build/demo-build.log)" >&2
  exit 1
fi
echo "Built in $((SECONDS - started)) s"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

# A folder of this run, removed at exit unless --keep. Each scenario gets a
# folder of its own in it, with a HOME, XDG config and data folders and a
# temporary folder (a fresh user: no settings, an empty keychain), so the
# user's own settings and keyring are never touched.
run="$(mktemp -d "${TMPDIR:-/tmp}/zavro-demo-run.XXXXXX")"
if [ $keep -eq 0 ]; then trap 'rm -rf "$run"' EXIT; fi
unset DBUS_SESSION_BUS_ADDRESS
results="$run/results.tsv"
: >"$results"

# The warning of a private session bus that it cannot raise its file limit
# says nothing about the demo: a failure's log is shown without it.
show_log() {
  grep -v -e 'dbus-daemon\[[0-9]*\]: .*fd limit' "$1" | tail -n 30 || true
}

# The token is kept in a Secret Service of a private session bus when the
# machine has one to start, else in memory; never in the user's keychain.
failed=0
for scenario in "${scenarios[@]}"; do
  name="$(basename "$scenario" .scenario)"
  folder="$run/$name"
  # The session bus's keyring keeps its files under this HOME too.
  mkdir -p "$folder/home/.config" "$folder/home/.local/share" "$folder/tmp"
  export HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" \
    XDG_DATA_HOME="$folder/home/.local/share" TMPDIR="$folder/tmp"
  lines_before=$(wc -l <"$results")
  status=0
  if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
    dbus-run-session -- sh -c \
      'printf zavro-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;
       exec "$0" --secret-service "$@"' "$build/Demo/zavro-demo" \
      --home "$folder" --result "$results" "$scenario" 2>"$folder/stderr.log" || status=$?
  else
    "$build/Demo/zavro-demo" --home "$folder" --result "$results" "$scenario" \
      2>"$folder/stderr.log" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    failed=1
    # A program that ended without its result (a crash) is summed up here.
    if [ "$(wc -l <"$results")" -eq "$lines_before" ]; then
      printf '%s\t?\tFAILED: exit status %s\n' "$name" "$status" >>"$results"
    fi
    if grep -qv -e 'dbus-daemon\[[0-9]*\]: .*fd limit' "$folder/stderr.log"; then
      # Its path only when the file outlives the run.
      if [ $keep -eq 1 ]; then
        echo "--- the end of its log ($folder/stderr.log):"
      else
        echo "--- the end of its log:"
      fi
      show_log "$folder/stderr.log"
      echo
    fi
  fi
done

echo "=== Summary"
printf '%-28s %-7s %s\n' scenario steps outcome
while IFS=$'\t' read -r name steps outcome; do
  printf '%-28s %-7s %s\n' "$name" "$steps" "$outcome"
done <"$results"
if [ $keep -eq 1 ]; then
  echo "The run is kept in $run: per scenario, home/.config/zavro/UserDefaults.json (settings),"
  echo "tmp/Zavro.log (the extension's log) and stderr.log (the program's errors)."
fi
exit $failed
