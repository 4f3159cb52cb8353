"""The table of the commands an agent ran, from its console: each command as
the agent parsed it, its result and how long it took, read from the agent's
result lines with the console grammar (console.py); lines the agent refused
show as rejected.

    python3 -m tvhost.table AGENT-CONSOLE-FILE      (tools/result-table.sh)
"""

import sys

from .console import LineSplitter, recognise, unescape


def rows_of(lines):
    """[(command, result, seconds or None)] in the order the agent answered."""
    rows = []
    for text in lines:
        rec = recognise(text)
        if rec is None:
            continue
        kind, groups = rec
        if kind == "result":
            rows.append((unescape(groups[0]), groups[1], groups[2]))
        elif kind == "rejected":
            rows.append((unescape(groups[0]) if groups[0] is not None else "(too long)", "rejected", None))
    return rows


def format_table(rows):
    out = [f"{'command':<14} {'result':<9} {'seconds':>8}"]
    for command, result, seconds in rows:
        out.append(f"{command:<14} {result}" if seconds is None else f"{command:<14} {result:<9} {seconds:>8}")
    count = {r: sum(1 for _, got, _ in rows if got == r) for r in ("true", "false", "rejected")}
    out.append(f"{count['true']} true, {count['false']} false, {count['rejected']} rejected")
    return out


def lines_of_file(path):
    splitter = LineSplitter()
    with open(path, "rb") as f:
        while True:
            data = f.read(65536)
            if not data:
                break
            yield from splitter.feed(data)
    yield from splitter.feed(b"\n")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 1:
        print("usage: tools/result-table.sh AGENT-CONSOLE-FILE", file=sys.stderr)
        return 2
    try:
        rows = rows_of(lines_of_file(argv[0]))
    except OSError as e:
        print(f"result-table: {argv[0]}: {e.strerror}", file=sys.stderr)
        return 2
    print("\n".join(format_table(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
