"""Runs a plan over a set's console: each command is written into the agent's
FIFO through the set's shell, and the agent's lines are picked out of
everything else the console prints."""

import re
from collections import deque

from .console import LineSplitter, numbers_of, recognise
from .lavanames import lava_id
from .link import LinkClosed
from .results import ERROR, FAIL, NOT_RUN, PASS, Interpreter, TestResult

FIFO = "/Customer/testpipe"
PROMPT = re.compile(r"[#$>] ?$")


class SetUnreachable(Exception):
    pass


def shell_line(test):
    """What is typed into the set's shell: built only from the plan's
    validated numbers, so no plan text ever reaches the shell. Without the
    FIFO (agent not started) the redirection would make a plain file."""
    return f"test -p {FIFO} && echo {test.command_text} >{FIFO} || echo tvtest: no agent FIFO\n".encode()


def _trimmed(values):
    values = list(values)
    while len(values) > 2 and values[-1] == 0:
        values.pop()
    return values


class Console:
    """The console as lines, each stamped with the seconds since the run
    began; the raw bytes go to `raw` as they come."""

    def __init__(self, link, raw=None, keep=400):
        self.link, self.raw = link, raw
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
            if self.received > before and PROMPT.search(self.splitter.partial):
                return True
            if not self._pump(deadline):
                return False


class Runner:
    def __init__(self, link, tests, raw=None, say=print, lava=False, silence=60.0, drain=30.0,
                 prompt_timeout=15.0):
        self.console = Console(link, raw)
        self.link, self.tests, self.say, self.lava = link, tests, say, lava
        self.silence, self.drain, self.prompt_timeout = silence, drain, prompt_timeout
        self.busy = None  # a test whose command passed its limit and may still run
        self.gone = None  # why no further command can be sent

    def connect(self):
        try:
            self.link.write(b"\n")
            answered = self.console.wait_prompt(self.prompt_timeout, forget=True)
        except LinkClosed as e:
            raise SetUnreachable(str(e)) from None
        if not answered:
            raise SetUnreachable(f"no shell prompt on the console within {self.prompt_timeout:g} s")

    def run(self):
        results = []
        for test in self.tests:
            if self.busy and not self.gone:
                self._drain()
            if self.gone:
                r = TestResult(test, NOT_RUN, f"not run: {self.gone}")
            else:
                if self.lava:
                    self.say(f"<LAVA_SIGNAL_STARTTC {lava_id(test.name)}>")
                try:
                    r = self._run_one(test)
                except LinkClosed as e:
                    self.gone = f"the console went away ({e})"
                    r = self._end(TestResult(test, started=self.console.elapsed()), ERROR, self.gone, tail=True)
                if self.lava:
                    self.say(f"<LAVA_SIGNAL_ENDTC {lava_id(test.name)}>")
            results.append(r)
            self._report(r)
        return results

    def _report(self, r):
        took = f" {r.agent_seconds:.3f} s" if r.agent_seconds is not None else ""
        why = f": {r.reason}" if r.reason else ""
        more = f" ({r.summary()})" if r.summary() else ""
        shown = r.test.name if r.test.name == r.test.command_text else f"{r.test.name} [{r.test.command_text}]"
        self.say(f"{r.outcome.upper():7} {shown}{took}{more}{why}")
        if self.lava:
            result = {PASS: "pass", FAIL: "fail", ERROR: "fail", NOT_RUN: "skip"}[r.outcome]
            measure = r.agent_seconds if r.agent_seconds is not None else r.wall_seconds
            extra = f" MEASUREMENT={measure:.3f} UNITS=seconds" if measure is not None else ""
            self.say(f"<LAVA_SIGNAL_TESTCASE TEST_CASE_ID={lava_id(r.test.name)} RESULT={result}{extra}>")
            for p in r.programmes:
                ms = p.zap_to_unmute_ms
                self.say(f"<LAVA_SIGNAL_TESTCASE TEST_CASE_ID={lava_id(r.test.name)}.programme-{p.position} "
                         f"RESULT={'pass' if p.stable else 'fail'}"
                         + (f" MEASUREMENT={ms} UNITS=ms>" if ms is not None else ">"))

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
                r.agent_result, r.agent_seconds = groups[1] == "true", float(groups[2])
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
            r.lines = list(self.console.history)[-20:]
        return r
