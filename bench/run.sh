#!/usr/bin/env bash
# Puts Tavolin beside its peers: the least a Qt 6 Widgets window costs (the
# floor, bench/floor.cpp) and Debian's cron. Measures memory, idle wakeups,
# start-up, the cost of one tick and of one launch, and the timer's accuracy,
# then prints one table.
#
#   bench/run.sh [BUILD]        BUILD holds the tavolin executable (default build)
#
# Settings (environment): BENCH_MINUTES   length of the real-time phase (default 6, >= 5)
#                         BENCH_WAKE_MIN  wakeup window inside it (default 5, >= 3)
#                         BENCH_RUNS      start-up runs per program (default 9)
#                         BENCH_COPIES    copies per idle wakeup case (default 3)
# Raw data stays in BUILD/bench-run. Needs root or sudo only to install what is
# missing and to give cron its job file; without root cron's figures are skipped.
set -euo pipefail

BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TAVOLIN=$BUILD/tavolin
OUT=$BUILD/bench-run
MINUTES=${BENCH_MINUTES:-6}
WAKE_MIN=${BENCH_WAKE_MIN:-5}
RUNS=${BENCH_RUNS:-9}
COPIES=${BENCH_COPIES:-3}
CRON_IDLE_MIN=3   # cron's wakeups without jobs, counted from its start
CRON_FILE=/etc/cron.d/tavolin-bench
T_START=$(date +%s)

[ -x "$TAVOLIN" ] || { echo "bench: no $TAVOLIN (run make build first)" >&2; exit 1; }
(( MINUTES >= 2 && WAKE_MIN >= 1 && WAKE_MIN < MINUTES )) ||
  { echo "bench: need BENCH_MINUTES >= 2 and 1 <= BENCH_WAKE_MIN < BENCH_MINUTES" >&2; exit 1; }
(( MINUTES >= 5 && WAKE_MIN >= 3 )) ||
  echo "bench: note: shorter than 5 minutes of ticks or 3 of wakeups; figures are a trial" >&2

log() { printf '[bench %4ds] %s\n' $(( $(date +%s) - T_START )) "$*" >&2; }

# --- What the benchmark needs -------------------------------------------------

if [ "$(id -u)" -eq 0 ]; then SUDO=(); IS_ROOT=1
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then SUDO=(sudo -n); IS_ROOT=0
else SUDO=(); IS_ROOT=0; fi
CAN_ROOT=$(( IS_ROOT || ${#SUDO[@]} > 0 ))

# The window watcher reads X events itself (libx11-dev): no xdotool polling.
PACKAGES=(cron xvfb libx11-dev gcc g++ libc6-dev pkg-config qt6-base-dev libglib2.0-dev
          python3)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' ||
    missing+=("$p")
done
if (( ${#missing[@]} )); then
  if (( CAN_ROOT )); then
    log "installing ${missing[*]}"
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "bench: missing packages ${missing[*]} and no root or sudo to install them" >&2
    exit 1
  fi
fi

rm -rf "$OUT"
mkdir -p "$OUT/bin" "$OUT/runs"
log "building the helpers"
gcc -O2 -static -Wall -Wextra -o "$OUT/bin/stamp" "$HERE/stamp.c"
gcc -O2 -Wall -Wextra -o "$OUT/bin/watch" "$HERE/watch.c" $(pkg-config --cflags --libs x11)
gcc -O2 -Wall -Wextra -o "$OUT/bin/spawn" "$HERE/spawn.c" $(pkg-config --cflags --libs glib-2.0)
gcc -O2 -Wall -Wextra -o "$OUT/bin/slack" "$HERE/slack.c"
g++ -O2 -std=c++20 -fPIC -Wall -Wextra -o "$OUT/bin/floor" "$HERE/floor.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets)
STAMP=$OUT/bin/stamp
WATCH=$OUT/bin/watch

# --- Cleaning up: only what this script started ---------------------------------

PIDS=()          # programs we started (watch waits for each and reaps it)
declare -A WATCHER  # name -> pid of its watcher
XVFB_PID=
CRON_PID=
CRON_FILE_OURS=0
cleanup() {
  set +e
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$CRON_PID" ] && "${SUDO[@]}" kill "$CRON_PID" 2>/dev/null
  (( CRON_FILE_OURS )) && "${SUDO[@]}" rm -f "$CRON_FILE"
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$OUT/xdg"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own for the window timings (no window manager: a window is
# mapped the moment the program asks for it).
exec {XFD}> "$OUT/xvfb.display"
Xvfb -displayfd "$XFD" -screen 0 1280x1024x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
exec {XFD}>&-
for _ in $(seq 100); do [ -s "$OUT/xvfb.display" ] && break; sleep 0.1; done
[ -s "$OUT/xvfb.display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
XDISPLAY=:$(head -1 "$OUT/xvfb.display")

# --- Instances ---------------------------------------------------------------------

# Each copy of Tavolin gets a folder of its own (its cron file and log live
# beside the executable) and a runtime folder of its own (one copy per user).
mkdir -p "$OUT/xdg"
new_xdg() { local d; d=$(mktemp -d "$OUT/xdg/run.XXXXXX"); chmod 700 "$d"; echo "$d"; }

# The cron files: 20 entries each. CRLF as the DOS editors wrote it.
cron_20() {  # interval stampfile
  local i
  for i in $(seq 20); do printf '%s %s %s %d\r\n' "$1" "$STAMP" "$2" "$i"; done
}

# tavolin_dir NAME -> a fresh folder with a copy of the program; prints its path
tavolin_dir() {
  local d=$OUT/runs/$1
  mkdir -p "$d"
  cp "$TAVOLIN" "$d/tavolin"
  echo "$d"
}

# start_watched NAME PLATFORM [watch options] -- PROGRAM...: runs the program
# under the watcher in the background; the watcher's report goes to
# OUT/runs/NAME.watch. Prints nothing; waits until the program's pid is known.
start_watched() {
  local name=$1 platform=$2
  shift 2
  local report=$OUT/runs/$name.watch xdg
  xdg=$(new_xdg)
  if [ "$platform" = xcb ]; then
    env XDG_RUNTIME_DIR="$xdg" DISPLAY="$XDISPLAY" QT_QPA_PLATFORM=xcb \
      "$WATCH" "$@" >"$report" 2>"$OUT/runs/$name.err" &
  else
    env -u DISPLAY XDG_RUNTIME_DIR="$xdg" QT_QPA_PLATFORM=offscreen \
      "$WATCH" "$@" >"$report" 2>"$OUT/runs/$name.err" &
  fi
  WATCHER[$name]=$!
  local i
  for i in $(seq 200); do grep -q '^pid ' "$report" 2>/dev/null && break; sleep 0.02; done
  PIDS+=("$(pid_of "$name")")
}
# The watcher of NAME ends once its program has ended.
wait_watcher() { wait "${WATCHER[$1]}" 2>/dev/null || true; }
pid_of() { awk '/^pid /{print $2; exit}' "$OUT/runs/$1.watch"; }
wait_for_line() {  # NAME PREFIX TIMEOUT_S
  local i
  for i in $(seq $(( $3 * 20 ))); do
    grep -q "^line [0-9]* $2" "$OUT/runs/$1.watch" 2>/dev/null && return 0
    grep -q '^timeout' "$OUT/runs/$1.watch" 2>/dev/null && return 1
    sleep 0.05
  done
  return 1
}
stop_pid() {  # PID: ends one program we started and forgets it
  local p=$1 q keep=()
  kill "$p" 2>/dev/null || true
  for q in "${PIDS[@]}"; do [ "$q" = "$p" ] || keep+=("$q"); done
  PIDS=("${keep[@]}")
}

# Voluntary context switches of a process, summed over all its threads.
ctx_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/{s+=$2} END{print s+0}'
}
threads_of() { ls /proc/"$1"/task 2>/dev/null | wc -l; }
smaps() {  # NAME PID -> one line "NAME rss pss anon private_clean private_dirty" in kB
  "${SUDO[@]}" cat /proc/"$2"/smaps_rollup | awk -v n="$1" '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Anonymous:/{a=$2}
                 /^Private_Clean:/{c=$2} /^Private_Dirty:/{d=$2}
                 END{print n, r, p, a, c, d}'
}

# --- cron: the system's if it runs, else one of our own in the foreground ---------

: >"$OUT/cron.txt"
CRON_MAIN=
if (( ! CAN_ROOT )); then
  echo "skipped not root" >"$OUT/cron.txt"
elif [ -e "$CRON_FILE" ]; then
  echo "bench: $CRON_FILE exists already; cron's figures are skipped" >&2
  echo "skipped $CRON_FILE exists" >"$OUT/cron.txt"
else
  sys_cron=$(pgrep -o -x cron || true)
  if [ -n "$sys_cron" ]; then
    echo "system $sys_cron" >"$OUT/cron.txt"
    CRON_MAIN=$sys_cron
  else
    "${SUDO[@]}" cron -f >"$OUT/cron.log" 2>&1 &
    CRON_PID=$!
    sleep 0.5
    # With sudo the daemon is sudo's child; take the cron process itself.
    if (( IS_ROOT )); then CRON_MAIN=$CRON_PID; else CRON_MAIN=$(pgrep -n -x cron); fi
    echo "own $CRON_MAIN" >"$OUT/cron.txt"
  fi
  # Its wakeups without jobs are counted over its first CRON_IDLE_MIN minutes.
  CRON_IDLE0="$(ctx_switches "$CRON_MAIN") $(date +%s%N)"
  CRON_T0=$(date +%s)
  smaps cron "$CRON_MAIN" >>"$OUT/memory.txt"
fi

# --- Phase 1: memory (offscreen), one copy at a time -------------------------------

log "memory: Tavolin, the floor and the floor with a menu bar, idle, 3 runs each"
for r in 1 2 3; do
  d=$(tavolin_dir "mem-tavolin-$r")
  cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
  start_watched "mem-tavolin-$r" offscreen -l "$d/tavolin.log" -p 'Launched cron at ' -t 20 \
    -- "$d/tavolin"
  wait_for_line "mem-tavolin-$r" 'Launched cron at ' 20 ||
    { echo "bench: Tavolin did not start its scheduler" >&2; exit 1; }
  sleep 5
  p=$(pid_of "mem-tavolin-$r")
  smaps tavolin "$p" >>"$OUT/memory.txt"
  stop_pid "$p"
  wait_watcher "mem-tavolin-$r"

  for f in floor floor-menu; do
    args=()
    [ "$f" = floor-menu ] && args=(menu)
    start_watched "mem-$f-$r" offscreen -- "$OUT/bin/floor" "${args[@]}"
    sleep 5
    p=$(pid_of "mem-$f-$r")
    smaps "$f" "$p" >>"$OUT/memory.txt"
    stop_pid "$p"
    wait_watcher "mem-$f-$r"
  done
done

# --- Phase 1: start-up under Xvfb, interleaved ---------------------------------------

log "start-up: $RUNS runs each under Xvfb (plus one warm-up)"
for r in $(seq 0 "$RUNS"); do
  d=$(tavolin_dir "start-tavolin-$r")
  cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
  start_watched "start-tavolin-$r" xcb -m 'Tavolin 1.0' -l "$d/tavolin.log" \
    -p 'Tavolin program was begun at ' -p 'Launched cron at ' -t 20 -k -- "$d/tavolin"
  wait_watcher "start-tavolin-$r"
  start_watched "start-floor-$r" xcb -m 'Floor 1.0' -t 20 -k -- "$OUT/bin/floor"
  wait_watcher "start-floor-$r"
  start_watched "start-floormenu-$r" xcb -m 'Floor 1.0' -t 20 -k -- "$OUT/bin/floor" menu
  wait_watcher "start-floormenu-$r"
  PIDS=()
done

# --- Phase 1: the bare cost of a start ------------------------------------------------

log "launch: posix_spawn and g_spawn_async, small and with Tavolin's memory as ballast"
RSS_MB=$(awk '$1=="tavolin"{s+=$2; n++} END{printf "%d", s/n/1024+0.5}' "$OUT/memory.txt")
mkdir -p "$OUT/spawn-small" "$OUT/spawn-ballast"
"$OUT/bin/spawn" -n 200 -r 10 "$STAMP" "$OUT/spawn-small" >"$OUT/spawn-small/calls.out"
"$OUT/bin/spawn" -b "$RSS_MB" -n 100 -r 10 "$STAMP" "$OUT/spawn-ballast" \
  >"$OUT/spawn-ballast/calls.out"
echo "$RSS_MB" >"$OUT/spawn-ballast/mb"

# --- Phase 2: real time, everything at once ----------------------------------------------

# Tavolin's ticks should not coincide with cron's start of a minute (cron runs
# its jobs a second or two after the full minute): start where the second is
# between 15 and 45.
while :; do s=$(( 10#$(date +%S) )); (( s >= 15 && s <= 45 )) && break; sleep 1; done

log "real time: $MINUTES minutes of ticks; wakeups over $WAKE_MIN minutes"
d=$(tavolin_dir timer)
cron_20 1 "$d/stamps.txt" >"$d/cronfile.tab"
start_watched timer offscreen -l "$d/tavolin.log" -p 'Launched cron at ' -t 30 -- "$d/tavolin"
TIMER_DIR=$d
TP=$(pid_of timer)

# Idle copies for the wakeups: the scheduler stopped by a cron file that fails
# to load (its message box stays open), running with 20 entries of which none
# comes due, and the floor; offscreen, and once each on the X display.
WAKE=()
for c in $(seq "$COPIES"); do
  d=$(tavolin_dir "wake-stopped-$c")
  printf 'every 5 minutes\r\n' >"$d/cronfile.tab"
  start_watched "wake-stopped-$c" offscreen -- "$d/tavolin"
  WAKE+=("stopped wake-stopped-$c offscreen")
  d=$(tavolin_dir "wake-running-$c")
  cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
  start_watched "wake-running-$c" offscreen -- "$d/tavolin"
  WAKE+=("running wake-running-$c offscreen")
  start_watched "wake-floor-$c" offscreen -- "$OUT/bin/floor"
  WAKE+=("floor wake-floor-$c offscreen")
done
d=$(tavolin_dir wake-stopped-x)
printf 'every 5 minutes\r\n' >"$d/cronfile.tab"
start_watched wake-stopped-x xcb -- "$d/tavolin"
WAKE+=("stopped wake-stopped-x xcb")
d=$(tavolin_dir wake-running-x)
cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
start_watched wake-running-x xcb -- "$d/tavolin"
WAKE+=("running wake-running-x xcb")
start_watched wake-floor-x xcb -- "$OUT/bin/floor"
WAKE+=("floor wake-floor-x xcb")

# The control for the timer: how late a plain one-minute poll() and a timerfd end.
"$OUT/bin/slack" poll $(( MINUTES - 1 )) >"$OUT/slack-poll.txt" &
SLACK_POLL=$!
"$OUT/bin/slack" timerfd $(( MINUTES - 1 )) >"$OUT/slack-timerfd.txt" &
SLACK_TFD=$!
PIDS+=("$SLACK_POLL" "$SLACK_TFD")

# Counting starts 40 s in: Qt's pixmap cache arms a one-off flush timer 30 s
# after a styled widget is first painted, a start-up cost, not an idle one.
PHASE2=$(date +%s)
WAKE_FROM=$(( PHASE2 + 40 ))
WAKE_TO=$(( WAKE_FROM + WAKE_MIN * 60 ))
TIMER_TO=$(( PHASE2 + MINUTES * 60 + 30 ))   # latest end of the timer copy
want=$(( MINUTES * 20 ))
: >"$OUT/wake.txt"
declare -A CTX0
wake_started=0 wake_done=0 timer_done=0 cron_jobs=0
while (( ! wake_done || ! timer_done )); do
  now=$(date +%s)
  if (( ! wake_started && now >= WAKE_FROM )); then
    for w in "${WAKE[@]}"; do
      read -r _ name _ <<<"$w"
      CTX0[$name]="$(ctx_switches "$(pid_of "$name")") $(date +%s%N)"
    done
    CTX_TIMER0="$(ctx_switches "$TP") $(date +%s%N)"
    wake_started=1
  fi
  # cron gets its jobs once it has been idle for CRON_IDLE_MIN minutes.
  if [ -n "$CRON_MAIN" ] && (( ! cron_jobs && now - CRON_T0 >= CRON_IDLE_MIN * 60 )); then
    echo "cron-idle cron cron $CRON_IDLE0 $(ctx_switches "$CRON_MAIN") $(date +%s%N)" \
         "$(threads_of "$CRON_MAIN")" >"$OUT/wake-cron-idle.txt"
    "${SUDO[@]}" rm -f "$OUT/cron-stamps.txt"
    tmp=$(mktemp)
    # The jobs run as the user who runs Tavolin here.
    for i in $(seq 20); do echo "* * * * * $(id -un) $STAMP $OUT/cron-stamps.txt $i"; done >"$tmp"
    "${SUDO[@]}" install -m 0644 -o root -g root "$tmp" "$CRON_FILE"
    CRON_FILE_OURS=1
    rm -f "$tmp"
    CTX_CRON0="$(ctx_switches "$CRON_MAIN") $(date +%s%N)"
    cron_jobs=1
  fi
  if (( wake_started && ! wake_done && now >= WAKE_TO )); then
    for w in "${WAKE[@]}"; do
      read -r kind name platform <<<"$w"
      p=$(pid_of "$name")
      echo "$kind $name $platform ${CTX0[$name]} $(ctx_switches "$p") $(date +%s%N)" \
           "$(threads_of "$p")" >>"$OUT/wake.txt"
    done
    echo "launching timer offscreen $CTX_TIMER0 $(ctx_switches "$TP") $(date +%s%N)" \
         "$(threads_of "$TP")" >>"$OUT/wake.txt"
    for w in "${WAKE[@]}"; do
      read -r _ name _ <<<"$w"
      stop_pid "$(pid_of "$name")"
      wait_watcher "$name"
    done
    wake_done=1
  fi
  if (( ! timer_done )); then
    n=0
    [ -e "$TIMER_DIR/stamps.txt" ] && n=$(wc -l <"$TIMER_DIR/stamps.txt")
    if (( n >= want || now >= TIMER_TO )); then
      sleep 1
      stop_pid "$TP"
      wait_watcher timer
      timer_done=1
    fi
  fi
  sleep 1
done
wait "$SLACK_POLL" "$SLACK_TFD" 2>/dev/null || true
if (( cron_jobs )); then
  echo "cron cron cron $CTX_CRON0 $(ctx_switches "$CRON_MAIN") $(date +%s%N)" \
       "$(threads_of "$CRON_MAIN")" >>"$OUT/wake.txt"
  cat "$OUT/wake-cron-idle.txt" >>"$OUT/wake.txt"
  "${SUDO[@]}" rm -f "$CRON_FILE"
  CRON_FILE_OURS=0
fi
if [ -n "$CRON_PID" ]; then
  "${SUDO[@]}" kill "$CRON_PID" 2>/dev/null || true
  wait "$CRON_PID" 2>/dev/null || true
  CRON_PID=
fi

log "analysing"
python3 "$HERE/analyze.py" "$OUT" | tee "$OUT/table.md"
log "done in $(( $(date +%s) - T_START )) s"
