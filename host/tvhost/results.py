"""What one test's console lines say: the agent's verdict, and for signal
checks, scans and zap runs the details a test engineer reads off them."""

from collections import deque
from dataclasses import dataclass, field

from .console import TooLong, integer

PASS, FAIL, ERROR, NOT_RUN = "pass", "fail", "error", "not run"
SHOWN_CHARACTERS = 1000  # of one console line in a report; the console log keeps it whole


class Bounded:
    """A list that keeps its first `head` and last `tail` items and counts
    what it left out between them, so a console that floods one test costs
    a fixed amount of memory."""

    def __init__(self, head, tail):
        self.head, self.tail = [], deque(maxlen=tail)
        self._head_size = head
        self.left_out = 0

    def append(self, item):
        if len(self.head) < self._head_size:
            self.head.append(item)
            return
        if len(self.tail) == self.tail.maxlen:
            self.left_out += 1
        self.tail.append(item)

    def __iter__(self):
        yield from self.head
        yield from self.tail

    def __len__(self):
        return len(self.head) + len(self.tail)

    def __bool__(self):
        return len(self) > 0

    def __getitem__(self, i):
        return list(self)[i]

    def __eq__(self, other):
        return list(self) == list(other)

    @property
    def total(self):
        return len(self) + self.left_out


def shown(text):
    """A console line as a report shows it: long ones cut, with how much."""
    if len(text) <= SHOWN_CHARACTERS:
        return text
    return f"{text[:SHOWN_CHARACTERS]}... ({len(text) - SHOWN_CHARACTERS} more characters)"


@dataclass
class Programme:
    zap: int  # which zap of the run reached it, from 0
    position: int
    zap_ms: int = None  # the agent's clock of the run when the zap started
    unmute_ms: int = None
    stable: bool = None  # None: no verdict (zap never showed, or the run broke off)
    lost: bool = False  # the zap never showed
    number: int = None
    name: str = None
    frequency: int = None

    @property
    def zap_to_unmute_ms(self):
        if self.zap_ms is None or self.unmute_ms is None:
            return None
        return self.unmute_ms - self.zap_ms

    @property
    def state(self):
        if self.lost:
            return "zap never showed"
        return {True: "stable", False: "not stable", None: "no verdict"}[self.stable]


@dataclass
class ScanEvent:
    at: float  # seconds since the test started, host clock
    kind: str  # "ATV" or "DTV"
    values: dict = field(default_factory=dict)

    @property
    def percent(self):
        return self.values.get("u8Percent", self.values.get("u8ScanPercentageNum"))

    @property
    def ended(self):
        if self.kind == "DTV":
            return self.values.get("enScanStatus") == 8
        percent = self.values.get("u8Percent", 0)
        percent = (percent & 0xFF) - 256 if percent & 0x80 else percent & 0xFF
        return percent > 99 or self.values.get("u32FrequencyKHz", 0) > 876250


@dataclass
class TestResult:
    test: object
    outcome: str = NOT_RUN
    reason: str = ""
    agent_result: bool = None
    agent_seconds: float = None
    started: float = None  # host clock (seconds since the run began) at the send
    taken: float = None  # when the agent read the command
    ended: float = None
    lines: Bounded = field(default_factory=lambda: Bounded(40, 400))  # (seconds since run began, text)
    programmes: Bounded = field(default_factory=lambda: Bounded(1000, 1000))
    list_kind: str = None
    service_count: int = None
    incorrect: int = None
    scan_events: Bounded = field(default_factory=lambda: Bounded(1000, 1000))
    scan_started: float = None
    scan_ended: float = None
    scan_waits: int = 0
    change_cycles: int = 0
    reported: str = None  # what the command wrote to the autotest log: a source, a route
    notes: Bounded = field(default_factory=lambda: Bounded(50, 50))
    late: str = ""  # what came after the limit had passed
    marks: list = field(default_factory=list)  # what the tool did around the test (an agent restart)

    @property
    def wall_seconds(self):
        if self.started is None or self.ended is None:
            return None
        return self.ended - self.started

    @property
    def scan_seconds(self):
        if self.scan_started is None:
            return None
        end = self.scan_ended if self.scan_ended is not None else self.ended
        return None if end is None else end - self.scan_started

    def last_lines(self, count=20):
        """The last lines, a line repeated in a row shown once with its count
        (a scan waiting for ever prints one line a second)."""
        out, previous, times = [], None, 0
        for _, text in reversed(list(self.lines)):
            if shown(text) == previous:
                times += 1
                continue
            if previous is not None:
                out.append(previous if times == 1 else f"{previous}  ({times} times)")
                if len(out) == count:
                    return out[::-1]
            previous, times = shown(text), 1
        if previous is not None:
            out.append(previous if times == 1 else f"{previous}  ({times} times)")
        return out[::-1]

    def kept_lines(self):
        """The test's lines as the reports keep them: the head, the tail and
        how many were left out between them."""
        return {"total": self.lines.total, "head": [shown(t) for _, t in self.lines.head],
                "left_out": self.lines.left_out, "tail": [shown(t) for _, t in self.lines.tail]}

    def summary(self):
        """One line of what the lines said, beyond the verdict."""
        parts = []
        if self.programmes:
            stable = sum(1 for p in self.programmes if p.stable)
            parts.append(f"{stable} of {len(self.programmes)} programmes stable")
            if self.service_count and len(self.programmes) < self.service_count:
                parts[-1] += f" ({self.service_count} in the list)"
            times = [p.zap_to_unmute_ms for p in self.programmes if p.zap_to_unmute_ms is not None]
            if times:
                parts.append(f"zap to unmute {min(times)}-{max(times)} ms")
        elif self.service_count is not None:
            parts.append(f"{self.service_count} programmes")
        if self.reported is not None:
            parts.append(f"logged {self.reported}")
        if self.scan_events or self.scan_started is not None:
            parts.append(f"{len(self.scan_events)} scan events")
            if self.scan_seconds is not None:
                parts.append(f"scan {self.scan_seconds:.1f} s")
        if self.change_cycles:
            parts.append(f"{self.change_cycles} zap cycles")
        return ", ".join(parts)


class Interpreter:
    """Fed the recognised lines of one command, in order."""

    def __init__(self, result):
        self.r = result
        self._zaps = 0
        self._current = None
        self._event = None

    def _programme(self):
        if self._current is None:
            self._new_programme(None)
        return self._current

    def _new_programme(self, zap_ms):
        n = self.r.service_count or 0
        position = (self._zaps + 1) % n if n > 0 else self._zaps + 1
        self._current = Programme(self._zaps, position, zap_ms=zap_ms)
        self.r.programmes.append(self._current)
        self._zaps += 1

    def feed(self, at, kind, groups):
        try:
            self._feed(at, kind, groups)
        except TooLong as e:
            # Text, not a number: said once per kind of line, the line itself kept.
            note = f"a {kind} line holds {e}, which no agent line can carry: not read as a number"
            if note not in self.r.notes:
                self.r.notes.append(note)

    def _feed(self, at, kind, groups):
        r = self.r
        if kind is None:
            # Command 8 writes the source number to the autotest log, which
            # the console shows as a line of its own.
            if r.test.command[1:2] == [8] and r.reported is None and groups[0].strip().lstrip("-").isdigit():
                r.reported = groups[0].strip()
        elif kind in ("route", "route_switch") and r.reported is None:
            r.reported = groups[0]
        elif kind == "count":
            which, value = groups
            r.service_count = integer(value)
            if which:
                r.list_kind = which
        elif kind == "zap":
            self._new_programme(integer(groups[0]))
        elif kind == "unmute":
            p = self._programme()
            p.unmute_ms, p.stable = integer(groups[0]), True
        elif kind == "unstable":
            p = self._programme()
            p.stable, p.number = False, integer(groups[0])
        elif kind == "zap_lost":
            self._programme().lost = True
            r.notes.append(f"programme at position {self._programme().position}: the zap never showed "
                           f"({groups[0]} programme queries)")
        elif kind == "name":
            p = self._programme()
            p.position, p.name = integer(groups[0]), groups[1]
        elif kind == "frequency":
            p = self._programme()
            p.position, p.frequency = integer(groups[0]), integer(groups[1])
        elif kind == "incorrect":
            r.incorrect = integer(groups[0])
        elif kind == "incorrect_total":
            r.incorrect = integer(groups[0])
        elif kind == "no_service":
            r.notes.append("no service available")
        elif kind == "source_fail":
            r.notes.append("the source switch was refused")
        elif kind == "unsupported":
            r.notes.append(f"source type {groups[0]} not supported")
        elif kind in ("country_fail", "scan_param_fail"):
            r.notes.append({"country_fail": "setting the country failed",
                            "scan_param_fail": "setting the scan parameters failed"}[kind])
        elif kind == "before_lock":
            r.scan_started = at
        elif kind == "after_lock":
            r.scan_ended = at
        elif kind == "scan_stopped":
            r.notes.append(f"{groups[0]} scan stopped: {groups[1]}")
        elif kind == "scan_wait":
            r.scan_waits += 1
        elif kind == "scan_field":
            name, value = groups[0], integer(groups[1])
            scan_kind = "DTV" if name in ("enScanStatus", "u8CurrRFCh", "u8ScanPercentageNum", "u16DTVSrvCount",
                                          "u16RadioSrvCount", "u16DataSrvCount", "u16SignalQuality",
                                          "u16SignalStrength", "u32CurrFrequency", "u32UsrData") else "ATV"
            # The first field of an event opens it; the listener's lines can
            # interleave with the command's, so fields are taken one by one.
            if name in ("u8Percent", "enScanStatus") or self._event is None or self._event.kind != scan_kind \
                    or name in self._event.values:
                self._event = ScanEvent(at - (r.taken or 0), scan_kind)
                r.scan_events.append(self._event)
            self._event.values[name] = value
        elif kind == "change_cycle":
            r.change_cycles += 1
        elif kind == "connect_fail":
            r.notes.append(f"the agent could not connect to {groups[0]}")
        elif kind == "lock_warning":
            r.notes.append(f"a lock was held {groups[1]} s: {groups[0]}")
        elif kind == "log" and groups[0] in "EF":
            r.notes.append(f"logged {groups[0]}/{groups[1].strip()}: {groups[4]}")
