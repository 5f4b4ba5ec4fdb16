#!/usr/bin/env bash
# chromaloom-cluster.
#   cluster_test.sh errors TOOLS_DIR   usage errors and refusals; needs no Slurm
#   cluster_test.sh slurm TOOLS_DIR    whole runs on the Slurm of SLURM_CONF (scripts/slurm.sh brings one up);
#                                      exits 77 (skipped) when there is none
set -euo pipefail
mode="$1"
tools="$(realpath "$2")"
cluster="$tools/chromaloom-cluster"
work="$(mktemp -d)"
cleanup() {
  # Jobs of a test that stopped half-way would otherwise wait in the queue for folders that are gone.
  if [ "$mode" = slurm ]; then
    for out in "$work/first run" "$work/again"; do
      [ -d "$out" ] && "$cluster" cancel "$out" >/dev/null 2>&1
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect STATUS PATTERN COMMAND...: COMMAND exits with STATUS and its output matches PATTERN (grep -E).
expect() {
  local want="$1" pattern="$2" got=0 out
  shift 2
  out="$("$@" 2>&1)" || got=$?
  if [ "$got" != "$want" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    fail "$* exited with $got (expected $want) saying:"$'\n'"$out"$'\n'"(expected to match: $pattern)"
  fi
}

errors() {
  # Programs that stand in for the decoder's: the refusals come before any of them runs.
  mkdir -p "$work/programs" "$work/no-join" "$work/slurm" "$work/captures" "$work/empty"
  for p in chromaloom-decode chromaloom-import chromaloom-join; do
    printf '#!/bin/sh\nexit 1\n' > "$work/programs/$p"
    chmod +x "$work/programs/$p"
  done
  cp "$work/programs/chromaloom-decode" "$work/programs/chromaloom-import" "$work/no-join/"
  # A Slurm whose sbatch refuses everything and whose queue is empty.
  printf '#!/bin/sh\necho "sbatch: error: Invalid partition name specified" >&2\nexit 1\n' > "$work/slurm/sbatch"
  printf '#!/bin/sh\nexit 0\n' > "$work/slurm/squeue"
  cp "$work/slurm/squeue" "$work/slurm/scancel"
  chmod +x "$work/slurm/"*
  printf '#!/bin/sh\necho "{\\"seconds\\":1.5}"\n' > "$work/programs/chromaloom-import"
  # A PATH without any Slurm: the system's programs but those.
  mkdir -p "$work/no-slurm"
  ln -sf /bin/* "$work/no-slurm/"
  ln -sf /usr/bin/* "$work/no-slurm/"
  rm -f "$work/no-slurm/"{sbatch,squeue,scancel,scontrol,sinfo}
  : > "$work/captures/a.u8"
  : > "$work/captures/notes.txt"
  mkdir -p "$work/elsewhere"
  : > "$work/elsewhere/a.u8"
  : > "$work/file"

  local out="$work/out" p="$work/programs"
  export PATH="$work/slurm:$PATH"
  expect 2 "Usage:" "$cluster"
  expect 0 "Usage:" "$cluster" --help
  expect 2 "unknown command 'run'" "$cluster" run
  expect 2 "needs OUTDIR and at least one CAPTURE" "$cluster" submit --program-dir "$p" "$out"
  expect 2 "unknown option --parts" "$cluster" submit --parts 4 "$out" "$work/captures/a.u8"
  expect 2 "--part-minutes needs a value" "$cluster" submit "$out" "$work/captures/a.u8" --part-minutes
  for m in 0 -1 abc 1e3 0.0; do
    expect 2 "--part-minutes must be a number above 0" \
      "$cluster" submit --part-minutes "$m" --program-dir "$p" "$out" "$work/captures/a.u8"
  done
  expect 2 "--cpus-per-task must be a whole number" \
    "$cluster" submit --cpus-per-task 0 --program-dir "$p" "$out" "$work/captures/a.u8"
  for opt in --part=1/2 --output-dir; do
    expect 2 "$opt is chromaloom-cluster's to choose" \
      "$cluster" submit --program-dir "$p" "$out" "$work/captures/a.u8" -- --input-rate 20000000 "$opt"
  done
  expect 2 "several captures would write .*/a.y4m" \
    "$cluster" submit --program-dir "$p" "$out" "$work/captures/a.u8" "$work/elsewhere/a.u8"
  expect 1 "capture not found: .*/nothing.u8" "$cluster" submit --program-dir "$p" "$out" "$work/nothing.u8"
  expect 1 "no capture files .* in folder .*/empty" "$cluster" submit --program-dir "$p" "$out" "$work/empty"
  expect 1 "chromaloom-join not found in .*/no-join" \
    "$cluster" submit --program-dir "$work/no-join" "$out" "$work/captures/a.u8"
  expect 1 "cannot make the output folder .*/file/out" \
    "$cluster" submit --program-dir "$p" "$work/file/out" "$work/captures/a.u8"
  expect 1 "sbatch failed: sbatch: error: Invalid partition name" \
    "$cluster" submit --program-dir "$p" "$out" "$work/captures"
  expect 1 "sbatch not found on PATH" \
    env PATH="$work/no-slurm" "$cluster" submit --program-dir "$p" "$out" "$work/captures/a.u8"
  expect 1 "squeue not found on PATH" env PATH="$work/no-slurm" "$cluster" status "$out"
  expect 1 "no such output folder: .*/nowhere" "$cluster" status "$work/nowhere"
  # A controller that does not answer is not a queue without jobs: nothing may look failed.
  mkdir -p "$out" "$work/down"
  printf '#!/bin/sh\necho "squeue: error: Unable to contact slurm controller" >&2\nexit 1\n' > "$work/down/squeue"
  chmod +x "$work/down/squeue"
  expect 1 "chromaloom-cluster: squeue failed" env PATH="$work/down:$PATH" "$cluster" status "$out" a.u8
  expect 1 "chromaloom-cluster: squeue failed" env PATH="$work/down:$PATH" "$cluster" cancel "$out"
  expect 1 "chromaloom-cluster: squeue failed" \
    env PATH="$work/down:$PATH" "$cluster" submit --program-dir "$p" "$out" "$work/captures/a.u8"
  expect 2 "cancel needs OUTDIR alone" "$cluster" cancel
  expect 0 "no jobs of .* are queued or running" "$cluster" cancel "$out"
  expect 0 "^a: missing \(never submitted\)$" "$cluster" status "$out" "$work/captures/a.u8"
}

# --- On a real Slurm --------------------------------------------------------------------------------------

# settle OUTDIR: waits until no capture of OUTDIR is pending or running, then prints its status.
settle() {
  local s i
  for ((i = 0; i < 600; i++)); do
    s="$("$cluster" status "$1")"
    if ! grep -qE ': (pending|running)' <<<"$s"; then
      echo "$s"
      return
    fi
    sleep 0.2
  done
  echo "still not settled after 120 s:"$'\n'"$s" >&2
  squeue >&2
  return 1
}

# The jobs this test has in the queue, one line each (array tasks apart).
queued() { squeue --noheader --array --user="$(id -un)" --format='%i %j %T' | sort; }

# cut_bytes FROM HUNDREDTHS: HUNDREDTHS / 100 s of the bars from byte FROM.
cut_bytes() {
  dd if="$work/bars.s16" iflag=skip_bytes,count_bytes skip="$1" count=$((rate * 2 * $2 / 100)) status=none
}

identity() { stat -c '%i %Y.%y' "$@"; }

slurm() {
  if [ -z "${SLURM_CONF:-}" ] || ! sinfo --noheader >/dev/null 2>&1; then
    echo "SKIP: no Slurm here (SLURM_CONF unset or sinfo does not answer); scripts/slurm.sh brings one up"
    exit 77
  fi
  local start=$SECONDS
  # A third of a second of colour bars at 20 MHz, 16-bit; three captures cut from it with different starts and
  # lengths (0.16, 0.18 and 0.19 s: four parts each of 0.05 s), and one without any picture.
  rate=20000000
  hacktv -m pal -s "$rate" -t int16 -o file:/dev/stdout test:colourbars 2>/dev/null |
    head -c $((rate * 2 * 33 / 100)) > "$work/bars.s16" || true
  mkdir -p "$work/captures"
  cut_bytes 0 16 > "$work/captures/a.s16"
  cut_bytes $((rate * 2 * 3 / 100)) 18 > "$work/captures/b.s16"
  cut_bytes $((rate * 2 * 11 / 100 + 1234)) 19 > "$work/captures/c.s16"
  head -c $((rate * 2 * 4 / 100)) /dev/zero > "$work/blank.s16"
  local decode=(--format s16 --input-rate "$rate") m=0.00083333333
  local submit=("$cluster" submit --part-minutes "$m" --cpus-per-task 1)

  # The programs, but a decoder that waits for the test's word, so that the test sees tasks running.
  mkdir -p "$work/programs"
  ln -s "$tools/chromaloom-import" "$tools/chromaloom-join" "$work/programs/"
  printf '#!/bin/sh\nfor i in $(seq 600); do [ -e %q ] && break; sleep 0.1; done\nexec %q "$@"\n' \
    "$work/go" "$tools/chromaloom-decode" > "$work/programs/chromaloom-decode"
  chmod +x "$work/programs/chromaloom-decode"

  # Three captures in four parts each, decoded on the cluster while they are decoded here in one piece.
  local out="$work/first run" said i # a space in the folder: job scripts quote their paths
  said="$("${submit[@]}" --program-dir "$work/programs" "$out" "$work/captures" -- "${decode[@]}")"
  for name in a b c; do
    grep -qx "$name: parts 1-4 of 4 (job [0-9]*), join (job [0-9]*)" <<<"$said" || fail "submit said: $said"
  done
  for ((i = 0; i < 300; i++)); do
    said="$("$cluster" status "$out")"
    grep -q "^a: running" <<<"$said" && break
    sleep 0.2
  done
  grep -qx "a: running (0 of 4 parts done)" <<<"$said" &&
    grep -qE "^b: (pending|running) \(0 of 4 parts done\)$" <<<"$said" &&
    grep -qE "^c: (pending|running) \(0 of 4 parts done\)$" <<<"$said" ||
    fail "status while the first parts run: $said"
  touch "$work/go"
  for name in a b c; do
    "$tools/chromaloom-decode" "${decode[@]}" "$work/captures/$name.s16" "$work/$name.y4m"
  done
  said="$(settle "$out")"
  [ "$said" = $'a: done\nb: done\nc: done' ] || fail "status after the run: $said"
  for name in a b c; do
    cmp "$work/$name.y4m" "$out/$name.y4m" || fail "$name.y4m from the cluster differs from the one-piece run"
    [ ! -e "$out/.parts/$name" ] || fail "the parts of $name were left behind: $(ls "$out/.parts/$name")"
  done
  said="$("${submit[@]}" "$out" "$work/captures" -- "${decode[@]}")"
  [ "$said" = "a: done ($out/a.y4m), skipped"$'\n'"b: done ($out/b.y4m), skipped"$'\n'"c: done ($out/c.y4m), skipped" ] ||
    fail "a second submit of finished captures said: $said"
  [ -z "$(queued)" ] || fail "a second submit of finished captures queued: $(queued)"
  echo "three captures in four parts each, byte for byte as in one piece: $((SECONDS - start)) s"

  # One part cancelled and a capture the decoder refuses: both failed; submit again runs only what is missing.
  out="$work/again"
  said="$("${submit[@]}" --sbatch-args "--hold" "$out" "$work/captures/a.s16" "$work/blank.s16" -- "${decode[@]}")"
  local array
  array="$(sed -n 's/^a: parts 1-4 of 4 (job \([0-9]*\)).*/\1/p' <<<"$said")"
  [ -n "$array" ] || fail "submit said: $said"
  said="$("$cluster" status "$out")"
  [ "$said" = $'a: pending (0 of 4 parts done)\nblank: pending (0 of 1 parts done)' ] || fail "status of held jobs: $said"
  local before
  before="$(queued)"
  said="$("${submit[@]}" "$out" "$work/captures/a.s16" "$work/blank.s16" -- "${decode[@]}")"
  grep -q "^a: already queued or running (jobs .*), skipped$" <<<"$said" &&
    grep -q "^blank: already queued or running (jobs .*), skipped$" <<<"$said" ||
    fail "a submit while jobs are queued said: $said"
  [ "$(queued)" = "$before" ] || fail "a submit while jobs are queued added jobs:"$'\n'"$(queued)"

  scancel "${array}_2"
  # shellcheck disable=SC2046
  scontrol release $(squeue --noheader --user="$(id -un)" --format=%A | sort -u)
  said="$(settle "$out")"
  grep -qx "a: failed (3 of 4 parts done)" <<<"$said" &&
    grep -qx "  part 2 of 4: no log (cancelled before it started)" <<<"$said" &&
    grep -qx "blank: failed (0 of 1 parts done)" <<<"$said" &&
    grep -qE "^  part 1 of 1 \(.*/blank/part-1-of-1.log\):$" <<<"$said" &&
    [ "$(grep -c '^    ' <<<"$said")" -ge 2 ] ||
    fail "status after a cancelled part and a refused capture:"$'\n'"$said"
  local parts=("$out/.parts/a/part-"{1,3,4}"-of-4.y4m") logs=("$out/.jobs/logs/a/part-"{1,3,4}"-of-4.log")
  local parts_before logs_before
  parts_before="$(identity "${parts[@]}")"
  logs_before="$(identity "${logs[@]}")"

  said="$("${submit[@]}" --sbatch-args "--hold" "$out" "$work/captures/a.s16" -- "${decode[@]}")"
  array="$(sed -n 's/^a: parts 2 of 4 (job \([0-9]*\)), join (job [0-9]*)$/\1/p' <<<"$said")"
  [ -n "$array" ] || fail "a submit after a cancelled part said: $said"
  [ "$(queued | grep -c "_")" = 1 ] && queued | grep -q "^${array}_2 chromaloom:a PENDING$" ||
    fail "a submit after a cancelled part queued:"$'\n'"$(queued)"
  [ "$(identity "${parts[@]}")" = "$parts_before" ] || fail "the parts already there were touched by submit"
  # shellcheck disable=SC2046
  scontrol release $(squeue --noheader --user="$(id -un)" --format=%A | sort -u)
  said="$(settle "$out")"
  grep -qx "a: done" <<<"$said" || fail "status after the missing part was decoded: $said"
  cmp "$work/a.y4m" "$out/a.y4m" || fail "a.y4m made of parts of two submissions differs from the one-piece run"
  [ "$(identity "${logs[@]}")" = "$logs_before" ] || fail "the logs of parts 1, 3 and 4 changed: they ran again"

  # A cancelled submission: nothing left in the queue, and status tells of no stale log.
  said="$("${submit[@]}" --sbatch-args "--hold" "$out" "$work/blank.s16" -- "${decode[@]}")"
  grep -q "^blank: parts 1 of 1 " <<<"$said" || fail "a submit of the refused capture said: $said"
  "$cluster" cancel "$out" | grep -q "^cancelled jobs [0-9]* [0-9]*$" || fail "cancel did not cancel two jobs"
  [ -z "$(queued)" ] || fail "jobs left after cancel: $(queued)"
  said="$("$cluster" status "$out")"
  [ "$said" = $'a: done\nblank: failed (0 of 1 parts done)\n  part 1 of 1: no log (cancelled before it started)' ] ||
    fail "status after cancel: $said"
  echo "whole test: $((SECONDS - start)) s"
}

case "$mode" in
  errors) errors ;;
  slurm) slurm ;;
  *) echo "usage: $0 errors|slurm TOOLS_DIR" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all passed"
