#!/usr/bin/env bash
# What tools/vm-test.sh runs in the VM by default: the runtime's tests, the
# channel and timer manager client tests and the agent's end-to-end tests,
# once on the kernel driver and once on the sockets, then the benchmark on
# both. Exits non-zero when a test failed on either transport.
#   VM_TESTS: the ctest label expression (binder|channelmanager|timermanager|agent)
#   VM_BENCH=0 skips the benchmark.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${BUILD_DIR:-build}
labels=${VM_TESTS:-binder|channelmanager|timermanager|agent}
jobs=$(nproc)
rc=0
for transport in driver socket; do
  echo "== tests on the $transport transport (ctest -L '$labels')"
  (cd "$build" && BINDER_TRANSPORT=$transport ctest --output-on-failure -j "$jobs" -L "$labels") || rc=1
done
if [[ ${VM_BENCH:-1} != 0 && -x $build/bin/binder_bench ]]; then
  for transport in driver socket; do
    echo "== binder_bench on the $transport transport"
    BINDER_TRANSPORT=$transport "$build/bin/binder_bench" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>&1 | grep -E '^(ratio|BM_).*(median|ratio)|^ratio' || true
  done
fi
exit $rc
