# The parts of the main job (sourced by tools/main-job.sh): each started so that
# it dies with the job however the job ends, SIGKILL included; watched, so that
# a part that dies ends the job with a line saying which and how; stopped at the
# end; and what an earlier job that was killed outright left behind, cleared.

# TV_MAIN_JOB_TMP=DIR makes the working directories there (tests use it, so
# jobs of different tests never clear each other's).
JOB_DIR_PATTERN=${TV_MAIN_JOB_TMP:-/tmp}/tv-main-job.

pids=()                   # one process group per part, in start order
declare -A part_names=()  # pid -> what the part is, for the lines we print

# The start time of a process (clock ticks since boot), empty when it is gone:
# with the pid it names one process even after its pid is reused.
proc_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Gone, or a zombie nobody has reaped yet.
part_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

# How an ended part ended, from its keeper's exit status.
part_end() {
  local status=0 sig
  wait "$1" 2>/dev/null || status=$?
  if ((status > 128)); then
    sig=$((status - 128))
    echo "killed by signal $sig ($(kill -l "$sig" 2>/dev/null || echo "?"))"
  else
    echo "exited with status $status"
  fi
}

# Removes the working directories of earlier jobs that no longer run, with
# every process still working in them (the parts inherit BINDER_SOCKET_DIR),
# so a job killed outright costs the next one nothing.
clear_leftovers() {
  local dir pid start left
  for dir in "$JOB_DIR_PATTERN"*; do
    [[ -d $dir && ! -L $dir && -O $dir ]] || continue
    if [[ -f $dir/job ]]; then
      read -r pid start <"$dir/job" || true
      [[ -n ${pid:-} && $(proc_start "$pid") == "${start:-}" ]] && continue  # that job still runs
    else
      # No owner written: a job that is just starting, or one of an older form.
      [[ -n $(find "$dir" -maxdepth 0 -mmin +1) ]] || continue
    fi
    left=$(grep -lzxF -- "BINDER_SOCKET_DIR=$dir/binder" /proc/[0-9]*/environ 2>/dev/null |
      cut -d/ -f3 | grep -vx -- "$$" || true)
    if [[ -n $left ]]; then
      kill -KILL $left 2>/dev/null || true
    fi
    rm -rf -- "$dir"
    echo "main-job: cleared what an earlier job left: $dir${left:+, processes $(echo $left)}"
  done
}

# Makes this job's working directory and writes who owns it.
make_job_dir() {  # variable
  local dir
  dir=$(mktemp -d "${JOB_DIR_PATTERN}XXXXXX")
  echo "$$ $(proc_start $$)" >"$dir/job"
  printf -v "$1" %s "$dir"
}

# Starts a part in the background, as a job of its own process group, so that
# it gets SIGKILL when this script ends, however it ends: a small keeper shell
# with a parent-death signal on this script runs the part with one on itself.
# The keeper ends with the part's status as a plain exit status (128 + signal),
# so a part that is killed gets our line, not the shell's own "Killed" notice.
# The caller redirects the output; PART_PID is the keeper's pid, which leads
# the part's process group.
start_part() {  # what command [args...]
  local what=$1
  shift
  if command -v setpriv >/dev/null; then
    # TERM, INT and HUP reach the part through its group; the keeper waits for
    # it, and keeps its own notices out of the part's output.
    setpriv --pdeathsig KILL -- bash -c \
      'trap : TERM INT HUP; exec 3>&2 2>/dev/null
       setpriv --pdeathsig KILL -- "$@" 2>&3 3>&-; status=$?; exit "$status"' "$what" "$@" &
  else
    "$@" &
  fi
  PART_PID=$!
  pids+=("$PART_PID")
  part_names[$PART_PID]=$what
}

# Fails with a line naming the part that died and how, while `doing`.
check_parts() {  # doing
  local pid
  for pid in "${pids[@]}"; do
    if ! part_alive "$pid"; then
      echo "main-job: ${part_names[$pid]} died ($(part_end "$pid")) while $1; stopping" >&2
      return 1
    fi
  done
}

# Every part stopped, the last started first: SIGTERM to its group, SIGKILL
# five seconds later if something is still there.
stop_all() {
  local pid i
  exec 3>&- 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
