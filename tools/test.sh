#!/usr/bin/env bash
# Builds and runs every test. With --sanitizers (or CI=true) the tests also run
# in an AddressSanitizer+UndefinedBehaviorSanitizer tree, and the threading
# tests in a ThreadSanitizer tree. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=0
[[ ${CI:-} == true ]] && sanitizers=1
for arg in "$@"; do
  case "$arg" in
    --sanitizers) sanitizers=1 ;;
    *) echo "usage: tools/test.sh [--sanitizers]" >&2; exit 2 ;;
  esac
done

jobs=$(nproc)
run_ctest() {  # dir [ctest args...]
  local dir=$1; shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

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
fi
