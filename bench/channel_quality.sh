#!/bin/bash
# The decoder's colour separation measured against what the channel carries:
#   bench/channel_quality.sh [-b BUILD] [-m MODES] [-s SYSTEMS] [-c SCENES] [-f FRAMES] [-t SECONDS] DIR
# Draws each scene (bench/channel_quality draw), encodes it with hacktv (PAL
# at 56 MHz, NTSC at 54 MHz, as 32-bit volts) and resamples it with ffmpeg to
# an 8-bit capture at 28.636 MHz, decodes that with chromaloom-decode to a
# y4m in each separation mode, and measures the y4m against the reference
# (bench/channel_quality measure). Prints one table, mode x system x scene.
# The frames given to hacktv (SYSTEM_SCENE.rgb) and the captures (SYSTEM_SCENE.u8)
# are kept in DIR and reused; each run's video is DIR/MODE_SYSTEM_SCENE.y4m.
#   -b BUILD    the build tree (default: build)
#   -m MODES    separation modes, comma-separated (default: filter; filter is
#               the decoder's default and runs without --separation)
#   -s SYSTEMS  pal,ntsc (default: both)
#   -c SCENES   still,pan,zoneplate,bars (default: all)
#   -f FRAMES   frames of each scene (default: 12)
#   -t SECONDS  also time the decoder on the scene's capture repeated to about
#               this length (a file in DIR while it runs), to a y4m on
#               /dev/null: the speed column, a multiple of real time
set -euo pipefail

build=build modes=filter systems=pal,ntsc scenes=still,pan,zoneplate,bars frames=12 seconds=0
while getopts "b:m:s:c:f:t:" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    m) modes="$OPTARG" ;;
    s) systems="$OPTARG" ;;
    c) scenes="$OPTARG" ;;
    f) frames="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,19p' "$0" >&2; exit 2; }
dir="$1"
mkdir -p "$dir"
measure="$build/bench/channel_quality"
decode="$build/tools/chromaloom-decode"
for tool in "$measure" "$decode"; do
  [ -x "$tool" ] || { echo "$tool is missing: cmake --build $build --target channel_quality chromaloom-decode" >&2; exit 1; }
done
rate=28636363

# capture SYSTEM SCENE: DIR/SYSTEM_SCENE.u8 from the frames DIR/SYSTEM_SCENE.rgb, made once.
capture() {
  local system="$1" scene="$2" out="$dir/$1_$2.u8" source="$dir/$1_$2.rgb"
  [ -s "$out" ] && [ -s "$source" ] && return
  # The capture's levels: ffmpeg writes a volt as 128 codes about blanking's
  # 128, which puts hacktv's noise-free sync tip between two codes (PAL -0.3 V
  # at 89.6, NTSC -40 IRE at 91.43), and every line's tip rounds the same way:
  # no import can measure the tip from that, and the picture's gain would be
  # 1 % out. A gain a hair from 1 puts the tip on a whole code (PAL 38 codes
  # below blanking, NTSC 37), as a real capture's noise would let the tip be
  # measured.
  local size fps hz gain
  if [ "$system" = pal ]; then size=2910x576 fps=25 hz=56000000 gain=95/96
  else size=2857x480 fps=30000/1001 hz=54000000 gain=259/256; fi
  # hacktv stretches its input over its active picture, whatever the input's
  # aspect: at this size it scales nothing.
  "$measure" draw "$system" "$scene" "$frames" > "$source.tmp"
  mv "$source.tmp" "$source"
  ffmpeg -v error -f rawvideo -pixel_format rgb24 -video_size "$size" -framerate "$fps" -i "$source" \
      -c:v rawvideo -y "$dir/source.nut"
  hacktv -m "$system" -s "$hz" -t float -o file:/dev/stdout "ffmpeg:$dir/source.nut" 2>/dev/null |
    ffmpeg -v error -f f32le -ar $((hz / 100)) -ac 1 -i - -af "aresample=$((rate / 100)),volume=$gain" -f u8 -y "$out.tmp"
  mv "$out.tmp" "$out"
  rm -f "$dir/source.nut"
}

# speed CAPTURE OPTIONS...: the decoder's multiple of real time on CAPTURE
# repeated to about $seconds seconds, or "-".
speed() {
  local capture="$1"; shift
  if [ "$seconds" = 0 ]; then echo -; return; fi
  local bytes repeats long="$dir/timing.u8"
  bytes=$(stat -c %s "$capture")
  repeats=$(( (seconds * rate + bytes - 1) / bytes ))
  for _ in $(seq "$repeats"); do cat "$capture"; done > "$long"
  local start end
  start=$(date +%s.%N)
  "$decode" "$@" "$long" - > /dev/null 2>&1
  end=$(date +%s.%N)
  rm -f "$long"
  awk -v bytes="$((bytes * repeats))" -v rate="$rate" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.1fx", bytes / rate / (e - s) }'
}

printf '| Mode | System | Scene | Y dB | Cb dB | Cr dB | Levels fitted: Y/Cb/Cr dB | Y mean error | False colour | Dots | Speed |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
for mode in ${modes//,/ }; do
  for system in ${systems//,/ }; do
    for scene in ${scenes//,/ }; do
      capture "$system" "$scene"
      options=(--input-rate "$rate" --system "$system")
      [ "$mode" = filter ] || options+=(--separation "$mode")
      video="$dir/${mode}_${system}_${scene}.y4m"
      if ! "$decode" "${options[@]}" "$dir/${system}_${scene}.u8" "$video" 2> "$dir/decode.log"; then
        echo "chromaloom-decode failed in mode $mode on $dir/${system}_${scene}.u8:" >&2
        cat "$dir/decode.log" >&2
        exit 1
      fi
      result=$("$measure" measure "$system" "$scene" "$dir/${system}_${scene}.rgb" "$video")
      read -r y cb cr fitted offset false dots <<< "$result"
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
        "$mode" "$system" "$scene" "$y" "$cb" "$cr" "$fitted" "$offset" "$false" "$dots" \
        "$(speed "$dir/${system}_${scene}.u8" "${options[@]}")"
    done
  done
done
