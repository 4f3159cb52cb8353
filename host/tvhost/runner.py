"""Runs a plan over a set's console: each command is written into the agent's
FIFO through the set's shell, and the agent's lines are picked out of
everything else the console prints."""

import re
from collections import deque

from . import console
from .console import LineSplitter, TooLong, numbers_of, recognise, seconds
from .lavanames import lava_id
from .link import LinkClosed
from .results import ERROR, FAIL, NOT_RUN, PASS, Interpreter, TestResult

FIFO = console.FIFO
PROMPT = re.compile(r"[#$>%] ?$")


class SetUnreachable(Exception):
    pass


def shell_line(test):
    """What is typed into the set's shell for a test, as bytes; no plan text
    but its validated numbers reaches the shell (console.typed_line)."""
    return (console.typed_line(test.command_text) + "\n").encode()


def _trimmed(values):
    values = list(values)
    while len(values) > 2 and values[-1] == 0:
        values.pop()
    return values


class Console:
    """The console as lines, each stamped with the seconds since the run
    began; the raw bytes go to `raw` as they come."""

    def __init__(self, link, raw=None, keep=400, prompt=None, on_line=None):
        self.link, self.raw = link, raw
        self.on_line = on_line  # called with (seconds, text) for every line as it comes
        self.prompt = prompt or PROMPT
        self.partial_seen = False  # the console printed something that was no prompt
        self.splitter = LineSplitter()
        self.pending = deque()
        self.t0 = link.now()
        self.last_heard = self.t0
        self.received = 0
        self.history = deque(maxlen=keep)

    def elapsed(self):
        return self.link.now() - self.t0

    def _pump(self, deadline):
        remaining = deadline - self.link.now()
        if remaining <= 0:
            return False
        data = self.link.read(min(remaining, 1.0))
        if data:
            self.received += len(data)
            self.last_heard = self.link.now()
            if self.raw:
                self.raw.write(data)
                self.raw.flush()
            at = self.elapsed()
            for text in self.splitter.feed(data):
                self.pending.append((at, text))
                self.history.append((at, text))
                if self.on_line:
                    self.on_line(at, text)
        return True

    def next_line(self, deadline):
        """The next line, or None once the link's clock passes deadline."""
        while not self.pending:
            if not self._pump(deadline):
                return None
        return self.pending.popleft()

    def wait_prompt(self, timeout, forget=False):
        """Waits for a shell prompt; `forget` drops the lines before it (what
        the console said before the run is no answer to it)."""
        deadline = self.link.now() + timeout
        before = self.received  # a prompt left from earlier is no answer
        while True:
            if forget:
                self.pending.clear()
            if self.received > before:
                # The last 256 characters: a prompt is short, and a pattern
                # given on the command line meets no flood whole.
                if self.prompt.search(self.splitter.partial[-256:]):
                    return True
                self.partial_seen = self.partial_seen or bool(self.splitter.partial.strip())
            if not self._pump(deadline):
                return False


class Listener:
    """What hangs off a run: the verdict lines, the farm's signals, a console
    view. Each method is called as the run goes; the defaults do nothing."""

    def run_started(self, tests):
        pass

    def test_started(self, test):
        pass

    def line(self, test, at, text):
        """A console line while `test` runs (None between tests)."""

    def test_ended(self, result):
        pass

    def run_ended(self, results):
        pass

    # With --via sim, around the run: the set is up, about to stop, stopped
    # (with how many of its processes were left, and where the reports are).
    def set_started(self, sim):
        pass

    def set_stopping(self, sim):
        pass

    def set_stopped(self, left, run_dir):
        pass


class VerdictLines(Listener):
    """One line per test on the tool's own output."""

    def __init__(self, say):
        self.say = say

    def test_ended(self, r):
        took = f" {r.agent_seconds:.3f} s" if r.agent_seconds is not None else ""
        why = f": {r.reason}" if r.reason else ""
        more = f" ({r.summary()})" if r.summary() else ""
        shown = r.test.name if r.test.name == r.test.command_text else f"{r.test.name} [{r.test.command_text}]"
        marks = "".join(f"; {m}" for m in r.marks)
        self.say(f"{r.outcome.upper():7} {shown}{took}{more}{why}{marks}")


def _no_signal(text):
    # A console line that looks like a signal must not be taken for one.
    return text.replace("<LAVA_", "<lava_")


class LavaSignals(Listener):
    """A device farm's test-shell signals. On its own the tool opens and
    closes the run (STARTRUN, ENDRUN); inside a test shell the shell does."""

    def __init__(self, say, run_id="tvtest", inside_shell=False):
        self.say, self.run_id, self.inside_shell = say, lava_id(run_id), inside_shell
        import uuid

        self.uuid = str(uuid.uuid4())

    def run_started(self, tests):
        if not self.inside_shell:
            self.say(f"<LAVA_SIGNAL_STARTRUN {self.run_id} {self.uuid}>")

    def test_ended(self, r):
        name = lava_id(r.test.name)
        self.say(f"<LAVA_SIGNAL_STARTTC {name}>")
        kept = r.kept_lines()
        for text in kept["head"]:
            self.say("  | " + _no_signal(text))
        if kept["left_out"]:
            self.say(f"  | ... {kept['left_out']} lines left out (console.log has them all) ...")
        for text in kept["tail"]:
            self.say("  | " + _no_signal(text))
        if r.reason:
            self.say(f"  {r.outcome}: {_no_signal(r.reason)}")
        result = {PASS: "pass", FAIL: "fail", ERROR: "fail", NOT_RUN: "skip"}[r.outcome]
        measure = r.agent_seconds if r.agent_seconds is not None else r.wall_seconds
        extra = f" MEASUREMENT={measure:.3f} UNITS=seconds" if measure is not None else ""
        self.say(f"<LAVA_SIGNAL_TESTCASE TEST_CASE_ID={name} RESULT={result}{extra}>")
        used = set()
        for p in r.programmes:
            ms = p.zap_to_unmute_ms
            # A position the run reached twice gets the zap's number too: the
            # farm keeps one result per name.
            case = f"{name}.programme-{p.position}"
            case = case if case not in used else f"{case}.zap-{p.zap}"
            used.add(case)
            self.say(f"<LAVA_SIGNAL_TESTCASE TEST_CASE_ID={case} "
                     f"RESULT={'pass' if p.stable else 'fail'}"
                     + (f" MEASUREMENT={ms} UNITS=ms>" if ms is not None else ">"))
        self.say(f"<LAVA_SIGNAL_ENDTC {name}>")

    def run_ended(self, results):
        if not self.inside_shell:
            self.say(f"<LAVA_SIGNAL_ENDRUN {self.run_id} {self.uuid}>")


LOGIN_PROMPT = re.compile(r"(?:login|Password|password): ?$")
MAX_RESTARTS = 3


class Runner:
    def __init__(self, link, tests, raw=None, say=print, lava=False, silence=60.0, drain=30.0,
                 prompt_timeout=15.0, prompt=None, restart_agent=None, listeners=None):
        self.console = Console(link, raw, prompt=prompt, on_line=self._line)
        self.current = None  # the test whose command is on its way or running
        self.link, self.tests = link, tests
        self.silence, self.drain, self.prompt_timeout = silence, drain, prompt_timeout
        self.restart_agent = restart_agent  # a callable that restarts the agent, or None
        self.restarts = 0
        self.listeners = list(listeners) if listeners is not None else [VerdictLines(say)]
        if lava:
            self.listeners.append(LavaSignals(say, inside_shell=lava == "inside"))
        self.busy = None  # a test whose command passed its limit and may still run
        self.gone = None  # why no further command can be sent
        self.results = []  # as far as the run got, also when it broke off

    def _line(self, at, text):
        self._emit("line", self.current, at, text)

    def _emit(self, event, *args):
        for listener in self.listeners:
            getattr(listener, event)(*args)

    def connect(self):
        try:
            self.link.write(b"\n")
            answered = self.console.wait_prompt(self.prompt_timeout, forget=True)
        except LinkClosed as e:
            raise SetUnreachable(str(e)) from None
        if not answered:
            if LOGIN_PROMPT.search(self.console.splitter.partial):
                raise SetUnreachable(f"the console shows a login prompt (\"{self.console.splitter.partial[-40:]}\"): "
                                     "log in on the set, or start its shell without a login")
            raise SetUnreachable(f"no shell prompt on the console within {self.prompt_timeout:g} s"
                                 + (" (--prompt takes the set's prompt as a pattern)" if self.console.partial_seen
                                    else ""))

    def run(self):
        self.results = results = []
        self._emit("run_started", self.tests)
        for i, test in enumerate(self.tests):
            if self.gone:
                r = TestResult(test, NOT_RUN, f"not run: {self.gone}")
            else:
                self._emit("test_started", test)
                self.current = test
                try:
                    r = self._run_one(test)
                except LinkClosed as e:
                    self.gone = f"the console went away ({e})"
                    r = self._end(TestResult(test, started=self.console.elapsed()), ERROR, self.gone, tail=True)
                # Before the next test: the command that passed its limit may
                # still end; if not, the agent is restarted when we know how.
                more = i + 1 < len(self.tests)
                if self.busy and not self.gone and more:
                    self._drain()
                if self.gone and more and self.restart_agent and self.restarts < MAX_RESTARTS:
                    self._restart(r)
                self.current = None
            results.append(r)
            self._emit("test_ended", r)
        self._emit("run_ended", results)
        return results

    def not_run(self, why):
        """The tests the run did not get to, after it broke off."""
        done = {id(r.test) for r in self.results}
        return [TestResult(t, NOT_RUN, f"not run: {why}") for t in self.tests if id(t) not in done]

    def _restart(self, last):
        """The agent hangs or the set went quiet: restart it as told and go on."""
        self.restarts += 1
        why = self.gone
        try:
            outcome = self.restart_agent()
        except Exception as e:  # the restart is the user's own command
            outcome = f"failed: {e}"
        try:
            if not outcome:
                # The agent takes commands once its loop has started; a
                # console that never says so gets the prompt's wait only.
                deadline = self.link.now() + self.prompt_timeout
                while True:
                    line = self.console.next_line(deadline)
                    rec = recognise(line[1]) if line else None
                    if line is None or rec and rec[0] == "loop_start":
                        break
            self.link.write(b"\n")
            answered = self.console.wait_prompt(self.prompt_timeout, forget=True)
        except LinkClosed:
            answered = False
        if outcome or not answered:
            last.marks.append(f"restarting the agent (--restart-agent) {outcome or 'brought no prompt back'}")
            self.gone = f"{why}; restarting the agent {outcome or 'brought no prompt back'}"
            return
        last.marks.append("the agent was restarted (--restart-agent) after this test")
        self.busy = self.gone = None

    def _drain(self):
        try:
            self._wait_for_busy()
        except LinkClosed as e:
            self.gone = f"the console went away ({e})"

    def _wait_for_busy(self):
        """Waits a while for the command that passed its limit: the agent
        takes no further command until it has ended."""
        busy, c = self.busy, self.console
        deadline = self.link.now() + self.drain
        want = _trimmed(busy.test.command)
        while True:
            line = c.next_line(deadline)
            if line is None:
                break
            at, text = line
            rec = recognise(text)
            if rec and rec[0] == "result" and numbers_of(rec[1][0]) == want:
                busy.late = f"the agent answered {rec[1][1]} after {rec[1][2]} s, past the limit"
                self.busy = None
                return
            if rec and rec[0] == "agent_start":
                busy.late = "the agent restarted after the limit had passed"
                self.busy = None
                return
        self.gone = (f"the agent had not finished \"{busy.test.name}\" ({busy.test.command_text}) "
                     f"and takes no command until it has")

    def _run_one(self, test):
        c, link = self.console, self.link
        r = TestResult(test)
        interp = Interpreter(r)
        want = _trimmed(test.command)
        r.started = c.elapsed()
        try:
            link.write(shell_line(test))
        except LinkClosed as e:
            self.gone = f"the console could not be written: {e}"
            return self._end(r, ERROR, self.gone)
        deadline = link.now() + test.limit
        taken = False
        while True:
            line = c.next_line(min(deadline, c.last_heard + self.silence))
            if line is None:
                if link.now() >= deadline:
                    what = "the agent had not read the command" if not taken else "the command had not ended"
                    self.busy = r
                    return self._end(r, FAIL, f"limit of {test.limit:g} s passed and {what}", tail=True)
                self._probe()
                self.busy = r
                return self._end(r, FAIL, f"the set stopped answering (no console output for {self.silence:g} s)",
                                 tail=True)
            at, text = line
            if taken:
                r.lines.append(line)
            rec = recognise(text)
            if rec is None:
                if taken:
                    interp.feed(at, None, (text,))
                continue
            kind, groups = rec
            if kind == "no_fifo":
                return self._end(r, ERROR, f"the set has no {FIFO}: the agent is not running", tail=True)
            if kind == "agent_start":
                if not taken:
                    r.lines.append(line)
                when = "while it ran the command" if taken else "before it read the command"
                return self._end(r, FAIL, f"the agent restarted {when}", tail=True)
            if kind == "get" and not taken:
                if numbers_of(groups[0]) == want:
                    taken, r.taken = True, at
                    r.lines.append(line)
                continue
            if not taken:
                continue
            if kind == "result" and numbers_of(groups[0]) == want:
                r.agent_result = groups[1] == "true"
                try:
                    r.agent_seconds = seconds(groups[2])
                except TooLong as e:
                    return self._end(r, ERROR, f"the agent's result line gives {e}, which is no time", tail=True)
                return self._verdict(r)
            if kind == "rejected":
                shown = groups[0] if groups[0] is not None else groups[2]
                reason = f": {groups[1]}" if groups[1] else ""
                return self._end(r, ERROR, f"the agent rejected \"{shown}\"{reason}", tail=True)
            interp.feed(at, kind, groups)

    def _probe(self):
        """After a silence: does the set's shell still answer?"""
        try:
            self.link.write(b"\n")
            if self.console.wait_prompt(self.prompt_timeout):
                return
        except LinkClosed:
            pass
        self.gone = "the set stopped answering"

    def _verdict(self, r):
        expect, got = r.test.expect, r.agent_result
        if expect is None or expect == got:
            return self._end(r, PASS, "")
        word = {True: "true", False: "false"}
        return self._end(r, FAIL, f"the agent answered {word[got]}, expected {word[expect]}", tail=True)

    def _end(self, r, outcome, reason, tail=False):
        r.outcome, r.reason, r.ended = outcome, reason, self.console.elapsed()
        if tail and not r.lines:
            for line in list(self.console.history)[-20:]:
                r.lines.append(line)
        return r
