#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Does nothing,
# and needs no root, when everything is already installed; else installs what
# is missing as root, or through sudo when it runs as another user.
#
# Usage: scripts/install-deps.sh
#   -h, --help   this text
#
# When another install holds the package manager's lock, it waits for it at
# most 5 minutes in all (the package lists' update and the install together),
# says so when the wait starts and every 30 s, and then gives up.
set -euo pipefail

case "${1:-}" in
  # The comment at the top, up to the first line that is none.
  -h|--help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
  "") ;;
  *) echo "install-deps.sh: it takes no arguments (scripts/install-deps.sh --help)" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libicu-dev libasio-dev
  libsecret-1-dev dbus dbus-x11 gnome-keyring
  libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev lld-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    echo "install-deps: installing them needs root, and there is no sudo; run as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
  echo "install-deps: installing ${missing[*]} (through sudo)" >&2
fi
# Another install on the machine may hold the package manager's lock: wait for
# it rather than fail at once, within one bound of real time for the whole
# wait, counted from when it starts. apt-get update takes the package lists'
# lock without waiting; apt-get install waits by itself (DPkg::Lock::Timeout)
# but says nothing meanwhile. So each is tried in steps of at most 5 s, the
# install's wait given no more than the time left, and the script itself says
# that it waits.
lock_wait_seconds=300
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
wait_started=""   # SECONDS when the first wait began
next_note=0

# apt_get <arguments>: apt-get as root, waiting for the lock as above.
apt_get() {
  local step left started
  while :; do
    if [ -z "$wait_started" ]; then
      step=0
    else
      left=$((wait_started + lock_wait_seconds - SECONDS))
      step=$((left < 5 ? left : 5))
      step=$((step < 0 ? 0 : step))
    fi
    started=$SECONDS
    # apt-get speaks English here, whatever the user's locale, so that its
    # lock message can be recognised.
    if "${SUDO[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get \
        -o "DPkg::Lock::Timeout=$step" "$@" 2>"$errors"; then
      cat "$errors" >&2
      return 0
    fi
    if ! grep -q "Could not get lock" "$errors"; then
      cat "$errors" >&2
      exit 1
    fi
    if [ -z "$wait_started" ]; then
      wait_started=$SECONDS
      next_note=$((SECONDS + 30))
      echo "install-deps: another install holds the package manager's lock; waiting for it (at most $lock_wait_seconds s)" >&2
      continue
    fi
    if [ $((SECONDS - wait_started)) -ge "$lock_wait_seconds" ]; then
      cat "$errors" >&2
      echo "install-deps: gave up after waiting $((SECONDS - wait_started)) s for the package manager's lock" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$next_note" ]; then
      echo "install-deps: still waiting for the package manager's lock ($((SECONDS - wait_started)) s of at most $lock_wait_seconds s)" >&2
      next_note=$((next_note + 30))
    fi
    # apt-get update fails at once: the rest of the step is slept here.
    if [ $((SECONDS - started)) -lt "$step" ]; then
      sleep $((step - (SECONDS - started)))
    fi
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
