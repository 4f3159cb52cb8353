"""The simulated set: a service manager, the simulated TV and the agent in
its private namespace, with a shell, all on one console behind a
pseudo-terminal, as a set's serial console looks from the host: a prompt,
echoed input, and kernel lines between the agent's."""

import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

from .console import RESULT, LineSplitter, clean, recognise
from .link import LinkClosed, SerialLink

START_TIMEOUT = 30.0
KERNEL_LINES = [
    "usb 1-1: new high-speed USB device number 3 using ehci-platform",
    "mmc0: card 0007 removed",
    "EXT4-fs (mmcblk0p5): re-mounted. Opts: (null)",
    "lowmemorykiller: Killing 'browser' (1402), adj 1000,",
    "wlan0: link is not ready",
    "hdmi_tx: hot plug detect: connected",
]


# Waits, in a session of its own, until the tool that started the set is gone
# however it went (its end of the pipe closes, SIGKILL included), then stops
# every process group it was told of and removes the working directory. A tool
# that stopped the set itself says "done" first.
_KEEPER = r"""
import os, shutil, signal, sys, time
work, groups = sys.argv[1], []
for line in sys.stdin:
    if line.strip() == "done":
        sys.exit(0)
    groups.append(int(line))
for sig in (signal.SIGTERM, signal.SIGKILL):
    for g in groups:
        try:
            os.killpg(g, sig)
        except OSError:
            pass
    time.sleep(0.5)
shutil.rmtree(work, ignore_errors=True)
"""

PART_NAMES = {"servicemanager": "the service manager", "tvsim": "the simulated TV", "agent": "the agent"}


def describe_end(returncode):
    if returncode < 0:
        sig = -returncode
        return f"killed by signal {sig} ({signal.Signals(sig).name[3:] if sig in signal.valid_signals() else '?'})"
    return f"exited with status {returncode}"


class PartDied(LinkClosed):
    pass


class SimUnavailable(Exception):
    def __init__(self, message, status=3):
        super().__init__(message)
        self.status = status


def _can_unshare():
    if os.geteuid() != 0:
        return False
    try:
        return subprocess.run(["unshare", "--mount", "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def _controlling_tty():
    # The shell gets the console as its terminal, as a getty would give it.
    import fcntl

    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def default_scenario(root):
    return os.path.abspath(os.path.join(root, "tvsim/scenarios/default.json"))


def with_kernel_line(data, kernel, inside):
    """data with the kernel's line printed into it, or None when this data
    has no place for it. A kernel prints wherever the cursor is: inside, the
    line goes into the middle of the agent's last whole line in data (the
    result line first), which then goes on after it; else, or when data holds
    no such line, at a line end."""
    if inside:
        ends = [m.end() for m in re.finditer(rb"\n", data)]
        starts = [0] + ends[:-1]
        agents = [(start, end) for start, end in zip(starts, ends)
                  if (recognise(clean(data[start:end].decode("utf-8", "replace").strip())) or ("",))[0]
                  not in ("", "kernel", "typed")]
        results = [(start, end) for start, end in agents if RESULT.encode() in data[start:end]]
        if results or agents:
            start, end = (results or agents)[-1]
            text_end = end - (2 if data[start:end].endswith(b"\r\n") else 1)
            if text_end - start >= 2:
                cut = start + (text_end - start) // 2
                return data[:cut] + kernel + data[cut:]
    return data + kernel if data.endswith(b"\n") else None


class SimSet:
    def __init__(self, root, scenario=None, bin_dir=None, noise_every=2.5, say=print):
        self.root = root
        self.scenario = os.path.abspath(scenario) if scenario else default_scenario(root)
        self.bin = bin_dir or os.environ.get("TV_BIN_DIR") or os.path.join(root, "build/bin")
        self.noise_every, self.say = noise_every, say
        self.procs = []  # (what, Popen)
        self.work = None
        self._keeper = None
        self._tvlog, self._tvlog_read, self._dead = None, 0, None
        self._fds = []
        self._stop = threading.Event()
        self._agent_up = threading.Event()  # its loop started: it takes commands now
        self._relay = None

    def _wait(self, what, ready, proc=None):
        deadline = time.monotonic() + START_TIMEOUT
        while not ready():
            if proc is not None and proc.poll() is not None:
                raise SimUnavailable(f"{what}: its process ended ({describe_end(proc.returncode)})")
            if time.monotonic() > deadline:
                raise SimUnavailable(f"{what}: not within {START_TIMEOUT:g} s")
            time.sleep(0.05)

    def _spawn(self, what, argv, session=False, **kw):
        # A process group of its own, so stopping a part stops all of it; the
        # shell a session of its own too, to have the console as its terminal.
        group = {"start_new_session": True} if session else {"process_group": 0}
        p = subprocess.Popen(argv, env=self.env, **group, **kw)
        self.procs.append((what, p))
        self._keeper.stdin.write(f"{p.pid}\n".encode())
        self._keeper.stdin.flush()
        return p

    def dead_part(self):
        """"the agent died (killed by signal 9 (KILL))" for the first part
        of the set that ended, or None while all run."""
        for what, p in self.procs:
            if what != "shell" and p.poll() is not None:
                return f"{PART_NAMES.get(what, what)} died ({describe_end(p.returncode)})"
        # The launcher's own parts, as it reports them.
        try:
            with open(self._tvlog, "rb") as f:
                f.seek(self._tvlog_read)
                news = f.read()
        except (OSError, TypeError):
            return None
        self._tvlog_read += news.rfind(b"\n") + 1
        for line in news.decode("utf-8", "replace").splitlines():
            m = re.match(r"tvsim: (servicemanager|agent) died \((?:killed by signal (\d+)|exited with status (\d+))", line)
            if m and not self._dead:
                end = describe_end(-int(m.group(2)) if m.group(2) else int(m.group(3)))
                self._dead = f"{PART_NAMES[m.group(1)]} died ({end})"
        return self._dead

    @property
    def customer(self):
        return os.path.join(self.work, "customer")

    @property
    def binder(self):
        return os.path.join(self.work, "binder")

    def start(self):
        """Starts everything; returns the console device for the serial link."""
        for program in ("servicemanager", "tvsim", "autotest"):
            if not os.access(os.path.join(self.bin, program), os.X_OK):
                raise SimUnavailable(f"{self.bin}/{program} is not built yet (tools/setup.sh normal)")
        if not os.path.isfile(self.scenario):
            raise SimUnavailable(f"no such scenario file: {self.scenario}", 2)
        check = subprocess.run([os.path.join(self.bin, "tvsim"), "--check", self.scenario],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if check.returncode != 0:
            raise SimUnavailable(check.stdout.strip() or "the scenario was refused", 2)
        if not _can_unshare():
            raise SimUnavailable("the agent's fixed paths need a private mount namespace, which only root can "
                                 "make; run it as root (sudo)")
        self.work = tempfile.mkdtemp(prefix="tvtest-sim.", dir=os.environ.get("TV_MAIN_JOB_TMP") or "/tmp")
        self._keeper = subprocess.Popen([sys.executable, "-c", _KEEPER, self.work], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True, close_fds=True)
        binder, customer = os.path.join(self.work, "binder"), os.path.join(self.work, "customer")
        os.mkdir(binder, 0o700)
        os.mkdir(customer, 0o700)
        cmdline = os.path.join(self.work, "cmdline")
        with open(cmdline, "w") as f:
            f.write("console=ttyS0,115200 root=/dev/mmcblk0p2 autotest=true quiet\n")
        self.env = {k: v for k, v in os.environ.items() if k not in ("ENV", "BASH_ENV")}
        self.env.update(BINDER_SOCKET_DIR=binder, PS1="/ # ", HOME="/", TERM="vt100")

        # The set's console (B) and the host's end of the cable (A), joined
        # by a relay that also lets the kernel speak.
        set_master, set_slave = os.openpty()
        host_master, host_slave = os.openpty()
        tty.setraw(host_slave)
        self._fds += [set_master, set_slave, host_master, host_slave]
        # Relayed from the start: what the agent prints as it comes up waits
        # at the host's end, as a serial line's would in the host's buffer.
        self._relay = threading.Thread(target=self._run_relay, args=(host_master, set_master), daemon=True)
        self._relay.start()
        sandbox = [os.path.join(self.root, "tools/agent-sandbox.sh"), "--cmdline", cmdline, "--customer", customer, "--"]
        # The launcher brings up the set and dies with all of it: the service
        # manager, the services, then the agent on the set's console.
        self._tvlog = os.path.join(self.work, "tvsim.log")
        tvlog = open(self._tvlog, "wb")
        open(os.path.join(self.work, "servicemanager.log"), "wb").close()
        tv = self._spawn("tvsim", [os.path.join(self.bin, "tvsim"),
                                   "--servicemanager", os.path.join(self.bin, "servicemanager"),
                                   "--servicemanager-output", os.path.join(self.work, "servicemanager.log"),
                                   "--agent-output", os.ttyname(set_slave), self.scenario,
                                   "--", *sandbox, os.path.join(self.bin, "autotest")],
                         stdout=tvlog, stderr=tvlog)
        fifo = os.path.join(customer, "testpipe")
        self._wait("the simulated set", lambda: os.path.exists(fifo) and stat.S_ISFIFO(os.stat(fifo).st_mode), tv)
        # The FIFO comes before the agent's loop; a command typed in between
        # would meet its start banner.
        self._wait("the agent's loop", self._agent_up.is_set, tv)
        self._spawn("shell", sandbox + ["/bin/sh", "-i"], session=True, stdin=set_slave, stdout=set_slave, stderr=set_slave,
                    preexec_fn=_controlling_tty)
        return os.ttyname(host_slave)

    def _run_relay(self, host, console):
        uptime, last_noise, i, heard = 41.0, time.monotonic(), 0, False
        early = b""  # what the set printed before the host first spoke (opening a port flushes its input)
        lines = LineSplitter()
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([host, console], [], [], 0.2)
                if host in ready:
                    typed = os.read(host, 4096)
                    if not heard:  # the host listens now: the kernel speaks at the next line end
                        heard, last_noise = True, time.monotonic() - self.noise_every
                        os.write(host, early)
                        early = b""
                    os.write(console, typed)
                if console in ready:
                    data = os.read(console, 4096)
                    if not heard:
                        early = (early + data)[-65536:]
                        if any((recognise(t) or ("",))[0] == "loop_start" for t in lines.feed(data)):
                            self._agent_up.set()
                        continue
                    now = time.monotonic()
                    if self.noise_every and now - last_noise >= self.noise_every:
                        kernel = f"[{uptime + now - last_noise:12.6f}] {KERNEL_LINES[i % len(KERNEL_LINES)]}\r\n"
                        # As on a set: every other kernel line lands inside a line of the agent's.
                        noisy = with_kernel_line(data, kernel.encode(), inside=i % 2 == 0)
                        if noisy is not None:
                            uptime += now - last_noise
                            last_noise, data, i = now, noisy, i + 1
                    os.write(host, data)
            except OSError:
                return

    def link(self, device):
        """The host's end of the cable, which also says when a part of the
        set died (a real set's console would only go quiet)."""
        return _SimLink(device, self)

    def stop(self, keep_logs_in=None):
        """Stops everything; returns how many of its processes were left."""
        groups = [p.pid for _, p in self.procs]
        for what, p in reversed(self.procs):
            try:
                # An interactive shell ignores SIGTERM; a hang-up ends it, as
                # when its terminal goes.
                os.killpg(p.pid, signal.SIGHUP if what == "shell" else signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        for _, p in reversed(self.procs):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        self._stop.set()
        if self._relay:
            self._relay.join(2)
        for fd in self._fds:
            try:
                os.close(fd)
            except OSError:
                pass
        if self.work:
            if keep_logs_in:
                for name in ("tvsim.log", "servicemanager.log"):
                    src = os.path.join(self.work, name)
                    if os.path.exists(src):
                        shutil.copy(src, os.path.join(keep_logs_in, name))
            shutil.rmtree(self.work, ignore_errors=True)
        if self._keeper:
            try:
                self._keeper.stdin.write(b"done\n")
                self._keeper.stdin.close()
            except OSError:
                pass
            self._keeper.wait()
        self.procs, self._fds, self.work, self._keeper = [], [], None, None
        return _left_in(groups)


def _left_in(groups):
    left, wanted = 0, set(groups)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) in wanted:
            left += 1
    return left


class _SimLink(SerialLink):
    def __init__(self, device, sim):
        super().__init__(device)
        self._sim = sim

    def read(self, timeout):
        # Looked at every quarter second, so a part that died ends the wait.
        deadline = self.now() + max(0.0, timeout)
        while True:
            died = self._sim.dead_part()
            if died:
                raise PartDied(died)
            data = super().read(min(0.25, max(0.0, deadline - self.now())))
            if data or self.now() >= deadline:
                return data
