#!/usr/bin/env bash
# Regenerates samples/sample.img: make_sample writes a small image at the frame level
# (raw and RLE blocks, a skippable frame, several frames per segment); undrux expands it
# and drux packs the result again, so the shipped sample holds compressed blocks.
# Needs a build in build/ (ninja -C build make_sample undrux drux_command).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tools/make_sample "$work/frames.img"
build/undrux "$work/frames.img" "$work/expanded.img" >/dev/null
build/drux -9 -f "$work/expanded.img" samples/sample.img
build/drux --info samples/sample.img
