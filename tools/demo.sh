#!/usr/bin/env bash
# The main job: builds everything and runs the agent against the simulated TV,
# showing what a test engineer sees on the console and in the autotest log.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh normal
if [[ -x tools/main-job.sh ]]; then
  exec tools/main-job.sh "$@"
fi
echo "demo: built $(ls build/bin | tr '\n' ' ')"
