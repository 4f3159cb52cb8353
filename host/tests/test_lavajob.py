"""Plans as device farm jobs (host/tvtest --lava-job): the dispatcher's own
validation accepts both kinds of job, the patterns a step waits for match
the agent's lines and nothing else on the console, limits and names reach
the farm unchanged, and the farm's job log reads back as verdicts."""

import hashlib
import itertools
import os
import json
import re
import shutil
import subprocess

import pytest

from conftest import HOST
from tvhost import lavajob
from tvhost.plan import parse_plan

REPO = HOST.parent
yaml = pytest.importorskip("yaml")

PLAN = """\
dtv-count      17 45
wrong:expect   17 28       limit=90s
any/result     17 11 21    expect=any
manual         17 11 21    expect=false limit=2.5
hex            17 0x1C 0xFFFFFFFF
"""


@pytest.fixture
def image(tmp_path):
    folder = tmp_path / "image"
    folder.mkdir()
    (folder / "vmlinuz").write_bytes(b"kernel")
    (folder / "initrd.gz").write_bytes(b"initramfs")
    (folder / "cmdline").write_text("console=ttyAMA0 panic=-1 rdinit=/init autotest=true\n")
    return folder


def _job(tmp_path, image, device_type="qemu"):
    plan = tmp_path / "farm.txt"
    plan.write_text(PLAN)
    done = subprocess.run([str(HOST / "tvtest"), "--lava-job", "--device-type", device_type, "--lava-image",
                           str(image), str(plan)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("device_type", ["qemu", "my-tv-set"])
def test_the_dispatchers_schema_accepts_the_job(device_type, tmp_path, image):
    schemas = pytest.importorskip("lava_common.schemas")
    text = _job(tmp_path, image, device_type)
    body = yaml.safe_load(text)
    schemas.validate(body, strict=True)
    assert body["device_type"] == device_type
    placeholders = set(re.findall(r"<[A-Z][A-Z0-9_]*>", text.split("\njob_name:", 1)[1]))
    if device_type == "qemu":
        assert placeholders == set()
        kernel = body["actions"][0]["deploy"]["images"]["kernel"]
        assert kernel["url"] == f"file://{image}/vmlinuz"
        assert kernel["sha256sum"] == hashlib.sha256(b"kernel").hexdigest()
        assert 'autotest=true' in kernel["image_arg"]
    else:
        assert placeholders == {"<FIRMWARE_URL>", "<FIRMWARE_SHA256>"}
        assert text.startswith("# tvtest farm") and "fill in every <PLACEHOLDER>" in text


def test_lava_run_validates_the_virtual_sets_job_on_its_device(tmp_path, image):
    if not shutil.which("lava-run"):
        pytest.skip("lava-dispatcher is not installed (tools/setup.sh lava)")
    job = tmp_path / "job.yaml"
    job.write_text(_job(tmp_path, image))
    done = subprocess.run(["lava-run", "--job-id", _job_id(), "--output-dir", str(tmp_path / "out"), "--device",
                           str(REPO / "tools/lava/virtual-set-device.yaml"), "--validate", str(job)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-3000:]
    assert yaml.safe_load((tmp_path / "out/result.yaml").read_text())["result"] == "pass"


def _job_id():
    # The dispatcher keeps a job's files under its job id: one of this run's own.
    return str(1000000 + os.getpid() * 100 + next(_ids))


_ids = itertools.count()


def _steps(body):
    return [a["test"]["interactive"][0]["script"] for a in body["actions"] if "test" in a]


def test_each_test_types_the_host_tools_line_and_waits_for_its_result_within_its_limit(image):
    tests = parse_plan(PLAN)
    body = lavajob.job(tests, "farm", "qemu", str(image))
    steps = _steps(body)
    timeouts = [a["test"]["timeout"]["seconds"] for a in body["actions"] if "test" in a]
    assert timeouts == [300, 90, 300, 3, 300]
    assert [s[1]["name"] for s in steps] == ["dtv-count", "wrong_expect", "any_result", "manual", "hex"]
    assert steps[4][0]["command"] == ("test -p /Customer/testpipe && echo 17 28 -1 >/Customer/testpipe "
                                      "|| echo tvtest: no agent FIFO")
    assert all(s[1]["command"] is None and s[1]["wait_for_prompt"] is False for s in steps)


ECHO = "test -p /Customer/testpipe && echo 17 45 >/Customer/testpipe || echo tvtest: no agent FIFO\r\n/ # "
CASES = [
    # test, console text after the prompt, which pattern the farm matches first
    (0, 'get command 17 45\r\nserviceNum=6\r\nautotest: result "17 45" true 1.005 s\r\n', "success"),
    (0, 'autotest: result "17 45" false 1.005 s\r\n', "failure"),
    (0, 'autotest: result "17 451" true 1.005 s\r\nautotest: result "17 45" true 1.0 s\r\n', "success"),
    (0, 'Uart Auto Test Start\r\n', "failure"),
    (1, 'autotest: result "17 28" false 12.1 s\r\n', "failure"),
    (2, 'autotest: result "17 11 21" false 0.000 s\r\n', "success"),
    (3, 'autotest: result "17 11 21" false 0.000 s\r\n', "success"),
    (3, 'autotest: rejected "17 11 21 x": not a number\r\n', "failure"),
    (4, 'autotest: result "17 28 -1" true 0.2 s\r\n', "success"),
    (0, 'autotest: result "17 44" true 1.0 s\r\n[  42.1] usb 1-1: new device\r\n', None),
]


@pytest.mark.parametrize("index,text,expected", CASES)
def test_the_patterns_match_the_agents_lines_as_the_farms_expect_does(index, text, expected, image):
    step = _steps(lavajob.job(parse_plan(PLAN), "farm", "qemu", str(image)))[index]
    # The farm searches the stream for the earliest match among prompt,
    # failures and successes (pexpect with Python patterns).
    patterns = [("prompt", p) for p in ["/ # "]] + [("failure", f["message"]) for f in step[1]["failures"]] + [
        ("success", s["message"]) for s in step[1]["successes"]]
    hits = sorted((m.start(), kind) for kind, p in patterns for m in [re.search(p, text)] if m)
    assert (hits[0][1] if hits else None) == expected


def test_the_shells_echo_is_no_missing_fifo_but_the_answer_is(image):
    step = _steps(lavajob.job(parse_plan(PLAN), "farm", "qemu", str(image)))[0][0]
    pattern = step["failures"][0]["message"]
    assert re.search(pattern, ECHO) is None
    assert re.search(pattern, ECHO.replace("/ # ", "tvtest: no agent FIFO\r\n/ # "))
    assert step["failures"][0]["exception"] == "TestError"


def test_a_virtual_sets_job_needs_its_image(tmp_path):
    with pytest.raises(lavajob.JobError, match="tools/vm-set.sh --arch ARCH --image"):
        lavajob.job(parse_plan(PLAN), "farm", "qemu", str(tmp_path / "none"))


LOG = [
    '{"dt": "2026-12-21T12:38:39.78", "lvl": "results", "msg": {"case": "login-action", "definition": "lava", '
    '"result": "pass"}}',
    '{"dt": "2026-12-21T12:38:40.92", "lvl": "results", "msg": {"case": "dtv-count", "definition": "0_farm", '
    '"duration": "1.01", "result": "pass"}}',
    '{"dt": "2026-12-21T12:38:40.92", "lvl": "results", "msg": {"case": "0_farm", "definition": "lava", '
    '"result": "pass"}}',
    '{"dt": "2026-12-21T12:38:42.93", "lvl": "info", "msg": "Matched a success: \'\\"results\\"\'"}',
    '{"dt": "2026-12-21T12:38:42.93", "lvl": "results", "msg": {"case": "wrong_expect", "definition": "1_farm", '
    '"result": "fail"}}',
    'not yaml: [',
]


def test_the_farms_job_log_reads_back_as_the_host_tools_verdicts():
    assert lavajob.farm_results(LOG, "farm") == {"dtv-count": "pass", "wrong_expect": "fail"}
    tests = [{"name": "dtv-count", "outcome": "pass"}, {"name": "wrong:expect", "outcome": "fail"},
             {"name": "x", "outcome": "error"}, {"name": "y", "outcome": "not run"}]
    assert lavajob.host_results(json.loads(json.dumps(tests))) == {
        "dtv-count": "pass", "wrong_expect": "fail", "x": "fail", "y": "skip"}


def test_lava_run_validates_the_filled_in_template_on_a_real_sets_device(tmp_path, image):
    if not shutil.which("lava-run"):
        pytest.skip("lava-dispatcher is not installed (tools/setup.sh lava)")
    firmware = tmp_path / "firmware.bin"
    firmware.write_bytes(b"firmware")
    text = _job(tmp_path, image, "my-tv-set").replace("<FIRMWARE_URL>", f"file://{firmware}").replace(
        "<FIRMWARE_SHA256>", hashlib.sha256(b"firmware").hexdigest())
    job = tmp_path / "job.yaml"
    job.write_text(text)
    # The example's commands are the lab's; here stand-ins that exist.
    device = yaml.safe_load((REPO / "tools/lava/real-set-device.example.yaml").read_text())
    device["commands"] = {k: "true" for k in device["commands"]} | {"connect": "cat"}
    device["actions"]["deploy"]["methods"]["flasher"]["commands"] = ["true {IMAGE}"]
    (tmp_path / "device.yaml").write_text(yaml.safe_dump(device))
    done = subprocess.run(["lava-run", "--job-id", _job_id(), "--output-dir", str(tmp_path / "out"), "--device",
                           str(tmp_path / "device.yaml"), "--validate", str(job)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-3000:]
