#!/usr/bin/env bash
# Prints the table of the commands an agent ran, from its console output:
# each command as the agent parsed it, its result and how long it took, read
# from the agent's "autotest: result" lines; lines the agent refused show as
# rejected. The lines are read with the host tool's console grammar
# (host/tvhost/console.py), the one reader of agent lines.
#
#   tools/result-table.sh AGENT-CONSOLE-FILE
set -euo pipefail
(($# == 1)) || { echo "usage: $0 AGENT-CONSOLE-FILE" >&2; exit 2; }
cd "$(dirname "$0")/../host"
file=$1
[[ $file == /* ]] || file=$OLDPWD/$file
exec /usr/bin/python3 -m tvhost.table "$file"
