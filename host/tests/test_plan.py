"""Plans: what is accepted, what is refused before anything is sent, and
what reaches the set's shell."""

import re

import pytest

from tvhost.cli import main
from tvhost.plan import PlanError, load_plan, parse_plan
from tvhost.runner import shell_line

REPO = __import__("conftest").HOST.parent


def test_named_tests_with_options_and_bare_commands():
    tests = parse_plan(
        "# a comment\n"
        "dtv-signal  17 28   expect=false limit=90s   # trailing comment\n"
        "\n"
        "17 0x2D\n"
        "17 45\n"
        "scan 17 3 9 limit=5m\n"
        "negative 17 89 -1 expect=any\n"
        "17 45\n", "p.txt")
    assert [(t.name, t.command, t.expect, t.limit, t.line) for t in tests] == [
        ("dtv-signal", [17, 28], False, 90.0, 2),
        ("17 45", [17, 45], True, 300.0, 4),  # hex is shown as the agent reads it
        ("17 45 #2", [17, 45], True, 300.0, 5),
        ("scan", [17, 3, 9], True, 300.0, 6),
        ("negative", [17, 89, -1], None, 300.0, 7),
        ("17 45 #3", [17, 45], True, 300.0, 8),
    ]


def test_the_main_jobs_command_list_is_a_plan():
    path = REPO / "tvsim/scenarios/commands.txt"
    sent = [" ".join(line.split("#")[0].split()) for line in path.read_text().splitlines()]
    tests = load_plan(path)
    assert [(t.name, t.command_text) for t in tests] == [(c, c) for c in sent if c]
    assert len(load_plan(REPO / "tvsim/scenarios/plan.txt")) >= 5


@pytest.mark.parametrize("text, line, reason", [
    ("t 17 28; reboot\n", 1, 'command field "28;" is not a number'),
    ("t 17 $(reboot)\n", 1, 'command field "$(reboot)" is not a number'),
    ("ok 17 1\nt 17 `id`\n", 2, 'command field "`id`" is not a number'),
    ("t 17 0x1c|sh\n", 1, 'command field "0x1c|sh" is not a number'),
    ("t 17 2147483648\n", 1, 'command field "2147483648" is out of the signed 32-bit range'),
    ("t 17 0x100000000\n", 1, 'command field "0x100000000" is not a number'),
    ("t 17\n", 1, "a command needs a category and a code (for example 17 28)"),
    ("t\n", 1, "a command needs a category and a code (for example 17 28)"),
    ("t 17 1 " + "1 " * 17 + "\n", 1, "more than 16 parameters"),
    ("t 17 28 expect=maybe\n", 1, 'expect must be true, false or any, not "maybe"'),
    ("t 17 28 limit=0\n", 1, 'limit must be a positive number of seconds (120, 90s, 5m), not "0"'),
    ("t 17 28 limit=-3\n", 1, 'limit must be a positive number of seconds (120, 90s, 5m), not "-3"'),
    ("t 17 28 retries=3\n", 1, 'unknown option "retries=3" (expect=..., limit=...)'),
    ("t 17 expect=true 28\n", 1, '"28" after the options: the command comes first'),
    ("t 17 28\n\nt 17 29\n", 3, 'test name "t" is already used on line 1'),
    ("$x 17 28\n", 1, '"$x" is neither a test name nor a number'),
    ("t \uff11\uff17 \uff14\uff15\n", 1, 'command field "\uff11\uff17" is not a number'),  # fullwidth digits
    ("t 17 \u0661\u0662\n", 1, 'command field "\u0661\u0662" is not a number'),  # Arabic-Indic digits
    ("t 17 \U0001d7d9\n", 1, 'command field "\U0001d7d9" is not a number'),  # a mathematical digit
    ("\uff11\uff17 \uff14\uff15\n", 1, '"\uff11\uff17" is neither a test name nor a number'),
    ("t 17 28 limit=" + "9" * 400 + "\n", 1,
     'limit must be a positive number of seconds (120, 90s, 5m), not "' + "9" * 40 + '... (400 characters)"'),
    ("t 17 28 limit=\uff15\n", 1, 'limit must be a positive number of seconds (120, 90s, 5m), not "\uff15"'),
    ("t 17 28 limit=999999999\n", 1, 'limit "999999999" is longer than a week'),
    ("t 17 " + "1" * 5000 + "\n", 1, 'command field "' + "1" * 40 + '... (5000 characters)" is out of the '
     "signed 32-bit range"),
    ("# only comments\n\n", None, "the plan holds no test"),
    ("a:b 17 1\na/b 17 2\n", 2, 'test names "a:b" (line 1) and "a/b" (line 2) are both "a_b" on a device farm'),
    ("a:b 17 1\nc 17 3\n_a_b_ 17 2\n", 3,
     'test names "a:b" (line 1) and "_a_b_" (line 3) are both "a_b" on a device farm'),
])
def test_bad_plans_are_refused_with_line_and_reason(text, line, reason):
    with pytest.raises(PlanError) as e:
        parse_plan(text, "p.txt")
    assert (e.value.line, e.value.reason) == (line, reason)
    assert str(e.value) == (f"p.txt:{line}: {reason}" if line else f"p.txt: {reason}")


def test_a_missing_plan_file_is_named_without_a_line(tmp_path, capsys):
    assert main([str(tmp_path / "nowhere.txt"), "--check"]) == 2
    assert capsys.readouterr().err == f"tvtest: {tmp_path / 'nowhere.txt'}: No such file or directory\n"


def test_a_byte_order_mark_is_no_part_of_the_first_name(tmp_path):
    path = tmp_path / "p.txt"
    path.write_bytes(b"\xef\xbb\xbfdtv-count 17 45\n")
    assert [t.name for t in load_plan(path)] == ["dtv-count"]


@pytest.mark.parametrize("option", ["nan", "inf", "-inf", "1e400", "0", "-1", "x"])
@pytest.mark.parametrize("name", ["--limit", "--silence", "--drain"])
def test_only_finite_positive_times_are_taken(name, option, capsys):
    with pytest.raises(SystemExit) as e:
        main([name, option, "--check", "p.txt"])
    assert e.value.code == 2 and f"argument {name}" in capsys.readouterr().err


@pytest.mark.parametrize("data, line, reason", [
    (b"a 17 28\nb 17 \xff\n", 2, "not UTF-8 text"),
    (b"a 17 28\n\x00\n", 2, "holds a zero byte"),
])
def test_files_that_are_not_text_are_refused(tmp_path, data, line, reason):
    path = tmp_path / "p.txt"
    path.write_bytes(data)
    with pytest.raises(PlanError) as e:
        load_plan(path)
    assert (e.value.line, e.value.reason) == (line, reason)


def test_a_bad_plan_stops_the_tool_before_it_opens_the_set(tmp_path, capsys):
    plan = tmp_path / "p.txt"
    plan.write_text("ok 17 45\nbad 17 4$5\n")
    # The device does not exist: had the tool opened it, the error would say so.
    assert main(["--via", "serial:/dev/does-not-exist", str(plan)]) == 2
    assert capsys.readouterr().err == f'tvtest: {plan}:2: command field "4$5" is not a number\n'
    assert not (tmp_path / "tvtest-runs").exists()


@pytest.mark.parametrize("text, sent", [
    ("a 17 28", "17 28"),
    ("b 17 0xFFFFFFFF", "17 -1"),
    ("c 17 089", "17 89"),
    ("d 17 1 -2147483648 0x7fffffff 00", "17 1 -2147483648 2147483647 0"),
])
def test_what_reaches_the_shell_is_only_the_validated_numbers(text, sent):
    (test,) = parse_plan(text)
    line = shell_line(test).decode()
    m = re.fullmatch(r"test -p /Customer/testpipe && echo ([-0-9 ]+) >/Customer/testpipe "
                     r"\|\| echo tvtest: no agent FIFO\n", line)
    assert m and m.group(1) == sent, line
