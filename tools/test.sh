#!/usr/bin/env bash
# Builds and runs every test. With --sanitizers (or CI=true) the tests also run
# in an AddressSanitizer+UndefinedBehaviorSanitizer tree, the threading tests
# in a ThreadSanitizer tree, and the fuzz targets over their corpus. Exits non-zero when any test fails.
#   tools/test.sh --target arm64|armhf   builds the tree for an ARM set and runs
#   its tests under user-mode emulation (may be given twice); alone it runs
#   only the cross trees. CI=true also runs both cross trees.
#   tools/test.sh --vm   also runs the runtime, client and agent tests on the
#   kernel's binder driver in a VM (tools/vm-test.sh); CI=true does too, and
#   then, once the armhf tree is built, boots the virtual armhf set
#   (tools/vm-set.sh) for its checks and one short plan.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: tools/test.sh [--sanitizers] [--vm] [--target arm64|armhf]..." >&2; exit 2; }
sanitizers=0
vm=0
targets=()
[[ ${CI:-} == true ]] && sanitizers=1 && vm=1
while (($#)); do
  case "$1" in
    --sanitizers) sanitizers=1 ;;
    --vm) vm=1 ;;
    --target)
      [[ ${2:-} == arm64 || ${2:-} == armhf ]] || usage
      targets+=("$2"); shift ;;
    --target=arm64|--target=armhf) targets+=("${1#--target=}") ;;
    *) usage ;;
  esac
  shift
done

jobs=$(nproc)
run_ctest() {  # dir [ctest args...]
  local dir=$1; shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

# Cross trees: every test program runs under the emulator, and the programs
# the tests start reach it through binfmt_misc (tools/setup.sh registers it).
run_target() {  # arm64|armhf
  tools/setup.sh "$1"
  run_ctest "build-$1"
}

# armhf is where width mistakes show; both fit CI's time many times over
# (docs/building.md has the figures).
if [[ ${CI:-} == true ]] && ! ((${#targets[@]})); then
  targets=(arm64 armhf)
fi
if ((${#targets[@]})) && ! ((sanitizers)) && ! ((vm)); then
  for t in "${targets[@]}"; do run_target "$t"; done
  exit 0
fi

tools/setup.sh normal
run_ctest build

# The host tool's tests; pytest's exit 5 (no test ran) fails this script too.
host/setup.sh
echo "== host tool tests (host/tests)"
/usr/bin/python3 -m pytest -q -p no:cacheprovider host/tests

if ((sanitizers)); then
  tools/setup.sh asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-asan
  tools/setup.sh tsan
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp run_ctest build-tsan -L threads
  # The fuzz targets build and run their corpus once, finding nothing new: a
  # target that no longer builds, or a kept input that now fails, fails the run.
  tools/setup.sh fuzz
  echo "== fuzz targets over their corpus (build-fuzz)"
  for program in build-fuzz/bin/*_fuzzer; do
    name=$(basename "$program")
    if ! "$program" -runs=0 "fuzz/corpus/${name%_fuzzer}" >"build-fuzz/$name.replay.log" 2>&1; then
      cat "build-fuzz/$name.replay.log"
      echo "test: $name fails on its corpus"
      exit 1
    fi
  done
fi

# The driver tests in the VM: 2 min 36 s pinned to two cores (TCG), boot included.
# Only the driver run: the socket run is the host's own above. A VM that
# cannot be had (no kernel package, no module) is reported, not failed; a
# test that fails in it fails the run.
if ((vm)); then
  echo "== tests on the binder driver in a VM"
  set +e
  VM_TRANSPORTS=driver VM_BENCH=0 tools/vm-test.sh
  rc=$?
  set -e
  if ((rc == 2)); then
    echo "test: no VM with the binder driver here; its tests did not run"
  elif ((rc != 0)); then
    exit "$rc"
  fi
fi

for t in "${targets[@]}"; do run_target "$t"; done

# The virtual set: armhf user space on the arm64 kernel, its root file system
# listed, its bounds, and a short plan whose verdicts must equal the simulated
# set's. Like the driver VM, a set whose packages cannot be had is reported.
if ((vm)) && [[ " ${targets[*]} " == *" armhf "* ]]; then
  echo "== the virtual armhf set (host/tests/test_vmset.py)"
  if tools/setup.sh vm-arm; then
    TVTEST_VM=armhf /usr/bin/python3 -m pytest -q -p no:cacheprovider host/tests/test_vmset.py
  else
    echo "test: no virtual ARM set here; its tests did not run"
  fi
fi
