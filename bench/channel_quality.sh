#!/bin/bash
# The decoder's colour separation measured against what the channel carries:
#   bench/channel_quality.sh [-b BUILD] [-m MODES] [-s SYSTEMS] [-c SCENES] [-f FRAMES] DIR
# Draws each scene (bench/channel_quality draw), encodes it with hacktv (PAL
# at 56 MHz, NTSC at 54 MHz, as 32-bit volts) and resamples it with ffmpeg to
# an 8-bit capture at 28.636 MHz, decodes that with chromaloom-decode to a
# y4m in each separation mode, and measures the y4m against the reference
# (bench/channel_quality measure). Prints one table, mode x system x scene.
# Captures are kept in DIR and reused; each run's video is DIR/MODE_SYSTEM_SCENE.y4m.
#   -b BUILD    the build tree (default: build)
#   -m MODES    separation modes, comma-separated (default: filter; filter is
#               the decoder's default and runs without --separation)
#   -s SYSTEMS  pal,ntsc (default: both)
#   -c SCENES   still,pan,zoneplate,bars (default: all)
#   -f FRAMES   frames of each scene (default: 12)
set -euo pipefail

build=build modes=filter systems=pal,ntsc scenes=still,pan,zoneplate,bars frames=12
while getopts "b:m:s:c:f:" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    m) modes="$OPTARG" ;;
    s) systems="$OPTARG" ;;
    c) scenes="$OPTARG" ;;
    f) frames="$OPTARG" ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
dir="$1"
mkdir -p "$dir"
measure="$build/bench/channel_quality"
decode="$build/tools/chromaloom-decode"
for tool in "$measure" "$decode"; do
  [ -x "$tool" ] || { echo "$tool is missing: cmake --build $build --target channel_quality chromaloom-decode" >&2; exit 1; }
done
rate=28636363

# capture SYSTEM SCENE: DIR/SYSTEM_SCENE.u8, made once.
capture() {
  local system="$1" scene="$2" out="$dir/$1_$2.u8"
  [ -s "$out" ] && return
  local size fps hz
  if [ "$system" = pal ]; then size=2910x576 fps=25 hz=56000000
  else size=2857x480 fps=30000/1001 hz=54000000; fi
  # hacktv stretches its input over its active picture, whatever the input's
  # aspect: at this size it scales nothing.
  "$measure" draw "$system" "$scene" "$frames" |
    ffmpeg -v error -f rawvideo -pixel_format rgb24 -video_size "$size" -framerate "$fps" -i - \
      -c:v rawvideo -y "$dir/source.nut"
  hacktv -m "$system" -s "$hz" -t float -o file:/dev/stdout "ffmpeg:$dir/source.nut" 2>/dev/null |
    ffmpeg -v error -f f32le -ar $((hz / 100)) -ac 1 -i - -af aresample=$((rate / 100)) -f u8 -y "$out.tmp"
  mv "$out.tmp" "$out"
  rm -f "$dir/source.nut"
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
      start=$(date +%s.%N)
      "$decode" "${options[@]}" "$dir/${system}_${scene}.u8" "$video" 2>/dev/null
      end=$(date +%s.%N)
      read -r y cb cr fitted offset false dots < <("$measure" measure "$system" "$scene" "$video")
      speed=$(awk -v bytes="$(stat -c %s "$dir/${system}_${scene}.u8")" -v rate="$rate" -v s="$start" -v e="$end" \
        'BEGIN { printf "%.1fx", bytes / rate / (e - s) }')
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
        "$mode" "$system" "$scene" "$y" "$cb" "$cr" "$fitted" "$offset" "$false" "$dots" "$speed"
    done
  done
done
