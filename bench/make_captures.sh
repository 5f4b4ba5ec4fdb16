#!/bin/bash
# Makes the captures that pipeline_bench reads, from hacktv's colour bars:
#   bench/make_captures.sh DIR
# DIR/pal_28636363_{10,60}s.u8   PAL at 28.636 MHz, 8-bit
# DIR/ntsc_28636363_{10,60}s.u8  NTSC at 28.636 MHz (eight times the subcarrier), 8-bit
# DIR/pal_40000000_{10,60}s.s16  PAL at 40 MHz, 16-bit
# hacktv keeps PAL's subcarrier locked to the line only where a line is a whole
# number of samples, so the 28.636 MHz PAL capture is rendered at 56 MHz and
# resampled with ffmpeg (to 28.6364 MHz: 1.3 ppm fast, as a capture card's
# clock might be). The 60-second captures repeat the 10-second ones: each join
# falls between two frames.
set -euo pipefail
dir="$1"
mkdir -p "$dir"

direct() { # mode rate type extension bytes-per-sample
  local out="$dir/$1_$2_10s.$4"
  [ -s "$out" ] || { hacktv -m "$1" -s "$2" -t "$3" -o file:/dev/stdout test:colourbars 2>/dev/null |
    head -c "$(( $2 * 10 * $5 ))" > "$out" || true; }
}

resampled_pal() {
  local out="$dir/pal_28636363_10s.u8"
  [ -s "$out" ] || { hacktv -m pal -s 56000000 -t float -o file:/dev/stdout test:colourbars 2>/dev/null |
    head -c $(( 56000000 * 4 * 10 )) |
    ffmpeg -v error -f f32le -ar 560000 -ac 1 -i - -af aresample=286364 -f u8 -y "$out" || true; }
}

resampled_pal
direct ntsc 28636363 uint8 u8 1
direct pal 40000000 int16 s16 2
for ten in "$dir"/*_10s.*; do
  sixty="${ten/_10s./_60s.}"
  [ -s "$sixty" ] || for _ in 1 2 3 4 5 6; do cat "$ten"; done > "$sixty"
done
ls -l "$dir"
