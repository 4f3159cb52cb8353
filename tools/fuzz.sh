#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for the given time each, at most
# four at a time and at low priority, and says per target how many inputs it
# ran and whether it found anything.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     default 60 s, every target
#
# Targets are the *_fuzzer programs of build-fuzz/bin (tools/setup.sh fuzz,
# which this runs first). Each starts from its corpus in the repo,
# fuzz/corpus/<target without _fuzzer>, and its seeds; what it finds goes to a
# scratch corpus in build-fuzz/corpus/, and at the end the repo's corpus is
# made the smallest set of inputs that covers as much, so it stays small. A crash,
# leak or timeout is kept in build-fuzz/artifacts/<target>/ and makes the
# exit status 1. FUZZ_JOBS=N changes how many run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n '6,7p' "$0" | sed 's/^# *//' >&2
  exit 2
}

seconds=60
if (($#)) && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
for arg in "$@"; do [[ $arg == -* ]] && usage; done
jobs=${FUZZ_JOBS:-4}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage

tools/setup.sh fuzz >/dev/null

bin=$root/build-fuzz/bin
targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$bin"/*_fuzzer; do
    [[ -x $program ]] && targets+=("$(basename "$program")")
  done
fi
((${#targets[@]})) || { echo "fuzz: no fuzz targets in $bin" >&2; exit 1; }
for target in "${targets[@]}"; do
  [[ -x $bin/$target ]] || { echo "fuzz: no such target: $target (in $bin)" >&2; exit 2; }
done

# Seeds beyond the corpus: inputs of the project's own that show a target its
# format.
seeds_of() {  # target
  case "$1" in
    scenario_fuzzer) echo "$root/tvsim/scenarios" ;;
  esac
}

run_one() {  # target
  local target=$1 name=${1%_fuzzer}
  local corpus=$root/fuzz/corpus/$name scratch=$root/build-fuzz/corpus/$name
  local artifacts=$root/build-fuzz/artifacts/$target/ log=$root/build-fuzz/logs/$target.log
  mkdir -p "$corpus" "$scratch" "$artifacts" "$(dirname "$log")"
  local status=0
  # shellcheck disable=SC2046
  nice -n 10 "$bin/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$scratch" "$corpus" $(seeds_of "$target") >"$log" 2>&1 || status=$?
  # The repo's corpus becomes the smallest set that covers what the old one and
  # this run's finds cover; hand-named seeds stay whatever they add.
  local smallest=$root/build-fuzz/corpus/$name.smallest
  rm -rf "$smallest"
  mkdir -p "$smallest"
  find "$corpus" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$smallest" \;
  if nice -n 10 "$bin/$target" -merge=1 "$smallest" "$corpus" "$scratch" >>"$log" 2>&1; then
    find "$corpus" -maxdepth 1 -type f -delete
    cp "$smallest"/* "$corpus"/ 2>/dev/null || true
  fi
  rm -rf "$smallest"
  echo "$status" >"$log.status"
}

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait || true

found=0
printf '%-28s %14s %10s  %s\n' target executions "per s" result
for target in "${targets[@]}"; do
  log=$root/build-fuzz/logs/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || echo 0)
  if [[ $(cat "$log.status" 2>/dev/null || echo 1) == 0 ]]; then
    result="no finding ($(find "$root/fuzz/corpus/${target%_fuzzer}" -type f | wc -l) corpus inputs)"
  else
    result="FOUND something: see $log and build-fuzz/artifacts/$target/"
    found=1
  fi
  printf '%-28s %14s %10s  %s\n' "$target" "$runs" "$rate" "$result"
done
exit "$found"
