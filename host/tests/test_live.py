"""One live run: the tool against the simulated set (service manager,
simulated TV, the shipped agent in its namespace and a shell) through a
pseudo-terminal that behaves like the set's serial console."""

import json
import os
import subprocess

import pytest

from conftest import HOST

REPO = HOST.parent
BIN = os.environ.get("TV_BIN_DIR", str(REPO / "build/bin"))



def _prints_result_lines():
    """Whether the agent built here ends each command with its result line
    (the autotest library prints it)."""
    lib = os.path.join(os.path.dirname(BIN), "lib", "libatclient.so")
    try:
        return any(b'autotest: result "' in open(path, "rb").read() for path in (lib, os.path.join(BIN, "autotest"))
                   if os.path.exists(path))
    except OSError:
        return False


pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0, reason="the agent's private mount namespace needs root"),
    pytest.mark.skipif(not os.access(os.path.join(BIN, "autotest"), os.X_OK),
                       reason=f"{BIN}/autotest is not built (tools/setup.sh normal)"),
    pytest.mark.skipif(not _prints_result_lines(),
                       reason="the agent built here prints no result line per command yet"),
]

PLAN = """\
dtv-count   17 45
atv-count   17 44
dtv-signal  17 28       expect=any limit=150
manual      17 11 21    expect=false
"""


def test_plan_against_the_simulated_set(tmp_path):
    plan = tmp_path / "live.txt"
    plan.write_text(PLAN)
    out = tmp_path / "run"
    # The timeout only keeps a broken run from holding CI; nothing is timed.
    done = subprocess.run([str(HOST / "tvtest"), "--via", "sim", "--out", str(out), "--silence", "30", str(plan)],
                          cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
    print(done.stdout)
    assert done.returncode in (0, 1), done.stdout
    assert "tvtest: simulated set on /dev/pts/" in done.stdout

    tests = {t["name"]: t for t in json.loads((out / "results.json").read_text())["tests"]}
    # Every command was read by the agent and answered with its result line.
    assert {n: t["agent_result"] is not None for n, t in tests.items()} == dict.fromkeys(tests, True), done.stdout
    assert (tests["dtv-count"]["service_count"], tests["atv-count"]["service_count"]) == (6, 4)
    assert tests["dtv-count"]["outcome"] == "pass" and tests["manual"]["outcome"] == "pass"
    names = [p["name"] for p in tests["dtv-signal"]["programmes"] if p["name"]]
    assert set(names) <= {"First HD", "Second HD", "News 24", "Cinema Plus", "Classic Radio", "Regional"}

    console = (out / "console.log").read_bytes()
    assert b"echo 17 45 >/Customer/testpipe" in console  # the shell echoed what was typed
    assert b"get command 17 45" in console
    assert b"get command 17 45\r\n" in console  # the set's terminal ends lines with CRLF
    assert b"] usb 1-1: new high-speed USB device" in console  # the kernel spoke too
    for name in ("report.html", "junit.xml", "results.tap", "tvsim.log"):
        assert (out / name).stat().st_size > 0, name

    lxml = pytest.importorskip("lxml.etree")
    for name in ("junit.xsd", "junit-10.xsd"):
        schema = lxml.XMLSchema(lxml.parse(str(HOST / "tests" / name)))
        assert schema.validate(lxml.parse(str(out / "junit.xml"))), (name, schema.error_log)


HANGS = """{
  "dtv": {"programmes": [{"number": 1, "name": "First HD", "frequencyKHz": 506000}]},
  "atv": {"programmes": [{"number": 2, "name": "ATV-E2", "frequencyKHz": 48250}]},
  "scans": {"atv": {"eventIntervalMs": 200, "events": 10, "neverEnds": true}}
}"""


def test_an_agent_that_hangs_mid_plan_is_restarted_through_the_launcher(tmp_path):
    scenario = tmp_path / "hangs.json"
    scenario.write_text(HANGS)
    plan = tmp_path / "hang.txt"
    plan.write_text("hang 17 4 9 limit=3\ncount 17 45\n")
    out = tmp_path / "run"
    done = subprocess.run([str(HOST / "tvtest"), "--via", f"sim:{scenario}", "--out", str(out), "--drain", "1",
                           "--restart-agent", f"{BIN}/tvsim --ctl restart agent", str(plan)],
                          cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(done.stdout)
    tests = {t["name"]: t for t in json.loads((out / "results.json").read_text())["tests"]}
    assert tests["hang"]["outcome"] == "fail"
    assert tests["hang"]["marks"] == ["the agent was restarted (--restart-agent) after this test"]
    assert (tests["count"]["outcome"], tests["count"]["service_count"]) == ("pass", 1), done.stdout
    assert "tvsim: agent started" in (out / "tvsim.log").read_text().split("tvsim: ready", 1)[1].split(
        "tvsim: agent started", 1)[1]  # a second start


def test_result_lines_broken_by_kernel_lines_are_still_found(tmp_path, monkeypatch):
    """The relay as rude as it gets: a kernel line after every piece the set
    prints, each inside the agent's last line there (its result line first)."""
    import functools
    import re
    import signal

    from tvhost import cli, simset

    placed = simset.with_kernel_line
    monkeypatch.setattr(simset, "with_kernel_line", lambda data, kernel, inside: placed(data, kernel, True))
    monkeypatch.setattr(simset, "SimSet", functools.partial(simset.SimSet, noise_every=1e-6))
    plan = tmp_path / "noisy.txt"
    plan.write_text("dtv-count 17 45\natv-count 17 44\nsource 17 8\n")
    out = tmp_path / "run"
    term = signal.getsignal(signal.SIGTERM)
    try:
        status = cli.main(["--via", "sim", "--out", str(out), "--silence", "30", str(plan)], root=str(REPO),
                          listeners=[])
    finally:
        signal.signal(signal.SIGTERM, term)
    console = (out / "console.log").read_bytes()
    broken = re.findall(rb'autotest: result "[^\r\n]*?\[ *\d+\.\d+\] [^\r\n]*\r?\n[^\r\n]*? s\r?\n', console)
    assert broken, console[-3000:]
    tests = {t["name"]: t for t in json.loads((out / "results.json").read_text())["tests"]}
    assert {n: (t["outcome"], t["agent_result"]) for n, t in tests.items()} == {
        "dtv-count": ("pass", True), "atv-count": ("pass", True), "source": ("pass", True)}, console[-3000:]
    assert (tests["dtv-count"]["service_count"], tests["atv-count"]["service_count"]) == (6, 4)
    assert status == 0
