"""The virtual set: tools/vm-set.sh boots an emulated ARM set whose serial
console is a pseudo-terminal; the host opens it as it opens a real set's
/dev/ttyUSB0, so a plan runs through the same serial code."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from .simset import SimUnavailable

ARCHES = ("arm64", "armhf")
DEFAULT_ARCH = "arm64"
# A tree that is already built boots in seconds; one that must be built first
# takes minutes. vm-set.sh bounds the boot itself.
START_TIMEOUT = 1800.0
STOP_GRACE = 15.0


class VmUnavailable(SimUnavailable):
    pass


class VmSet:
    def __init__(self, root, arch=DEFAULT_ARCH, scenario=None, say=print):
        if arch not in ARCHES:
            raise ValueError(f'the virtual set is arm64 or armhf, not "{arch}"')
        self.root, self.arch, self.say = root, arch, say
        self.scenario = os.path.abspath(scenario) if scenario else None
        self.proc = None
        self.work = None
        self.lines = []
        self._reader = None

    def start(self, timeout=START_TIMEOUT):
        """Boots the set; returns its console device once the set's start-up
        has ended (the agent at its FIFO, or the reason it is not)."""
        if self.scenario and not os.path.isfile(self.scenario):
            raise VmUnavailable(f"no such scenario file: {self.scenario}", 2)
        self.work = tempfile.mkdtemp(prefix="tvtest-vm.", dir="/tmp")
        pty_file = os.path.join(self.work, "console")
        argv = [os.path.join(self.root, "tools/vm-set.sh"), "--arch", self.arch, "--pty-file", pty_file]
        if self.scenario:
            argv += ["--scenario", self.scenario]
        self.proc = subprocess.Popen(argv, cwd=self.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        ready = threading.Event()
        self._reader = threading.Thread(target=self._read, args=(ready,), daemon=True)
        self._reader.start()
        deadline = time.monotonic() + timeout
        while not ready.wait(0.2):
            if self.proc.poll() is not None:
                self._reader.join(2)
                why = next((l[len("vm-set: "):] for l in reversed(self.lines) if l.startswith("vm-set: ")),
                           f"tools/vm-set.sh ended with status {self.proc.returncode}")
                raise VmUnavailable(why, 2 if self.proc.returncode == 2 else 3)
            if time.monotonic() > deadline:
                raise VmUnavailable(f"the virtual set was not ready within {timeout:g} s")
        with open(pty_file) as f:
            return f.read().strip()

    def _read(self, ready):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            if line.startswith("vm-set: "):
                self.say(f"tvtest: {line}")
            if line.startswith("vm-set: ready"):
                ready.set()

    def stop(self, keep_logs_in=None):
        if self.proc is not None:
            # vm-set.sh ends the VM on SIGTERM and removes what it made.
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(STOP_GRACE)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
            if self._reader:
                self._reader.join(2)
            self.proc.stdout.close()
            self.proc = None
        if keep_logs_in and self.lines:
            with open(os.path.join(keep_logs_in, "vm-set.log"), "w") as f:
                f.write("\n".join(self.lines) + "\n")
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
