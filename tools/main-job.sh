#!/usr/bin/env bash
# The main job: a service manager, the simulated TV and the shipped agent, each
# started here in a private binder directory; direct commands written into the
# agent's FIFO as a test host would; what the host sees (console and autotest
# log); and everything that was started stopped again.
#
#   tools/main-job.sh                          default scenario, default commands
#   tools/main-job.sh SCENARIO COMMANDS-FILE   one command per line ("#" comments)
#   tools/main-job.sh SCENARIO 'COMMAND'...    commands given inline, e.g. '17 45'
#
# A command is a line of the autotest command format: category, code,
# parameters (category 17 holds the direct commands). Needs root for the
# agent's private mount namespace (tools/agent-sandbox.sh). TV_BIN_DIR=DIR takes
# the programs from another build tree (default build/bin); TV_MAIN_JOB_TMP=DIR
# makes the working directory in DIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/tools/main-job-parts.sh"

DEFAULT_COMMANDS=(
  "17 8"      # the input source, to the autotest log
  "17 1 28"   # switch to DTV and play the current programme
  "17 44"     # count analogue programmes
  "17 45"     # count digital programmes
  "17 88"     # the digital route, to the autotest log
  "17 89 1"   # switch the digital route to cable
  "17 28"     # check the whole digital list for a stable signal
  "17 92"     # zap to the first digital programme that locks
  "17 4 9"    # analogue auto scan (country 9), to its end
  "17 3 9"    # digital auto scan, to its end (on cable: parameters, then a full scan)
)
# Written after the last command: it does nothing and prints nothing, but the
# agent reads it only once the command before it has finished.
SENTINEL="17 0"
START_TIMEOUT=30      # seconds for each part to come up
COMMAND_TIMEOUT=900   # seconds for one command (a full signal check takes minutes)

usage() {
  sed -n '7,9p' "$0" | sed 's/^# *//' >&2
  exit 2
}

given=("$@")
scenario=$root/tvsim/scenarios/default.json
commands=("${DEFAULT_COMMANDS[@]}")
if (($#)); then
  [[ $1 == -h || $1 == --help ]] && usage
  (($# >= 2)) || usage
  scenario=$1; shift
  [[ -f $scenario ]] || { echo "main-job: no such scenario file: $scenario" >&2; exit 2; }
  commands=()
  if (($# == 1)) && [[ -f $1 ]]; then
    while IFS= read -r line || [[ -n $line ]]; do
      line=${line%%#*}
      line=$(echo "$line" | xargs)
      [[ -n $line ]] && commands+=("$line")
    done <"$1"
  else
    commands=("$@")
  fi
  ((${#commands[@]})) || { echo "main-job: no commands to send" >&2; exit 2; }
fi

bin=${TV_BIN_DIR:-$root/build/bin}  # another build tree's programs, e.g. for tests
for program in servicemanager tvsim autotest; do
  [[ -x $bin/$program ]] || { echo "main-job: $bin/$program is not built yet (tools/setup.sh normal)" >&2; exit 1; }
done
# Refuse a broken scenario before anything starts.
"$bin/tvsim" --check "$scenario" >/dev/null || exit 2

if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
  echo "main-job: the agent's fixed paths need a private mount namespace, which only root can make; run it as root: sudo tools/demo.sh${given[*]+$(printf ' %q' "${given[@]}")}"
  exit 1
fi

clear_leftovers
make_job_dir work
export BINDER_SOCKET_DIR=$work/binder
mkdir -m 0700 "$BINDER_SOCKET_DIR" "$work/customer"
echo "console=ttyS0 root=/dev/mmcblk0p2 autotest=true quiet" >"$work/cmdline"

# Every part runs as a job of its own (its own process group), so stopping a
# part stops all its processes and nothing else (tools/main-job-parts.sh).
set -m
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE  # a write nobody reads fails instead of killing us

section() { printf '\n== %s\n' "$*"; }
indent() { sed 's/^/   /'; }

# Prints the complete lines a log gained since the offset (bytes) held in the
# named variable, and moves the offset past them. The sentinel's line is
# left out: it is ours, not the host's.
show_new() {  # file offset-variable
  local LC_ALL=C file=$1 var=$2 new complete
  new=$(tail -c "+$((${!var} + 1))" "$file"; printf .)
  new=${new%.}
  [[ $new == *$'\n'* ]] || return 0
  complete=${new%$'\n'*}$'\n'
  printf -v "$var" %d "$((${!var} + ${#complete}))"
  printf '%s' "$complete" | awk -v s="get command $SENTINEL" -v r="autotest: result \"$SENTINEL\" " \
    '$0 == s { skip = 1; next } skip && $0 == "" { skip = 0; next } index($0, r) == 1 { next } { skip = 0; print }' | indent
}

# Waits until a line equal to text appears after line number `after` of the
# file, showing what arrives meanwhile; fails when `alive` (a pid) or any other
# part ends first, saying which.
wait_line() {  # file offset-variable after text timeout alive what
  local file=$1 var=$2 after=$3 text=$4 timeout=$5 alive=$6 what=$7 waited=0
  until tail -n "+$((after + 1))" "$file" | grep -qxF -- "$text"; do
    show_new "$file" "$var"
    part_alive "$alive" || show_new "$file" "$var"
    check_parts "waiting for $what" || return 1
    if ((waited >= timeout * 10)); then
      echo "main-job: gave up waiting for $what after $timeout s" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  show_new "$file" "$var"
}

section "start-up"
echo "binder directory $BINDER_SOCKET_DIR; agent's /Customer is $work/customer"

start_part "the service manager" "$bin/servicemanager" >"$work/servicemanager.log" 2>&1
for _ in $(seq $((START_TIMEOUT * 10))); do [[ -S $BINDER_SOCKET_DIR/servicemanager ]] && break; sleep 0.1; done
[[ -S $BINDER_SOCKET_DIR/servicemanager ]] || { echo "main-job: the service manager did not come up" >&2; cat "$work/servicemanager.log" >&2; exit 1; }
echo "servicemanager started (process group $PART_PID)"

start_part "the simulated TV" "$bin/tvsim" "$scenario" >"$work/tvsim.log" 2>&1
tv_pid=$PART_PID
tv_seen=0
wait_line "$work/tvsim.log" tv_seen 0 "tvsim: ready" "$START_TIMEOUT" "$tv_pid" "the simulated TV to be ready" || exit 1

start_part "the agent" "$root/tools/agent-sandbox.sh" --cmdline "$work/cmdline" --customer "$work/customer" \
  -- "$bin/autotest" >"$work/agent.log" 2>&1
agent_pid=$PART_PID
echo "agent started (process group $agent_pid) in a private mount namespace"

section "agent console"
agent_seen=0
wait_line "$work/agent.log" agent_seen 0 "######auto test loop start##########" "$START_TIMEOUT" "$agent_pid" \
  "the agent to start its loop" || exit 1
for _ in $(seq $((START_TIMEOUT * 10))); do [[ -p $work/customer/testpipe ]] && break; sleep 0.1; done
[[ -p $work/customer/testpipe ]] || { echo "main-job: the agent made no FIFO" >&2; exit 1; }
# Read-write, so the open never blocks (an agent that died before it opened
# its end would leave a write-only open waiting for ever); a dead agent is
# seen by check_parts instead of as a broken pipe.
exec 3<>"$work/customer/testpipe"
send() {  # line
  printf '%s\n' "$1" >&3 2>/dev/null && return 0
  check_parts "writing '$1' into the FIFO" || return 1
  echo "main-job: cannot write '$1' into the FIFO" >&2
  return 1
}

for cmd in "${commands[@]}"; do
  check_parts "the commands ran" || exit 1
  section "command $cmd"
  marker=$(wc -l <"$work/agent.log")
  send "$cmd" || exit 1
  wait_line "$work/agent.log" agent_seen "$marker" "get command $cmd" "$START_TIMEOUT" "$agent_pid" \
    "the agent to read '$cmd'" || exit 1
  # Written only now, so that the agent reads it on its own: it has finished
  # the command once it reads the sentinel.
  marker=$(wc -l <"$work/agent.log")
  send "$SENTINEL" || exit 1
  wait_line "$work/agent.log" agent_seen "$marker" "get command $SENTINEL" "$COMMAND_TIMEOUT" "$agent_pid" \
    "'$cmd' to end" || exit 1
done

check_parts "the commands ran" || exit 1

section "autotest log (the agent's /Customer/autotest.log, as the host reads it)"
if [[ -s $work/customer/autotest.log ]]; then indent <"$work/customer/autotest.log"; else echo "   (empty)"; fi

section "results (command as the agent parsed it, its result, how long it took)"
"$root/tools/result-table.sh" "$work/agent.log" "$SENTINEL" | indent

if [[ $(stat -c %s "$work/tvsim.log") -gt $tv_seen ]]; then
  section "simulated TV"
  show_new "$work/tvsim.log" tv_seen
fi

section "shut-down"
started=" ${pids[*]} "
stop_all
left=$(ps -eo pgid= | awk -v list="$started" 'index(list, " " $1 " ")' | wc -l)
echo "stopped the agent, the simulated TV and the service manager; processes left: $left"
((left == 0))
