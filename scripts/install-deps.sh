#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Does nothing,
# and needs no root, when everything is already installed; else installs what
# is missing as root, or through sudo when it runs as another user.
set -euo pipefail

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
# Another install on the machine holds the package manager's lock: wait for
# it a while rather than fail at once. apt-get install waits by itself
# (DPkg::Lock::Timeout); apt-get update takes the package lists' lock without
# waiting, so it is tried again until the same time is up.
lock_wait_seconds=300
lock_wait=(-o "DPkg::Lock::Timeout=$lock_wait_seconds")
update_errors="$(mktemp)"
trap 'rm -f "$update_errors"' EXIT
waited=0
# apt-get speaks English here, whatever the user's locale, so that its lock
# message can be recognised.
until "${SUDO[@]}" env LC_ALL=C apt-get "${lock_wait[@]}" update -qq 2>"$update_errors"; do
  if ! grep -q "Could not get lock" "$update_errors" || [ "$waited" -ge "$lock_wait_seconds" ]; then
    cat "$update_errors" >&2
    exit 1
  fi
  if [ "$waited" -eq 0 ]; then
    echo "install-deps: another install holds the package lists; waiting for it" >&2
  fi
  sleep 5
  waited=$((waited + 5))
done
cat "$update_errors" >&2
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
