"""The run directory: JUnit XML, TAP, JSON with every timing, the HTML page
with its plots. The raw console log is written while the run goes."""

import datetime
import html
import json
import os
import re
import xml.etree.ElementTree as ET

from .results import ERROR, FAIL, NOT_RUN, PASS

# XML 1.0 cannot carry these at all, not even escaped.
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def _x(text):
    return _NOT_XML.sub("\ufffd", str(text))


def _word(value):
    return {True: "true", False: "false", None: "any"}[value]


def _programme_dict(p):
    return {"zap": p.zap, "position": p.position, "number": p.number, "name": p.name,
            "frequency_khz": p.frequency, "state": p.state, "stable": p.stable,
            "zap_ms": p.zap_ms, "unmute_ms": p.unmute_ms, "zap_to_unmute_ms": p.zap_to_unmute_ms}


def result_dict(r):
    return {
        "name": r.test.name, "command": r.test.command_text, "plan_line": r.test.line,
        "expect": _word(r.test.expect), "limit_s": r.test.limit,
        "outcome": r.outcome, "reason": r.reason,
        "agent_result": None if r.agent_result is None else _word(r.agent_result),
        "agent_seconds": r.agent_seconds,
        "sent_at_s": r.started, "taken_at_s": r.taken, "ended_at_s": r.ended, "wall_seconds": r.wall_seconds,
        "list": r.list_kind, "service_count": r.service_count, "incorrect_services": r.incorrect,
        "logged": r.reported,
        "programmes": [_programme_dict(p) for p in r.programmes],
        "scan": None if not (r.scan_events or r.scan_started is not None) else {
            "started_at_s": r.scan_started, "ended_at_s": r.scan_ended, "seconds": r.scan_seconds,
            "waiting_lines": r.scan_waits,
            "events": [{"at_s": round(e.at, 3), "kind": e.kind, "percent": e.percent, "ended": e.ended,
                        **e.values} for e in r.scan_events]},
        "zap_cycles": r.change_cycles,
        "notes": r.notes, "late": r.late,
        "last_lines": r.last_lines() if r.outcome != PASS else [],
    }


def write_json(path, meta, results):
    with open(path, "w") as f:
        json.dump({"run": meta, "tests": [result_dict(r) for r in results]}, f, indent=2)
        f.write("\n")


def _counts(results):
    return {k: sum(1 for r in results if r.outcome == k) for k in (PASS, FAIL, ERROR, NOT_RUN)}


def _details(r):
    out = []
    if r.summary():
        out.append(r.summary())
    for p in r.programmes:
        ms = p.zap_to_unmute_ms
        out.append(f"[{p.position}] {p.name or '?'}  {p.frequency if p.frequency is not None else '?'} kHz  "
                   f"{p.state}" + (f"  zap to unmute {ms} ms" if ms is not None else ""))
    for e in r.scan_events:
        out.append(f"scan event at {e.at:.1f} s: {e.kind} {e.percent}%" + (" (end)" if e.ended else ""))
    out += r.notes
    if r.late:
        out.append(r.late)
    return "\n".join(out)


def write_junit(path, meta, results):
    c = _counts(results)
    total = sum(r.agent_seconds or r.wall_seconds or 0 for r in results)
    suites = ET.Element("testsuites", name="tvtest", tests=str(len(results)), failures=str(c[FAIL]),
                        errors=str(c[ERROR]), skipped=str(c[NOT_RUN]), time=f"{total:.3f}")
    suite = ET.SubElement(suites, "testsuite", name=_x(meta["plan_name"]), tests=str(len(results)),
                          failures=str(c[FAIL]), errors=str(c[ERROR]), skipped=str(c[NOT_RUN]),
                          time=f"{total:.3f}", timestamp=meta["started"][:19], hostname=_x(meta["via"]))
    props = ET.SubElement(suite, "properties")
    for key in ("via", "plan", "scenario"):
        if meta.get(key):
            ET.SubElement(props, "property", name=key, value=_x(meta[key]))
    for r in results:
        seconds = r.agent_seconds if r.agent_seconds is not None else (r.wall_seconds or 0)
        case = ET.SubElement(suite, "testcase", name=_x(r.test.name), classname=_x(meta["plan_name"]),
                             time=f"{seconds:.3f}")
        cp = ET.SubElement(case, "properties")
        ET.SubElement(cp, "property", name="command", value=r.test.command_text)
        ET.SubElement(cp, "property", name="expect", value=_word(r.test.expect))
        if r.agent_result is not None:
            ET.SubElement(cp, "property", name="agent_result", value=_word(r.agent_result))
        if r.service_count is not None:
            ET.SubElement(cp, "property", name="service_count", value=str(r.service_count))
        if r.reported is not None:
            ET.SubElement(cp, "property", name="logged", value=_x(r.reported))
        for p in r.programmes:
            key = f"programme[{p.position}]"
            ET.SubElement(cp, "property", name=f"{key}.name", value=_x(p.name or ""))
            if p.frequency is not None:
                ET.SubElement(cp, "property", name=f"{key}.frequency_khz", value=str(p.frequency))
            ET.SubElement(cp, "property", name=f"{key}.state", value=p.state)
            if p.zap_to_unmute_ms is not None:
                ET.SubElement(cp, "property", name=f"{key}.zap_to_unmute_ms", value=str(p.zap_to_unmute_ms))
        if r.scan_seconds is not None:
            ET.SubElement(cp, "property", name="scan_seconds", value=f"{r.scan_seconds:.3f}")
            ET.SubElement(cp, "property", name="scan_events", value=str(len(r.scan_events)))
        if not len(cp):
            case.remove(cp)
        if r.outcome == FAIL:
            ET.SubElement(case, "failure", message=_x(r.reason), type="fail").text = _x("\n".join(r.last_lines()))
        elif r.outcome == ERROR:
            ET.SubElement(case, "error", message=_x(r.reason), type="error").text = _x("\n".join(r.last_lines()))
        elif r.outcome == NOT_RUN:
            ET.SubElement(case, "skipped", message=_x(r.reason))
        if _details(r):
            ET.SubElement(case, "system-out").text = _x(_details(r))
    ET.indent(suites)
    ET.ElementTree(suites).write(path, encoding="UTF-8", xml_declaration=True)


def _tap_text(text):
    return re.sub(r"[\r\n#]", " ", text)


def write_tap(path, results):
    lines = ["TAP version 13", f"1..{len(results)}"]
    for i, r in enumerate(results, 1):
        ok = "ok" if r.outcome == PASS else "not ok"
        directive = f" # SKIP {_tap_text(r.reason)}" if r.outcome == NOT_RUN else ""
        lines.append(f"{ok} {i} - {_tap_text(r.test.name)}{directive}")
        d = result_dict(r)
        block = {k: d[k] for k in ("command", "outcome", "reason", "agent_result", "agent_seconds",
                                   "wall_seconds") if d[k] not in (None, "")}
        if r.programmes:
            block["programmes"] = [f"[{p.position}] {p.name or '?'}: {p.state}"
                                   + (f", {p.zap_to_unmute_ms} ms" if p.zap_to_unmute_ms is not None else "")
                                   for p in r.programmes]
        if r.scan_seconds is not None:
            block["scan_seconds"] = round(r.scan_seconds, 3)
        if r.outcome != PASS and r.last_lines():
            block["last_lines"] = r.last_lines()
        lines.append("  ---")
        for key, value in block.items():
            if isinstance(value, list):
                lines.append(f"  {key}:")
                lines += [f"    - {json.dumps(v)}" for v in value]
            else:
                lines.append(f"  {key}: {json.dumps(value)}")
        lines.append("  ...")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_plots(run_dir, results):
    """PNG files, or {} when matplotlib is missing."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return {}
    made = {}
    zaps = [(r, p) for r in results for p in r.programmes]
    if zaps:
        fig, ax = plt.subplots(figsize=(9, max(2.5, 0.38 * len(zaps) + 1.2)))
        labels, values, colours = [], [], []
        for r, p in zaps:
            labels.append(f"{r.test.name} [{p.position}] {p.name or '?'}")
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
        fig.savefig(os.path.join(run_dir, "zap-times.png"), dpi=100)
        plt.close(fig)
        made["zap"] = "zap-times.png"
    scans = [r for r in results if r.scan_events]
    if scans:
        fig, ax = plt.subplots(figsize=(9, 3.5))
        right = 1.0
        for r in scans:
            xs = [e.at for e in r.scan_events]
            ys = [e.percent or 0 for e in r.scan_events]
            line, = ax.plot(xs, ys, marker="o", label=f"{r.test.name} ({r.outcome})")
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
        fig.savefig(os.path.join(run_dir, "scan-progress.png"), dpi=100)
        plt.close(fig)
        made["scan"] = "scan-progress.png"
    return made


_CSS = """body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}
th{background:#f0f0f0}.pass{background:#e8f5e9}.fail,.error{background:#ffebee}.notrun{background:#eeeeee}
pre{background:#fafafa;border:1px solid #ddd;padding:6px;font-size:12px;max-height:22em;overflow:auto}
.num{text-align:right}img{max-width:100%;border:1px solid #ddd}"""


def write_html(path, meta, results, plots):
    e = html.escape
    c = _counts(results)
    out = [f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>tvtest: {e(meta['plan_name'])}</title>",
           f"<style>{_CSS}</style></head><body>",
           f"<h1>tvtest: {e(meta['plan_name'])}</h1>",
           f"<p>{e(meta['started'][:19])} via <code>{e(meta['via'])}</code>: {len(results)} tests, "
           f"{c[PASS]} passed, {c[FAIL]} failed, {c[ERROR]} errors, {c[NOT_RUN]} not run.</p>",
           "<table><tr><th>#</th><th>test</th><th>command</th><th>expected</th><th>agent</th>"
           "<th>verdict</th><th>agent s</th><th>wall s</th><th>what the lines say</th></tr>"]
    for i, r in enumerate(results, 1):
        cls = r.outcome.replace(" ", "")
        agent = "" if r.agent_result is None else _word(r.agent_result)
        secs = "" if r.agent_seconds is None else f"{r.agent_seconds:.3f}"
        wall = "" if r.wall_seconds is None else f"{r.wall_seconds:.1f}"
        said = "; ".join(x for x in [r.summary(), r.reason] + r.notes[:3] if x)
        out.append(f"<tr class='{cls}'><td>{i}</td><td><a href='#t{i}'>{e(r.test.name)}</a></td>"
                   f"<td><code>{e(r.test.command_text)}</code></td><td>{_word(r.test.expect)}</td><td>{agent}</td>"
                   f"<td>{e(r.outcome)}</td><td class='num'>{secs}</td><td class='num'>{wall}</td>"
                   f"<td>{e(said)}</td></tr>")
    out.append("</table>")
    if "zap" in plots:
        out.append(f"<h2>Zap to unmute</h2><img src='{plots['zap']}' alt='zap to unmute per programme'>")
    if "scan" in plots:
        out.append(f"<h2>Scan progress</h2><img src='{plots['scan']}' alt='scan progress over time'>")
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
                out.append(f"<tr class='{cls}'><td>{p.position}</td><td>{e(p.name or '')}</td>"
                           f"<td class='num'>{'' if p.frequency is None else p.frequency}</td>"
                           f"<td>{e(p.state)}</td><td class='num'>{ms}</td></tr>")
            out.append("</table>")
        if r.scan_events:
            out.append("<table><tr><th>at s</th><th>kind</th><th>percent</th><th>values</th></tr>")
            for ev in r.scan_events:
                vals = ", ".join(f"{k} {v}" for k, v in ev.values.items())
                out.append(f"<tr><td class='num'>{ev.at:.1f}</td><td>{ev.kind}</td>"
                           f"<td class='num'>{ev.percent}</td><td>{e(vals)}</td></tr>")
            out.append("</table>")
        for note in r.notes + ([r.late] if r.late else []):
            out.append(f"<p>{e(note)}</p>")
        if r.outcome != PASS and r.last_lines():
            out.append("<p>Last console lines:</p><pre>" + e("\n".join(r.last_lines())) + "</pre>")
    out.append("<p>Files: <a href='junit.xml'>junit.xml</a>, <a href='results.tap'>results.tap</a>, "
               "<a href='results.json'>results.json</a>, <a href='console.log'>console.log</a></p>")
    out.append("</body></html>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_all(run_dir, meta, results):
    write_junit(os.path.join(run_dir, "junit.xml"), meta, results)
    write_tap(os.path.join(run_dir, "results.tap"), results)
    write_json(os.path.join(run_dir, "results.json"), meta, results)
    plots = write_plots(run_dir, results)
    write_html(os.path.join(run_dir, "report.html"), meta, results, plots)


def new_meta(plan_path, via, scenario=None):
    return {"plan": plan_path, "plan_name": os.path.splitext(os.path.basename(plan_path))[0], "via": via,
            "scenario": scenario, "started": datetime.datetime.now().isoformat(timespec="seconds")}
