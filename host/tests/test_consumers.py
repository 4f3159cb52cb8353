"""Every report of a passing, a failing, a timed-out and a not-run plan, fed
to the real readers CI servers and device farms use: prove (TAP::Parser),
tappy, node's tap-parser, xmllint with junit-10.xsd, junitparser, a JSON
schema validator, and the farm's signal grammar. The readers are what
host/setup.sh installs; a reader that is missing skips its check only."""

import json
import os
import re
import shutil
import subprocess

import pytest

from replay import transcript
from test_transcripts import run
from tvhost import reports
from tvhost.plan import parse_plan
from tvhost.results import ERROR, FAIL, NOT_RUN, PASS
from tvhost.results import TestResult as Result

HERE = os.path.dirname(os.path.abspath(__file__))
CONSUMERS = os.path.join(HERE, "consumers")
REPO = os.path.dirname(os.path.dirname(HERE))

# A second "17 45" is named "17 45 #2": a "#" in a TAP description.
FAILING_TEXT = transcript("never-locks") + (
    ">>> 17 45\nget command 17 45\nserviceNum=6\nautotest: result \"17 45\" true 1.000 s\n"
    ">>> 17 45\nget command 17 45\nserviceNum=5\nautotest: result \"17 45\" false 1.000 s\n"
    ">>> 16 1\nget command 16 1\nautotest: rejected \"16 1\": no test suite for category 16\n")


def _plans():
    def failing():
        return run(FAILING_TEXT, "dtv-signal 17 28\n17 45\n17 45\nother 16 1\n")[0]

    def not_run():
        tests = parse_plan("dtv-count 17 45\ndtv-signal 17 28 expect=false\n")
        return [Result(t, NOT_RUN, "not run: the run broke off (the console went away)") for t in tests]

    return {
        "passing": lambda: run(transcript("clean"), "count 17 45\nsignal 17 28\nscan 17 4 9\n")[0],
        "failing": failing,
        "timed-out": lambda: run(transcript("scan-never-ends"), "scan 17 3 9 limit=30\ncount 17 45\n", drain=30)[0],
        "not-run": not_run,
    }


PLANS = _plans()


@pytest.fixture(scope="module", params=list(PLANS))
def report(request, tmp_path_factory):
    results = PLANS[request.param]()
    d = tmp_path_factory.mktemp(request.param)
    meta = reports.new_meta(f"plans/{request.param}.txt", "serial:/dev/ttyUSB0,115200")
    if request.param == "not-run":
        meta["crashed"] = "the console went away"
    assert reports.write_all(str(d), meta, results) == []
    counts = {k: sum(1 for r in results if r.outcome == k) for k in (PASS, FAIL, ERROR, NOT_RUN)}
    return request.param, d, results, counts


def _tool(name):
    path = shutil.which(name)
    if not path:
        pytest.skip(f"{name} is not installed (host/setup.sh installs it)")
    return path


def test_prove_reads_the_tap_whole(report):
    _, d, results, c = report
    done = subprocess.run([_tool("prove"), "--exec", "cat", str(d / "results.tap")], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    assert "Parse errors" not in done.stdout and "Bad plan" not in done.stdout, done.stdout
    assert ("Result: PASS" in done.stdout) == (c[FAIL] + c[ERROR] == 0), done.stdout
    perl = subprocess.run(["perl", os.path.join(CONSUMERS, "read-tap.pl")], input=(d / "results.tap").read_text(),
                          stdout=subprocess.PIPE, text=True, check=True)
    got = json.loads(perl.stdout)
    assert got["parse_errors"] == []
    assert (got["tests_run"], got["planned"], got["failed"], got["skipped"]) == \
        (len(results), len(results), c[FAIL] + c[ERROR], c[NOT_RUN])
    # Every YAML block is read as written: the agent's lines come back whole.
    blocks = [r for r in results if r.outcome != NOT_RUN]
    assert [y["command"] for y in got["yaml"]] == [r.test.command_text for r in blocks]
    assert [y.get("last_lines") for y in got["yaml"]] == [r.last_lines() if r.outcome != PASS else None
                                                         for r in blocks]


def test_tappy_reads_the_tap_whole(report):
    tap = pytest.importorskip("tap.parser")
    _, d, results, c = report
    lines = list(tap.Parser().parse_text((d / "results.tap").read_text()))
    verdicts = [x for x in lines if x.category == "test"]
    assert [x.category for x in lines].count("unknown") == 0
    assert (len(verdicts), sum(not x.ok for x in verdicts), sum(x.skip for x in verdicts)) == \
        (len(results), c[FAIL] + c[ERROR], c[NOT_RUN])
    for x, r in zip(verdicts, results):
        if r.outcome != NOT_RUN:
            assert x.yaml_block["outcome"] == r.outcome
            assert x.yaml_block.get("last_lines", []) == (r.last_lines() if r.outcome != PASS else [])


def test_node_tap_parser_reads_the_tap_whole(report):
    node = _tool("node")
    if not os.path.isdir(os.path.join(CONSUMERS, "node_modules", "tap-parser")):
        pytest.skip("tap-parser is not installed (host/setup.sh runs npm ci in host/tests/consumers)")
    _, d, results, c = report
    done = subprocess.run([node, os.path.join(CONSUMERS, "read-tap.cjs")], input=(d / "results.tap").read_text(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    assert done.stderr == ""
    got = json.loads(done.stdout)
    assert (got["count"], got["fail"], got["skip"], got["ok"]) == \
        (len(results), c[FAIL] + c[ERROR], c[NOT_RUN], c[FAIL] + c[ERROR] == 0)
    assert [t["name"] for t in got["tests"]] == [r.test.name for r in results]
    for t, r in zip(got["tests"], results):
        if r.outcome != NOT_RUN:
            assert t["diag"]["command"] == r.test.command_text
            assert t["diag"].get("last_lines", []) == (r.last_lines() if r.outcome != PASS else [])


@pytest.mark.parametrize("schema", ["junit-10.xsd", "junit.xsd"])
def test_junit_is_valid_against_the_common_schema_and_ours(report, schema):
    _, d, _, _ = report
    done = subprocess.run([_tool("xmllint"), "--noout", "--schema", os.path.join(HERE, schema),
                           str(d / "junit.xml")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 0, done.stdout


def test_junitparser_reads_reasons_times_and_console_lines(report):
    junitparser = pytest.importorskip("junitparser")
    _, d, results, c = report
    xml = junitparser.JUnitXml.fromfile(str(d / "junit.xml"))
    (suite,) = list(xml)
    cases = list(suite)
    assert (suite.tests, suite.failures, suite.errors, suite.skipped) == \
        (len(results), c[FAIL], c[ERROR], c[NOT_RUN])
    # The suite's time is the sum of its cases', so a merge keeps it.
    assert round(sum(case.time for case in cases), 3) == suite.time
    for case, r in zip(cases, results):
        assert case.name == r.test.name
        if r.outcome == PASS:
            assert case.result == []
            continue
        (verdict,) = case.result
        assert type(verdict).__name__ == {FAIL: "Failure", ERROR: "Error", NOT_RUN: "Skipped"}[r.outcome]
        assert verdict.text == r.reason and verdict.message == r.reason  # shown by pages that show only text
        if r.outcome in (FAIL, ERROR) and r.last_lines():
            assert case.system_out.endswith("\n".join(r.last_lines()))


def test_json_follows_its_schema(report):
    jsonschema = pytest.importorskip("jsonschema")
    name, d, results, c = report
    doc = json.loads((d / "results.json").read_text())
    with open(os.path.join(REPO, "docs", "results.schema.json")) as f:
        jsonschema.Draft202012Validator(json.load(f)).validate(doc)
    assert doc["totals"] == {"tests": len(results), "passed": c[PASS], "failed": c[FAIL], "errors": c[ERROR],
                             "not_run": c[NOT_RUN]}
    assert (doc["run"]["crashed"] is not None) == (name == "not-run")


def test_html_is_whole_on_its_own(report):
    _, d, results, _ = report
    page = (d / "report.html").read_text()
    assert not re.search(r"<img|src=", page)  # nothing to fetch: plots are inline
    assert page.count("<svg") == (1 if any(r.programmes for r in results) else 0) + \
        (1 if any(r.scan_events for r in results) else 0)
    assert not any(n.endswith(".png") for n in os.listdir(d))


SIGNAL = re.compile(r"<LAVA_SIGNAL_(\w+) ([^>]*)>$")
CASE_ID = re.compile(r"[-_.a-zA-Z0-9]+$")


def read_signals(lines, inside_shell=False):
    """The farm's reading of a test-shell log, as strict as its dispatcher:
    test cases only inside a run (the test shell opens one, or STARTRUN),
    names it can keep, results it knows, measurements with units, and the
    lines of each STARTTC to its ENDTC."""
    cases, log, run_open, current = {}, {}, inside_shell, None
    for line in lines:
        m = SIGNAL.search(line)
        if current is not None and not m:
            log[current].append(line)
        if not m:
            continue
        kind, args = m.group(1), m.group(2).split()
        if kind == "STARTRUN":
            assert not run_open and len(args) == 2
            run_open, run_id = True, args
        elif kind == "ENDRUN":
            assert run_open and not inside_shell and args == run_id
            run_open = False
        elif kind == "STARTTC":
            assert run_open and current is None and CASE_ID.match(args[0])
            current = args[0]
            log[current] = []
        elif kind == "ENDTC":
            assert args == [current]
            current = None
        elif kind == "TESTCASE":
            assert run_open, "the dispatcher refuses a test case outside a run"
            fields = dict(a.split("=", 1) for a in args)
            assert CASE_ID.match(fields["TEST_CASE_ID"]) and fields["RESULT"] in ("pass", "fail", "skip", "unknown")
            assert ("MEASUREMENT" in fields) == ("UNITS" in fields)
            if "MEASUREMENT" in fields:
                float(fields["MEASUREMENT"])
            assert fields["TEST_CASE_ID"] not in cases, "names collide"
            cases[fields["TEST_CASE_ID"]] = fields["RESULT"]
        else:
            raise AssertionError(f"unknown signal {kind}")
    assert current is None and (not run_open or inside_shell)
    return cases, log


@pytest.mark.parametrize("inside_shell", [False, True])
def test_lava_signals_read_as_the_farm_reads_them(inside_shell):
    _, said = run(FAILING_TEXT, "dtv-signal 17 28\n17 45\n17 45\nother 16 1\n",
                  lava="inside" if inside_shell else True)
    cases, log = read_signals(said, inside_shell)
    assert {k: v for k, v in cases.items() if "programme" not in k} == {
        "dtv-signal": "fail", "17_45": "pass", "17_45_2": "fail", "other": "fail"}
    assert any(line.startswith("<LAVA_SIGNAL_STARTRUN") for line in said) != inside_shell
    # Each case's console lines are logged between its STARTTC and ENDTC.
    assert "  | Incorrect service number: 1(3)*****" in log["dtv-signal"]
    assert "  | serviceNum=5" in log["17_45_2"] and "  | serviceNum=5" not in log["17_45"]


def assert_complete_reports(d, results):
    """Every report is there and read whole by its strictest reader here."""
    for name in reports.REPORTS:
        assert (d / name).stat().st_size > 0, name
    for schema in ("junit-10.xsd", "junit.xsd"):
        done = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(HERE, schema), str(d / "junit.xml")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        assert done.returncode == 0, done.stdout[-2000:]
    perl = subprocess.run(["perl", os.path.join(CONSUMERS, "read-tap.pl")], input=(d / "results.tap").read_bytes(),
                          stdout=subprocess.PIPE, check=True)
    got = json.loads(perl.stdout)
    assert got["parse_errors"] == [] and got["tests_run"] == len(results)
    doc = json.loads((d / "results.json").read_text())
    jsonschema = pytest.importorskip("jsonschema")
    with open(os.path.join(REPO, "docs", "results.schema.json")) as f:
        jsonschema.Draft202012Validator(json.load(f)).validate(doc)
    return doc


def test_tap_to_junit_conversion_keeps_every_test(report):
    """A converter CI jobs put between TAP and a JUnit page (npm's
    tap-xunit; Debian has no tap2junit): every test arrives, with its verdict."""
    node = _tool("node")
    converter = os.path.join(CONSUMERS, "node_modules", "tap-xunit", "bin", "tap-xunit")
    if not os.path.exists(converter):
        pytest.skip("tap-xunit is not installed (host/setup.sh runs npm ci in host/tests/consumers)")
    lxml = pytest.importorskip("lxml.etree")
    _, d, results, c = report
    done = subprocess.run([node, converter], input=(d / "results.tap").read_bytes(), stdout=subprocess.PIPE)
    suite = lxml.fromstring(done.stdout).find("testsuite")
    cases = suite.findall("testcase")
    assert len(cases) == len(results)
    assert (sum(x.find("failure") is not None for x in cases), sum(x.find("skipped") is not None for x in cases)) == \
        (c[FAIL] + c[ERROR], c[NOT_RUN])
    # It keeps TAP's escape of "#" ("\\#", which prove and tap-parser read as "#") as it stands.
    assert [x.get("name").split(" ", 1)[1] for x in cases] == [r.test.name.replace("#", "\\#") for r in results]


def test_a_position_reached_twice_is_two_test_cases_on_the_farm():
    text = (">>> 17 28\nget command 17 28\nserviceNum=1\n"
            + "[DTV channel change][10] Zapping  start\n[DTV channel change][2010] : Unmute\n"
              "<CI><Current Program Info><Name>[0] :Only\n" * 2
            + "autotest: result \"17 28\" true 4.000 s\n")
    _, said = run(text, "dtv-signal 17 28", lava=True)
    cases, _ = read_signals(said)
    assert sorted(k for k in cases if "programme" in k) == ["dtv-signal.programme-0", "dtv-signal.programme-0.zap-1"]
