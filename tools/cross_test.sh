#!/usr/bin/env bash
# Cross builds undrux for arm64 and for big-endian s390x with Debian's cross compilers and
# runs the test suite under qemu-user: tools/cross_test.sh [arm64|s390x|all] (default all).
#
# The target's libxxhash and GoogleTest come from the target's own Debian packages,
# fetched with a private apt state (the host's apt setup stays untouched) and unpacked
# into build-cross-<arch>/sysroot. Each target builds in build-cross-<arch>/ (Release).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/setup.sh

# Debian architecture -> GNU triplet and qemu-user program.
declare -A TRIPLET=([arm64]=aarch64-linux-gnu [s390x]=s390x-linux-gnu)
declare -A QEMU=([arm64]=qemu-aarch64 [s390x]=qemu-s390x)
TARGET_PACKAGES=(libxxhash-dev libxxhash0 libgtest-dev libgmock-dev)

install_host_tools() {
  local arch=$1 missing=()
  for pkg in "g++-${TRIPLET[$arch]}" qemu-user; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Unpacks the target's libraries into build-cross-<arch>/sysroot, once.
make_sysroot() {
  local arch=$1 dir=$2
  local sysroot=$dir/sysroot
  if [ -f "$sysroot/.complete" ]; then return 0; fi
  local apt=$dir/apt
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/debs" "$sysroot"
  : > "$apt/status"
  local options=(-q -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "Dir::State=$PWD/$apt" -o "Dir::State::Lists=$PWD/$apt/lists" -o "Dir::State::status=$PWD/$apt/status"
    -o "APT::Sandbox::User=root" -o "Dir::Cache=$PWD/$apt" -o "Dir::Cache::archives=$PWD/$apt/archives")
  apt-get "${options[@]}" update
  (cd "$apt/debs" && apt-get "${options[@]}" download "${TARGET_PACKAGES[@]/%/:$arch}")
  for deb in "$apt"/debs/*.deb; do dpkg -x "$deb" "$sysroot"; done
  touch "$sysroot/.complete"
}

cross_test() {
  local arch=$1
  local dir=build-cross-$arch
  echo "== $arch"
  install_host_tools "$arch"
  make_sysroot "$arch" "$dir"
  drux_build "$dir" -DCMAKE_BUILD_TYPE=Release -DDRUX_BUILD_TESTS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" -DDRUX_TARGET_ROOT="$PWD/$dir/sysroot"
  (cd "$dir" && ctest --output-on-failure -j2)
}

case "${1:-all}" in
  arm64 | s390x) cross_test "$1" ;;
  all)
    cross_test arm64
    cross_test s390x
    ;;
  *)
    echo "usage: $0 [arm64|s390x|all]" >&2
    exit 2
    ;;
esac
echo "== cross tests passed"
