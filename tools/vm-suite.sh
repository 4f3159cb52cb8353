#!/usr/bin/env bash
# What tools/vm-test.sh runs in the VM by default: the runtime's tests, the
# channel and timer manager client tests and the agent's end-to-end tests,
# once on the kernel driver and once on the sockets, then the benchmark on
# both. Exits non-zero when a test failed on either transport.
#   VM_TESTS: the ctest label expression (binder|channelmanager|timermanager|agent)
#   VM_ALSO: a ctest name expression run besides the labels (the services
#     registering again with a restarted service manager; empty for none)
#   VM_TRANSPORTS: which runs (driver socket; empty for none), VM_BENCH=0 skips the benchmark.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${BUILD_DIR:-build}
labels=${VM_TESTS:-binder|channelmanager|timermanager|agent}
also=${VM_ALSO-ServicesRegisterAgainWithARestartedServiceManager}
jobs=$(nproc)
rc=0
for transport in ${VM_TRANSPORTS-driver socket}; do
  echo "== tests on the $transport transport (ctest -L '$labels')"
  (cd "$build" && BINDER_TRANSPORT=$transport ctest --output-on-failure -j "$jobs" -L "$labels") || rc=1
  if [[ -n $also ]]; then
    echo "== also on the $transport transport (ctest -R '$also')"
    (cd "$build" && BINDER_TRANSPORT=$transport ctest --output-on-failure -j "$jobs" -R "$also") || rc=1
  fi
done
if [[ ${VM_BENCH:-1} != 0 && -x $build/bin/binder_bench ]]; then
  # Times under TCG mean little; the ratio of the two transports in one run does.
  for transport in driver socket; do
    echo "== binder_bench on the $transport transport"
    # Without its colour codes, which the reporter leaves in front of the first ratio.
    BINDER_TRANSPORT=$transport "$build/bin/binder_bench" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >/tmp/bench.$transport
    grep -E '^(ratio|credentials) ' /tmp/bench.$transport
  done
  # The raw sockets are the same in both runs, so the ratio of each run's
  # runtime/raw ratios also takes out a change in the VM's speed between them.
  for kind in EmptyCall 4KiBCall Oneway EightCallers; do
    d=$(sed -n "s/^ratio $kind: .*(runtime \([0-9.]*\) us.*/\1/p" /tmp/bench.driver)
    s=$(sed -n "s/^ratio $kind: .*(runtime \([0-9.]*\) us.*/\1/p" /tmp/bench.socket)
    dr=$(sed -n "s/^ratio $kind: \([0-9.]*\) .*/\1/p" /tmp/bench.driver)
    sr=$(sed -n "s/^ratio $kind: \([0-9.]*\) .*/\1/p" /tmp/bench.socket)
    [[ -n $d && -n $s ]] && awk -v k="$kind" -v d="$d" -v s="$s" -v dr="$dr" -v sr="$sr" \
      'BEGIN { printf "time socket/driver %s: %.2f (socket %.2f us, driver %.2f us; against each run'"'"'s raw sockets %.2f)\n", k, s / d, s, d, sr / dr }'
  done
fi
exit $rc
