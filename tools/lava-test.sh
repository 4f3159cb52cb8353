#!/usr/bin/env bash
# Runs a plan on the virtual set twice, through LAVA's own dispatcher and
# through the host tool, and compares the verdicts.
#
#   tools/lava-test.sh [--arch arm64|armhf] [--scenario FILE] [PLAN]
#   (default armhf, the bundle's default.json, tvsim/scenarios/plan.txt)
#
# 1. installs Debian's lava-dispatcher (tools/setup.sh lava);
# 2. makes the virtual set's kernel and initramfs (tools/vm-set.sh --image);
# 3. writes the plan's job (host/tvtest --lava-job) and takes the virtual
#    set's device configuration (tools/lava/virtual-set-device.yaml);
# 4. has lava-run validate the job against the device, then run it, no
#    server needed: the job log's results records (what a server would
#    store) and its result.yaml are LAVA's results;
# 5. runs the same plan with host/tvtest --via vm:ARCH;
# 6. prints both side by side; exits 1 when a test differs or is missing.
# LAVA_KEEP=1 keeps the work folder (job, log, reports).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

usage() { echo "usage: tools/lava-test.sh [--arch arm64|armhf] [--scenario FILE] [PLAN]" >&2; exit 2; }
arch=armhf scenario=
while (($#)); do
  case "$1" in
    --arch) [[ ${2:-} == arm64 || ${2:-} == armhf ]] || usage; arch=$2; shift 2 ;;
    --scenario) [[ -f ${2:-} ]] || usage; scenario=$(realpath "$2"); shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
plan=$(realpath "${1:-tvsim/scenarios/plan.txt}")
say() { echo "lava-test: $*"; }

tools/setup.sh lava >/dev/null || { say "cannot install lava-dispatcher (tools/setup.sh lava)" >&2; exit 3; }
command -v lava-run >/dev/null || { say "no lava-run after installing lava-dispatcher" >&2; exit 3; }

work=$(mktemp -d /tmp/lava-test-XXXXXX)
[[ -n ${LAVA_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
started=$SECONDS

tools/vm-set.sh --arch "$arch" ${scenario:+--scenario "$scenario"} --image "$work/image"
host/tvtest --lava-job --lava-image "$work/image" "$plan" >"$work/job.yaml"
cp tools/lava/virtual-set-device.yaml "$work/device.yaml"

# The job's downloads go to the dispatcher's folder for this job id: one of
# its own per run, so runs at the same time do not meet.
job_id=$((100000 + RANDOM * 32 + $$ % 32))
say "lava-run --validate (job $job_id)"
lava-run --job-id "$job_id" --output-dir "$work/validate" --device "$work/device.yaml" --validate \
  "$work/job.yaml" >"$work/validate.log" 2>&1 || {
  say "the dispatcher refused the job:" >&2
  grep -E '"lvl": "(error|results)"' "$work/validate.log" | tail -5 >&2
  exit 1
}
say "lava-run (job $job_id)"
t0=$SECONDS
set +e
lava-run --job-id "$job_id" --output-dir "$work/lava" --device "$work/device.yaml" "$work/job.yaml" >"$work/lava.log" 2>&1
lava_rc=$?
set -e
lava_s=$((SECONDS - t0))
say "lava-run ended with status $lava_rc after $lava_s s; its result.yaml: $(tr '\n' ' ' <"$work/lava/result.yaml" 2>/dev/null)"

t0=$SECONDS
set +e
host/tvtest --via "vm:$arch${scenario:+,$scenario}" --out "$work/tvtest" "$plan" >"$work/tvtest.log" 2>&1
tv_rc=$?
set -e
tv_s=$((SECONDS - t0))
say "host/tvtest --via vm:$arch ended with status $tv_rc after $tv_s s"
[[ -f $work/tvtest/results.json ]] || { tail -5 "$work/tvtest.log" >&2; exit 1; }

rc=0
PYTHONPATH=$src/host /usr/bin/python3 - "$work/lava.log" "$work/tvtest/results.json" "$plan" <<'EOF' || rc=$?
import json
import os
import sys

from tvhost.lavajob import farm_results, host_results

log, results, plan = sys.argv[1:]
farm = farm_results(open(log, encoding="utf-8", errors="replace"), os.path.splitext(os.path.basename(plan))[0])
host = host_results(json.load(open(results))["tests"])
width = max(len(n) for n in host) if host else 4
print(f"{'test':{width}}  {'lava-run':9} {'tvtest':9}")
same = True
for name in list(host) + [n for n in farm if n not in host]:
    a, b = farm.get(name, "missing"), host.get(name, "missing")
    mark = "" if a == b else "  <- differs"
    same &= a == b
    print(f"{name:{width}}  {a:9} {b:9}{mark}")
print(f"lava-test: {'the same' if same else 'NOT the same'}: {len(host)} tests, "
      f"{sum(1 for v in farm.values() if v == 'pass')} passed on lava-run, "
      f"{sum(1 for v in host.values() if v == 'pass')} on tvtest")
sys.exit(0 if same else 1)
EOF
say "whole run $((SECONDS - started)) s"
exit $rc
