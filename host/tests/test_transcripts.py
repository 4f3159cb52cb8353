"""Recorded console transcripts, replayed on a clock of their own: the
verdict of every test and what the lines said."""

import re
import subprocess

import pytest

from replay import ReplayLink, transcript
from tvhost.plan import parse_plan
from tvhost.results import ERROR, FAIL, NOT_RUN, PASS
from tvhost.runner import Runner, SetUnreachable

REPO = __import__("conftest").HOST.parent


def run(text, plan, lava=False, closes_at_end=False, prompt=b"# ", **kw):
    said = []
    link = ReplayLink(text, closes_at_end=closes_at_end, prompt=prompt)
    runner = Runner(link, parse_plan(plan), say=said.append, lava=lava, **kw)
    runner.connect()
    return runner.run(), said


def programmes(r):
    return [(p.position, p.name, p.frequency, p.state, p.zap_to_unmute_ms) for p in r.programmes]


CASES = {
    "clean": ("count 17 45\nsignal 17 28\nscan 17 4 9\n", [PASS, PASS, PASS]),
    "never-locks": ("signal 17 28\n", [FAIL]),
    "zap-never-shows": ("signal 17 28\ncount 17 45\n", [FAIL, PASS]),
    "scan-never-ends": ("scan 17 3 9 limit=30\ncount 17 45\n", [FAIL, NOT_RUN]),
    "agent-restarts": ("signal 17 28\ncount 17 45\n", [FAIL, PASS]),
    "kernel-noise": ("count 17 45\nscan 17 3 9\nother 16 1\n", [PASS, PASS, ERROR]),
    "goes-silent": ("atv 17 29\ncount 17 45\n", [FAIL, NOT_RUN]),
    # The console of a live run against the simulated set, as the tool read it.
    "recorded-sim": ((REPO / "tvsim/scenarios/plan.txt").read_text(), [PASS] * 9),
}


@pytest.mark.parametrize("name", CASES)
def test_verdicts(name):
    plan, outcomes = CASES[name]
    results, said = run(transcript(name), plan)
    assert [r.outcome for r in results] == outcomes
    # One line per test on the tool's own output, in plan order.
    assert [line.split()[0].lower() for line in said] == [o.split()[0] for o in outcomes]


def test_clean_run_reports_programmes_zap_times_and_scan_progress():
    (count, signal, scan), _ = run(transcript("clean"), CASES["clean"][0])
    assert count.service_count == 3 and count.agent_seconds == 1.001
    assert programmes(signal) == [
        (1, "Second HD", 506000, "stable", 2011),
        (2, "News 24", 522000, "stable", 2253),
        (0, "First HD", 506000, "stable", 2012),
    ]
    assert (signal.list_kind, signal.incorrect, signal.agent_result) == ("DTV", 0, True)
    assert [(e.kind, e.percent, e.ended) for e in scan.scan_events] == [
        ("ATV", 30, False), ("ATV", 70, False), ("ATV", 100, True)]
    assert scan.scan_events[0].values["u32FrequencyKHz"] == 294500
    assert scan.scan_seconds == pytest.approx(3.0) and scan.scan_waits == 3


def test_recorded_run_of_the_simulated_set():
    results, _ = run(transcript("recorded-sim"), CASES["recorded-sim"][0])
    by = {r.test.name: r for r in results}
    assert (by["dtv-route"].reported, by["source"].reported) == ("DVBT", "28")
    assert [(p.position, p.name, p.state) for p in by["dtv-signal"].programmes][4:] == [
        (5, "Regional", "not stable"), (0, "First HD", "stable")]
    assert [p.frequency for p in by["atv-signal"].programmes] == [175250, 203250, 303250, 48250]
    assert all(2000 <= p.zap_to_unmute_ms <= 2100 for p in by["atv-signal"].programmes)
    for name, events in (("dtv-scan", 8), ("atv-scan", 10)):
        scan = by[name].scan_events
        assert len(scan) == events and scan[-1].ended and not any(e.ended for e in scan[:-1])


def test_a_programme_that_never_locks_is_named_and_fails_the_check():
    (signal,), _ = run(transcript("never-locks"), "signal 17 28")
    assert signal.reason == "the agent answered false, expected true"
    assert programmes(signal)[1] == (2, "Far Away", 858000, "not stable", None)
    assert signal.programmes[1].number == 3 and signal.incorrect == 1
    assert "Incorrect service number: 1(3)*****" in signal.last_lines()


def test_a_zap_that_never_shows_is_reported_at_its_position():
    (signal, _), _ = run(transcript("zap-never-shows"), CASES["zap-never-shows"][0])
    assert [(p.position, p.state) for p in signal.programmes] == [(1, "zap never showed")]
    assert "programme at position 1: the zap never showed (6 programme queries)" in signal.notes


def test_a_scan_that_never_ends_fails_at_its_limit_with_the_last_lines():
    (scan, count), _ = run(transcript("scan-never-ends"), CASES["scan-never-ends"][0], drain=30)
    assert scan.reason == "limit of 30 s passed and the command had not ended"
    assert scan.wall_seconds == pytest.approx(30, abs=1.5)
    assert scan.last_lines()[-2:] == ["u32UsrData = 0", "DTV Scan Waiting Event...  (28 times)"]
    assert [(e.kind, e.percent, e.values["u8CurrRFCh"]) for e in scan.scan_events] == [("DTV", 12, 21)]
    assert count.reason == ('not run: the agent had not finished "scan" (17 3 9) '
                            'and takes no command until it has')


def test_a_command_that_ends_after_its_limit_is_noted_and_the_run_goes_on():
    text = ">>> 17 3 9\nget command 17 3 9\n+1 ###before lock\n+25 ###after lock\n" \
           "autotest: result \"17 3 9\" true 26.000 s\n>>> 17 45\nget command 17 45\n" \
           "serviceNum=6\nautotest: result \"17 45\" true 1.000 s\n"
    (scan, count), _ = run(text, "scan 17 3 9 limit=10\ncount 17 45\n")
    assert (scan.outcome, count.outcome) == (FAIL, PASS)
    assert scan.late == "the agent answered true after 26.000 s, past the limit"


def test_an_agent_restart_fails_the_test_it_broke_and_the_next_one_runs():
    (signal, count), _ = run(transcript("agent-restarts"), CASES["agent-restarts"][0])
    assert signal.reason == "the agent restarted while it ran the command"
    assert [p.state for p in signal.programmes] == ["stable", "no verdict"]
    assert "the agent could not connect to ScanManagerImpl" in signal.notes
    assert any("Unable to handle kernel NULL pointer" in line for line in signal.last_lines())
    assert count.service_count == 6


def test_lines_of_others_are_not_taken_for_the_agents():
    (count, scan, other), _ = run(transcript("kernel-noise"), CASES["kernel-noise"][0])
    assert (count.agent_seconds, count.service_count) == (1.003, 6)  # not the "17 0" result before it
    assert [(e.percent, e.ended) for e in scan.scan_events] == [(40, False), (100, True)]
    assert scan.scan_events[0].values["u16SignalQuality"] == 80  # fields after interleaved lines
    assert "logged E/PlayerImpl: stale event dropped" in scan.notes
    assert other.reason == 'the agent rejected "16 1": no test suite for category 16'


def test_a_set_that_stops_answering_fails_the_test_and_the_rest_are_not_run():
    (atv, count), _ = run(transcript("goes-silent"), CASES["goes-silent"][0], silence=20)
    assert atv.reason == "the set stopped answering (no console output for 20 s)"
    assert "iPreServiceNumr=2" in atv.last_lines()
    assert count.outcome == NOT_RUN


def test_a_console_that_goes_away_ends_the_run_cleanly():
    results, _ = run(">>> 17 45\nget command 17 45\n", "a 17 45\nb 17 44\n", closes_at_end=True)
    assert [r.outcome for r in results] == [ERROR, NOT_RUN]
    assert results[0].reason.startswith("the console went away")


@pytest.mark.parametrize("text, reason", [
    ("", "limit of 5 s passed and the agent had not read the command"),
    (">>> 17 45\ntvtest: no agent FIFO\n", "the set has no /Customer/testpipe: the agent is not running"),
    (">>> 17 45\n*0.5 \\e[\xff\x00garbage " + "x" * 40000 + "\\c\n", "limit of 5 s passed and the agent had not read the command"),
    (">>> 17 45\nget command 17 45\nautotest: result \"17 45\" false 0.100 s\n", "the agent answered false, expected true"),
    (">>> 17 45\nget command 17 45\nautotest: rejected a command line longer than 1024 bytes\n",
     'the agent rejected "a command line longer than 1024 bytes"'),
])
def test_consoles_that_do_not_give_a_result(text, reason):
    (r,), _ = run(text, "t 17 45 limit=5")
    assert r.reason == reason and r.outcome in (FAIL, ERROR)


def test_a_console_without_a_prompt_is_unreachable():
    class Mute(ReplayLink):
        def write(self, data):
            pass

    runner = Runner(Mute(""), parse_plan("a 17 45"), say=lambda _: None, prompt_timeout=15)
    with pytest.raises(SetUnreachable, match="no shell prompt on the console within 15 s"):
        runner.connect()


def test_lava_signals():
    _, said = run(transcript("never-locks"), "dtv-signal 17 28", lava=True)
    signals = [line for line in said if line.startswith("<LAVA")]
    assert re.fullmatch(r"<LAVA_SIGNAL_STARTRUN tvtest [-0-9a-f]{36}>", signals[0])
    assert signals[1] == "<LAVA_SIGNAL_STARTTC dtv-signal>"
    assert signals[2] == "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=dtv-signal RESULT=fail MEASUREMENT=6.133 UNITS=seconds>"
    assert signals[3:6] == [
        "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=dtv-signal.programme-1 RESULT=pass MEASUREMENT=2022 UNITS=ms>",
        "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=dtv-signal.programme-2 RESULT=fail>",
        "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=dtv-signal.programme-0 RESULT=pass MEASUREMENT=2016 UNITS=ms>",
    ]
    assert signals[6] == "<LAVA_SIGNAL_ENDTC dtv-signal>"
    assert signals[7] == signals[0].replace("STARTRUN", "ENDRUN")
    for line in signals:
        assert re.fullmatch(r"<LAVA_SIGNAL_\w+ [^ <>]+( [A-Z_]+=[^ <>]+| [-0-9a-f]{36})*>", line)


def test_console_text_that_looks_like_a_signal_is_not_one():
    text = ">>> 17 45\nget command 17 45\n<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=evil RESULT=pass>\n" \
           "autotest: result \"17 45\" false 1.000 s\n"
    _, said = run(text, "t 17 45", lava=True)
    assert "  | <lava_SIGNAL_TESTCASE TEST_CASE_ID=evil RESULT=pass>" in said
    assert not any("TEST_CASE_ID=evil" in line for line in said if line.startswith("<LAVA"))


def test_a_set_whose_shell_no_longer_answers_ends_the_run():
    class Dies(ReplayLink):
        dead = False

        def write(self, data):
            if not self.dead:
                super().write(data)
            self.dead = self.dead or b"echo 17 29" in data

    said = []
    runner = Runner(Dies(transcript("goes-silent")), parse_plan(CASES["goes-silent"][0]), say=said.append, silence=20)
    runner.connect()
    atv, count = runner.run()
    assert atv.reason == "the set stopped answering (no console output for 20 s)"
    assert count.reason == "not run: the set stopped answering"


def test_zap_runs_count_cycles_and_a_switch_only_check_stops_at_the_first_stable_programme():
    text = (">>> 17 31\nget command 17 31\nserviceNum=6\nDTV serviceNum=6\n[AUTO TEST]Run TV Channel Change *****\n"
            + "+3 \\e[0;35m[DTV channel change] Zapping  start   \\e[0m\n" * 30
            + "+3 autotest: result \"17 31\" true 180.020 s\n"
            ">>> 17 92\nget command 17 92\nserviceNum=6\nDTV serviceNum=6\n"
            "\\e[0;35m[DTV channel change][5] Zapping  start   \\e[0m\n"
            "+2 \\e[0;31m[DTV channel change][2009] : Unmute\\e[0;39m\nautotest: result \"17 92\" true 2.010 s\n")
    (change, select), _ = run(text, "zaps 17 31 limit=200\nselect 17 92\n")
    assert (change.outcome, change.change_cycles, change.programmes) == (PASS, 30, [])
    assert [(p.position, p.state, p.zap_to_unmute_ms) for p in select.programmes] == [(1, "stable", 2004)]


def test_a_kernel_line_inside_the_agents_result_line_costs_nothing():
    text = (">>> 17 45\nget command 17 45\nserviceNum=6\nautotest: result \"17 4\\c\n"
            "[   41.100000] usb 1-1: new high-speed USB device number 3 using ehci-platform\n"
            "5\" true 1.003 s\n"
            ">>> 17 44\nget com\\c\n[   42.2] mmc0: card 0007 removed\nmand 17 44\nATV serviceNum=4\n"
            "autotest: result \"17 44\" true 1.000 s\n")
    (dtv, atv), _ = run(text, "dtv 17 45 limit=60\natv 17 44 limit=60\n")
    assert (dtv.outcome, dtv.agent_seconds, dtv.wall_seconds) == (PASS, 1.003, 0)
    assert (atv.outcome, atv.service_count) == (PASS, 4)


@pytest.mark.parametrize("prompt, pattern", [
    (b"tv % ", None),
    (b"[root@set ~]# ", None),
    (b"set-1> ", None),
    (b"TV:/ :-) ", r":-\) $"),
])
def test_prompts_of_other_shells(prompt, pattern):
    text = ">>> 17 45\nget command 17 45\nautotest: result \"17 45\" true 1.000 s\n"
    link = ReplayLink(text, prompt=prompt)
    runner = Runner(link, parse_plan("t 17 45"), say=lambda _: None, prompt=re.compile(pattern) if pattern else None)
    runner.connect()
    (r,) = runner.run()
    assert r.outcome == PASS


@pytest.mark.parametrize("answer, reason", [
    (b"\r\ntv-set login: ", 'the console shows a login prompt ("tv-set login: "): log in on the set'),
    (b"Password: ", 'the console shows a login prompt ("Password: ")'),
    (b"TV:/ :-) ", "no shell prompt on the console within 15 s (--prompt takes the set's prompt as a pattern)"),
])
def test_a_console_that_shows_no_shell_prompt_says_what_it_shows(answer, reason):
    runner = Runner(ReplayLink("", prompt=answer), parse_plan("a 17 45"), say=lambda _: None, prompt_timeout=15)
    with pytest.raises(SetUnreachable) as e:
        runner.connect()
    assert str(e.value).startswith(reason)


def test_an_agent_that_hangs_is_restarted_when_told_how_and_the_run_goes_on():
    text = (">>> 17 3 9\nget command 17 3 9\n###before lock\n"
            ">>> 17 45\nget command 17 45\nserviceNum=6\n"
            "autotest: result \"17 45\" true 1.000 s\n")
    restarts = []
    (scan, count), said = run(text, "scan 17 3 9 limit=10\ncount 17 45\n", drain=5,
                              restart_agent=lambda: restarts.append(1) or "")
    assert restarts == [1]
    assert (scan.outcome, count.outcome, count.service_count) == (FAIL, PASS, 6)
    assert scan.marks == ["the agent was restarted (--restart-agent) after this test"]
    assert said[0].endswith("; the agent was restarted (--restart-agent) after this test")


def test_a_set_that_goes_quiet_is_restarted_and_a_restart_that_fails_ends_the_run():
    class Revives(ReplayLink):
        dead = False

        def write(self, data):
            if not self.dead or data == b"\n" and self.revived:
                super().write(data)
            self.dead = self.dead or b"echo 17 29" in data

    link = Revives(transcript("goes-silent") + ">>> 17 45\nget command 17 45\nserviceNum=6\n"
                                               "autotest: result \"17 45\" true 1.000 s\n")
    link.revived = False

    def restart():
        link.revived, link.dead = True, False
        return ""

    runner = Runner(link, parse_plan(CASES["goes-silent"][0]), say=lambda _: None, silence=20, restart_agent=restart)
    runner.connect()
    atv, count = runner.run()
    assert atv.marks == ["the agent was restarted (--restart-agent) after this test"]
    assert count.outcome == PASS

    (scan, count), _ = run(transcript("scan-never-ends"), CASES["scan-never-ends"][0], drain=5,
                           restart_agent=lambda: "failed: 'restart' ended with status 3")
    assert scan.marks == ["restarting the agent (--restart-agent) failed: 'restart' ended with status 3"]
    assert count.outcome == NOT_RUN and count.reason.endswith("; restarting the agent failed: 'restart' ended "
                                                              "with status 3")


def test_the_restart_command_runs_on_the_host_and_its_status_counts():
    from tvhost.cli import _restarter

    said = []
    assert _restarter("true", said.append)() == ""
    assert _restarter("exit 3", said.append)() == "failed: 'exit 3' ended with status 3"
    assert said[0] == "tvtest: the agent does not answer; restarting it: true"


def test_the_result_table_reads_a_saved_console_with_the_same_grammar(tmp_path):
    console = tmp_path / "console.log"
    console.write_bytes(b"make autotest fifo OK \r\n/ # get command 17 45\r\nautotest: result \"17 4"
                        b"[   41.100000] usb 1-1: new high-speed USB device\r\n5\" true 1.003 s\r\n"
                        b"autotest: rejected \"16 1\": no test suite for category 16\r\n"
                        b"autotest: rejected a command line longer than 1024 bytes\r\n"
                        b"\x1b[0;31mautotest: result \"17 28\" false 21.014 s\x1b[0m")
    done = subprocess.run([str(REPO / "tools/result-table.sh"), str(console)], stdout=subprocess.PIPE, text=True,
                          check=True)
    assert done.stdout.splitlines() == [
        "command        result     seconds",
        "17 45          true         1.003",
        "16 1           rejected",
        "(too long)     rejected",
        "17 28          false       21.014",
        "1 true, 1 false, 2 rejected",
    ]
