"""Test plans: one test per line, checked whole before anything is sent.

    # name          command       options
    dtv-count       17 45
    dtv-signal      17 28         expect=true limit=120
    manual-scan     17 11 21      expect=false

A line that starts with a number is a bare command (the form of the main
job's command lists); its test is named after the command.
"""

import re
from dataclasses import dataclass, field

from .lavanames import first_collision

DEFAULT_LIMIT = 300.0  # seconds; a signal check of a long list takes minutes
MAX_PARAMS = 16
MAX_LIMIT = 7 * 24 * 3600.0  # a week: longer is a typing slip, not a test
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.:/+-]*\Z")
# ASCII digits only: what the set's shell is given must be what the plan shows.
_DECIMAL = re.compile(r"-?[0-9]{1,12}\Z")
_HEX = re.compile(r"0[xX][0-9a-fA-F]{1,8}\Z")
_LONG_DECIMAL = re.compile(r"-?[0-9]+\Z")


class PlanError(Exception):
    """line is None for what concerns the file as a whole."""

    def __init__(self, path, line, reason):
        super().__init__(f"{path}:{line}: {reason}" if line is not None else f"{path}: {reason}")
        self.path, self.line, self.reason = path, line, reason


def parse_number(text):
    """A command field as the agent reads it: decimal in the signed 32-bit
    range (leading zeros still decimal) or 0x-hex of up to 32 bits taken as a
    bit pattern. Raises ValueError otherwise."""
    if _HEX.match(text):
        value = int(text, 16)
        return value - (1 << 32) if value >= 1 << 31 else value
    if _DECIMAL.match(text):
        value = int(text, 10)
        if -(1 << 31) <= value < (1 << 31):
            return value
    if _LONG_DECIMAL.match(text):
        raise ValueError(f'"{_shown(text)}" is out of the signed 32-bit range')
    raise ValueError(f'"{_shown(text)}" is not a number')


def _shown(text, most=40):
    return text if len(text) <= most else f"{text[:most]}... ({len(text)} characters)"


@dataclass
class Test:
    name: str
    command: list  # validated integers: category, code, parameters
    expect: object = True  # True, False or None (any result)
    limit: float = DEFAULT_LIMIT
    line: int = 0
    notes: dict = field(default_factory=dict)

    @property
    def command_text(self):
        # Only ever built from the validated integers: this is what reaches
        # the set's shell.
        return " ".join(str(int(v)) for v in self.command)


def _option(path, number, word, test):
    key, _, value = word.partition("=")
    if key == "expect":
        table = {"true": True, "pass": True, "false": False, "fail": False, "any": None}
        if value not in table:
            raise PlanError(path, number, f'expect must be true, false or any, not "{value}"')
        test.expect = table[value]
    elif key == "limit":
        m = re.fullmatch(r"([0-9]{1,12}(?:\.[0-9]{1,9})?)(s|m|min)?", value)
        seconds = float(m.group(1)) * (60 if m.group(2) in ("m", "min") else 1) if m else 0
        if not m or seconds <= 0:
            raise PlanError(path, number, 'limit must be a positive number of seconds (120, 90s, 5m), '
                                          f'not "{_shown(value)}"')
        if seconds > MAX_LIMIT:
            raise PlanError(path, number, f'limit "{_shown(value)}" is longer than a week')
        test.limit = seconds
    else:
        raise PlanError(path, number, f'unknown option "{word}" (expect=..., limit=...)')


def parse_plan(text, path="plan", default_limit=DEFAULT_LIMIT):
    tests, names = [], {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if _LONG_DECIMAL.match(words[0]) or _HEX.match(words[0]):
            name = None
        elif _NAME.match(words[0]):
            name, words = words[0], words[1:]
        else:
            raise PlanError(path, number, f'"{_shown(words[0])}" is neither a test name nor a number')
        command, options = [], []
        for word in words:
            if "=" in word:
                options.append(word)
            elif options:
                raise PlanError(path, number, f'"{word}" after the options: the command comes first')
            else:
                try:
                    command.append(parse_number(word))
                except ValueError as e:
                    raise PlanError(path, number, f"command field {e}") from None
        if len(command) < 2:
            raise PlanError(path, number, "a command needs a category and a code (for example 17 28)")
        if len(command) > 2 + MAX_PARAMS:
            raise PlanError(path, number, f"more than {MAX_PARAMS} parameters")
        if name is None:
            name = base = " ".join(str(v) for v in command)
            again = 1
            while name in names:  # a command list may send one command twice
                again += 1
                name = f"{base} #{again}"
        test = Test(name, command, limit=default_limit, line=number)
        for word in options:
            _option(path, number, word, test)
        if test.name in names:
            raise PlanError(path, number, f'test name "{test.name}" is already used on line {names[test.name]}')
        names[test.name] = number
        tests.append(test)
    if not tests:
        raise PlanError(path, None, "the plan holds no test")
    clash = first_collision((t.name, t.line) for t in tests)
    if clash:
        (a, line_a), (b, line_b), key = clash
        raise PlanError(path, line_b, f'test names "{a}" (line {line_a}) and "{b}" (line {line_b}) '
                                      f'are both "{key}" on a device farm')
    return tests


def load_plan(path, default_limit=DEFAULT_LIMIT):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PlanError(path, None, e.strerror or str(e)) from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[: e.start].count(b"\n") + 1
        raise PlanError(path, line, "not UTF-8 text") from None
    if text.startswith("\ufeff"):  # a byte-order mark, as some editors write it
        text = text[1:]
    if "\0" in text:
        raise PlanError(path, text[: text.index("\0")].count("\n") + 1, "holds a zero byte")
    return parse_plan(text, path, default_limit)
