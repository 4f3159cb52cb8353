"""The main job: a run of the host tool on the simulated set, with a view of
the agent's console as a test engineer reads it (sections per command, the
autotest log, the table of results, what the simulated TV reported), and the
run directory with every report left behind.

    tools/demo.sh                               default scenario and commands
    tools/demo.sh SCENARIO COMMANDS-FILE        one command per line, "#" comments
    tools/demo.sh SCENARIO 'COMMAND'...         commands given inline
"""

import datetime
import os
import re
import subprocess
import sys

from . import cli
from .console import recognise, strip_prompt
from .plan import PlanError, load_plan
from .results import FAIL, NOT_RUN
from .runner import Listener
from .table import format_table, rows_of

COMMAND_LIMIT = 900  # seconds for one command: a whole signal check takes minutes


def _usage():
    print(__doc__.split("\n\n")[1].rstrip(), file=sys.stderr)
    return 2


def _read(path, start=0):
    try:
        with open(path, "rb") as f:
            f.seek(start)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


class ConsoleView(Listener):
    """What the main job shows: the agent's lines, indented by three blanks,
    in one section per step; the shell's echo and the kernel's lines are
    left out (console.log keeps them)."""

    def __init__(self, say):
        self.say = say
        self.sim = None
        self.seen = []  # the agent's lines, for the table
        self.tv_seen = 0
        self.broken = False

    def section(self, title):
        self.say(f"\n== {title}")

    def set_started(self, sim):
        self.sim = sim
        self.section("start-up")
        self.say(f"binder directory {sim.binder}; agent's /Customer is {sim.customer}")
        log = os.path.join(sim.work, "tvsim.log")
        text = _read(log)
        self.tv_seen = len(text.encode())
        for line in text.splitlines():
            self.say("   " + line)
        self.say("the simulated TV started the service manager, its services and the agent (in a private mount "
                 "namespace, a shell beside it on its console)")
        self.section("agent console")

    def line(self, test, at, text):
        rec = recognise(text)
        if rec and rec[0] in ("kernel", "typed"):
            return
        shown = strip_prompt(text)
        if shown is None:
            return
        self.seen.append(shown)
        self.say("   " + shown)

    def test_started(self, test):
        self.section(f"command {test.command_text}")

    def test_ended(self, r):
        died = self.sim.dead_part() if self.sim else None
        if died and not self.broken:
            self.say(f"main-job: {died} while running {r.test.command_text}; stopping")
            self.broken = True
        elif r.outcome == FAIL and r.agent_result is None:
            # An answer of false is the command's result, shown in the table;
            # a command that never ended is the job's failure.
            self.say(f"main-job: {r.test.command_text}: {r.reason}")
            self.broken = True
        elif r.outcome == NOT_RUN:
            self.broken = True

    def set_stopping(self, sim):
        self.section("autotest log (the agent's /Customer/autotest.log, as the host reads it)")
        text = _read(os.path.join(sim.customer, "autotest.log"))
        for line in text.splitlines() or ["(empty)"]:
            self.say("   " + line)
        self.section("results (command as the agent parsed it, its result, how long it took)")
        for line in format_table(rows_of(self.seen)):
            self.say("   " + line)
        news = _read(os.path.join(sim.work, "tvsim.log"), self.tv_seen)
        if news.strip():
            self.section("simulated TV")
            for line in news.splitlines():
                self.say("   " + line)

    def set_stopped(self, left, run_dir):
        self.section("shut-down")
        self.say(f"stopped the agent, the simulated TV and the service manager; processes left: {left}")
        self.say(f"report: {os.path.join(run_dir, 'report.html')}")
        self.broken = self.broken or left != 0


def _run_dir(root):
    base = os.environ.get("TV_MAIN_JOB_RUNS") or os.path.join(root, "tvtest-runs")
    stamp = f"main-job-{datetime.datetime.now():%Y%m%d-%H%M%S}"
    path, n = os.path.join(base, stamp), 1
    while os.path.exists(path):
        n += 1
        path = os.path.join(base, f"{stamp}-{n}")
    return path


def main(argv, root):
    say = lambda text: print(text, flush=True)  # noqa: E731
    if argv[:1] in (["-h"], ["--help"]) or len(argv) == 1:
        return _usage()
    scenario = os.path.join(root, "tvsim/scenarios/default.json")
    plan, inline = os.path.join(root, "tvsim/scenarios/commands.txt"), None
    if argv:
        scenario = argv[0]
        if not os.path.isfile(scenario):
            print(f"main-job: no such scenario file: {scenario}", file=sys.stderr)
            return 2
        if len(argv) == 2 and os.path.isfile(argv[1]):
            plan = argv[1]
        else:
            inline = argv[1:]

    bin_dir = os.environ.get("TV_BIN_DIR") or os.path.join(root, "build/bin")
    for program in ("servicemanager", "tvsim", "autotest"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            print(f"main-job: {bin_dir}/{program} is not built yet (tools/setup.sh normal)", file=sys.stderr)
            return 1
    # A broken scenario is refused before anything starts, in tvsim's words.
    check = subprocess.run([os.path.join(bin_dir, "tvsim"), "--check", scenario], stdout=subprocess.DEVNULL)
    if check.returncode != 0:
        return 2
    if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode:
        given = "".join(" " + re.sub(r"([^A-Za-z0-9_./:=,+@%^-])", r"\\\1", a) for a in argv)  # as bash's %q
        say("main-job: the agent's fixed paths need a private mount namespace, which only root can make; "
            f"run it as root: sudo tools/demo.sh{given}")
        return 1

    run_dir = _run_dir(root)
    os.makedirs(run_dir)
    if inline is not None:
        plan = os.path.join(run_dir, "main-job.txt")
        with open(plan, "w") as f:
            f.write("".join(f"{c}\n" for c in inline))
    try:
        if not load_plan(plan):
            raise PlanError(plan, None, "no commands to send")
    except PlanError as e:
        print(f"main-job: {e}", file=sys.stderr)
        return 2

    view = ConsoleView(say)
    status = cli.main(["--via", f"sim:{scenario}", "--out", run_dir, "--limit", str(COMMAND_LIMIT), plan],
                      root=root, listeners=[view])
    if status in (cli.EXIT_USAGE, cli.EXIT_UNREACHABLE, cli.EXIT_CRASHED, 130, 143):
        return status
    return 1 if view.broken else 0


if __name__ == "__main__":
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.exit(main(sys.argv[1:], here))
