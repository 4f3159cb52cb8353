#!/usr/bin/env bash
# Prints the table of the commands an agent ran, from its console output:
# each command as the agent parsed it, its result and how long it took, read
# from the agent's "autotest: result" lines; lines the agent refused show as
# rejected. The main job's own marker command (SENTINEL) is left out.
#
#   tools/result-table.sh AGENT-CONSOLE-FILE [SENTINEL]
set -euo pipefail
(($# >= 1)) || { echo "usage: $0 AGENT-CONSOLE-FILE [SENTINEL]" >&2; exit 2; }
console=$1
sentinel=${2:-}

awk -v sentinel="$sentinel" '
  function row(command, result, seconds) {
    rows[++n] = seconds == "" ? sprintf("%-14s %s", command, result) : sprintf("%-14s %-9s %8s", command, result, seconds)
  }
  /^autotest: result "[^"]*" (true|false) [0-9]+\.[0-9]+ s$/ {
    line = $0
    sub(/^autotest: result "/, "", line)
    command = substr(line, 1, index(line, "\"") - 1)
    if (command == sentinel) next
    split(substr(line, length(command) + 3), f, " ")
    row(command, f[1], f[2])
    if (f[1] == "true") passed++; else failed++
    next
  }
  /^autotest: rejected / {
    line = $0
    sub(/^autotest: rejected /, "", line)
    if (line ~ /^"/) { line = substr(line, 2); command = substr(line, 1, index(line, "\"") - 1) }
    else command = "(too long)"
    row(command, "rejected", "")
    rejected++
  }
  END {
    printf "%-14s %-9s %8s\n", "command", "result", "seconds"
    for (i = 1; i <= n; i++) print rows[i]
    printf "%d true, %d false, %d rejected\n", passed + 0, failed + 0, rejected + 0
  }
' "$console"
