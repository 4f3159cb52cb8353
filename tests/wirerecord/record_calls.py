#!/usr/bin/env python3
"""Writes, for one declaration, C++ that calls every operation of every
interface through the generated proxy, into the generated stub, onto an
implementation that answers with marked values; the test prints what each
side sent and saw. Only the declaration's model is read from the generator:
the bytes come from the compiled proxies and stubs, so a change in what they
send or read shows as a change in the recording.

Usage: record_calls.py DECL OUT.cpp
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ifacegen"))
import ifacegen  # noqa: E402

BYTES = 5   # size handed to every per-byte buffer


def sp_iface(ctype):
    m = re.search(r"sp<\s*(I\w+)\s*>", ctype)
    return m.group(1) if m else None


def record_fields(decl):
    """C++ record type -> fields of all its forms (first kind seen wins)."""
    out = {}
    for rf in decl.records.values():
        fields = out.setdefault(rf.record, {})
        for f in rf.fields:
            fields.setdefault(f.name, f)
    return out


def emit_records(decl):
    lines = []
    recs = record_fields(decl)
    # Declarations first: records nest.
    for rec in recs:
        lines.append(f"[[maybe_unused]] static void fillRec({rec}& r, Seed& s);")
        lines.append(f"[[maybe_unused]] static void dumpRec(Out& o, const {rec}& r);")
    for rec in recs:
        lines.append(f"[[maybe_unused]] static void fillRec({rec}& r, Seed& s) {{")
        for f in recs[rec].values():
            lines += field_lines(f, "fill")
        lines.append("}")
        lines.append(f"[[maybe_unused]] static void dumpRec(Out& o, const {rec}& r) {{")
        lines.append('    o.put("{");')
        for f in recs[rec].values():
            lines.append(f'    o.put("{f.name}=");')
            lines += field_lines(f, "dump")
        lines.append('    o.put("}");')
        lines.append("}")
    return lines


def field_lines(f, what):
    k, target = f.kind, f"r.{f.name}"
    if k.tag == "raw":
        if what == "fill":
            return [f"    fillBytes(reinterpret_cast<uint8_t*>(&{target}), sizeof({target}), s);"]
        return [f"    dumpBytes(o, reinterpret_cast<const uint8_t*>(&{target}), sizeof({target}));"]
    if k.tag == "list":
        if what == "fill":
            return [f"    for (auto& e : r.{k.array}) fillAny(e, s);",
                    f"    {target} = 2;"]
        return [f"    dumpAny(o, {target});",
                f"    for (const auto& e : r.{k.array}) dumpAny(o, e);"]
    if f.count:
        if what == "fill":
            return [f"    for (auto& e : {target}) fillAny(e, s);"]
        return [f"    for (const auto& e : {target}) dumpAny(o, e);"]
    if what == "fill":
        return [f"    fillAny({target}, s);"]
    return [f"    dumpAny(o, {target});"]


class Local:
    """How the test holds one argument and hands it to the proxy."""

    def __init__(self, iface, op, p, i):
        self.p, self.var = p, f"a{i}"
        k = p.kind
        base = p.base
        self.decl, self.pass_, self.fill, self.dump = None, self.var, None, None
        if base == "Parcel":
            self.decl = f"Parcel {self.var}"
            self.pass_ = f"&{self.var}" if p.is_pointer else self.var
            if p.is_const and op.passthrough:  # the whole request, token first
                self.fill = f"fillRequest({self.var}, {iface.name}::descriptor, s)"
            elif p.is_const:
                self.fill = f"fillParcel({self.var}, s)"
            else:
                self.dump = f"dumpParcel(o, {self.var})"
            return
        if k is not None and k.tag == "bytes":
            self.decl = f"std::vector<uint8_t> {self.var}({BYTES})"
            self.pass_ = f"{self.var}.data()"
            self.fill = f"fillBytes({self.var}.data(), {BYTES}, s)"
            self.dump = f"dumpBytes(o, {self.var}.data(), {BYTES})"
        elif k is not None and k.tag == "raw":
            if ifacegen.is_byte_block(p):
                self.decl = f"std::vector<uint8_t> {self.var}({k.size})"
                self.pass_ = f"{self.var}.data()"
                self.fill = f"fillBytes({self.var}.data(), {k.size}, s)"
                self.dump = f"dumpBytes(o, {self.var}.data(), {k.size})"
            else:
                self.decl = f"{base} {self.var}{{}}"
                self.pass_ = f"&{self.var}"
                self.fill = f"fillBytes(reinterpret_cast<uint8_t*>(&{self.var}), {k.size}, s)"
                self.dump = f"dumpBytes(o, reinterpret_cast<const uint8_t*>(&{self.var}), {k.size})"
        elif k is not None and k.tag == "array":
            self.decl = f"std::vector<{base}> {self.var}({k.count})"
            self.pass_ = f"{self.var}.data()"
            self.fill = f"for (auto& e : {self.var}) fillAny(e, s)"
            self.dump = f"for (const auto& e : {self.var}) dumpAny(o, e)"
        elif sp_iface(p.ctype):
            self.decl = f"sp<{sp_iface(p.ctype)}> {self.var}"
            self.dump = f"dumpAny(o, {self.var})"
        else:
            self.decl = f"{base} {self.var}{{}}"
            self.pass_ = f"&{self.var}" if p.is_pointer else self.var
            self.fill = f"fillAny({self.var}, s)"
            self.dump = f"dumpAny(o, {self.var})"
        if any(q.kind is not None and q.kind.tag == "bytes" and q.kind.size == p.name for q in op.params):
            self.fill = f"{self.var} = {BYTES}"


def impl_body(op):
    """The stub's implementation: shows what it was handed, fills outputs,
    answers a marked result."""
    lines = [f'        o.line("  impl {op.name}");', f"        Seed s({op.code * 100 + 50});"]
    pnames = [p.name for p in op.params]
    for p in op.params:
        k = p.kind
        if p.base == "Parcel":
            if p.is_const:
                lines.append(f"        dumpParcel(o, {p.name});")
            else:
                lines.append(f"        fillParcel(*{p.name}, s);")
            continue
        size = None
        if k is not None and k.tag == "bytes":
            size = k.size
        elif k is not None and k.tag == "raw":
            size = str(k.size)
        elif k is not None and k.tag == "array":
            n = k.count
            if p.direction != "out":
                lines.append(f"        for (size_t i = 0; i < {n}; ++i) dumpAny(o, {p.name}[i]);")
            if p.direction != "in":
                lines.append(f"        for (size_t i = 0; i < {n}; ++i) fillAny({p.name}[i], s);")
            continue
        if size is not None:
            ptr = p.name if ifacegen.is_byte_block(p) else f"reinterpret_cast<uint8_t*>({p.name})"
            if p.direction != "out":
                lines.append(f"        dumpBytes(o, {ptr}, {size});")
            if p.direction != "in":
                lines.append(f"        fillBytes({ptr}, {size}, s);")
            continue
        if sp_iface(p.ctype):
            lines.append(f"        dumpAny(o, {p.name});")
            continue
        obj = f"*{p.name}" if p.is_pointer else p.name
        if p.direction != "out":
            lines.append(f"        dumpAny(o, {obj});")
        writable = (p.is_pointer or p.is_ref) and not p.is_const
        if writable and (p.direction != "in" or k is None):
            lines.append(f"        fillAny({obj}, s);")
    del pnames
    if op.ret == "void":
        pass
    elif sp_iface(op.ret):
        lines.append("        return nullptr;")
    elif op.ret.endswith("*"):
        lines.append("        return nullptr;")
    else:
        lines.append(f"        {op.ret} result{{}};")
        lines.append("        fillAny(result, s);")
        lines.append("        return result;")
    return lines


def emit_interface(decl, iface):
    short = iface.short
    out = [f"class Marked{short} : public Bn{short} {{", "public:", "    Out& o;",
           f"    explicit Marked{short}(Out& out) : o(out) {{}}"]
    for op in iface.ops:
        params = ", ".join(f"{p.ctype} {p.name}" for p in op.params)
        out.append(f"    {op.ret} {op.name}({params}) override {{")
        out += impl_body(op)
        out.append("    }")
    out += ["};", ""]
    out.append(f"void record{short}(Out& o) {{")
    out.append(f"    sp<Marked{short}> impl = new Marked{short}(o);")
    out.append("    sp<Loopback> wire = new Loopback(impl, o);")
    out.append(f"    sp<{iface.name}> proxy = new Bp{short}(wire);")
    for n, op in enumerate(iface.ops):
        out.append("    {")
        out.append(f'        o.line("{iface.name}.{op.name}#{n}");')
        out.append(f"        Seed s({op.code * 100});")
        out.append("        freshThread();")
        locs = [Local(iface, op, p, i) for i, p in enumerate(op.params)]
        for loc in locs:
            out.append(f"        {loc.decl};")
        for loc in locs:
            if loc.fill and (loc.p.direction != "out"):
                out.append(f"        {loc.fill};")
        call = f"proxy->{op.name}({', '.join(loc.pass_ for loc in locs)})"
        if op.ret == "void":
            out.append(f"        {call};")
        else:
            out.append(f"        const auto result = {call};")
        out.append('        o.line("  proxy got");')
        for loc in locs:
            if loc.dump and (loc.p.direction != "in" or loc.p.kind is None):
                out.append(f"        {loc.dump};")
        if op.ret != "void":
            out.append("        dumpResult(o, result);")
        out.append("        o.end();")
        out.append("    }")
    out += ["}", ""]
    return out


def main(argv):
    decl_path, out_path = argv
    decl = ifacegen.parse(decl_path)
    ifacegen.validate(decl)
    out = ["// Generated by tests/wirerecord/record_calls.py; do not edit.",
           '#include "WireRecorder.h"', ""]
    for iface in decl.interfaces:
        out.append(f'#include "{decl.headers}/{iface.name}.h"')
    out += ["", "using namespace android;", "", "namespace wirerecord {", ""]
    out += emit_records(decl)
    out += ["", "}  // namespace wirerecord", "", "using namespace wirerecord;", "", "namespace {", ""]
    for iface in decl.interfaces:
        out += emit_interface(decl, iface)
    out.append("}  // namespace")
    out.append("")
    out.append(f"void record_{decl.stem}(Out& o) {{")
    for iface in decl.interfaces:
        out.append(f"    record{iface.short}(o);")
    out.append("}")
    text = "\n".join(out) + "\n"
    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
