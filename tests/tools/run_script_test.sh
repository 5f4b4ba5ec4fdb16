#!/usr/bin/env bash
# scripts/run builds the window's program and nothing else before starting it.
# Run on a copy of the scripts with cmake, dpkg-query and the program itself
# standing in, each noting how it was called.
set -euo pipefail
source_root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/scripts" "$work/root/build/app" "$work/bin"
cp "$source_root/scripts/run" "$source_root/scripts/common.sh" "$work/root/scripts/"
printf '#!/bin/sh\necho "cmake $*" >> "%s/calls"\n' "$work" > "$work/bin/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho "chromaloom $*" >> "%s/calls"\n' "$work" > "$work/root/build/app/chromaloom"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query" "$work/root/build/app/chromaloom"

PATH="$work/bin:$PATH" "$work/root/scripts/run" -platform offscreen

builds="$(grep -c -- '--build' "$work/calls")"
if [ "$builds" != 1 ] || ! grep -q -- "--build $work/root/build .*--target chromaloom\$" "$work/calls"; then
  echo "scripts/run should build the target chromaloom alone; it ran:" >&2
  cat "$work/calls" >&2
  exit 1
fi
if ! grep -qx "chromaloom -platform offscreen" "$work/calls"; then
  echo "scripts/run did not start the window with its arguments:" >&2
  cat "$work/calls" >&2
  exit 1
fi
