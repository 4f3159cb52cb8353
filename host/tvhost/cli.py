"""tvtest: runs a test plan against a TV set and writes what CI systems read."""

import argparse
import datetime
import math
import os
import re
import shlex
import signal
import subprocess
import sys
import traceback

from . import reports
from .link import LinkClosed, SerialLink, parse_via
from .plan import DEFAULT_LIMIT, PlanError, load_plan
from .results import PASS
from .runner import Runner, SetUnreachable, VerdictLines

EXIT_PASS, EXIT_FAILED, EXIT_USAGE, EXIT_UNREACHABLE, EXIT_CRASHED = 0, 1, 2, 3, 4
MAX_SECONDS = 7 * 24 * 3600.0


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f'"{text}" is not a number of seconds') from None
    if not math.isfinite(value) or value <= 0 or value > MAX_SECONDS:
        raise argparse.ArgumentTypeError("must be a positive number of seconds, at most a week")
    return value


def _prompt(text):
    try:
        return re.compile(text)
    except re.error as e:
        raise argparse.ArgumentTypeError(f"not a pattern: {e}") from None


def parser():
    p = argparse.ArgumentParser(prog="tvtest", description=__doc__.split(":", 1)[1].strip())
    p.add_argument("plan", help="test plan: one test per line (name, command, expect=, limit=)")
    p.add_argument("--via", help="serial:DEVICE[,BAUD] (the set's console), sim[:SCENARIO] (the simulated set) "
                                 "or vm[:ARCH[,SCENARIO]] (the virtual ARM set)")
    p.add_argument("--out", help="run directory (default tvtest-runs/PLAN-YYYYmmdd-HHMMSS)")
    p.add_argument("--lava", action="store_true",
                   help="also print LAVA signals: a run of its own (STARTRUN, ENDRUN) with its test cases")
    p.add_argument("--lava-test-shell", action="store_true",
                   help="with --lava: the tool runs inside a test-shell definition, which opens and closes the run")
    p.add_argument("--check", action="store_true", help="only check the plan")
    p.add_argument("--lava-job", action="store_true",
                   help="write the plan as a LAVA job definition (YAML) on standard output instead of running it")
    p.add_argument("--device-type", default="qemu",
                   help="with --lava-job: qemu (the virtual set, ready to run) or a lab's device type "
                        "(a template with placeholders to fill in)")
    p.add_argument("--lava-image",
                   help="with --lava-job for qemu: the folder of tools/vm-set.sh --image (default build-vmset/image)")
    p.add_argument("--limit", type=_seconds, default=DEFAULT_LIMIT,
                   help=f"time limit of a test without limit= (default {DEFAULT_LIMIT:g} s)")
    p.add_argument("--silence", type=_seconds, default=60.0,
                   help="a console silent this long has stopped answering (default 60 s)")
    p.add_argument("--drain", type=_seconds, default=30.0,
                   help="how long to wait for a command that passed its limit before the next (default 30 s)")
    p.add_argument("--prompt", type=_prompt,
                   help="the set's shell prompt as a pattern (Python regular expression) matched at the end of "
                        "the console's unfinished line (default: #, $, > or %% with an optional blank)")
    p.add_argument("--restart-agent", metavar="CMD",
                   help="a command run on the host (by /bin/sh) that restarts the agent when it no longer "
                        "answers; the run then goes on with the next test")
    return p


def main(argv=None, root=None, listeners=None):
    """`listeners` replace the verdict lines on the tool's output (the main
    job's console view)."""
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
    if args.lava_job:
        from . import lavajob

        name = os.path.splitext(os.path.basename(args.plan))[0]
        prompt = args.prompt.pattern if args.prompt else lavajob.PROMPT
        try:
            image = args.lava_image or os.path.join(root or ".", "build-vmset/image")
            body = lavajob.job(tests, name, args.device_type, image, prompt)
        except lavajob.JobError as e:
            print(f"tvtest: {e}", file=sys.stderr)
            return EXIT_USAGE
        sys.stdout.write(lavajob.to_yaml(body))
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
    scenario = None
    if via[0] == "sim":
        from .simset import default_scenario

        scenario = os.path.abspath(via[1]) if via[1] else default_scenario(root)
    elif via[0] == "vm":
        scenario = os.path.abspath(via[2]) if via[2] else None  # the bundle's default.json
    meta = reports.new_meta(args.plan, args.via, scenario)
    # With --via sim the command reaches the simulated set's control socket
    # (`tvsim --ctl restart agent`) through BINDER_SOCKET_DIR.
    restart = _restarter(args.restart_agent, say, lambda: {"BINDER_SOCKET_DIR": sim.binder} if sim_up else {}) \
        if args.restart_agent else None
    listeners = list(listeners) if listeners is not None else [VerdictLines(say)]
    left = None

    # A CI job that is stopped still stops the simulated set.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sim, runner, results, status, sim_up = None, None, None, None, False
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
            for listener in listeners:
                listener.set_started(sim)
            sim_up = True
            link = sim.link(device)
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
            runner = Runner(link, tests, raw=raw, say=say,
                            lava="inside" if args.lava_test_shell else args.lava,
                            silence=args.silence, drain=args.drain, prompt=args.prompt, restart_agent=restart,
                            listeners=listeners)
            try:
                runner.connect()
            except SetUnreachable as e:
                print(f"tvtest: the set does not answer on {args.via}: {e}", file=sys.stderr)
                runner = None
                return EXIT_UNREACHABLE
            results = runner.run()
        link.close()
    except LinkClosed as e:
        print(f"tvtest: {e}", file=sys.stderr)
        if runner is None:
            return EXIT_UNREACHABLE
        results, status = _broken_off(runner, meta, f"the console went away: {e}"), EXIT_FAILED
    except KeyboardInterrupt:
        print("tvtest: interrupted", file=sys.stderr)
        if runner is None:
            return 130
        results, status = _broken_off(runner, meta, "interrupted"), 130
    except SystemExit as e:
        if runner is None:
            raise
        results, status = _broken_off(runner, meta, f"stopped (status {e.code})"), e.code
    except Exception as e:  # noqa: BLE001 - a fault of the tool still leaves every report it can
        if runner is None:
            raise
        print("tvtest: the tool failed:\n" + traceback.format_exc(), file=sys.stderr)
        results, status = _broken_off(runner, meta, f"the tool failed: {type(e).__name__}: {e}"), EXIT_CRASHED
    finally:
        if sim:
            if sim_up:
                for listener in listeners:
                    listener.set_stopping(sim)
            left = sim.stop(keep_logs_in=run_dir)
        try:
            os.rmdir(run_dir)  # only when nothing was written there
        except OSError:
            pass
    failed = reports.write_all(run_dir, meta, results)
    for file, error in failed:
        print(f"tvtest: could not write {file}: {error}", file=sys.stderr)
    passed = sum(1 for r in results if r.outcome == PASS)
    say(f"tvtest: {passed} of {len(results)} passed; reports in {run_dir}/ "
        f"(report.html, junit.xml, results.tap, results.json, console.log)")
    if sim_up:
        for listener in listeners:
            listener.set_stopped(left, run_dir)
    if status is not None:
        return status
    if failed:
        return EXIT_CRASHED
    return EXIT_PASS if passed == len(results) else EXIT_FAILED


def _broken_off(runner, meta, why):
    """The results as far as the run got, the rest not run, the run marked."""
    meta["crashed"] = why
    results = list(runner.results) + runner.not_run(f"the run broke off ({why})")
    print(f"tvtest: the run broke off: {why}; writing the reports of what ran", file=sys.stderr)
    return results


def _restarter(command, say, extra_env=lambda: {}):
    def restart():
        say(f"tvtest: the agent does not answer; restarting it: {command}")
        try:
            done = subprocess.run(["/bin/sh", "-c", command], stdin=subprocess.DEVNULL, timeout=120,
                                  env={**os.environ, **extra_env()})
        except subprocess.TimeoutExpired:
            return f"failed: {shlex.quote(command)} did not end within 120 s"
        return "" if done.returncode == 0 else f"failed: {shlex.quote(command)} ended with status {done.returncode}"

    return restart
