#!/bin/bash
# A JACK server of our own for the tests and the benchmark, with the dummy
# driver (no sound hardware) under a server name of our own, so that a
# developer's own JACK server is never touched.
#
#   jack_server.sh start NAME [WATCH_PID]
#       Stops a stale server of that name (left by a run that was killed),
#       starts `jackd -n NAME -R -d dummy -r 48000 -p 256` in the
#       background and returns once it answers (at most 60 s), or fails.
#       -R (real-time, SCHED_FIFO) keeps the dummy driver's cycles on time
#       on a busy machine; where the system refuses it (jackd ends at
#       start), the server runs without it (-r).
#       A guard stops the server once WATCH_PID (by default the caller,
#       e.g. ctest) is gone, so a killed run never leaves it behind.
#   jack_server.sh stop NAME
#       Stops that server (TERM, then KILL after 5 s) and waits until it is
#       gone.
#
# Only processes of this script's own making are ended: the jackd whose
# command line carries exactly `-n NAME`, and our guard, by process id.
set -uo pipefail

cmd=${1:-}
name=${2:-}
if [ -z "$cmd" ] || [ -z "$name" ]; then
  echo "usage: $0 start|stop NAME [WATCH_PID]" >&2
  exit 2
fi

state_dir="${TMPDIR:-/tmp}/quillon-jack-$(id -u)"
mkdir -p "$state_dir"
pidfile="$state_dir/$name.pid"
guardfile="$state_dir/$name.guard"
logfile="$state_dir/$name.log"

# Our clients must never start a server of their own.
export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="$name"
export JACK_NO_AUDIO_RESERVATION=1

# True while PID runs (a zombie that nobody reaps counts as gone: this
# machine's init does not reap orphans at once).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

# True when PID is a jackd serving NAME.
is_our_server() {
  local pid=$1 args i
  [ -r "/proc/$pid/cmdline" ] || return 1
  mapfile -d '' args <"/proc/$pid/cmdline" 2>/dev/null || return 1
  [ "${#args[@]}" -gt 2 ] || return 1
  [ "$(basename -- "${args[0]}")" = jackd ] || return 1
  for ((i = 1; i < ${#args[@]} - 1; i++)); do
    if { [ "${args[i]}" = -n ] || [ "${args[i]}" = --name ]; } && [ "${args[i + 1]}" = "$name" ]; then
      return 0
    fi
  done
  return 1
}

server_pids() {
  local d pid
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    if is_our_server "$pid"; then echo "$pid"; fi
  done
}

# Ends one process and waits (bounded) until it is gone.
end_process() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  for ((i = 0; i < 20; i++)); do
    alive "$pid" || return 0
    sleep 0.1
  done
  echo "jack_server.sh: process $pid did not end" >&2
  return 1
}

# Waits (bounded) for our guard to end; it reaps the server it started.
end_guard() {
  local gpid i
  [ -f "$guardfile" ] || return 0
  gpid=$(cat "$guardfile" 2>/dev/null || true)
  rm -f "$guardfile"
  [ -n "$gpid" ] || return 0
  # Our guard is the `bash -c` whose name carries the server name.
  grep -qF -- "quillon-jack-guard $name" "/proc/$gpid/cmdline" 2>/dev/null || return 0
  for ((i = 0; i < 30; i++)); do
    alive "$gpid" || return 0
    sleep 0.1
  done
  kill -TERM "$gpid" 2>/dev/null || true
}

stop_server() {
  local rc=0 pid
  for pid in $(server_pids); do
    end_process "$pid" || rc=1
  done
  end_guard
  rm -f "$pidfile"
  return $rc
}

# Starts the server in MODE (-R or -r) under a guard; 0 once it answers,
# 2 when jackd ended at start, 1 otherwise.
start_server() {
  local mode=$1 jpid i
  rm -f "$pidfile"
  # The guard starts the server as its child (so that it is reaped when it
  # ends, whatever ends it) and ends it once the watched process is gone.
  setsid bash -c '
      name=$1 watch=$2 pidfile=$3 logfile=$4 mode=$5
      alive() { local s; s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; s=${s##*) }; [ "${s%% *}" != Z ]; }
      jackd -n "$name" "$mode" -d dummy -r 48000 -p 256 </dev/null >"$logfile" 2>&1 &
      jpid=$!
      echo "$jpid" >"$pidfile"
      while alive "$watch" && alive "$jpid"; do sleep 0.5; done
      if alive "$jpid"; then
        kill -TERM "$jpid" 2>/dev/null
        for i in $(seq 50); do alive "$jpid" || break; sleep 0.1; done
        alive "$jpid" && kill -KILL "$jpid" 2>/dev/null
      fi
      wait
  ' "quillon-jack-guard $name" "$name" "$watch" "$pidfile" "$logfile" "$mode" </dev/null >/dev/null 2>&1 &
  echo $! >"$guardfile"
  jpid=
  for ((i = 0; i < 500; i++)); do
    jpid=$(cat "$pidfile" 2>/dev/null || true)
    [ -z "$jpid" ] || break
    sleep 0.02
  done
  if [ -z "$jpid" ]; then
    echo "jack_server.sh: the guard did not start jackd" >&2
    stop_server
    return 1
  fi
  for ((i = 0; i < 600; i++)); do
    if ! alive "$jpid"; then
      echo "jack_server.sh: jackd -n $name $mode ended at start:" >&2
      cat "$logfile" >&2
      stop_server
      return 2
    fi
    if jack_lsp >/dev/null 2>&1; then
      echo "JACK server '$name' is up (pid $jpid, $mode)"
      return 0
    fi
    sleep 0.1
  done
  echo "jack_server.sh: jackd -n $name did not answer within 60 s:" >&2
  cat "$logfile" >&2
  stop_server
  return 1
}

case "$cmd" in
  start)
    watch=${3:-$PPID}
    stop_server || exit 1
    for mode in -R -r; do
      start_server "$mode"
      case $? in
        0) exit 0 ;;
        2) [ "$mode" = -R ] && echo "jack_server.sh: jackd -R ended at start; trying without real-time (-r)" >&2 ;;
        *) exit 1 ;;
      esac
    done
    exit 1
    ;;
  stop)
    if stop_server; then
      echo "JACK server '$name' is stopped"
      exit 0
    fi
    exit 1
    ;;
  *)
    echo "usage: $0 start|stop NAME [WATCH_PID]" >&2
    exit 2
    ;;
esac
