#!/usr/bin/env bash
# A one-node Slurm (munged, slurmctld, slurmd) living in a temporary folder, for the tests.
#
# Sourced:   source scripts/slurm.sh; slurm_start   ... slurm_stop
#   slurm_start exports SLURM_CONF (all the client commands need) and installs an EXIT trap that calls
#   slurm_stop; a caller that sets its own EXIT trap afterwards calls slurm_stop from it.
# Called:    scripts/slurm.sh [COMMAND...]
#   brings the cluster up, runs COMMAND (default: a shell) with SLURM_CONF set, and stops it again.
#
# Nothing outside the folder is touched: own munge key and socket, own state and spool folders, free ports.
# The daemons are stopped by the process ids recorded when they were started.

# slurm_free_port: a TCP port nobody listens on or has taken (from /proc, which every Linux has).
slurm_free_port() {
  local used=" " table local_address port _
  for table in /proc/net/tcp /proc/net/tcp6; do
    [ -r "$table" ] || continue
    while read -r _ local_address _; do
      [ "$local_address" = local_address ] || used+="$((16#${local_address##*:})) "
    done < "$table"
  done
  while :; do
    # Below the range the kernel hands out to outgoing connections (32768 and up).
    port=$((20000 + RANDOM % 12000))
    if [[ "$used" != *" $port "* ]] && [ "$port" != "${SLURM_TEST_CTLD_PORT:-}" ]; then
      echo "$port"
      return
    fi
  done
}

slurm_start() {
  local host cpus user dir
  host="$(hostname -s)"
  cpus="$(nproc)"
  user="$(id -un)"
  dir="$(mktemp -d "${TMPDIR:-/tmp}/chromaloom-slurm.XXXXXX")"
  SLURM_TEST_DIR="$dir"
  SLURM_TEST_PIDS=()
  trap slurm_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
  chmod 700 "$dir" "$dir/munge"

  head -c 1024 /dev/urandom > "$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  # Each daemon in a session of its own (setsid, which here execs without forking, so $! is the daemon):
  # a Ctrl+C or a SIGTERM sent to the caller's process group reaches only the caller, whose trap then
  # cancels the jobs before it stops the daemons.
  setsid munged --foreground --force \
    --key-file="$dir/munge/munge.key" --socket="$dir/munge/socket" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed" \
    --log-file="$dir/munge/munged.log" > "$dir/munge/stderr" 2>&1 &
  SLURM_TEST_PIDS+=($!)

  SLURM_TEST_CTLD_PORT="$(slurm_free_port)"
  local slurmd_port
  slurmd_port="$(slurm_free_port)"
  cat > "$dir/slurm.conf" <<EOF
ClusterName=chromaloom
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$SLURM_TEST_CTLD_PORT
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=bf_interval=1
MpiDefault=none
ReturnToService=2
KillWait=2
MinJobAge=60
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="$dir/slurm.conf"

  # Both in the foreground (-D), so that $! is the daemon itself; -i: no state to recover.
  setsid slurmctld -D -i -f "$SLURM_CONF" > "$dir/slurmctld.stderr" 2>&1 &
  SLURM_TEST_PIDS+=($!)
  setsid slurmd -D -f "$SLURM_CONF" > "$dir/slurmd.stderr" 2>&1 &
  SLURM_TEST_PIDS+=($!)

  local i state=""
  for ((i = 0; i < 300; i++)); do
    state="$(sinfo --noheader --format=%t 2>/dev/null || true)"
    [ "$state" = idle ] && break
    sleep 0.1
  done
  if [ "$state" != idle ]; then
    echo "slurm.sh: the node did not become idle within 30 s (state: ${state:-no answer}); logs:" >&2
    tail -n 20 "$dir"/*.log "$dir"/*.stderr "$dir/munge/munged.log" >&2 2>/dev/null || true
    return 1
  fi
  echo "Slurm is up: SLURM_CONF=$SLURM_CONF (node $host, $cpus CPUs)"
}

slurm_stop() {
  [ -n "${SLURM_TEST_DIR:-}" ] || return 0
  # Jobs first, so that no slurmstepd outlives the daemons.
  if [ "${#SLURM_TEST_PIDS[@]}" -ge 3 ] && kill -0 "${SLURM_TEST_PIDS[1]}" 2>/dev/null; then
    local ids i
    ids="$(squeue --noheader --format=%A 2>/dev/null | sort -u || true)"
    if [ -n "$ids" ]; then
      # shellcheck disable=SC2086
      scancel $ids 2>/dev/null || true
      for ((i = 0; i < 50; i++)); do
        [ -z "$(squeue --noheader --format=%A 2>/dev/null)" ] && break
        sleep 0.1
      done
    fi
  fi
  local pid
  for pid in "${SLURM_TEST_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SLURM_TEST_PIDS[@]}"; do
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$SLURM_TEST_DIR"
  SLURM_TEST_DIR=""
  unset SLURM_CONF
  SLURM_TEST_PIDS=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  source "$(dirname "$0")/common.sh"
  install_missing slurm-wlm munge
  slurm_start
  if [ "$#" -eq 0 ]; then set -- "${SHELL:-bash}"; fi
  status=0
  "$@" || status=$?
  exit "$status"
fi
