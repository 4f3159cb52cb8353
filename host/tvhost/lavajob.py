"""A plan as a device farm's job: LAVA's interactive test types, per test,
the line the host tool would type into the set's shell, then waits for the
agent's result line, within the test's limit.

Each test is a test action of its own, so its limit is that action's
timeout. Its first step types the line and waits for the shell's prompt
(the FIFO write returns at once); the second, named after the test, sends
nothing and waits for the result line, the expected one a success, the other
one, a rejection or the agent's restart a failure. The farm records the
second step's verdict under the test's name (lava_id keeps it unchanged).

Two kinds of deploy and boot: the virtual set (device type qemu, the kernel
and initramfs of `tools/vm-set.sh --image` as file URLs, checked by their
SHA-256) and, for any other device type, a template whose placeholders
(upper-case words in angle brackets) a lab fills in; docs/host.md lists them."""

import hashlib
import math
import os
import re

from . import console
from .lavanames import lava_id

PROMPT = "/ # "
QEMU = "qemu"
# Boot and deploy are short on the virtual set; a real set's firmware flash
# takes longer, and a lab sets its own.
BOOT_MINUTES = 5
DEPLOY_MINUTES = 10
PLACEHOLDER = re.compile(r"<[A-Z][A-Z0-9_]*>")


class JobError(Exception):
    pass


def _result(test, word):
    return console.literal(console.result_head(test.command_text)) + word + " "


def _test_action(test, stage_name, prompt):
    verdict = console.VERDICT
    words = {True: (verdict[True], verdict[False]), False: (verdict[False], verdict[True]),
             None: ("(" + "|".join(verdict.values()) + ")", None)}[test.expect]
    successes = [{"message": _result(test, words[0])}]
    failures = [{"message": _result(test, words[1])}] if words[1] else []
    failures += [{"message": console.literal(console.REJECTED)}, {"message": console.literal(console.AGENT_START)}]
    return {"test": {
        "timeout": {"seconds": max(1, math.ceil(test.limit))},
        "interactive": [{
            "name": stage_name,
            "prompts": [prompt],
            "script": [
                {
                    "command": console.typed_line(test.command_text),
                    # The shell's echo holds the same words after "echo ".
                    "failures": [{"message": "(?<!echo )" + console.literal(console.NO_FIFO),
                                  "exception": "TestError",
                                  "error": f"the set has no {console.FIFO}: the agent is not running"}],
                },
                {
                    "command": None,
                    "name": lava_id(test.name),
                    "wait_for_prompt": False,
                    "successes": successes,
                    "failures": failures,
                },
            ],
        }],
    }}


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _virtual_set(image, prompt):
    files = {name: os.path.join(image, name) for name in ("vmlinuz", "initrd.gz", "cmdline")}
    missing = [n for n, p in files.items() if not os.path.isfile(p)]
    if missing:
        raise JobError(f"{image} has no {', '.join(missing)}: make it with tools/vm-set.sh --arch ARCH --image {image}")
    with open(files["cmdline"]) as f:
        cmdline = f.read().strip()
    if not re.fullmatch(r"[A-Za-z0-9_.,:/=+ -]+", cmdline):
        raise JobError(f"{files['cmdline']}: a kernel command line of plain words, not {cmdline!r}")
    url = lambda p: "file://" + os.path.abspath(p)  # noqa: E731
    deploy = {"deploy": {
        "to": "tmpfs",
        "timeout": {"minutes": BOOT_MINUTES},
        "images": {
            "kernel": {"url": url(files["vmlinuz"]), "sha256sum": _sha256(files["vmlinuz"]),
                       "image_arg": f'-kernel {{kernel}} -append "{cmdline}"'},
            "initrd": {"url": url(files["initrd.gz"]), "sha256sum": _sha256(files["initrd.gz"]),
                       "image_arg": "-initrd {initrd}"},
        },
    }}
    boot = {"boot": {"method": "qemu", "media": "tmpfs", "timeout": {"minutes": BOOT_MINUTES},
                     "prompts": [prompt]}}
    return [deploy, boot], {"arch": "arm64", "machine": "virt", "cpu": "cortex-a57"}


def _real_set(prompt):
    # The set's firmware (with autotest=true in its kernel command line)
    # goes on by the lab's flasher commands; the set then boots from its own
    # flash to the shell on its console.
    deploy = {"deploy": {
        "to": "flasher",
        "timeout": {"minutes": DEPLOY_MINUTES},
        "images": {"image": {"url": "<FIRMWARE_URL>", "sha256sum": "<FIRMWARE_SHA256>"}},
    }}
    boot = {"boot": {"method": "minimal", "timeout": {"minutes": BOOT_MINUTES}, "prompts": [prompt]}}
    return [deploy, boot], {}


def job(tests, plan_name, device_type=QEMU, image=None, prompt=PROMPT):
    """The job as a dict, in the order LAVA reads it."""
    if device_type == QEMU:
        if not image:
            raise JobError("the virtual set's job needs its image (--lava-image DIR)")
        actions, context = _virtual_set(image, prompt)
    else:
        actions, context = _real_set(prompt)
    stage = lava_id(plan_name)
    actions += [_test_action(t, stage, prompt) for t in tests]
    seconds = sum(max(1, math.ceil(t.limit)) for t in tests) + 60 * (BOOT_MINUTES + (
        BOOT_MINUTES if device_type == QEMU else DEPLOY_MINUTES))
    body = {
        "job_name": f"tvtest {plan_name}",
        "device_type": device_type,
        "timeouts": {"job": {"minutes": math.ceil(seconds / 60) + 5}, "connection": {"minutes": 2}},
        "priority": "medium",
        "visibility": "public",
        "metadata": {"tvtest.plan": plan_name, "tvtest.tests": len(tests)},
    }
    if context:
        body["context"] = context
    body["actions"] = actions
    return body


TEMPLATE_NOTE = """\
# A template: fill in every <PLACEHOLDER> before submitting (docs/host.md,
# "Plans for a device farm"): <FIRMWARE_URL> and <FIRMWARE_SHA256>, the set's
# firmware with autotest=true on its kernel command line; the device type's
# flasher_deploy_commands, connection_command and power commands in the
# lab's device dictionary. The prompt is the set's root shell's.
"""


def to_yaml(body):
    import yaml  # python3-yaml

    class Dumper(yaml.SafeDumper):
        pass

    # Keys stay in the order LAVA's own examples use.
    Dumper.add_representer(dict, lambda d, data: d.represent_mapping("tag:yaml.org,2002:map", data.items()))
    text = yaml.dump(body, Dumper=Dumper, default_flow_style=False, sort_keys=False, width=120,
                     allow_unicode=True)
    header = f"# {body['job_name']}: {body['metadata']['tvtest.tests']} tests, written by host/tvtest --lava-job\n"
    if PLACEHOLDER.search(text):
        header += TEMPLATE_NOTE
    return header + text


def farm_results(log_lines, plan_name):
    """{test case: pass|fail} as the dispatcher recorded them in its job log
    (one YAML mapping per line; the "results" records are what a server
    stores), for the tests of the plan's stage."""
    import yaml

    suffix = "_" + lava_id(plan_name)
    out = {}
    for line in log_lines:
        line = line.strip()
        if '"results"' not in line:
            continue
        try:
            record = yaml.safe_load(line)
        except yaml.YAMLError:
            continue
        if not isinstance(record, dict) or record.get("lvl") != "results" or not isinstance(record.get("msg"), dict):
            continue
        msg = record["msg"]
        if str(msg.get("definition", "")).endswith(suffix) and msg.get("case"):
            out[msg["case"]] = msg.get("result")
    return out


def host_results(tests):
    """{test case: pass|fail|skip} of a results.json's tests, as the farm names them."""
    word = {"pass": "pass", "not run": "skip"}
    return {lava_id(t["name"]): word.get(t["outcome"], "fail") for t in tests}
