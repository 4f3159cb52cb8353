#!/usr/bin/env bash
# The main job: builds everything and runs the agent against the simulated TV
# with the host tool, showing what a test engineer sees on the console and in
# the autotest log, and leaving the run directory with the HTML report.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh normal
host/setup.sh --tool
exec tools/main-job.sh "$@"
