"""The run directory's files, from replayed runs: JUnit checked against the
schema CI servers read, TAP, JSON timings, and the HTML page as a browser
draws it."""

import json
import os
import shutil
import subprocess

import pytest

from replay import transcript
from test_transcripts import CASES, run
from tvhost import reports

SCHEMA = os.path.join(os.path.dirname(__file__), "junit.xsd")


@pytest.fixture(scope="module")
def run_dir(tmp_path_factory):
    """One run directory holding a clean run, a programme that never locks
    and a scan that never ends."""
    results = []
    for name in ("clean", "never-locks", "scan-never-ends"):
        plan = CASES[name][0].replace("signal 17", f"{name}-signal 17").replace("scan 17", f"{name}-scan 17") \
            .replace("count 17", f"{name}-count 17")
        results += run(transcript(name), plan)[0]
    d = tmp_path_factory.mktemp("run")
    meta = reports.new_meta("plans/living-room.txt", "serial:/dev/ttyUSB0,115200")
    reports.write_all(str(d), meta, results)
    return d


def test_junit_is_valid_and_carries_verdicts_and_programmes(run_dir):
    lxml = pytest.importorskip("lxml.etree")
    doc = lxml.parse(str(run_dir / "junit.xml"))
    for name in ("junit.xsd", "junit-10.xsd"):
        schema = lxml.XMLSchema(lxml.parse(os.path.join(os.path.dirname(__file__), name)))
        assert schema.validate(doc), (name, schema.error_log)
    suite = doc.getroot().find("testsuite")
    assert (suite.get("name"), suite.get("tests"), suite.get("failures"), suite.get("skipped")) == \
        ("living-room", "6", "2", "1")
    cases = {c.get("name"): c for c in suite.findall("testcase")}
    out = cases["never-locks-signal"].find("system-out").text
    assert "[2] Far Away  858000 kHz  not stable" in out
    assert "[1] Second HD  506000 kHz  stable  zap to unmute 2022 ms" in out
    failure = cases["never-locks-signal"].find("failure")
    assert failure.get("message") == failure.text == "the agent answered false, expected true"
    assert "DTV Scan Waiting Event..." in cases["scan-never-ends-scan"].find("system-out").text
    assert cases["scan-never-ends-count"].find("skipped").text.startswith("not run: the agent had not finished")
    assert cases["clean-signal"].get("time") == "6.410"


def test_junit_schema_refuses_what_ci_servers_refuse(tmp_path):
    lxml = pytest.importorskip("lxml.etree")
    schema = lxml.XMLSchema(lxml.parse(SCHEMA))
    bad = lxml.fromstring(b'<testsuites><testsuite name="x"><testcase name="a" time="-1"/></testsuite></testsuites>')
    assert not schema.validate(bad)  # no tests count, negative time


def test_tap(run_dir):
    lines = (run_dir / "results.tap").read_text().splitlines()
    assert lines[:2] == ["TAP version 13", "1..6"]
    verdicts = [line for line in lines if line.startswith(("ok ", "not ok "))]
    assert verdicts == [
        "ok 1 - clean-count", "ok 2 - clean-signal", "ok 3 - clean-scan", "not ok 4 - never-locks-signal",
        "not ok 5 - scan-never-ends-scan",
        'ok 6 - scan-never-ends-count # SKIP not run: the agent had not finished "scan-never-ends-scan" '
        "(17 3 9) and takes no command until it has",
    ]
    assert '    - "[2] Far Away\\x3a not stable"' in lines


def test_json_has_every_timing(run_dir):
    data = json.loads((run_dir / "results.json").read_text())
    tests = {t["name"]: t for t in data["tests"]}
    signal = tests["clean-signal"]
    assert signal["agent_seconds"] == 6.41 and signal["wall_seconds"] > 0
    assert [p["zap_to_unmute_ms"] for p in signal["programmes"]] == [2011, 2253, 2012]
    assert [p["zap_ms"] for p in signal["programmes"]] == [120, 2135, 4390]
    scan = tests["clean-scan"]["scan"]
    assert scan["seconds"] == pytest.approx(3.0) and [e["percent"] for e in scan["events"]] == [30, 70, 100]
    assert tests["scan-never-ends-scan"]["last_lines"][-1] == "DTV Scan Waiting Event...  (28 times)"


def test_html_page_has_table_plots_and_failure_lines(run_dir):
    page = (run_dir / "report.html").read_text()
    assert page.count("<tr class='pass'>") >= 3 and "Far Away" in page
    for plot in ("zap-times", "scan-progress"):
        assert f"<figure id='{plot}'><svg" in page
    assert "limit of 30 s passed and the command had not ended" in page


def test_html_page_renders_in_a_browser(run_dir, tmp_path):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        pytest.skip("chromium is not installed (host/setup.sh installs it)")
    shot = tmp_path / "report.png"
    subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    f"--user-data-dir={tmp_path / 'profile'}", "--window-size=1200,1800",
                    f"--screenshot={shot}", f"file://{run_dir / 'report.html'}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    keep = os.environ.get("TVTEST_SCREENSHOT")
    if keep:  # for a person to look at
        shutil.copy(shot, keep)
