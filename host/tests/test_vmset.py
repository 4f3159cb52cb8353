"""The virtual ARM set (tools/vm-set.sh): what its root file system holds,
the bounds on a set that does not come up, and a plan's verdicts against the
simulated set's through the same serial code.

They need the VM's pieces (tools/setup.sh vm-arm) and a built cross tree, and
run only when TVTEST_VM names the user spaces to try (arm64, armhf or both,
comma-separated), as tools/test.sh does in CI."""

import gzip
import hashlib
import json
import os
import subprocess
import time
import uuid

import pytest

from conftest import HOST

REPO = HOST.parent
ARCHES = [a for a in os.environ.get("TVTEST_VM", "").split(",") if a]
VM_SET = str(REPO / "tools/vm-set.sh")
MOUNT_POINTS = {"proc", "sys", "dev", "tmp", "run", "Customer"}

pytestmark = pytest.mark.skipif(not ARCHES, reason="TVTEST_VM names no virtual set to boot (arm64, armhf)")


def _tree(arch):
    tree = REPO / f"build-{arch}"
    if not (tree / "build.ninja").exists():
        pytest.skip(f"build-{arch} is not configured (tools/setup.sh {arch})")
    return tree


def _newc(data):
    """The entries of a newc cpio archive: {path: (mode, bytes)}."""
    entries, at = {}, 0
    while True:
        head = data[at:at + 110]
        assert head[:6] == b"070701", f"not a newc header at {at}"
        field = lambda i: int(head[6 + 8 * i:14 + 8 * i], 16)  # noqa: E731
        mode, size, name_size = field(1), field(6), field(11)
        name_at = at + 110
        name = data[name_at:name_at + name_size - 1].decode()
        body_at = (name_at + name_size + 3) & ~3
        if name == "TRAILER!!!":
            return entries
        entries[os.path.normpath(name)] = (mode, data[body_at:body_at + size])
        at = (body_at + size + 3) & ~3


def _files(folder):
    """{relative path: bytes} of every file and link below folder."""
    out = {}
    for top, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder)
            out[rel] = os.readlink(path).encode() if os.path.islink(path) else open(path, "rb").read()
    return out


def _digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


@pytest.mark.parametrize("arch", ARCHES)
def test_root_file_system_holds_the_bundle_and_busybox_only(arch, tmp_path):
    tree = _tree(arch)
    scenario = REPO / "tvsim/scenarios/faults.json"
    image = tmp_path / "image"
    done = subprocess.run([VM_SET, "--arch", arch, "--scenario", str(scenario), "--image", str(image)],
                          cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1800)
    assert done.returncode == 0, done.stdout
    entries = _newc(gzip.decompress((image / "initrd.gz").read_bytes()))

    # What the install rules lay out, the way a set gets it.
    stage = tmp_path / "bundle"
    for extra in ([], ["--component", "c-runtime"]):
        subprocess.run(["cmake", "--install", str(tree), "--prefix", str(stage), "--strip"] + extra,
                       check=True, stdout=subprocess.DEVNULL)
    allowed = _files(stage)
    assert "bin/autotest" in allowed and "etc/init.d/tvagent" in allowed and "lib/libc.so.6" in allowed
    allowed["bin/busybox"] = (REPO / f"build-vmset/busybox-{arch}/bin/busybox").read_bytes()
    allowed["etc/tvsim/scenario.json"] = scenario.read_bytes()
    kernel = REPO / "build-vmset/kernel/lib/modules"
    module = next(kernel.glob("*/kernel/drivers/android/binder_linux.ko"))
    allowed[f"lib/modules/{module.relative_to(kernel).parts[0]}/binder_linux.ko"] = module.read_bytes()
    assert "init" in entries
    allowed["init"] = entries["init"][1]  # the set's init: mounts, the module, the start-up script, the shell

    folders = {os.path.dirname(p) for p in allowed} | MOUNT_POINTS | {"."}
    for p in list(folders):
        while p:
            p = os.path.dirname(p)
            folders.add(p or ".")
    outside = {}
    for path, (mode, data) in entries.items():
        is_dir = mode & 0o170000 == 0o040000
        if is_dir and path in folders:
            continue
        if not is_dir and path in allowed and _digest(allowed[path]) == _digest(data):
            continue
        outside[path] = "folder" if is_dir else f"{len(data)} bytes"
    assert outside == {}, "outside the bundle and busybox"
    assert set(allowed) - set(entries) == set(), "left out of the root file system"
    assert os.path.getsize(image / "vmlinuz") > 1 << 20
    cmdline = (image / "cmdline").read_text()
    assert "autotest=true" in cmdline and "console=ttyAMA0" in cmdline


def _qemu_with(token):
    found = subprocess.run(["pgrep", "-f", token], stdout=subprocess.PIPE, text=True)
    return found.stdout.split()


BOUNDS = [
    # case, environment, the line that names it, how long it may take past the bound
    ("console silent", {"VM_SET_CONSOLE": "tty0", "VM_SET_SILENT_S": "8"},
     "vm-set: the console stayed silent for 8 s", 8),
    ("module does not load", {"VM_SET_MODULE": "JUNK"},
     "vm-set: the binder module did not load: ", 60),
    ("kernel finds no init", {"VM_SET_CMDLINE": "rdinit=/missing"},
     "vm-set: the set did not boot: the VM ended", 60),
    ("start-up too slow", {"VM_SET_BOOT_S": "1"},
     "vm-set: the set did not boot within 1 s (no start-up line on the console)", 1),
]


@pytest.mark.parametrize("case,env,line,bound", BOUNDS, ids=[b[0] for b in BOUNDS])
def test_a_set_that_does_not_come_up_ends_the_run_naming_why(case, env, line, bound, tmp_path):
    arch = ARCHES[-1]
    _tree(arch)
    token = f"tvtest.run={uuid.uuid4().hex}"  # finds this run's qemu among the machine's
    env = dict(env)
    if env.get("VM_SET_MODULE") == "JUNK":
        junk = tmp_path / "binder_linux.ko"
        junk.write_bytes(b"not a module\n" * 100)
        env["VM_SET_MODULE"] = str(junk)
    env["VM_SET_CMDLINE"] = f"{env.get('VM_SET_CMDLINE', '')} {token}".strip()
    # The image is built before qemu starts; the bound counts from there.
    subprocess.run([VM_SET, "--arch", arch, "--image", str(tmp_path / "warm")], cwd=REPO, check=True,
                   stdout=subprocess.DEVNULL, timeout=1800)
    started = time.monotonic()
    done = subprocess.run([VM_SET, "--arch", arch, "--pty-file", str(tmp_path / "pty")], cwd=REPO,
                          env={**os.environ, **env}, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=600)
    took = time.monotonic() - started
    print(done.stdout)
    assert done.returncode == 4, done.stdout
    assert line in done.stdout
    assert took < bound + 45, f"{case}: {took:.0f} s"
    assert _qemu_with(token) == []
    assert not (tmp_path / "pty").exists()


def test_an_interrupted_set_leaves_nothing_behind(tmp_path):
    arch = ARCHES[-1]
    _tree(arch)
    token = f"tvtest.run={uuid.uuid4().hex}"
    pty = tmp_path / "pty"
    proc = subprocess.Popen([VM_SET, "--arch", arch, "--pty-file", str(pty)], cwd=REPO,
                            env={**os.environ, "VM_SET_CMDLINE": token}, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if line.startswith("vm-set: ready"):
            break
    assert pty.exists() and pty.read_text().startswith("/dev/pts/"), "".join(lines)
    assert _qemu_with(token)
    proc.send_signal(2)
    rest = proc.communicate(timeout=60)[0]
    assert proc.returncode == 0, "".join(lines) + rest
    assert _qemu_with(token) == [] and not pty.exists()
    assert any("ready after" in l and "the agent is at /Customer/testpipe" in l for l in lines), lines


SHORT_PLAN = """\
dtv-count   17 45
atv-count   17 44
dtv-route   17 88
source      17 8
manual      17 11 21    expect=false
"""


def _verdicts(via, plan, out):
    done = subprocess.run([str(HOST / "tvtest"), "--via", via, "--out", str(out), str(plan)], cwd=REPO,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1800)
    print(done.stdout)
    assert done.returncode in (0, 1), done.stdout
    tests = json.loads((out / "results.json").read_text())["tests"]
    return {t["name"]: (t["outcome"], t["agent_result"]) for t in tests}, done.stdout


@pytest.mark.skipif(os.geteuid() != 0, reason="the simulated set's private mount namespace needs root")
@pytest.mark.parametrize("arch", ARCHES)
def test_verdicts_on_the_virtual_set_equal_the_simulated_sets(arch, tmp_path):
    _tree(arch)
    # TVTEST_VM_PLAN=tvsim/scenarios/plan.txt compares the full plan.
    plan = tmp_path / "short.txt"
    plan.write_text(SHORT_PLAN)
    if os.environ.get("TVTEST_VM_PLAN"):
        plan = REPO / os.environ["TVTEST_VM_PLAN"]
    scenario = "tvsim/scenarios/default.json"
    sim, _ = _verdicts(f"sim:{scenario}", plan, tmp_path / "sim")
    vm, said = _verdicts(f"vm:{arch},{scenario}", plan, tmp_path / "vm")
    assert f"tvtest: virtual {arch} set on /dev/pts/" in said
    assert vm == sim
    assert all(result is not None for _, result in vm.values()), vm
    console = (tmp_path / "vm/console.log").read_bytes()
    assert b"get command 17 45\r\n" in console  # the set's own terminal, CRLF and all


def test_without_autotest_on_the_kernel_command_line_the_agent_ends_at_once(tmp_path):
    arch = ARCHES[-1]
    _tree(arch)
    proc = subprocess.Popen([VM_SET, "--arch", arch, "--no-autotest", "--pty-file", str(tmp_path / "pty")],
                            cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        lines = []
        for line in proc.stdout:
            lines.append(line)
            if line.startswith("vm-set: ready"):
                break
    finally:
        proc.send_signal(2)
        proc.communicate(timeout=60)
    assert lines and lines[-1].startswith("vm-set: ready after "), "".join(lines)
    assert lines[-1].rstrip().endswith(
        "without the agent: tvagent: the agent ended (status 0) without making /Customer/testpipe"), lines[-1]


def test_an_agent_restarted_on_the_set_keeps_the_console(tmp_path):
    """The launcher on the set opens the console again for each start of the
    agent: a restart typed on the set's shell answers on the same console."""
    from tvhost.link import SerialLink
    from tvhost.vmset import VmSet

    arch = ARCHES[-1]
    _tree(arch)
    vm = VmSet(str(REPO), arch, say=lambda _: None)
    link = None
    try:
        link = SerialLink(vm.start())
        seen = b""

        def until(pattern, limit=60):
            nonlocal seen
            deadline = time.monotonic() + limit
            while pattern not in seen.replace(b"\r", b""):
                assert time.monotonic() < deadline, f"no {pattern!r} in {seen[-2000:]!r}"
                seen += link.read(0.5)

        link.write(b"tvsim --ctl restart agent\r")
        until(b"\nrestarted agent pid ")
        seen = seen[seen.rindex(b"restarted agent pid "):]  # the start line that follows is the new agent's
        until(b"\nUart Auto Test Start\n")
        link.write(b"echo 17 45 >/Customer/testpipe\r")
        until(b'\nautotest: result "17 45" true ')
    finally:
        if link:
            link.close()
        vm.stop(keep_logs_in=str(tmp_path))
