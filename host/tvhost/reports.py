"""The run directory: JUnit XML, TAP, JSON with every timing, the HTML page
with its plots inline. The raw console log is written while the run goes.

Every writer takes console text as data: it is escaped or quoted by the
format's own library (YAML, XML, JSON, HTML), cut to a bounded length, and
never read as markup (the plots draw it as plain text)."""

import datetime
import html
import io
import json
import os
import re
import xml.etree.ElementTree as ET

from .results import ERROR, FAIL, NOT_RUN, PASS, shown

FORMAT, VERSION = "tvtest-results", 2
# XML 1.0 cannot carry these at all, not even escaped.
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ud800-\udfff]")

TIME_BASES = {
    "*_at_s": "seconds since the run began, on the host's monotonic clock",
    "wall_seconds": "host's monotonic clock, from the command being sent to its end",
    "agent_seconds": "the agent's own measure of the command, from its result line",
    "zap_ms, unmute_ms": "the agent's millisecond clock of the run, from its zap and unmute lines",
    "scan.events[].at_s": "seconds since the agent took the command, on the host's clock",
    "started, ended": "the host's wall clock, ISO 8601 with its UTC offset",
}


def _x(text):
    return _NOT_XML.sub("\ufffd", str(text))


def _word(value):
    return {True: "true", False: "false", None: "any"}[value]


def _programme_dict(p):
    return {"zap": p.zap, "position": p.position, "number": p.number, "name": shown(p.name) if p.name else p.name,
            "frequency_khz": p.frequency, "state": p.state, "stable": p.stable,
            "zap_ms": p.zap_ms, "unmute_ms": p.unmute_ms, "zap_to_unmute_ms": p.zap_to_unmute_ms}


def _notes(r):
    out = [shown(n) for n in r.notes]
    if r.notes.left_out:
        out.append(f"... {r.notes.left_out} more notes left out")
    return out


def _left_out(items, what):
    return [f"... {items.left_out} {what} left out between the first and the last"] if items.left_out else []


def result_dict(r):
    return {
        "name": r.test.name, "command": r.test.command_text, "plan_line": r.test.line,
        "expect": r.test.expect, "limit_s": r.test.limit,
        "outcome": r.outcome, "reason": r.reason,
        "agent_result": r.agent_result,
        "agent_seconds": r.agent_seconds,
        "sent_at_s": r.started, "taken_at_s": r.taken, "ended_at_s": r.ended, "wall_seconds": r.wall_seconds,
        "list": r.list_kind, "service_count": r.service_count, "incorrect_services": r.incorrect,
        "logged": r.reported,
        "programmes": [_programme_dict(p) for p in r.programmes],
        "programmes_left_out": r.programmes.left_out,
        "scan": None if not (r.scan_events or r.scan_started is not None) else {
            "started_at_s": r.scan_started, "ended_at_s": r.scan_ended, "seconds": r.scan_seconds,
            "waiting_lines": r.scan_waits, "events_left_out": r.scan_events.left_out,
            "events": [{"at_s": round(e.at, 3), "kind": e.kind, "percent": e.percent, "ended": e.ended,
                        **e.values} for e in r.scan_events]},
        "zap_cycles": r.change_cycles,
        "notes": _notes(r), "late": r.late or None, "marks": list(r.marks),
        "last_lines": r.last_lines() if r.outcome != PASS else [],
        "lines": r.kept_lines(),
    }


def totals(results):
    c = _counts(results)
    return {"tests": len(results), "passed": c[PASS], "failed": c[FAIL], "errors": c[ERROR], "not_run": c[NOT_RUN]}


def write_json(path, meta, results):
    doc = {"format": FORMAT, "version": VERSION, "time_bases": TIME_BASES, "run": meta,
           "totals": totals(results), "tests": [result_dict(r) for r in results]}
    with open(path, "w") as f:
        # allow_nan=False: a number that is no number is a fault here, not a JSON extension.
        json.dump(doc, f, indent=2, allow_nan=False, ensure_ascii=False)
        f.write("\n")


def _counts(results):
    return {k: sum(1 for r in results if r.outcome == k) for k in (PASS, FAIL, ERROR, NOT_RUN)}


def _details(r):
    out = []
    if r.summary():
        out.append(r.summary())
    for p in r.programmes:
        ms = p.zap_to_unmute_ms
        out.append(f"[{p.position}] {shown(p.name) if p.name else '?'}  "
                   f"{p.frequency if p.frequency is not None else '?'} kHz  "
                   f"{p.state}" + (f"  zap to unmute {ms} ms" if ms is not None else ""))
    out += _left_out(r.programmes, "programmes")
    for e in r.scan_events:
        out.append(f"scan event at {e.at:.1f} s: {e.kind} {e.percent}%" + (" (end)" if e.ended else ""))
    out += _left_out(r.scan_events, "scan events")
    out += _notes(r)
    if r.late:
        out.append(r.late)
    out += r.marks
    return out


def _case_seconds(r):
    seconds = r.agent_seconds if r.agent_seconds is not None else (r.wall_seconds or 0)
    return round(max(seconds, 0), 3)


def write_junit(path, meta, results):
    """JUnit as the common junit-10 schema has it: properties only on the
    suite, the reason as the text of failure, error or skipped (what CI
    pages show), the details and last console lines in system-out, and the
    suite's time the sum of its cases'."""
    c = _counts(results)
    times = [_case_seconds(r) for r in results]
    total = f"{sum(times):.3f}"
    suites = ET.Element("testsuites", name="tvtest", tests=str(len(results)), failures=str(c[FAIL]),
                        errors=str(c[ERROR]), time=total)
    suite = ET.SubElement(suites, "testsuite", name=_x(meta["plan_name"]), tests=str(len(results)),
                          failures=str(c[FAIL]), errors=str(c[ERROR]), skipped=str(c[NOT_RUN]),
                          time=total, timestamp=meta["started"][:19], hostname=_x(meta["via"]))
    props = ET.SubElement(suite, "properties")
    for key in ("via", "plan", "scenario", "crashed"):
        if meta.get(key):
            ET.SubElement(props, "property", name=key, value=_x(meta[key]))
    for r, seconds in zip(results, times):
        case = ET.SubElement(suite, "testcase", name=_x(r.test.name), classname=_x(meta["plan_name"]),
                             time=f"{seconds:.3f}")
        tag = {FAIL: "failure", ERROR: "error", NOT_RUN: "skipped"}.get(r.outcome)
        if tag:
            problem = ET.SubElement(case, tag, message=_x(r.reason))
            if tag != "skipped":
                problem.set("type", r.outcome)
            problem.text = _x(r.reason)
        out = [f"command: {r.test.command_text}", f"expect: {_word(r.test.expect)}"]
        if r.agent_result is not None:
            out.append(f"agent_result: {_word(r.agent_result)}")
        out += _details(r)
        if r.outcome != PASS and r.last_lines():
            out += ["", "last console lines:"] + r.last_lines()
        ET.SubElement(case, "system-out").text = _x("\n".join(out))
    ET.indent(suites)
    ET.ElementTree(suites).write(path, encoding="UTF-8", xml_declaration=True)


def _tap_description(text):
    # A "#" would start a directive; TAP readers take "\#" as the character.
    return re.sub(r"[\r\n]", " ", text).replace("\\", "\\\\").replace("#", "\\#")


def _tap_reason(text):
    return re.sub(r"[\r\n#]", " ", text)


# What YAML (and so every TAP reader's YAML) takes as a character of a
# scalar; the rest, and the characters YAML 1.1 reads as line breaks, become
# U+FFFD.
_NOT_YAML = re.compile("[^\t\n\r\x20-\x7e\xa0-\u2027\u202a-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")
_YAML_ESCAPES = {"\\": "\\\\", '"': '\\"', "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def _yaml_scalar(value):
    """A scalar of a TAP YAML block, written so that TAP::Parser's reader
    (the reader of prove), which knows only one-line double-quoted strings,
    and full YAML readers read the same value: one line, double quotes, and
    a colon before a blank escaped (\\x3a), since that reader would take
    the list item "- autotest: ..." for a mapping."""
    if value is None:
        return "~"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value) if isinstance(value, int) else f"{value:.3f}"  # a dot: YAML 1.1 reads "1e+16" as text
    text = _NOT_YAML.sub("\ufffd", str(value))
    text = re.sub(r'[\\"\t\n\r]', lambda m: _YAML_ESCAPES[m.group()], text)
    return '"' + re.sub(r":(?= |$)", r"\\x3a", text) + '"'


def _yaml_block(block):
    out = ["  ---"]
    for key, value in block.items():
        if isinstance(value, list):
            out.append(f"  {key}:")
            out += [f"    - {_yaml_scalar(v)}" for v in value]
        else:
            out.append(f"  {key}: {_yaml_scalar(value)}")
    out.append("  ...")
    return out


def write_tap(path, results):
    """TAP 13: `ok N - name # SKIP reason` for what was not run, a YAML block
    (see _yaml_scalar) for the rest."""
    lines = ["TAP version 13", f"1..{len(results)}"]
    for i, r in enumerate(results, 1):
        if r.outcome == NOT_RUN:
            lines.append(f"ok {i} - {_tap_description(r.test.name)} # SKIP {_tap_reason(r.reason)}")
            continue
        ok = "ok" if r.outcome == PASS else "not ok"
        lines.append(f"{ok} {i} - {_tap_description(r.test.name)}")
        d = result_dict(r)
        block = {k: d[k] for k in ("command", "outcome", "reason", "agent_result", "agent_seconds",
                                   "wall_seconds") if d[k] not in (None, "")}
        if block.get("wall_seconds") is not None:
            block["wall_seconds"] = round(block["wall_seconds"], 3)
        if r.programmes:
            block["programmes"] = [f"[{p.position}] {shown(p.name) if p.name else '?'}: {p.state}"
                                   + (f", {p.zap_to_unmute_ms} ms" if p.zap_to_unmute_ms is not None else "")
                                   for p in r.programmes] + _left_out(r.programmes, "programmes")
        if r.scan_seconds is not None:
            block["scan_seconds"] = round(r.scan_seconds, 3)
        if r.marks:
            block["marks"] = list(r.marks)
        if r.outcome != PASS and r.last_lines():
            block["last_lines"] = r.last_lines()
        lines += _yaml_block(block)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def _plot_label(text, most=60):
    text = text if len(text) <= most else text[: most - 1] + "\u2026"
    return _NOT_XML.sub("\ufffd", text)


def _svg(fig, plt):
    buffer = io.StringIO()
    fig.savefig(buffer, format="svg")
    plt.close(fig)
    svg = buffer.getvalue()
    return svg[svg.index("<svg"):]  # inline: no XML declaration or doctype inside the page


def make_plots(results):
    """The plots as inline SVG text, or {} when matplotlib is missing."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return {}
    made = {}
    # Console text is drawn as text: "$...$" in a programme's name is no formula.
    style = {"text.parse_math": False, "text.usetex": False, "svg.fonttype": "none", "svg.hashsalt": "tvtest"}
    with matplotlib.rc_context(style):
        zaps = [(r, p) for r in results for p in r.programmes][:200]
        if zaps:
            fig, ax = plt.subplots(figsize=(9, max(2.5, 0.38 * len(zaps) + 1.2)))
            labels, values, colours = [], [], []
            for r, p in zaps:
                labels.append(_plot_label(f"{r.test.name} [{p.position}] {p.name or '?'}"))
                values.append(p.zap_to_unmute_ms or 0)
                colours.append({"stable": "#2e7d32", "not stable": "#c62828"}.get(p.state, "#9e9e9e"))
            ys = list(range(len(zaps)))[::-1]
            ax.barh(ys, values, color=colours)
            ax.set_yticks(ys, labels)
            for y, (r, p), v, colour in zip(ys, zaps, values, colours):
                if p.zap_to_unmute_ms is not None:
                    ax.text(v, y, f" {v} ms", va="center", fontsize=8)
                else:  # no bar to see: the state, in its colour, says why
                    ax.text(v, y, f" {p.state}", va="center", fontsize=8, color=colour, fontweight="bold")
            ax.set_xlabel("zap to unmute (ms); red: not stable, grey: no unmute")
            ax.set_title("Zap to unmute per programme")
            ax.margins(x=0.15)
            fig.tight_layout()
            made["zap"] = _svg(fig, plt)
        scans = [r for r in results if r.scan_events]
        if scans:
            fig, ax = plt.subplots(figsize=(9, 3.5))
            right = 1.0
            for r in scans:
                xs = [e.at for e in r.scan_events]
                ys = [e.percent or 0 for e in r.scan_events]
                line, = ax.plot(xs, ys, marker="o", label=_plot_label(f"{r.test.name} ({r.outcome})"))
                # Where the wait ended, or where the tool stopped waiting.
                end = r.scan_ended if r.scan_ended is not None else r.ended
                if end is not None and r.taken is not None:
                    at = end - r.taken
                    ax.axvline(at, color=line.get_color(), linestyle=":")
                    ax.text(at, 102, " end" if r.scan_ended is not None else " no end", color=line.get_color(),
                            fontsize=8, va="bottom")
                    right = max(right, at)
                right = max([right] + xs)
            ax.set_xlim(0, right * 1.08)
            ax.set_xlabel("seconds since the agent took the command")
            ax.set_ylabel("progress (%)")
            ax.set_ylim(0, 112)
            ax.set_title("Scan progress")
            ax.grid(alpha=0.3)
            ax.legend(fontsize=8)
            fig.tight_layout()
            made["scan"] = _svg(fig, plt)
    return made


_CSS = """body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}
th{background:#f0f0f0}.pass{background:#e8f5e9}.fail,.error{background:#ffebee}.notrun{background:#eeeeee}
pre{background:#fafafa;border:1px solid #ddd;padding:6px;font-size:12px;max-height:22em;overflow:auto}
.num{text-align:right}svg{max-width:100%;height:auto;border:1px solid #ddd}
.crashed{background:#fff3e0;border:1px solid #e65100;padding:6px}"""


def write_html(path, meta, results, plots):
    e = html.escape
    c = _counts(results)
    out = [f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>tvtest: {e(meta['plan_name'])}</title>",
           f"<style>{_CSS}</style></head><body>",
           f"<h1>tvtest: {e(meta['plan_name'])}</h1>",
           f"<p>{e(meta['started'])} via <code>{e(meta['via'])}</code>: {len(results)} tests, "
           f"{c[PASS]} passed, {c[FAIL]} failed, {c[ERROR]} errors, {c[NOT_RUN]} not run.</p>",
           *([f"<p class='crashed'>The tool broke off: {e(meta['crashed'])}. The tests it did not get to "
              "are not run.</p>"] if meta.get("crashed") else []),
           "<table><tr><th>#</th><th>test</th><th>command</th><th>expected</th><th>agent</th>"
           "<th>verdict</th><th>agent s</th><th>wall s</th><th>what the lines say</th></tr>"]
    for i, r in enumerate(results, 1):
        cls = r.outcome.replace(" ", "")
        agent = "" if r.agent_result is None else _word(r.agent_result)
        secs = "" if r.agent_seconds is None else f"{r.agent_seconds:.3f}"
        wall = "" if r.wall_seconds is None else f"{r.wall_seconds:.1f}"
        said = "; ".join(x for x in [r.summary(), r.reason] + _notes(r)[:3] + r.marks if x)
        out.append(f"<tr class='{cls}'><td>{i}</td><td><a href='#t{i}'>{e(r.test.name)}</a></td>"
                   f"<td><code>{e(r.test.command_text)}</code></td><td>{_word(r.test.expect)}</td><td>{agent}</td>"
                   f"<td>{e(r.outcome)}</td><td class='num'>{secs}</td><td class='num'>{wall}</td>"
                   f"<td>{e(said)}</td></tr>")
    out.append("</table>")
    # Inline, so the page is whole when mailed or archived alone.
    if "zap" in plots:
        out.append(f"<h2>Zap to unmute</h2><figure id='zap-times'>{plots['zap']}</figure>")
    if "scan" in plots:
        out.append(f"<h2>Scan progress</h2><figure id='scan-progress'>{plots['scan']}</figure>")
    for i, r in enumerate(results, 1):
        out.append(f"<h2 id='t{i}'>{i}. {e(r.test.name)} <small>({e(r.outcome)})</small></h2>")
        if r.reason:
            out.append(f"<p>{e(r.reason)}</p>")
        if r.programmes:
            out.append("<table><tr><th>position</th><th>name</th><th>frequency kHz</th><th>state</th>"
                       "<th>zap to unmute ms</th></tr>")
            for p in r.programmes:
                ms = "" if p.zap_to_unmute_ms is None else p.zap_to_unmute_ms
                cls = "pass" if p.stable else "fail"
                out.append(f"<tr class='{cls}'><td>{p.position}</td><td>{e(shown(p.name or ''))}</td>"
                           f"<td class='num'>{'' if p.frequency is None else p.frequency}</td>"
                           f"<td>{e(p.state)}</td><td class='num'>{ms}</td></tr>")
            out.append("</table>")
            out += [f"<p>{e(x)}</p>" for x in _left_out(r.programmes, "programmes")]
        if r.scan_events:
            out.append("<table><tr><th>at s</th><th>kind</th><th>percent</th><th>values</th></tr>")
            for ev in r.scan_events:
                vals = ", ".join(f"{k} {v}" for k, v in ev.values.items())
                out.append(f"<tr><td class='num'>{ev.at:.1f}</td><td>{ev.kind}</td>"
                           f"<td class='num'>{ev.percent}</td><td>{e(vals)}</td></tr>")
            out.append("</table>")
            out += [f"<p>{e(x)}</p>" for x in _left_out(r.scan_events, "scan events")]
        for note in _notes(r) + ([r.late] if r.late else []) + r.marks:
            out.append(f"<p>{e(note)}</p>")
        if r.outcome != PASS and r.last_lines():
            out.append("<p>Last console lines:</p><pre>" + e("\n".join(r.last_lines())) + "</pre>")
    out.append("<p>Files: <a href='junit.xml'>junit.xml</a>, <a href='results.tap'>results.tap</a>, "
               "<a href='results.json'>results.json</a>, <a href='console.log'>console.log</a></p>")
    out.append("</body></html>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


REPORTS = ("report.html", "junit.xml", "results.tap", "results.json")
# Plots of an earlier form of the page, which a reused run directory may hold.
_OLD_FILES = ("zap-times.png", "scan-progress.png")


def write_all(run_dir, meta, results):
    """Every report; one that cannot be written does not keep the others
    from being written. Returns [(file, error)] of those that failed."""
    for name in _OLD_FILES:
        try:
            os.unlink(os.path.join(run_dir, name))
        except OSError:
            pass
    meta = dict(meta, ended=_now())
    failed = []
    writers = [("junit.xml", lambda p: write_junit(p, meta, results)),
               ("results.tap", lambda p: write_tap(p, results)),
               ("results.json", lambda p: write_json(p, meta, results))]
    for name, write in writers:
        try:
            write(os.path.join(run_dir, name))
        except Exception as e:  # noqa: BLE001 - the next report still gets its chance
            failed.append((name, f"{type(e).__name__}: {e}"))
    try:
        plots = make_plots(results)
    except Exception as e:  # noqa: BLE001
        failed.append(("plots", f"{type(e).__name__}: {e}"))
        plots = {}
    try:
        write_html(os.path.join(run_dir, "report.html"), meta, results, plots)
    except Exception as e:  # noqa: BLE001
        failed.append(("report.html", f"{type(e).__name__}: {e}"))
    return failed


def _now():
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")


def new_meta(plan_path, via, scenario=None):
    return {"plan": plan_path, "plan_name": os.path.splitext(os.path.basename(plan_path))[0], "via": via,
            "scenario": scenario, "started": _now(), "crashed": None}
