#!/usr/bin/env bash
# Runs the shell examples of README.md and docs/*.md as a reader would type them.
#   run_examples.sh SOURCE_DIR BUILD_DIR [DOCUMENT...]
# Every ```sh block is run, in order, in one shell per document, from a folder that stands for a clone's top:
# build/ is the build tree, samples/ the samples, and tape.u8 a short PAL capture at 28.636 MHz (hacktv's colour
# bars), the capture the examples name. A block directly below the line
#   <!-- doc-test: skip (REASON) -->
# is not run (a window, a cluster, a benchmark that takes minutes). Exits 77 (skipped) without hacktv or ffmpeg.
set -euo pipefail
source_root="$(realpath "$1")"
build="$(realpath "$2")"
shift 2
documents=("$@")
if [ "${#documents[@]}" -eq 0 ]; then
  documents=(README.md)
  for doc in "$source_root"/docs/*.md; do documents+=("docs/$(basename "$doc")"); done
fi

for program in hacktv ffmpeg; do
  command -v "$program" >/dev/null || { echo "$program is not installed: the examples' capture cannot be made"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 0.2 s of PAL colour bars (ten fields). hacktv keeps PAL's burst in step with the picture only at some rates, so
# they are drawn at 56 MHz and resampled to 28.6364 MHz, a capture card's rate with its clock 1.3 ppm fast.
# hacktv draws until its reader stops reading, so its own status is that of the cut.
(set +o pipefail
 hacktv -m pal -s 56000000 -t float -o file:/dev/stdout test:colourbars 2>/dev/null |
   head -c $((56000000 * 4 / 5)) |
   ffmpeg -v error -f f32le -ar 560000 -ac 1 -i - -af aresample=286364 -f u8 -y "$work/tape.u8")
if [ "$(stat -c %s "$work/tape.u8")" -ne 5727280 ]; then
  echo "FAIL: hacktv and ffmpeg made no capture of 0.2 s" >&2
  exit 1
fi

# The ```sh blocks of one document as a script, each preceded by a note of where it starts.
extract() {
  awk -v doc="$1" '
    /^<!-- doc-test: skip/ { skip = NR + 1; next }
    /^```sh[[:space:]]*$/ && !inside {
      inside = 1; run = (NR != skip)
      if (run) printf "example=%s:%d\n", doc, NR
      next
    }
    /^```/ && inside { inside = 0; next }
    inside && run { print }
  ' "$source_root/$1"
}

failures=0
for doc in "${documents[@]}"; do
  [ -f "$source_root/$doc" ] || { echo "FAIL: $doc does not exist" >&2; failures=$((failures + 1)); continue; }
  top="$work/$(echo "$doc" | tr / _)"
  mkdir "$top"
  ln -s "$build" "$top/build"
  ln -s "$source_root/samples" "$top/samples"
  ln "$work/tape.u8" "$top/tape.u8"
  {
    # As typed into a shell: a command that fails stops the run, but a pipe's writer that its reader leaves
    # (hacktv into head) does not.
    cat <<'PREAMBLE'
set -eEu
trap 'echo "FAIL: the example at $example stopped with status $?" >&2' ERR
PREAMBLE
    extract "$doc"
  } > "$work/script.sh"
  examples="$(grep -c '^example=' "$work/script.sh" || true)"
  # The programs' kept segment counts go into the folder, not the user's cache.
  if (cd "$top" && CHROMALOOM_CACHE="$top/.cache" bash "$work/script.sh" < /dev/null > "$top/.output" 2>&1); then
    echo "$doc: $examples examples ran"
  else
    echo "FAIL: $doc" >&2
    cat "$top/.output" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
