#!/usr/bin/env bash
# The window under a real X server and window manager, worked from the
# keyboard as a person would, with xdotool holding Alt down while pressing C:
#  1. Ctrl+O, the bitmap's name typed, Enter, then at once Alt+C and Ctrl+S:
#     the saved file must be the bitmap's colour image (the first Alt+C after
#     the open dialog must colourise);
#  2. Ctrl+O, a capture's name, Enter; its rate in the capture dialog; Page
#     Down twice, Alt+C, then File > Export image by its mnemonics: the file
#     must be the colour image of the capture's third image; File > Export
#     video, the whole capture: the file must be what chromaloom-decode writes;
#  3. A click in the image number's box, Ctrl+O, the capture again, its
#     dialog answered with a click on OK, then
#     at once End and Home, each followed by File > Export image: the files
#     must be the last and the first image (the keys reach the picture, not
#     the image number's box), and Ctrl+O must bring up the open dialog.
# Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
#   keyboard_window_test.sh CHROMALOOM BITMAP EXPECTED WRITE_CAPTURE DECODE
set -euo pipefail
app=$1 bitmap=$2 expected=$3 writeCapture=$4 decode=$5

for tool in Xvfb openbox xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 s for a command to succeed.
wait_for() {
  for _ in $(seq 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
# openbox publishes the desktops once it manages the screen. On a loaded
# machine it can give up on a display that is not yet serving: start it again.
managed=
for _ in 1 2 3; do
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  if wait_for xdotool get_desktop; then managed=1; break; fi
  kill "${pids[-1]}" 2>/dev/null || true
done
[ -n "$managed" ] || exit 1

# A fresh settings folder: the capture dialog starts from its defaults.
export XDG_CONFIG_HOME="$work/config"

type_slowly() { xdotool type --delay 30 "$1"; }
alt_c() { xdotool keydown alt key c keyup alt; }

start_window() {
  "$app" >"$work/app.log" 2>&1 &
  pids+=($!)
  wait_for xdotool search --onlyvisible --name "PAL decoding"
}

open_from_keyboard() {
  xdotool key ctrl+o
  wait_for xdotool search --onlyvisible --name "^Open$"
  type_slowly "$1"
  xdotool key Return
}

# save_from_keyboard KEYS TITLE FILE: the keys (if any) bring up the file dialog titled TITLE.
save_from_keyboard() {
  if [ -n "$1" ]; then xdotool key $1; fi
  wait_for xdotool search --onlyvisible --name "^$2\$"
  type_slowly "$3"
  xdotool key Return
  wait_for test -s "$3"
}

# 1. The bitmap, colourised by the first Alt+C after the open dialog.
# Presses `key` and exports the image shown until it is `expected`, as a
# person whose key did nothing yet would press it again and look: on a loaded
# machine the image paged to can take more than the second waited for it.
page_until_shown() {
  local key=$1
  shift
  for _ in $(seq 10); do
    xdotool key "$key"
    sleep 1
    save_from_keyboard "alt+f i" "Export image" "$1"
    if cmp -s "$1" "$2"; then return 0; fi
    rm -f "$1"
  done
  echo "the image shown never became $2" >&2
  return 1
}

start_window
open_from_keyboard "$bitmap"
wait_for bash -c '! xdotool search --onlyvisible --name "^Open$"'
alt_c
save_from_keyboard ctrl+s "Save As" "$work/bitmap.bmp"
cmp "$work/bitmap.bmp" "$expected"
echo "bitmap: the first Alt+C colourised it"

# 2. A capture: its third image, reached with Page Down.
"$writeCapture" "$work/bars.u8" 0.2 2 "$work/third.bmp"
open_from_keyboard "$work/bars.u8"
wait_for xdotool search --onlyvisible --name "^Open capture$"
xdotool key ctrl+a
type_slowly 28636363
xdotool key Return
wait_for bash -c '! xdotool search --onlyvisible --name "^Open capture$"'
sleep 3 # a person waits for the first image (and the count) before paging on
xdotool key Next Next
sleep 1 # a person looks at the image before colourising it
alt_c
save_from_keyboard "alt+f i" "Export image" "$work/capture.bmp"
cmp "$work/capture.bmp" "$work/third.bmp"
echo "capture: its third image exported in colour"

"$decode" --colour exact --input-rate 28636363 "$work/bars.u8" "$work/decode.y4m" 2>/dev/null
xdotool key alt+f v
wait_for xdotool search --onlyvisible --name "^Export which images$"
xdotool key Return # the whole capture
save_from_keyboard "" "Export video" "$work/window.y4m"
cmp "$work/window.y4m" "$work/decode.y4m"
echo "capture: the exported video is chromaloom-decode's"

# 3. The capture dialog answered with the mouse: the keys still reach the picture.
mkdir -p "$work/all"
# Its rate as measured, as the dialog offers it.
"$decode" --colour exact --output-dir "$work/all" "$work/bars.u8" 2>/dev/null
last=$(ls "$work/all"/*.bmp | sort | tail -n 1)
# A click in the image number's box first: the toolkit would give it the
# keys back after the dialogs, and it takes Home and End for itself.
main=$(xdotool search --onlyvisible --name "PAL decoding" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 32)) $((HEIGHT - 37)) click 1
open_from_keyboard "$work/bars.u8"
wait_for xdotool search --onlyvisible --name "^Open capture$"
dialog=$(xdotool search --onlyvisible --name "^Open capture$" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# OK sits left of Cancel in the dialog's bottom right corner.
xdotool mousemove --window "$dialog" $((WIDTH - 139)) $((HEIGHT - 24)) click 1
wait_for bash -c '! xdotool search --onlyvisible --name "^Open capture$"'
sleep 3 # the first image and the count
page_until_shown End "$work/end.bmp" "$last"
page_until_shown Home "$work/home.bmp" "$work/all/000000.bmp"
xdotool key ctrl+o
wait_for xdotool search --onlyvisible --name "^Open$"
echo "capture: after a click on OK, End, Home and Ctrl+O worked"
