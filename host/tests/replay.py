"""A console that replays a recorded transcript on a clock of its own, so a
set that hangs for an hour takes no time at all.

Transcript lines:
    >>> 17 28           wait until the tool has written the command 17 28
    +2.5 text           text arrives 2.5 s after the line before (default +0)
    *1 text             text arrives every second from now on, until the next >>>
    \\e \\r \\c           escape, carriage return; \\c at the end: no newline
    ## comment          not part of the console
The shell's side is played by the link: it echoes what the tool types and
answers a bare Enter with a prompt.
"""

import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

from tvhost.link import Link, LinkClosed  # noqa: E402

PROMPT = b"# "
HERE = pathlib.Path(__file__).resolve().parent / "transcripts"


def _decode(text):
    eol = b"\r\n"
    if text.endswith("\\c"):
        text, eol = text[:-2], b""
    return text.replace("\\e", "\x1b").replace("\\r", "\r").encode() + eol


def parse(text):
    """[(awaited command or None, [(delay, bytes, repeat)])]"""
    segments = [(None, [])]
    for line in text.splitlines():
        if line.startswith("##"):
            continue
        if line.startswith(">>> "):
            segments.append((line[4:].split(), []))
            continue
        m = re.match(r"([+*])(\d+(?:\.\d+)?) ?(.*)$", line)
        if m:
            segments[-1][1].append((float(m.group(2)), _decode(m.group(3)), m.group(1) == "*"))
        else:
            segments[-1][1].append((0.0, _decode(line), False))
    return segments


class ReplayLink(Link):
    def __init__(self, transcript, closes_at_end=False, prompt=PROMPT):
        self.t = 0.0
        self.prompt = prompt
        self.segments = parse(transcript)
        self.written = b""
        self.scheduled = []  # (time, bytes)
        self.repeat = None  # (next time, period, bytes)
        self.closes_at_end = closes_at_end
        self._start(self.segments.pop(0)[1])

    def now(self):
        return self.t

    def _start(self, lines):
        t = self.t
        self.repeat = None
        for delay, data, repeat in lines:
            t += delay
            if repeat:
                self.repeat = [t, delay, data]
            else:
                self.scheduled.append((t, data))
        self.scheduled.sort(key=lambda item: item[0])

    def write(self, data):
        self.written += data
        self.scheduled.append((self.t, data.replace(b"\n", b"\r\n")))  # the tty's echo
        if data == b"\n":
            self.scheduled.append((self.t, self.prompt))
        self.scheduled.sort(key=lambda item: item[0])
        while self.segments and self.segments[0][0] is not None:
            want = "echo " + " ".join(self.segments[0][0]) + " >"
            if want.encode() not in self.written:
                break
            self.written = b""
            self._start(self.segments.pop(0)[1])

    def read(self, timeout):
        candidates = [t for t, _ in self.scheduled[:1]]
        if self.repeat:
            candidates.append(self.repeat[0])
        if candidates and min(candidates) <= self.t + timeout:
            if self.scheduled and self.scheduled[0][0] == min(candidates):
                at, data = self.scheduled.pop(0)
            else:
                at, data = self.repeat[0], self.repeat[2]
                self.repeat[0] += self.repeat[1]
            self.t = max(self.t, at)
            return data
        if self.closes_at_end and not self.segments:
            raise LinkClosed("the console went away")
        self.t += timeout
        return b""


def transcript(name):
    return (HERE / f"{name}.txt").read_text()


_TYPED = re.compile(r"echo ((?:-?\d+ )*-?\d+) >/Customer/testpipe")


def from_console_log(data):
    """A transcript made from a run's console.log: each command the tool
    typed becomes a >>> line (the link plays the echo); times are not kept."""
    out = ["## recorded from a console.log"]
    *lines, tail = data.decode("utf-8", "replace").split("\n")
    for line in lines:
        line = line.replace("\r", "")
        typed = _TYPED.search(line)
        if typed:
            out.append(">>> " + typed.group(1))
            continue
        line = line.replace("\x1b", "\\e")
        out.append("+0 " + line if line.startswith(("+", "*", "#", ">")) else line)
    if tail.replace("\r", ""):
        out.append(tail.replace("\r", "").replace("\x1b", "\\e") + "\\c")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    # replay.py RUN_DIR/console.log > transcripts/NAME.txt
    sys.stdout.write(from_console_log(open(sys.argv[1], "rb").read()))
