"""The console grammar: splitting a set's byte stream into lines and
recognising the agent's lines among the shell's, the kernel's and the log's.
Everything that reads agent lines (the host tool, the main job's table) reads
them through this module.

Console text is data: every pattern is bounded (line length, digit counts),
numbers are ASCII digits only, and a number too long to be one is reported,
never converted."""

import math
import re

_CSI = re.compile(r"\x1b\[[0-9;?]{0,32}[ -/]{0,4}[@-~]")
# Control bytes and the byte-order mark, which some consoles send first.
_CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f\ufeff]")
# Printed without a newline, so whatever the agent prints next shares its line.
_UNTERMINATED = re.compile(r"(Fail to connect to \S+ service\.)(?=.)")


def clean(raw):
    """The text of one console line: colour sequences and control bytes gone."""
    return _CONTROL.sub("", _CSI.sub("", raw))


MAX_LINE = 16384  # a console that never sends a newline still yields lines
MAX_DIGITS = 18  # the widest number any agent line carries is 32 bits; this leaves room
MAX_SECONDS_DIGITS = 9  # whole seconds of a result: over 31 years is no time the agent took

# A kernel line ("[   41.100000] usb 1-1: ...") starts wherever the kernel
# prints it, also in the middle of another writer's line, and ends with its
# own newline; the other writer's line then goes on in the next one.
_KERNEL_INSIDE = re.compile(r"(?<=.)(\[ {0,12}\d{1,10}\.\d{1,9}\] .*)$", re.ASCII)


class LineSplitter:
    """Cuts received bytes into lines; a carriage return before the newline
    (serial consoles send CRLF) is dropped. `partial` is the unfinished tail,
    where a shell prompt waits."""

    def __init__(self):
        self._buf = b""
        self._cut = ""  # the start of a line another writer's line broke into

    def feed(self, data):
        self._buf += data
        *lines, self._buf = self._buf.split(b"\n")
        while len(self._buf) > MAX_LINE:
            lines.append(self._buf[:MAX_LINE])
            self._buf = self._buf[MAX_LINE:]
        out = []
        for line in lines:
            text = clean(line.decode("utf-8", "replace").replace("\r", ""))
            if self._cut:
                text, self._cut = (self._cut + text)[:MAX_LINE], ""
            inside = _KERNEL_INSIDE.search(text)
            if inside:
                self._cut, text = text[: inside.start()], inside.group(1)
            out.extend(_UNTERMINATED.sub("\\1\n", text).split("\n"))
        return out

    @property
    def partial(self):
        return clean(self._buf.decode("utf-8", "replace").replace("\r", ""))


# Digit runs are matched whole (up to a line's length) so that a number too
# long to be one is seen and named, not cut into one that looks right.
_N = r"(-?\d+)"
_SCAN_FIELDS = (
    "u8Percent|u32FrequencyKHz|u16ScannedChannelNum|u16CurScannedChannel|bIsScaningEnable|"
    "enScanStatus|u8CurrRFCh|u8ScanPercentageNum|u16DTVSrvCount|u16RadioSrvCount|u16DataSrvCount|"
    "u16SignalQuality|u16SignalStrength|u32CurrFrequency|u32UsrData"
)

# The words that start the agent's answer lines and its restart, and the
# host tool's own line typed into the set's shell: the patterns below and the
# farm job's expect patterns (lavajob) are both built from these.
RESULT = "autotest: result "
REJECTED = "autotest: rejected "
AGENT_START = "Uart Auto Test Start"
VERDICT = {True: "true", False: "false"}
FIFO = "/Customer/testpipe"
NO_FIFO = "tvtest: no agent FIFO"


def result_head(command_text):
    """The agent's result line for a command up to its verdict word."""
    return f'{RESULT}"{command_text}" '


def typed_line(command_text):
    """What the host tool types into the set's shell for a command: built only
    from the plan's validated numbers. Without the FIFO (agent not started)
    the redirection would make a plain file."""
    return f"test -p {FIFO} && echo {command_text} >{FIFO} || echo {NO_FIFO}"


def literal(text):
    """text as a pattern that matches it alone (Python's re), blanks left readable."""
    return re.sub(r"([\\.^$*+?{}\[\]|()])", r"\\\1", text)


_QUOTED = r'"((?:[^"\\]|\\.){0,2048})"'
_VERDICTS = "(" + "|".join(VERDICT.values()) + ")"
_TYPED_HEAD, _TYPED_TAIL = typed_line("\n").split("\n")

# Searched, not anchored at the start: a shell prompt printed just before the
# agent speaks ends up in front of the agent's line.
PATTERNS = [
    ("result", re.compile(literal(RESULT) + _QUOTED + " " + _VERDICTS + r" (\d+(?:\.\d+)?) s$")),
    ("rejected", re.compile(literal(REJECTED) + "(?:" + _QUOTED + r": (.*)|(.*))$")),
    ("get", re.compile(r"get command (.*)$")),
    ("agent_start", re.compile(literal(AGENT_START) + "$")),
    ("loop_start", re.compile(r"######auto test loop start##########$")),
    ("no_fifo", re.compile("^" + literal(NO_FIFO) + "$")),
    ("zap", re.compile(r"\[DTV channel change\]\[" + _N + r"\] Zapping  start")),
    ("zap", re.compile(r"\[AUTO_TEST\]\[ATV channel change\]\[" + _N + r"\] : Start Change")),
    ("unmute", re.compile(r"\[(?:DTV channel change|AUTO_TEST\]\[ATV channel change)\]\[" + _N + r"\] : Unmute")),
    ("change_cycle", re.compile(r"\[(ATV|DTV) channel change\] Zapping  start\s*$")),
    ("change_run", re.compile(r"\[AUTO TEST\]Run TV Channel Change \*\*\*\*\*")),
    ("zap_lost", re.compile(r"GetCurrProgramInfo is over Retry times, u8iCountNum " + _N)),
    ("unstable", re.compile(r"u32Number: " + _N + r" IsSignalStable\(\) fail \*\*\*\*\*")),
    ("name", re.compile(r"<CI><Current Program Info><Name>\[" + _N + r"\] :(.*)$")),
    ("frequency", re.compile(r"<CI><Current Program Info><Frequency>\[" + _N + r"\] :" + _N)),
    ("check_dtv", re.compile(r"<CI><CheckDigitalTV>\[" + _N + r"\] :" + _N)),
    ("signal_ok", re.compile(r"HaveSignal\(\) OK$")),
    ("incorrect", re.compile(r"Incorrect service number: " + _N + r"\(" + _N + r"\)\*\*\*\*\*")),
    ("total", re.compile(r"Total Service number: " + _N)),
    ("incorrect_total", re.compile(r"Incorrect Service number: " + _N)),
    ("count", re.compile(r"^(?:(ATV|DTV) )?serviceNum=" + _N + "$")),
    ("no_service", re.compile(r"No service available!!")),
    ("source_fail", re.compile(r"SetInputSource Fail")),
    ("unsupported", re.compile(r"SourceType " + _N + r" not support")),
    ("scan_field", re.compile(r"^(" + _SCAN_FIELDS + r") = " + _N + "$")),
    ("before_lock", re.compile(r"###before lock$")),
    ("after_lock", re.compile(r"###after lock$")),
    ("scan_wait", re.compile(r"(ATV|DTV) Scan Waiting Event\.\.\.$")),
    ("scan_stopped", re.compile(r"(ATV|DTV) Scan stopped: (.*)$")),
    ("country_fail", re.compile(r"Set Country Failed$")),
    ("scan_param_fail", re.compile(r"setScanParam Failed$")),
    ("route", re.compile(r"^(DVBT|DVBC|DTMB)$")),
    ("route_switch", re.compile(r"^(E_ROUTE_DVBT|E_ROUTE_DVBC|Error SYS route type)$")),
    ("notify", re.compile(r"notify\(" + _N + ", " + _N + ", " + _N + r"\)$")),
    ("connect_fail", re.compile(r"Fail to connect to (\S+) service\.$")),
    ("lock_warning", re.compile(r"\[Warning\](.*),This Function Costs Time (-?\d+)\.(-?\d+) s$")),
    ("log", re.compile(r"^([VDIWEFX])/ *([^(]*)\( *(\d+) +(\d+)\): (.*)$")),
    # Not the agent's: the kernel's and the shell's own lines.
    ("kernel", re.compile(r"^\[ *\d{1,10}\.\d{1,9}\] ")),
    ("typed", re.compile(literal(_TYPED_HEAD) + "[-0-9 ]*" + literal(_TYPED_TAIL) + "$")),
]


# Numbers are ASCII digits: a fullwidth or Arabic-Indic digit is no digit of
# the agent's.
PATTERNS = [(kind, re.compile(pattern.pattern, re.ASCII)) for kind, pattern in PATTERNS]

# The shell's prompt, printed as a command is typed, lands in front of
# whatever the agent prints first.
_PROMPT_FIRST = re.compile(r"(?:[\w@:/~.-]{1,256} )?[#$>%] +(?=\S)", re.ASCII)
MAX_PROMPTS = 8  # prompts in front of one line; a line of nothing but prompts is no agent line


def recognise(text):
    """(kind, groups) for a line the agent or its listeners print, else None."""
    for _ in range(MAX_PROMPTS + 1):
        for kind, pattern in PATTERNS:
            m = pattern.search(text)
            if m:
                return kind, m.groups()
        m = _PROMPT_FIRST.match(text)
        if not m:
            return None
        text = text[m.end():]
    return None


_ONLY_PROMPT = re.compile(r"(?:[\w@:/~.-]{1,256} )?[#$>%] ?\Z", re.ASCII)


def strip_prompt(text):
    """The line without the shell prompts in front of it; None for a line
    that is nothing but a prompt."""
    for _ in range(MAX_PROMPTS):
        m = _PROMPT_FIRST.match(text)
        if not m:
            break
        text = text[m.end():]
    return None if _ONLY_PROMPT.match(text) else text


def unescape(quoted):
    """The agent shows odd bytes in quoted lines as \\xNN."""
    return re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), quoted)


class TooLong(ValueError):
    """A number in a console line with more digits than any number there can have."""


def integer(text):
    """An integer of a console line (ASCII digits, an optional minus);
    TooLong when it has more than MAX_DIGITS digits."""
    digits = len(text.lstrip("-"))
    if digits > MAX_DIGITS:
        raise TooLong(f"a number of {digits} digits")
    return int(text, 10)


def seconds(text):
    """The seconds of a result line as a finite float; TooLong otherwise."""
    whole = text.split(".", 1)[0]
    if len(whole) > MAX_SECONDS_DIGITS or len(text) > MAX_SECONDS_DIGITS + 1 + MAX_DIGITS:
        raise TooLong(f"a time of {sum(ch.isdigit() for ch in text)} digits")
    value = float(text)
    if not math.isfinite(value):
        raise TooLong(f"a time that is no finite number ({text[:24]})")
    return value


def numbers_of(text):
    """The fields of a command line shown by the agent, as integers, or None."""
    from .plan import parse_number

    fields = unescape(text).split()
    if len(fields) > 32:
        return None
    try:
        values = [parse_number(f) for f in fields]
    except ValueError:
        return None
    while len(values) > 2 and values[-1] == 0:
        values.pop()  # parameters not given are 0
    return values
