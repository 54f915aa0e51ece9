#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR CC CXX: installs BUILD_DIR into a temporary
# prefix, checks what landed there, and builds and runs the consumers against it.
set -euo pipefail
build=$1 consumers=$2 cc=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

for f in bin/undrux bin/drux share/man/man1/undrux.1 share/man/man1/drux.1 include/drux/drux.h include/drux/version.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# Developer programs stay in the build tree.
if [ "$(ls "$prefix/bin")" != "$(printf 'drux\nundrux')" ]; then
  echo "unexpected programs installed: $(ls "$prefix/bin")" >&2
  exit 1
fi
pcfile=$(find "$prefix" -name drux.pc)
libdir=$(dirname "$(dirname "$pcfile")")
soname=$(readelf -d "$libdir/libdrux.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ -e "$libdir/$soname" ] && [ -e "$libdir/libdrux.a" ] || { echo "libraries missing in $libdir" >&2; exit 1; }
# The shared library exports the C interface and nothing else.
others=$(nm -D --defined-only "$libdir/libdrux.so" | awk '{print $3}' | grep -v -e '^drux_' -e '^DRUX_' || true)
[ -z "$others" ] || { echo "libdrux.so exports more than the interface: $others" >&2; exit 1; }
# The tools, the header and the man pages carry the one version.
version=$(sed -n 's/^#define DRUX_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/drux/version.h")
"$prefix/bin/drux" --version | grep -qF "$version" || { echo "drux --version is not $version" >&2; exit 1; }
grep -qF "$version" "$prefix/share/man/man1/undrux.1" || { echo "undrux.1 is not of version $version" >&2; exit 1; }

echo "-- C consumer through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags drux) "$consumers/consumer.c" \
  $(pkg-config --libs drux) -Wl,-rpath,"$libdir" -o "$work/c_consumer"
"$work/c_consumer"

echo "-- CMake consumer through find_package(drux)"
cmake -S "$consumers/cmake_consumer" -B "$work/cmake_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCONSUMER_SOURCE="$consumers/consumer.c" > "$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake_build" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake_build/consumer_shared"
"$work/cmake_build/consumer_static"
echo "install test passed"
