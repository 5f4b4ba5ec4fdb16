#!/bin/bash
# Makes the captures that pipeline_bench reads, with hacktv's colour bars:
#   bench/make_captures.sh DIR SECONDS
# DIR/pal_28636363_SECONDSs.u8   PAL at 28.636 MHz, 8-bit
# DIR/ntsc_28636363_SECONDSs.u8  NTSC at 28.636 MHz (eight times the subcarrier), 8-bit
# DIR/pal_40000000_SECONDSs.s16  PAL at 40 MHz, 16-bit
set -euo pipefail
dir="$1"
seconds="$2"
mkdir -p "$dir"
make() { # mode rate type extension bytes-per-sample
  local out="$dir/$1_$2_${seconds}s.$4"
  [ -s "$out" ] && return
  hacktv -m "$1" -s "$2" -t "$3" -o file:/dev/stdout test:colourbars 2>/dev/null |
    head -c "$(( $2 * seconds * $5 ))" > "$out" || true
  echo "$out"
}
make pal 28636363 uint8 u8 1
make ntsc 28636363 uint8 u8 1
make pal 40000000 int16 s16 2
