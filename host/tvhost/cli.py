"""tvtest: runs a test plan against a TV set and writes what CI systems read."""

import argparse
import datetime
import os
import signal
import sys

from . import reports
from .link import LinkClosed, SerialLink, parse_via
from .plan import DEFAULT_LIMIT, PlanError, load_plan
from .results import PASS
from .runner import Runner, SetUnreachable

EXIT_PASS, EXIT_FAILED, EXIT_USAGE, EXIT_UNREACHABLE = 0, 1, 2, 3


def _seconds(text):
    value = float(text)
    if value <= 0:
        raise argparse.ArgumentTypeError("must be a positive number of seconds")
    return value


def parser():
    p = argparse.ArgumentParser(prog="tvtest", description=__doc__.split(":", 1)[1].strip())
    p.add_argument("plan", help="test plan: one test per line (name, command, expect=, limit=)")
    p.add_argument("--via", help="serial:DEVICE[,BAUD] (the set's console), sim[:SCENARIO] (the simulated set) "
                                 "or vm[:ARCH[,SCENARIO]] (the virtual ARM set)")
    p.add_argument("--out", help="run directory (default tvtest-runs/PLAN-YYYYmmdd-HHMMSS)")
    p.add_argument("--lava", action="store_true", help="also print LAVA test-shell signals")
    p.add_argument("--check", action="store_true", help="only check the plan")
    p.add_argument("--limit", type=_seconds, default=DEFAULT_LIMIT,
                   help=f"time limit of a test without limit= (default {DEFAULT_LIMIT:g} s)")
    p.add_argument("--silence", type=_seconds, default=60.0,
                   help="a console silent this long has stopped answering (default 60 s)")
    p.add_argument("--drain", type=_seconds, default=30.0,
                   help="how long to wait for a command that passed its limit before the next (default 30 s)")
    return p


def main(argv=None, root=None):
    args = parser().parse_args(argv)
    say = lambda text: print(text, flush=True)  # noqa: E731
    try:
        tests = load_plan(args.plan, args.limit)
    except PlanError as e:
        print(f"tvtest: {e}", file=sys.stderr)
        return EXIT_USAGE
    if args.check:
        say(f"tvtest: {args.plan}: {len(tests)} tests")
        return EXIT_PASS
    if not args.via:
        print("tvtest: say which set with --via serial:DEVICE[,BAUD], --via sim[:SCENARIO] or --via vm[:ARCH[,SCENARIO]]",
              file=sys.stderr)
        return EXIT_USAGE
    try:
        via = parse_via(args.via)
    except ValueError as e:
        print(f"tvtest: {e}", file=sys.stderr)
        return EXIT_USAGE

    name = os.path.splitext(os.path.basename(args.plan))[0]
    run_dir = args.out or os.path.join("tvtest-runs", f"{name}-{datetime.datetime.now():%Y%m%d-%H%M%S}")
    os.makedirs(run_dir, exist_ok=True)
    meta = reports.new_meta(args.plan, args.via, {"sim": via[1], "vm": via[-1]}.get(via[0]))

    # A CI job that is stopped still stops the simulated set.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sim = None
    try:
        if via[0] == "sim":
            from .simset import SimSet, SimUnavailable

            sim = SimSet(root, via[1])
            try:
                device = sim.start()
            except SimUnavailable as e:
                print(f"tvtest: the simulated set did not start: {e}", file=sys.stderr)
                return e.status
            say(f"tvtest: simulated set on {device} ({os.path.relpath(sim.scenario)})")
            link = SerialLink(device)
        elif via[0] == "vm":
            from .vmset import VmSet, VmUnavailable

            sim = VmSet(root, via[1], via[2], say=say)
            try:
                device = sim.start()
            except VmUnavailable as e:
                print(f"tvtest: the virtual set did not start: {e}", file=sys.stderr)
                return e.status
            say(f"tvtest: virtual {via[1]} set on {device}")
            link = SerialLink(device)
        else:
            link = SerialLink(via[1], via[2])
        with open(os.path.join(run_dir, "console.log"), "wb") as raw:
            runner = Runner(link, tests, raw=raw, say=say, lava=args.lava, silence=args.silence, drain=args.drain)
            try:
                runner.connect()
            except SetUnreachable as e:
                print(f"tvtest: the set does not answer on {args.via}: {e}", file=sys.stderr)
                return EXIT_UNREACHABLE
            results = runner.run()
        link.close()
    except LinkClosed as e:
        print(f"tvtest: {e}", file=sys.stderr)
        return EXIT_UNREACHABLE
    except KeyboardInterrupt:
        print("tvtest: interrupted", file=sys.stderr)
        return 130
    finally:
        if sim:
            sim.stop(keep_logs_in=run_dir)
        try:
            os.rmdir(run_dir)  # only when nothing was written there
        except OSError:
            pass
    reports.write_all(run_dir, meta, results)
    passed = sum(1 for r in results if r.outcome == PASS)
    say(f"tvtest: {passed} of {len(results)} passed; reports in {run_dir}/ "
        f"(report.html, junit.xml, results.tap, results.json, console.log)")
    return EXIT_PASS if passed == len(results) else EXIT_FAILED
