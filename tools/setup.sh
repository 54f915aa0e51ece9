#!/usr/bin/env bash
# Installs what building and testing undrux needs on Debian 12, skipping apt entirely
# when everything is already present. Sourced by run.sh and test.sh; runs as root.
set -euo pipefail

DRUX_PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config
  libxxhash-dev libgtest-dev googletest libbenchmark-dev clang libclang-rt-14-dev
  groff-base
)

drux_missing_packages() {
  local pkg
  for pkg in "${DRUX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      echo "$pkg"
    fi
  done
}

drux_setup() {
  local missing
  missing=$(drux_missing_packages)
  if [ -z "$missing" ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $(echo $missing); run this script as root (or with sudo)" >&2
    exit 1
  fi
  echo "installing: $(echo $missing)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
}

# Configures and builds one build tree: drux_build DIR [cmake options...]
drux_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  ninja -C "$dir" -j2
}

drux_setup
