#!/usr/bin/env bash
# Puts Tavolin beside its peers: the least a Qt 6 Widgets program with
# Tavolin's window and menu bar costs (the floor, bench/floor.cpp) and
# Debian's cron. Measures start-up and memory on X11 (Xvfb) and on Wayland
# (sway headless), idle wakeups, the cost of one tick and of one launch, the
# timer's accuracy (also while processes flood the one-copy socket), the
# reading of a 1 GiB cron file, tavolin-check --log on a log of 100 MB
# beside wc -l and on a journal of 100,000 Tavolin records, and
# tavolin-check FILE on a cron file of 2 GiB, then prints one table (see
# bench/RESULTS.md).
#
#   bench/run.sh [BUILD]        BUILD holds the tavolin executable (default build)
#
# Settings (environment): BENCH_MINUTES   length of the real-time phase (default 6, >= 5)
#                         BENCH_WAKE_MIN  wakeup window inside it (default 5, >= 3)
#                         BENCH_RUNS      start-up runs per program (default 9)
#                         BENCH_COPIES    copies per idle wakeup case (default 3)
#                         BENCH_SETTLE    seconds from start-up to the memory reading (3)
#                         BENCH_ONLY      "startup": start-up and memory only (a quick look);
#                                         "wakeups": the idle wakeups only (and cron's
#                                         without jobs); "shared": the 1 GiB cron file and
#                                         the timer with and without a connection flood;
#                                         "log": tavolin-check --log on a 100 MB log only;
#                                         "check": tavolin-check FILE on a 2 GiB cron
#                                         file only;
#                                         "journal": tavolin-check --log on a journal
#                                         of 100,000 Tavolin records only
#                         BENCH_FLOODERS  processes flooding the socket (default 8)
#                         BENCH_QUIET_WAIT  longest wait for other users' Qt programs
#                                         to end before a memory reading (5 s)
# Raw data stays in BUILD/bench-run. Needs root or sudo only to install what is
# missing and to give cron its job file; without root cron's figures are skipped.
# As root, sway and the programs on Wayland run as `nobody` (sway refuses root).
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
SETTLE=${BENCH_SETTLE:-3}
QUIET_WAIT=${BENCH_QUIET_WAIT:-5}
ONLY=${BENCH_ONLY:-}
FLOODERS=${BENCH_FLOODERS:-8}
BENCH_PID=$$
CRON_IDLE_MIN=3   # cron's wakeups without jobs, counted from its start
CRON_FILE=/etc/cron.d/tavolin-bench
T_START=$(date +%s)

case "$ONLY" in ''|startup|wakeups|shared|log|check|journal) ;;
  *) echo "bench: BENCH_ONLY is startup, wakeups, shared, log, check or journal" >&2; exit 1 ;; esac
[ -x "$TAVOLIN" ] && [ -x "$BUILD/tavolin-check" ] && [ -x "$BUILD/bench/floor" ] ||
  { echo "bench: no $TAVOLIN, or no tavolin-check or bench/floor beside it (run make build first)" >&2
    exit 1; }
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
          libsystemd-dev python3 fontconfig sway qt6-wayland time systemd util-linux)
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

# tavolin-check --log on a log of 100 MB, beside wc -l reading the same file:
# a command alone, before anything else runs.
if [ -z "$ONLY" ] || [ "$ONLY" = log ]; then
  log "tavolin-check --log: a 100 MB log, $RUNS runs (plus one warm-up), beside wc -l"
  python3 "$HERE/logread.py" "$OUT" "$BUILD/tavolin-check" "$RUNS"
fi
# tavolin-check FILE on a cron file of 2 GiB, one line: the memory must not
# grow with the file, nor the check fail under a memory limit.
if [ -z "$ONLY" ] || [ "$ONLY" = check ]; then
  log "tavolin-check FILE: a 2 GiB cron file of one line, 5 runs (plus one warm-up), beside 1 MB"
  python3 "$HERE/checkread.py" "$OUT" "$BUILD/tavolin-check" 5
fi
# tavolin-check --log on a journal of 100,000 Tavolin records, read from a
# journald of the bench's own (bench/journald.sh).
if [ -z "$ONLY" ] || [ "$ONLY" = journal ]; then
  log "tavolin-check --log: a journal of 100,000 Tavolin records, $RUNS runs (plus one warm-up)"
  python3 "$HERE/journalread.py" "$OUT" "$BUILD/tavolin-check" "$RUNS"
fi
if [ "$ONLY" = log ] || [ "$ONLY" = check ] || [ "$ONLY" = journal ]; then
  python3 "$HERE/analyze.py" "$OUT" | tee "$OUT/table.md"
  exit 0
fi
log "building the helpers"
gcc -O2 -static -Wall -Wextra -o "$OUT/bin/stamp" "$HERE/stamp.c"
gcc -O2 -Wall -Wextra -o "$OUT/bin/watch" "$HERE/watch.c" $(pkg-config --cflags --libs x11)
gcc -O2 -static -Wall -Wextra -o "$OUT/bin/reap" "$HERE/reap.c"
gcc -O2 -Wall -Wextra -o "$OUT/bin/spawn" "$HERE/spawn.c" $(pkg-config --cflags --libs glib-2.0 libsystemd)
gcc -O2 -Wall -Wextra -o "$OUT/bin/slack" "$HERE/slack.c"
gcc -O2 -Wall -Wextra -o "$OUT/bin/flood" "$HERE/flood.c"
# Tavolin's own cron file reader, from the build's core library.
g++ -O2 -std=c++20 -Wall -Wextra -I"$HERE/../src" -o "$OUT/bin/readcron" "$HERE/readcron.cpp" \
  "$BUILD/src/core/libtavolin_core.a" $(pkg-config --cflags --libs glib-2.0)
STAMP=$OUT/bin/stamp
WATCH=$OUT/bin/watch
PLACES=$HERE/places.sh

# Programs that run on Wayland run as RUN_UID, so their folders (and the
# floor they start) live where that user may write: a folder of ours in /tmp.
if (( IS_ROOT )); then
  RUN_UID=$(id -u nobody 2>/dev/null || true); RUN_GID=$(id -g nobody 2>/dev/null || true)
else
  RUN_UID=$(id -u); RUN_GID=$(id -g)
fi
WTMP=$(mktemp -d /tmp/tavolin-bench.XXXXXX)
chmod 755 "$WTMP"
mkdir -p "$WTMP/runs" "$WTMP/xdg"
# The floor is built with the program (bench/CMakeLists.txt), from its menu table.
cp "$BUILD/bench/floor" "$WTMP/floor"
chmod 755 "$WTMP/floor"
FLOOR=$WTMP/floor

# --- Cleaning up: only what this script started ---------------------------------

PIDS=()          # programs we started (watch waits for each and reaps it)
declare -A WATCHER  # name -> pid of its watcher
XVFB_PID=
SWAY_PID=
CRON_PID=
CRON_FILE_OURS=0
cleanup() {
  set +e
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$CRON_PID" ] && "${SUDO[@]}" kill "$CRON_PID" 2>/dev/null
  (( CRON_FILE_OURS )) && "${SUDO[@]}" rm -f "$CRON_FILE"
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$SWAY_PID" ] && kill "$SWAY_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$OUT/xdg" "$WTMP"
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

# sway headless as the tests run it, as RUN_UID. Without it (or without Qt's
# Wayland plugin) the Wayland rows say why they are missing.
WAYLAND=0
: >"$OUT/wayland.txt"
if [ -z "$RUN_UID" ]; then
  echo "skipped no user nobody to run sway as" >"$OUT/wayland.txt"
elif ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  echo "skipped no Qt Wayland plugin (qt6-wayland)" >"$OUT/wayland.txt"
else
  SWAY_DIR=$WTMP/sway
  mkdir -p "$SWAY_DIR/run" "$SWAY_DIR/home"
  chmod 700 "$SWAY_DIR/run"
  chown "$RUN_UID:$RUN_GID" "$SWAY_DIR/run" "$SWAY_DIR/home"
  printf 'output * mode 1280x1024\nxwayland disable\nfocus_follows_mouse no\n' \
    >"$SWAY_DIR/config"
  chmod 644 "$SWAY_DIR/config"
  as_user=()
  (( IS_ROOT )) && as_user=(setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups)
  env -i PATH=/usr/bin:/bin HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_DIR/run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    "${as_user[@]}" sway --config "$SWAY_DIR/config" >"$OUT/sway.log" 2>&1 &
  SWAY_PID=$!
  for _ in $(seq 200); do
    SWAYSOCK=$(ls "$SWAY_DIR"/run/sway-ipc.*.sock 2>/dev/null | head -1 || true)
    [ -n "$SWAYSOCK" ] && [ -S "$SWAY_DIR/run/wayland-1" ] && break
    kill -0 "$SWAY_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "${SWAYSOCK:-}" ] && [ -S "$SWAY_DIR/run/wayland-1" ]; then
    WAYLAND=1
    WDISPLAY=$SWAY_DIR/run/wayland-1
    echo "sway $(id -un "$RUN_UID")" >"$OUT/wayland.txt"
  else
    echo "skipped sway did not start ($(tail -1 "$OUT/sway.log"))" >"$OUT/wayland.txt"
    kill "$SWAY_PID" 2>/dev/null || true
    SWAY_PID=
  fi
fi

# --- Instances ---------------------------------------------------------------------

# Each copy of Tavolin gets a folder of its own (its cron file and log live
# beside the executable) and a runtime folder of its own (one copy per user).
# On Wayland both are owned by RUN_UID.
mkdir -p "$OUT/xdg"
new_xdg() {  # [PLATFORM]
  local d
  if [ "${1:-}" = wayland ]; then
    d=$(mktemp -d "$WTMP/xdg/run.XXXXXX")
    chown "$RUN_UID:$RUN_GID" "$d"
  else
    d=$(mktemp -d "$OUT/xdg/run.XXXXXX")
  fi
  chmod 700 "$d"
  echo "$d"
}

# The cron files: 20 entries each. CRLF as the DOS editors wrote it.
cron_20() {  # interval stampfile
  local i
  for i in $(seq 20); do printf '%s %s %s %d\r\n' "$1" "$STAMP" "$2" "$i"; done
}

# tavolin_dir NAME [PLATFORM] -> a fresh folder with a copy of the program;
# prints its path. On Wayland the folder is RUN_UID's.
tavolin_dir() {
  local d=$OUT/runs/$1
  [ "${2:-}" = wayland ] && d=$WTMP/runs/$1
  mkdir -p "$d"
  cp "$TAVOLIN" "$d/tavolin"
  [ "${2:-}" = wayland ] && chown -R "$RUN_UID:$RUN_GID" "$d"
  echo "$d"
}

# start_watched NAME PLATFORM [own] [watch options] -- PROGRAM...: runs the
# program under the watcher in the background; the watcher's report goes to
# OUT/runs/NAME.watch. Prints nothing; waits until the program's pid is known.
# With "own" the program runs through bench/places.sh with one-copy places of
# its own (its runtime folder as /run/user/UID): for copies of Tavolin that run
# at the same time as another of the same user. The copies measured for
# start-up and memory run alone and without it, so nothing is timed but the
# program.
declare -A RUNDIR   # name -> the runtime folder of its copy
start_watched() {
  local name=$1 platform=$2 own=0
  shift 2
  [ "${1:-}" = own ] && { own=1; shift; }
  local report=$OUT/runs/$name.watch xdg opts=() as=()
  while (( $# )) && [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  xdg=$(new_xdg "$platform")
  RUNDIR[$name]=$xdg
  if [ "$platform" = wayland ]; then
    # places.sh needs root for its mounts and switches to RUN_UID itself.
    if (( own )); then set -- sh "$PLACES" "$xdg" "$RUN_UID:$RUN_GID" -- "$@"
    else as=(-u "$RUN_UID:$RUN_GID"); fi
  elif (( own )); then
    set -- sh "$PLACES" "$xdg" "$(id -u):$(id -g)" -- "$@"
  fi
  if [ "$platform" = xcb ]; then
    env XDG_RUNTIME_DIR="$xdg" DISPLAY="$XDISPLAY" QT_QPA_PLATFORM=xcb \
      "$WATCH" "${opts[@]}" -- "$@" >"$report" 2>"$OUT/runs/$name.err" &
  elif [ "$platform" = wayland ]; then
    # The program's own runtime folder; the compositor's socket by its path
    # (outside /run/user, so places.sh leaves it where it is).
    env -u DISPLAY HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$xdg" WAYLAND_DISPLAY="$WDISPLAY" \
      XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland \
      "$WATCH" -w "$SWAYSOCK" "${as[@]}" "${opts[@]}" -- "$@" >"$report" \
      2>"$OUT/runs/$name.err" &
  else
    env -u DISPLAY XDG_RUNTIME_DIR="$xdg" QT_QPA_PLATFORM=offscreen \
      "$WATCH" "${opts[@]}" -- "$@" >"$report" 2>"$OUT/runs/$name.err" &
  fi
  WATCHER[$name]=$!
  local i
  for i in $(seq 200); do grep -q '^pid ' "$report" 2>/dev/null && break; sleep 0.02; done
  PIDS+=("$(pid_of "$name")")
}
# The watcher of NAME ends once its program has ended.
wait_watcher() { wait "${WATCHER[$1]}" 2>/dev/null || true; }
# NAME DIR: the copy in DIR started watched, its 20 entries due every minute.
start_minutely() {
  cron_20 1 "$2/stamps.txt" >"$2/cronfile.tab"
  start_watched "$1" offscreen own -l "$2/tavolin.log" -p 'Launched cron at ' -t 30 \
    -- "$2/tavolin"
}
pid_of() { awk '/^pid /{print $2; exit}' "$OUT/runs/$1.watch"; }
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
smaps() {  # PID -> "rss pss anon private_clean private_dirty" in kB
  "${SUDO[@]}" cat /proc/"$1"/smaps_rollup | awk '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Anonymous:/{a=$2}
                 /^Private_Clean:/{c=$2} /^Private_Dirty:/{d=$2}
                 END{print r, p, a, c, d}'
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
  echo "cron - 0 $(smaps "$CRON_MAIN") n/a n/a n/a 0 0 1" >"$OUT/memory-cron.txt"
fi

# --- Phase 1: start-up and memory, each program alone ---------------------------

# Who may share a page with the program while its memory is read. smaps
# counts a library page as private only while no other process maps it, so
# the programs run one at a time and their watcher has exec'ed itself into
# the static bench/reap by the time of the reading. bench/uss.py then counts
# the program's resident pages that no other process of the bench maps (the
# figure the targets hold to, the same whatever other users run), and counts
# the other processes that map the program's libQt6Widgets: one of the bench
# is a fault of the bench (it stops); others are waited out for up to
# QUIET_WAIT seconds for the smaps figures, and each reading says how many
# there were.
# Fontconfig's caches: a program that finds them stale scans every font (tens
# of milliseconds, megabytes of heap). Other programs (a test under
# libfaketime, say) can leave them stale at any time, so they are brought up
# to date before every start, and a start during which they were written again
# is made once more (twice at most).
FC_DIRS=(/var/cache/fontconfig "${XDG_CACHE_HOME:-$HOME/.cache}/fontconfig")
fonts_fresh() { fc-cache >/dev/null 2>&1 || true; }
fonts_stamp() { find "${FC_DIRS[@]}" -maxdepth 1 -newer "$1" 2>/dev/null | wc -l; }

# measure NAME PROGRAM PLATFORM RUN: one start of PROGRAM (tavolin or floor)
# on PLATFORM (xcb or wayland); writes OUT/runs/NAME.watch and a line of
# OUT/memory.txt: "PROGRAM PLATFORM RUN rss pss anon private_clean
# private_dirty alone alone_anon alone_file ours foreign tries" (kB; see uss.py).
measure() {
  local name=$1 prog=$2 platform=$3 run=$4 try cmd=() opts=() d p lib others report
  for try in 1 2 3; do
    report=$OUT/runs/$name.watch
    rm -f "$report"
    if [ "$prog" = tavolin ]; then
      d=$(tavolin_dir "$name" "$platform")
      cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
      [ "$platform" = wayland ] && chown -R "$RUN_UID:$RUN_GID" "$d"
      cmd=("$d/tavolin")
      opts=(-l "$d/tavolin.log" -p 'Tavolin program was begun at ' -p 'Launched cron at ')
    else
      cmd=("$FLOOR")
      opts=()
    fi
    [ "$platform" = xcb ] && opts+=(-m "$( [ "$prog" = tavolin ] && echo 'Tavolin 1.0' || echo 'Floor 1.0')")
    fonts_fresh
    touch "$OUT/fonts.stamp"
    start_watched "$name" "$platform" "${opts[@]}" -t 30 -r "$OUT/bin/reap" -- "${cmd[@]}"
    local i
    for i in $(seq 600); do
      grep -q '^timeout' "$report" && break
      if grep -q '^map ' "$report"; then
        [ "$prog" = floor ] || grep -q '^line [0-9]* Launched cron at ' "$report" && break
      fi
      sleep 0.05
    done
    p=$(pid_of "$name")
    if ! grep -q '^map ' "$report" || [ ! -d /proc/"$p" ]; then
      log "  $name: no window within 30 s"
      stop_pid "$p"; wait_watcher "$name"
      mv "$report" "$report.failed.$try"
      continue
    fi
    if (( $(fonts_stamp "$OUT/fonts.stamp") > 0 && try < 3 )); then
      log "  $name: the font caches were written during the start; once more"
      stop_pid "$p"; wait_watcher "$name"
      mv "$report" "$report.disturbed.$try"
      continue
    fi
    sleep "$SETTLE"
    local alone ours foreign
    for i in $(seq $(( QUIET_WAIT * 2 + 1 ))); do
      alone=$("${SUDO[@]}" python3 "$HERE/uss.py" "$p" "$BENCH_PID")
      read -r _ _ _ ours foreign <<<"$alone"
      (( ours == 0 )) || { echo "bench: another process of the bench maps Qt" >&2; exit 1; }
      (( foreign == 0 )) && break
      sleep 0.5
    done
    echo "$prog $platform $run $(smaps "$p") $alone $try" >>"$OUT/memory.txt"
    stop_pid "$p"
    wait_watcher "$name"
    return 0
  done
}

PLATFORMS=(xcb)
(( WAYLAND )) && PLATFORMS+=(wayland)
: >"$OUT/memory.txt"
if [ "$ONLY" != wakeups ] && [ "$ONLY" != shared ]; then
  log "start-up and memory: $RUNS runs each (plus one warm-up) on ${PLATFORMS[*]}, one program at a time"
  for r in $(seq 0 "$RUNS"); do
    for platform in "${PLATFORMS[@]}"; do
      measure "start-tavolin-$platform-$r" tavolin "$platform" "$r"
      measure "start-floor-$platform-$r" floor "$platform" "$r"
    done
  done
fi
PIDS=()

if [ "$ONLY" = startup ]; then
  log "analysing (start-up and memory only)"
  python3 "$HERE/analyze.py" "$OUT" | tee "$OUT/table.md"
  exit 0
fi

# --- Phase 1: the bare cost of a start ------------------------------------------------

if [ "$ONLY" != wakeups ] && [ "$ONLY" != shared ]; then
  log "launch: posix_spawn and g_spawn_async, small and with Tavolin's memory as ballast;" \
    "with a journal stream and end record"
  RSS_MB=$(awk '$1=="tavolin" && $2=="xcb"{s+=$4; n++} END{printf "%d", s/n/1024+0.5}' "$OUT/memory.txt")
  mkdir -p "$OUT/spawn-small" "$OUT/spawn-ballast"
  # Beside a journald of its own: the launch with its journal stream and end record.
  "$HERE/journald.sh" "$OUT/bin/spawn" -n 200 -r 10 "$STAMP" "$OUT/spawn-small" \
    >"$OUT/spawn-small/calls.out"
  "$HERE/journald.sh" "$OUT/bin/spawn" -b "$RSS_MB" -n 100 -r 10 "$STAMP" "$OUT/spawn-ballast" \
    >"$OUT/spawn-ballast/calls.out"
  echo "$RSS_MB" >"$OUT/spawn-ballast/mb"
fi

# A cron file of 1 GiB, one endless line after its interval: the case that
# reads the whole file (the reader stops at the 20th entry otherwise).
if [ "$ONLY" != wakeups ]; then
  log "reader: a 1 GiB cron file of one line"
  { printf '1 '; head -c 1073741824 /dev/zero | tr '\0' 'x'; } >"$OUT/huge.tab"
  "$OUT/bin/readcron" "$OUT/huge.tab" 5 >"$OUT/reader.txt"
  rm -f "$OUT/huge.tab"
fi

# --- Phase 2: real time, everything at once ----------------------------------------------

# Tavolin's ticks should not coincide with cron's start of a minute (cron runs
# its jobs a second or two after the full minute): start where the second is
# between 15 and 45. Every copy of Tavolin here runs beside others of the same
# user, so each has one-copy places of its own ("own").
if [ "$ONLY" = wakeups ]; then
  log "real time: wakeups over $WAKE_MIN minutes"
else
  while :; do s=$(( 10#$(date +%S) )); (( s >= 15 && s <= 45 )) && break; sleep 1; done
  log "real time: $MINUTES minutes of ticks; wakeups over $WAKE_MIN minutes"
  TIMER_DIR=$(tavolin_dir timer)
  start_minutely timer "$TIMER_DIR"
  TP=$(pid_of timer)
  # The same beside it, while FLOODERS processes connect to its one-copy
  # socket as fast as they can for the whole phase.
  start_minutely flooded "$(tavolin_dir flooded)"
  FP=$(pid_of flooded)
  for i in $(seq 300); do [ -S "${RUNDIR[flooded]}/tavolin.socket" ] && break; sleep 0.1; done
  [ -S "${RUNDIR[flooded]}/tavolin.socket" ] ||
    log "  flooded: no one-copy socket in its own folder after 30 s, the flood connects to" \
        "nothing ($(tail -1 "$OUT/runs/flooded.err" 2>/dev/null))"
  "$OUT/bin/flood" "${RUNDIR[flooded]}/tavolin.socket" "$FLOODERS" $(( MINUTES * 60 + 20 )) \
    >"$OUT/flood.txt" &
  FLOOD_PID=$!
  PIDS+=("$FLOOD_PID")
fi

# Idle copies for the wakeups: the scheduler stopped by a cron file that fails
# to load (its message box stays open), running with 20 entries of which none
# comes due, and the floor (its 60 s timer); offscreen, and once each on the X
# display and on sway.
WAKE=()
(( COPIES_WAKE = COPIES ))
[ "$ONLY" = shared ] && COPIES_WAKE=0
for c in $(seq "$COPIES_WAKE"); do
  d=$(tavolin_dir "wake-stopped-$c")
  printf 'every 5 minutes\r\n' >"$d/cronfile.tab"
  start_watched "wake-stopped-$c" offscreen own -- "$d/tavolin"
  WAKE+=("stopped wake-stopped-$c offscreen")
  d=$(tavolin_dir "wake-running-$c")
  cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
  start_watched "wake-running-$c" offscreen own -- "$d/tavolin"
  WAKE+=("running wake-running-$c offscreen")
  start_watched "wake-floor-$c" offscreen -- "$FLOOR"
  WAKE+=("floor wake-floor-$c offscreen")
done
if [ "$ONLY" != shared ]; then
d=$(tavolin_dir wake-stopped-x)
printf 'every 5 minutes\r\n' >"$d/cronfile.tab"
start_watched wake-stopped-x xcb own -- "$d/tavolin"
WAKE+=("stopped wake-stopped-x xcb")
d=$(tavolin_dir wake-running-x)
cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
start_watched wake-running-x xcb own -- "$d/tavolin"
WAKE+=("running wake-running-x xcb")
start_watched wake-floor-x xcb -- "$FLOOR"
WAKE+=("floor wake-floor-x xcb")
fi
if (( WAYLAND )) && [ "$ONLY" != shared ]; then
  d=$(tavolin_dir wake-stopped-w wayland)
  printf 'every 5 minutes\r\n' >"$d/cronfile.tab"
  start_watched wake-stopped-w wayland own -- "$d/tavolin"
  WAKE+=("stopped wake-stopped-w wayland")
  d=$(tavolin_dir wake-running-w wayland)
  cron_20 1000 "$d/stamps.txt" >"$d/cronfile.tab"
  start_watched wake-running-w wayland own -- "$d/tavolin"
  WAKE+=("running wake-running-w wayland")
  start_watched wake-floor-w wayland -- "$FLOOR"
  WAKE+=("floor wake-floor-w wayland")
fi

# Each copy of Tavolin listens in its own runtime folder; one that ended at
# once (found another copy, or places.sh failed) is named here.
for w in "${WAKE[@]}" ${TP:+"running timer offscreen"}; do
  read -r kind name _ <<<"$w"
  [ "$kind" = floor ] && continue
  for i in $(seq 300); do
    [ -S "${RUNDIR[$name]}/tavolin.socket" ] && break
    kill -0 "$(pid_of "$name")" 2>/dev/null || break
    sleep 0.1
  done
  [ -S "${RUNDIR[$name]}/tavolin.socket" ] ||
    log "  $name: no one-copy socket in its own folder ($(tail -1 "$OUT/runs/$name.err" 2>/dev/null))"
done

# The control for the timer: how late a plain one-minute poll() and a timerfd end.
SLACK_POLL= SLACK_TFD=
if [ "$ONLY" != wakeups ]; then
  "$OUT/bin/slack" poll $(( MINUTES - 1 )) >"$OUT/slack-poll.txt" &
  SLACK_POLL=$!
  "$OUT/bin/slack" timerfd $(( MINUTES - 1 )) >"$OUT/slack-timerfd.txt" &
  SLACK_TFD=$!
  PIDS+=("$SLACK_POLL" "$SLACK_TFD")
fi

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
[ "$ONLY" = wakeups ] && timer_done=1
while (( ! wake_done || ! timer_done )); do
  now=$(date +%s)
  if (( ! wake_started && now >= WAKE_FROM )); then
    for w in "${WAKE[@]}"; do
      read -r _ name _ <<<"$w"
      CTX0[$name]="$(ctx_switches "$(pid_of "$name")") $(date +%s%N)"
    done
    [ -n "${TP:-}" ] && CTX_TIMER0="$(ctx_switches "$TP") $(date +%s%N)"
    wake_started=1
  fi
  # cron gets its jobs once it has been idle for CRON_IDLE_MIN minutes (with
  # the wakeups alone: none, and its idle count ends with theirs).
  if [ -n "$CRON_MAIN" ] && [ "$ONLY" = wakeups ] && [ ! -e "$OUT/wake-cron-idle.txt" ] &&
     (( wake_started && now >= WAKE_TO )); then
    echo "cron-idle cron cron $CRON_IDLE0 $(ctx_switches "$CRON_MAIN") $(date +%s%N)" \
         "$(threads_of "$CRON_MAIN")" >"$OUT/wake-cron-idle.txt"
    cat "$OUT/wake-cron-idle.txt" >>"$OUT/wake.txt"
  fi
  if [ -n "$CRON_MAIN" ] && [ "$ONLY" != wakeups ] &&
     (( ! cron_jobs && now - CRON_T0 >= CRON_IDLE_MIN * 60 )); then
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
    [ -n "${TP:-}" ] &&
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
      stop_pid "$FP"
      wait_watcher flooded
      kill "$FLOOD_PID" 2>/dev/null || true
      wait "$FLOOD_PID" 2>/dev/null || true
      timer_done=1
    fi
  fi
  sleep 1
done
[ -n "$SLACK_POLL" ] && { wait "$SLACK_POLL" "$SLACK_TFD" 2>/dev/null || true; }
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
