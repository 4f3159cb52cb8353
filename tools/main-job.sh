#!/usr/bin/env bash
# The main job: the host tool's run of a command list on the simulated set
# (a service manager, the simulated TV and the shipped agent in its private
# namespace, with a shell, on one console), shown as a test engineer reads it;
# see docs/main-job.md and host/tvhost/mainjob.py.
#
#   tools/main-job.sh                          default scenario, default commands
#   tools/main-job.sh SCENARIO COMMANDS-FILE   one command per line ("#" comments)
#   tools/main-job.sh SCENARIO 'COMMAND'...    commands given inline, e.g. '17 45'
#
# Needs root for the agent's private mount namespace. TV_BIN_DIR=DIR takes
# the programs from another build tree (default build/bin); TV_MAIN_JOB_TMP=DIR
# makes the working directory in DIR (default /tmp); TV_MAIN_JOB_RUNS=DIR puts
# the run directory there (default tvtest-runs/).
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHONPATH=$PWD/host${PYTHONPATH:+:$PYTHONPATH} exec /usr/bin/python3 -m tvhost.mainjob "$@"
