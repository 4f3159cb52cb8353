"""Console text is data: hostile lines inside a test end in a verdict and in
complete reports, never in a crash, a formula, an unbounded report or a
number that is no number."""

import json
import os

import pytest

from test_consumers import assert_complete_reports
from test_transcripts import run
from tvhost import reports
from tvhost.results import ERROR, FAIL, PASS

OK = 'autotest: result "17 45" true 1.000 s'

# (what, console lines of the test, outcome, a note or reason it must carry)
HOSTILE = [
    ("prompts without end", ["# " * 3000 + "x", OK], PASS, None),
    ("a count of 5000 digits", ["serviceNum=" + "7" * 5000, OK], PASS, "holds a number of 5000 digits"),
    ("a zap stamp of 5000 digits", ["[DTV channel change][" + "9" * 5000 + "] Zapping  start", OK], PASS,
     "holds a number of 5000 digits"),
    ("a name that reads as a formula", ["serviceNum=1", "[DTV channel change][10] Zapping  start",
                                        "[DTV channel change][2010] : Unmute",
                                        "<CI><Current Program Info><Name>[0] :Cash $\\frac{1}{$ Money", OK], PASS, None),
    ("a name of markup and XML's forbidden bytes",
     ["[DTV channel change][10] Zapping  start", "<CI><Current Program Info><Name>[0] :<script>]]>\x01\x0c\ufffe",
      OK], PASS, None),
    ("a result time of 400 digits", ['autotest: result "17 45" true ' + "9" * 400 + ".5 s"], ERROR,
     "the agent's result line gives a time of 401 digits, which is no time"),
    ("a result time of 18 digits", ['autotest: result "17 45" true ' + "9" * 18 + "." + "9" * 18 + " s"],
     ERROR, "a time of 36 digits"),
    ("a result time of many decimals", ['autotest: result "17 45" true 1.' + "5" * 400 + " s"], ERROR,
     "a time of 401 digits"),
    ("fullwidth digits", ["serviceNum=\uff11\uff17", "DTV serviceNum=\u0661", OK], PASS, None),
    ("a line of 40000 bytes", ["x" * 40000, OK], PASS, None),
    ("escape sequences without end", ["\x1b[" * 5000 + "1;" * 3000 + "m", "\x1b]0;title\x07" * 100, OK], PASS, None),
    ("a byte-order mark and control bytes", ["\ufeffserviceNum=3\x00\x7f", OK], PASS, None),
    ("a quoted command of 5000 fields", ['autotest: result "' + "1 " * 5000 + '" true 1.000 s', OK], PASS, None),
    ("a nest of quotes and escapes", ['autotest: result "17 45\\" true 1.000 s" true 1.000 s', '"' * 3000,
                                      "\\x" * 3000, OK], PASS, None),
    ("a lock warning of long numbers", ["[Warning]f,This Function Costs Time " + "1" * 3000 + "." + "2" * 3000 + " s",
                                        OK], PASS, None),
    ("scan fields of 5000 digits", ["u8Percent = " + "5" * 5000, "enScanStatus = -" + "8" * 5000, OK], PASS,
     "holds a number of 5000 digits"),
]


def _transcript(lines):
    esc = [line.replace("\x1b", "\\e") for line in lines]
    return ">>> 17 45\nget command 17 45\n" + "".join(f"+0 {line}\n" for line in esc)


@pytest.mark.parametrize("what, lines, outcome, said", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_console_lines_end_in_a_verdict_and_complete_reports(tmp_path, what, lines, outcome, said):
    (r,), _ = run(_transcript(lines), "t 17 45 limit=20")
    assert r.outcome == outcome, r.reason
    if said:
        assert said in r.reason or any(said in n for n in r.notes), (r.reason, list(r.notes))
    assert reports.write_all(str(tmp_path), reports.new_meta("p.txt", "serial:/dev/ttyS0"), [r]) == []
    doc = assert_complete_reports(tmp_path, [r])
    assert "Infinity" not in (tmp_path / "results.json").read_text()
    assert (tmp_path / "report.html").stat().st_size < 1_000_000
    if r.agent_seconds is not None:
        assert doc["tests"][0]["agent_seconds"] == r.agent_seconds < 1e9


def test_a_formula_in_a_name_is_drawn_as_text(tmp_path):
    lines = HOSTILE[3][1]
    (r,), _ = run(_transcript(lines), "t 17 45")
    reports.write_all(str(tmp_path), reports.new_meta("p.txt", "serial:/dev/ttyS0"), [r])
    page = (tmp_path / "report.html").read_text()
    assert "Cash $\\frac{1}{$ Money" in page.split("<figure id='zap-times'>")[1]  # the SVG's text, as printed


def test_a_flood_inside_one_test_is_kept_as_head_tail_and_count(tmp_path):
    text = (">>> 17 3 9\nget command 17 3 9\n###before lock\n"
            "*0.0002 u8Percent = 50\n")  # 50000 lines in the test's 10 s
    (r,), _ = run(text, "scan 17 3 9 limit=10", drain=1)
    assert r.outcome == FAIL
    assert r.lines.total > 40000 and len(r.lines) <= 440 and r.lines.left_out == r.lines.total - len(r.lines)
    assert len(r.scan_events) == 2000 and r.scan_events.left_out > 40000
    reports.write_all(str(tmp_path), reports.new_meta("p.txt", "serial:/dev/ttyS0"), [r])
    doc = assert_complete_reports(tmp_path, [r])
    kept = doc["tests"][0]["lines"]
    assert kept["total"] == r.lines.total and kept["left_out"] > 40000
    assert doc["tests"][0]["scan"]["events_left_out"] == r.scan_events.left_out
    for name in ("results.json", "report.html", "junit.xml", "results.tap"):
        assert os.path.getsize(tmp_path / name) < 1_500_000, name
    assert "scan events left out between the first and the last" in (tmp_path / "report.html").read_text()


def test_a_crash_of_the_tool_still_writes_every_report_marked(tmp_path, monkeypatch, capsys):
    from replay import ReplayLink, transcript
    from tvhost import cli, runner

    calls = []

    class Breaks(runner.Interpreter):
        def feed(self, at, kind, groups):
            calls.append(kind)
            if kind == "unmute":
                raise RuntimeError("a fault of the tool")
            super().feed(at, kind, groups)

    monkeypatch.setattr(runner, "Interpreter", Breaks)
    monkeypatch.setattr(cli, "SerialLink", lambda *a: ReplayLink(transcript("clean")))
    plan = tmp_path / "p.txt"
    plan.write_text("count 17 45\nsignal 17 28\nscan 17 4 9\n")
    out = tmp_path / "run"
    assert cli.main(["--via", "serial:/dev/ttyX", "--out", str(out), str(plan)]) == cli.EXIT_CRASHED
    assert "tvtest: the tool failed:" in capsys.readouterr().err
    doc = assert_complete_reports(out, [None] * 3)
    assert doc["run"]["crashed"] == "the tool failed: RuntimeError: a fault of the tool"
    assert [t["outcome"] for t in doc["tests"]] == ["pass", "not run", "not run"]
    assert "The tool broke off" in (out / "report.html").read_text()
    assert json.loads((out / "results.json").read_text())["totals"]["not_run"] == 2
