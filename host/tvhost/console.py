"""Console lines of a set: splitting the byte stream into lines and
recognising the agent's lines among the shell's, the kernel's and the log's."""

import re

_CSI = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]")
_CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f]")
# Printed without a newline, so whatever the agent prints next shares its line.
_UNTERMINATED = re.compile(r"(Fail to connect to \S+ service\.)(?=.)")


def clean(raw):
    """The text of one console line: colour sequences and control bytes gone."""
    return _CONTROL.sub("", _CSI.sub("", raw))


MAX_LINE = 16384  # a console that never sends a newline still yields lines


class LineSplitter:
    """Cuts received bytes into lines; a carriage return before the newline
    (serial consoles send CRLF) is dropped. `partial` is the unfinished tail,
    where a shell prompt waits."""

    def __init__(self):
        self._buf = b""

    def feed(self, data):
        self._buf += data
        *lines, self._buf = self._buf.split(b"\n")
        while len(self._buf) > MAX_LINE:
            lines.append(self._buf[:MAX_LINE])
            self._buf = self._buf[MAX_LINE:]
        out = []
        for line in lines:
            text = clean(line.decode("utf-8", "replace").replace("\r", ""))
            out.extend(_UNTERMINATED.sub("\\1\n", text).split("\n"))
        return out

    @property
    def partial(self):
        return clean(self._buf.decode("utf-8", "replace").replace("\r", ""))


_N = r"(-?\d+)"
_SCAN_FIELDS = (
    "u8Percent|u32FrequencyKHz|u16ScannedChannelNum|u16CurScannedChannel|bIsScaningEnable|"
    "enScanStatus|u8CurrRFCh|u8ScanPercentageNum|u16DTVSrvCount|u16RadioSrvCount|u16DataSrvCount|"
    "u16SignalQuality|u16SignalStrength|u32CurrFrequency|u32UsrData"
)

# Searched, not anchored at the start: a shell prompt printed just before the
# agent speaks ends up in front of the agent's line.
PATTERNS = [
    ("result", re.compile(r'autotest: result "((?:[^"\\]|\\.)*)" (true|false) (\d+(?:\.\d+)?) s$')),
    ("rejected", re.compile(r'autotest: rejected (?:"((?:[^"\\]|\\.)*)": (.*)|(.*))$')),
    ("get", re.compile(r"get command (.*)$")),
    ("agent_start", re.compile(r"Uart Auto Test Start$")),
    ("loop_start", re.compile(r"######auto test loop start##########$")),
    ("no_fifo", re.compile(r"^tvtest: no agent FIFO$")),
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
]


# The shell's prompt, printed as a command is typed, lands in front of
# whatever the agent prints first.
_PROMPT_FIRST = re.compile(r"^(?:[\w@:/~.-]+ )?[#$>] +(?=\S)")


def recognise(text):
    """(kind, groups) for a line the agent or its listeners print, else None."""
    for kind, pattern in PATTERNS:
        m = pattern.search(text)
        if m:
            return kind, m.groups()
    m = _PROMPT_FIRST.match(text)
    return recognise(text[m.end():]) if m else None


def unescape(quoted):
    """The agent shows odd bytes in quoted lines as \\xNN."""
    return re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), quoted)


def numbers_of(text):
    """The fields of a command line shown by the agent, as integers, or None."""
    from .plan import parse_number

    try:
        values = [parse_number(f) for f in unescape(text).split()]
    except ValueError:
        return None
    while len(values) > 2 and values[-1] == 0:
        values.pop()  # parameters not given are 0
    return values
