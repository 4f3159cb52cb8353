#!/usr/bin/env python3
"""Interface generator: reads one declaration file (.iface) and writes, per
interface, the interface class, the proxy Bp... and the stub Bn..., plus one
header with the wire forms of the declared records.

Stages: parse (text -> model), validate (model -> errors with file:line),
emit (model -> C++). A bad declaration stops with "file:line: error: reason".

Usage:
  ifacegen.py DECL --include-dir DIR --source-dir DIR [--stamp FILE]
  ifacegen.py DECL --list            (prints the files it would write)
"""
import argparse
import os
import re
import sys

# ---------------------------------------------------------------- the model

SCALARS = {
    # kind: (writer, reader, C type the reader returns)
    "int32": ("writeInt32", "readInt32", "int32_t"),
    "bool": ("writeBool", "readBool", "bool"),
    "int8": ("writeInt8", "readInt8", "int8_t"),
    "uint8": ("writeUint8", "readUint8", "uint8_t"),
    "int16": ("writeInt16", "readInt16", "int16_t"),
    "uint16": ("writeUint16", "readUint16", "uint16_t"),
    "int64": ("writeInt64", "readInt64", "int64_t"),
    "uint32_as_int64": ("writeUint32AsInt64", "readUint32AsInt64", "uint32_t"),
    "String8": ("writeString8", "readString8", "String8"),
}
# Integer kinds a record field may be narrowed to on reading ("int32>int16").
NARROWABLE = ("int8", "uint8", "int16", "uint16")
# What a result may be read back as ("uint8>bool": sent as uint8, any nonzero
# value returned as 1).
RESULT_READS = NARROWABLE + ("bool",)

MODIFIERS = {
    "traced",          # "Send NAME" / "Receive NAME" lines
    "oneway",          # FLAG_ONEWAY, no reply
    "passthrough",     # caller's parcel is the request; stub returns NO_ERROR
    "passthrough-result",  # as above, but the stub returns the result as status
    "reply-unread",    # proxy does not read the reply
    "proxy-only",      # second proxy operation on a code another line serves
    "proxy-by-hand",   # proxy method written by hand
    "stub-by-hand",    # stub case written by hand: onTransact_<op>()
}
INTERFACE_ROLES = ("operations", "service", "callback")


class DeclError(Exception):
    def __init__(self, path, line, reason):
        super().__init__(f"{path}:{line}: error: {reason}")


class Kind:
    """How one value travels. tag is scalar|narrowed|record|bytes|raw|binder|list."""

    def __init__(self, tag, **kw):
        self.tag = tag
        self.__dict__.update(kw)


class Field:
    def __init__(self, name, kind, count=None):
        self.name, self.kind, self.count = name, kind, count  # count: array length


class RecordForm:
    def __init__(self, record, form, fields, line):
        self.record, self.form, self.fields, self.line = record, form, fields, line

    @property
    def key(self):
        return f"{self.record}.{self.form}" if self.form else self.record

    @property
    def suffix(self):
        return f"{self.record}_{self.form}" if self.form else self.record


class Param:
    def __init__(self, ctype, name, direction, kind, line):
        self.ctype, self.name, self.direction, self.kind, self.line = ctype, name, direction, kind, line

    @property
    def base(self):
        """The C type without const, reference or pointer."""
        t = re.sub(r"\bconst\b", "", self.ctype).replace("&", "").replace("*", "")
        return " ".join(t.split())

    @property
    def is_pointer(self):
        return self.ctype.rstrip().endswith("*")

    @property
    def is_const(self):
        return re.search(r"\bconst\b", self.ctype) is not None

    @property
    def is_ref(self):
        return self.ctype.rstrip().endswith("&")

    def access(self):
        """Expression for the caller's object in a proxy."""
        return f"*{self.name}" if self.is_pointer else self.name


class Operation:
    def __init__(self, code, code_name, modifiers, ret, name, params, result, line):
        self.code, self.code_name, self.modifiers = code, code_name, modifiers
        self.ret, self.name, self.params, self.result, self.line = ret, name, params, result, line

    def has(self, m):
        return m in self.modifiers

    @property
    def passthrough(self):
        return self.has("passthrough") or self.has("passthrough-result")


class Interface:
    def __init__(self, name, descriptor, role, line):
        self.name, self.descriptor, self.role, self.line = name, descriptor, role, line
        self.ops = []        # in declaration (virtual) order
        self.codes = []      # (code, name, line): the whole enumeration

    @property
    def short(self):
        return self.name[1:]


class Declaration:
    def __init__(self, path):
        self.path = path
        self.includes = []
        self.headers = None   # include subfolder of the generated headers
        self.records = {}     # key -> RecordForm
        self.interfaces = []

    @property
    def stem(self):
        return os.path.splitext(os.path.basename(self.path))[0]


# ---------------------------------------------------------------- parsing

def split_top(text, sep=","):
    """Splits at sep outside (), <> and []."""
    parts, depth, angle, cur = [], 0, 0, ""
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == "<":
            angle += 1
        elif ch == ">" and angle:   # a lone '>' is the narrowing mark, not a bracket
            angle -= 1
        if ch == sep and depth == 0 and angle == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def parse_kind(text, err, allow_field_forms=False, allow_result_forms=False):
    t = text.strip()
    if t in SCALARS:
        return Kind("scalar", name=t)
    m = re.fullmatch(r"(int32|int8|uint8|int16|uint16)>(\w+)", t)
    if m and allow_result_forms:
        if m.group(2) not in RESULT_READS:
            err(f"'{t}': a result can be read back only as {', '.join(RESULT_READS)}")
        return Kind("narrowed", name=m.group(1), read=m.group(2))
    m = re.fullmatch(r"(int32|uint16|int16)>(\w+)", t)
    if m and allow_field_forms:
        if m.group(2) not in NARROWABLE:
            err(f"'{t}': a field can be narrowed on reading only to {', '.join(NARROWABLE)}")
        return Kind("narrowed", name=m.group(1), read=m.group(2))
    if t == "binder":
        return Kind("binder")
    m = re.fullmatch(r"record\s+(\w+)(?:\.(\w+))?", t)
    if m:
        return Kind("record", record=m.group(1), form=m.group(2))
    m = re.fullmatch(r"bytes\((\w+)\)", t)
    if m:
        return Kind("bytes", size=m.group(1))
    m = re.fullmatch(r"(\w+)\[(\d+)\]", t)
    if m and not allow_field_forms:
        if m.group(1) not in SCALARS or m.group(1) == "String8":
            err(f"'{t}': array elements must be an integer kind")
        if int(m.group(2)) <= 0:
            err(f"'{t}': an array needs a positive length")
        return Kind("array", elem=Kind("scalar", name=m.group(1)), count=int(m.group(2)))
    m = re.fullmatch(r"raw\((\d+)\)", t)
    if m:
        n = int(m.group(1))
        if n <= 0:
            err(f"raw block of {n} bytes: the size must be positive")
        return Kind("raw", size=n)
    m = re.fullmatch(r"count\s+(\w+)\s+of\s+(\w+)\s*:\s*(.+)", t)
    if m and allow_field_forms:
        if m.group(1) not in ("int32", "int16", "uint16", "uint8", "int8"):
            err(f"'{m.group(1)}' cannot be a list count; use an integer kind")
        elem = parse_kind(m.group(3), err)
        if elem.tag not in ("scalar", "record"):
            err("list elements must be a scalar kind or a record")
        return Kind("list", count_kind=m.group(1), array=m.group(2), elem=elem)
    err(f"unknown wire kind '{t}'")


def parse_record(decl, text, line, err):
    m = re.fullmatch(r"record\s+(\w+)(?:\.(\w+))?\s*:\s*(.*)", text, re.S)
    if not m:
        err("a record is written 'record Name[.form]: field kind, field kind, ...'")
    rec, form, body = m.group(1), m.group(2), m.group(3)
    fields = []
    for item in split_top(body):
        fm = re.fullmatch(r"(\w+)(?:\[(\d+)\])?\s+(.+)", item, re.S)
        if not fm:
            err(f"field '{item}' needs a name and a wire kind")
        count = int(fm.group(2)) if fm.group(2) else None
        if count is not None and count <= 0:
            err(f"array field '{fm.group(1)}' needs a positive length")
        fields.append(Field(fm.group(1), parse_kind(fm.group(3), err, allow_field_forms=True), count))
    if not fields:
        err(f"record '{rec}' has no fields")
    rf = RecordForm(rec, form, fields, line)
    if rf.key in decl.records:
        err(f"record form '{rf.key}' is declared twice (first at line {decl.records[rf.key].line})")
    decl.records[rf.key] = rf


OP_RE = re.compile(
    r"(?P<code>\d+)\s+(?P<cname>[A-Za-z_]\w*|-)(?P<mods>(?:\s+[a-z][\w-]*)*)\s*"
    r"(?::\s*(?P<ret>.+?)\s+(?P<name>[A-Za-z_]\w*)\s*\((?P<params>.*)\)\s*(?:->\s*(?P<result>.+))?)?")


def parse_operation(iface, text, line, err):
    m = OP_RE.fullmatch(text)
    if not m:
        err("an operation is written 'CODE NAME [modifiers]: ret name(type arg: kind, ...) [-> kind]'")
    code, cname = int(m.group("code")), m.group("cname")
    mods = m.group("mods").split()
    for mod in mods:
        if mod not in MODIFIERS:
            err(f"unknown modifier '{mod}'")
    if m.group("name") is None:   # an enumeration name with no operation
        if mods:
            err("a code without an operation takes no modifiers")
        iface.codes.append((code, cname, line))
        return
    hand_proxy = "proxy-by-hand" in mods
    passthrough = "passthrough" in mods or "passthrough-result" in mods
    params = []
    for p in split_top(m.group("params")):
        pm = re.fullmatch(r"(?P<ctype>.+?[\s&*>])(?P<pname>[A-Za-z_]\w*)\s*(?::\s*(?P<kind>.+))?", p, re.S)
        if not pm:
            err(f"argument '{p}' needs a C type and a name")
        ptext = pm.group("kind")
        direction, kind = "in", None
        if ptext:
            dm = re.fullmatch(r"(in|out|inout)\s+(.+)", ptext.strip(), re.S)
            if dm:
                direction, ptext = dm.group(1), dm.group(2)
            kind = parse_kind(ptext, err)
        elif not (hand_proxy or passthrough):
            err(f"argument '{pm.group('pname')}' has no wire kind")
        params.append(Param(pm.group("ctype").strip(), pm.group("pname"), direction, kind, line))
    result = parse_kind(m.group("result"), err, allow_result_forms=True) if m.group("result") else None
    op = Operation(code, None if cname == "-" else cname, mods, m.group("ret").strip(),
                   m.group("name"), params, result, line)
    iface.ops.append(op)
    if op.code_name and not op.has("proxy-only"):
        iface.codes.append((code, cname, line))


def logical_lines(path):
    """Yields (line number, text): comments dropped, indented lines continue the previous one."""
    with open(path, encoding="utf-8") as f:
        raw = f.read().split("\n")
    cur, start = None, 0
    for i, text in enumerate(raw, 1):
        text = text.split("#", 1)[0].rstrip()
        if not text.strip():
            continue
        if text[0] in " \t" and cur is not None:
            cur += " " + text.strip()
            continue
        if cur is not None:
            yield start, cur
        cur, start = text.strip(), i
    if cur is not None:
        yield start, cur


def parse(path):
    decl = Declaration(path)
    iface = None
    for line, text in logical_lines(path):
        def err(reason, line=line):
            raise DeclError(path, line, reason)
        word = text.split()[0]
        if word == "include":
            m = re.fullmatch(r'include\s+"([^"]+)"', text)
            if not m:
                err('include is written: include "folder/Header.h"')
            decl.includes.append(m.group(1))
        elif word == "headers":
            m = re.fullmatch(r"headers\s+([\w/]+)", text)
            if not m:
                err("headers is written: headers folder")
            decl.headers = m.group(1)
        elif word == "record":
            parse_record(decl, text, line, err)
        elif word == "interface":
            m = re.fullmatch(r'interface\s+(I\w+)\s+"([^"]+)"\s+(\w+)', text)
            if not m:
                err('an interface is written: interface IName "descriptor" operations|service|callback')
            if m.group(3) not in INTERFACE_ROLES:
                err(f"unknown interface role '{m.group(3)}' (operations, service, callback)")
            iface = Interface(m.group(1), m.group(2), m.group(3), line)
            decl.interfaces.append(iface)
        elif word[0].isdigit():
            if iface is None:
                err("operation outside an interface")
            parse_operation(iface, text, line, err)
        else:
            err(f"unknown line starting with '{word}'")
    return decl


# ---------------------------------------------------------------- validation

def validate(decl):
    path = decl.path

    def err(line, reason):
        raise DeclError(path, line, reason)

    if decl.headers is None:
        err(1, "missing 'headers folder' line")

    def check_kind(kind, line, what):
        if kind.tag == "record" and kind_key(kind) not in decl.records:
            err(line, f"{what}: unknown record form '{kind_key(kind)}'")
        if kind.tag == "list":
            check_kind(kind.elem, line, what)

    for rf in decl.records.values():
        seen = set()
        for f in rf.fields:
            if f.name in seen:
                err(rf.line, f"field '{f.name}' appears twice in record form '{rf.key}'")
            seen.add(f.name)
            if f.kind.tag in ("bytes", "binder"):
                err(rf.line, f"field '{f.name}': a record field cannot be a {f.kind.tag} kind")
            if f.kind.tag == "raw" and f.count:
                err(rf.line, f"field '{f.name}': a raw block is one field, not an array of them")
            if f.kind.tag == "record" and kind_key(f.kind) == rf.key:
                err(rf.line, f"record form '{rf.key}' contains itself")
            check_kind(f.kind, rf.line, f"field '{f.name}'")

    names = set()
    for iface in decl.interfaces:
        if iface.name in names:
            err(iface.line, f"interface '{iface.name}' is declared twice")
        names.add(iface.name)
        codes, cnames = {}, {}
        for code, cname, line in iface.codes:
            if code < 1:
                err(line, f"code {code}: codes start at 1")
            if code in codes:
                err(line, f"code {code} is used twice (first at line {codes[code]})")
            if cname in cnames:
                err(line, f"code name '{cname}' is used twice (first at line {cnames[cname]})")
            codes[code], cnames[cname] = line, line
        if iface.role == "service" and [op.name for op in iface.ops] != ["connect"]:
            err(iface.line, f"service interface '{iface.name}' must declare exactly one operation, connect")
        ops_seen = {}
        for op in iface.ops:
            line = op.line
            sig = (op.name, tuple(p.ctype for p in op.params))
            if sig in ops_seen:
                err(line, f"operation '{op.name}' with these argument types is declared twice")
            ops_seen[sig] = line
            if op.code < 1:
                err(line, f"code {op.code}: codes start at 1")
            if op.has("proxy-only"):
                shared = [o for o in iface.ops if o.code == op.code and not o.has("proxy-only")]
                if not shared:
                    err(line, f"proxy-only operation on code {op.code}, which no other operation serves")
                if op.code_name != shared[0].code_name:
                    err(line, f"proxy-only operation must name code {op.code} as '{shared[0].code_name}'")
            if op.has("oneway") and (op.result or any(p.direction != "in" for p in op.params)):
                err(line, "a one-way operation has no reply: no result, no out-arguments")
            if op.has("oneway") and op.passthrough:
                err(line, "pass-through operations are synchronous")
            if op.passthrough:
                types = [" ".join(p.ctype.split()) for p in op.params]
                if types not in (["const Parcel&"], ["const Parcel&", "Parcel*"]):
                    err(line, "a pass-through operation takes (const Parcel& request[, Parcel* reply])")
                if op.result:
                    err(line, "a pass-through operation returns the transaction status, not a reply value")
                if op.has("passthrough") and op.ret not in ("void", "status_t"):
                    err(line, "a pass-through operation returns status_t or void")
                continue
            if op.code_name is None and not op.has("proxy-by-hand"):
                err(line, f"operation '{op.name}' has no code name: only a hand-written proxy can send nothing")
            if op.ret == "void" and op.result:
                err(line, f"'{op.name}' returns void but declares a reply value")
            if op.ret != "void" and not op.result and not op.has("proxy-by-hand"):
                err(line, f"'{op.name}' returns {op.ret}: declare its wire kind with '-> kind'")
            if op.has("reply-unread") and (op.result or any(p.direction != "in" for p in op.params)):
                err(line, "reply-unread operations have no result and no out-arguments to fill")
            if op.result:
                check_kind(op.result, line, "result")
                if op.result.tag in ("bytes", "raw", "list", "array"):
                    err(line, f"a result cannot be a {op.result.tag} kind")
                if op.result.tag == "binder" and not re.fullmatch(r"sp<I\w+>", op.ret.replace(" ", "")):
                    err(line, "a binder result needs the type sp<IName>")
            pnames = [p.name for p in op.params]
            for i, p in enumerate(op.params):
                if p.kind is None:
                    continue
                what = f"argument '{p.name}'"
                if pnames.count(p.name) > 1:
                    err(line, f"argument name '{p.name}' is used twice")
                check_kind(p.kind, line, what)
                if p.kind.tag == "list":
                    err(line, f"{what}: a counted list travels inside a record")
                if p.direction in ("out", "inout"):
                    if not (p.is_pointer or p.is_ref) or p.is_const:
                        err(line, f"{what} is {p.direction} but its type '{p.ctype}' is not a non-const reference or pointer")
                if p.kind.tag == "binder":
                    if not re.search(r"sp<\s*I\w+\s*>", p.ctype) or p.direction != "in":
                        err(line, f"{what}: a binder argument is an input of type sp<IName>")
                if p.kind.tag == "bytes":
                    if p.base not in ("uint8_t", "unsigned char") or not p.is_pointer:
                        err(line, f"{what}: per-byte buffers are uint8_t*")
                    if p.kind.size not in pnames:
                        err(line, f"{what}: size argument '{p.kind.size}' is not an argument of '{op.name}'")
                    sizer = op.params[pnames.index(p.kind.size)]
                    if sizer.kind is None or sizer.kind.tag != "scalar" or sizer.direction != "in":
                        err(line, f"{what}: size argument '{p.kind.size}' must be an input integer")
                if p.kind.tag == "raw" and not p.is_pointer:
                    err(line, f"{what}: a raw block is passed by pointer")
                if p.kind.tag == "array" and not p.is_pointer:
                    err(line, f"{what}: an array is passed by pointer to its first element")
    if not decl.interfaces:
        err(1, "no interface declared")


def kind_key(kind):
    return f"{kind.record}.{kind.form}" if kind.form else kind.record


# ---------------------------------------------------------------- emission

def banner(decl):
    return (f"// Generated by tools/ifacegen from {decl.source_name}; do not edit.\n"
            f"// Change the declaration file (or the generator) and rebuild.\n")


def record_fn(kind, direction):
    return f"{direction}Record_{kind.record}_{kind.form}" if kind.form else f"{direction}Record_{kind.record}"


def emit_write(kind, expr, parcel, indent, op=None):
    """Statements writing expr of this kind into parcel (a Parcel&)."""
    pad = " " * indent
    if kind.tag == "scalar":
        return [f"{pad}wire::{SCALARS[kind.name][0]}({parcel}, {expr});"]
    if kind.tag == "narrowed":
        return [f"{pad}wire::{SCALARS[kind.name][0]}({parcel}, {expr});"]
    if kind.tag == "record":
        return [f"{pad}{record_fn(kind, 'write')}({parcel}, {expr});"]
    if kind.tag == "binder":
        return [f"{pad}wire::writeBinder({parcel}, {expr});"]
    raise AssertionError(kind.tag)


def emit_read(kind, target, ctype, parcel, indent):
    """Statements reading a value of this kind from parcel into target (of ctype)."""
    pad = " " * indent
    if kind.tag == "scalar":
        reader, rtype = SCALARS[kind.name][1], SCALARS[kind.name][2]
        value = f"wire::{reader}({parcel})"
        if ctype and ctype != rtype:
            value = f"static_cast<{ctype}>({value})"
        return [f"{pad}{target} = {value};"]
    if kind.tag == "narrowed":
        return [f"{pad}{target} = wire::{SCALARS[kind.read][1]}({parcel});"]
    if kind.tag == "record":
        return [f"{pad}{record_fn(kind, 'read')}({parcel}, {target});"]
    if kind.tag == "binder":
        iface = re.search(r"sp<\s*(I\w+)\s*>", ctype).group(1)
        return [f"{pad}{target} = wire::readBinder<{iface}>({parcel});"]
    raise AssertionError(kind.tag)


def emit_records_header(decl):
    out = [banner(decl), f"// Wire forms of the records of {decl.stem}, field by field.",
           "#pragma once", "", "#include <binder/Parcel.h>", "",
           "#include <algorithm>", "#include <iterator>", "#include <type_traits>", "",
           '#include "serviceclient/Wire.h"']
    out += [f'#include "{inc}"' for inc in decl.includes]
    out += ["", "namespace android {", ""]
    # Nested records must be defined before the records that hold them.
    done, order = set(), []

    def visit(rf):
        if rf.key in done:
            return
        done.add(rf.key)
        for f in rf.fields:
            for k in (f.kind, getattr(f.kind, "elem", None)):
                if k is not None and k.tag == "record":
                    visit(decl.records[kind_key(k)])
        order.append(rf)

    for rf in decl.records.values():
        visit(rf)
    for rf in order:
        rkind = Kind("record", record=rf.record, form=rf.form)
        names = ", ".join(f.name + (f"[{f.count}]" if f.count else "") for f in rf.fields)
        out.append(f"// {rf.key}: {names}")
        out.append(f"inline void {record_fn(rkind, 'write')}(Parcel& p, const {rf.record}& r) {{")
        for f in rf.fields:
            out += emit_field(f, "write")
        out.append("}")
        out.append(f"inline void {record_fn(rkind, 'read')}(const Parcel& p, {rf.record}& r) {{")
        for f in rf.fields:
            out += emit_field(f, "read")
        out.append("}")
        out.append("")
    out += ["}  // namespace android", ""]
    return "\n".join(out)


def emit_field(f, direction):
    k = f.kind
    if k.tag == "list":
        return emit_list(f, direction)
    if k.tag == "raw":  # a byte array member travelling as its memory image
        return [f"    static_assert(sizeof(r.{f.name}) == {k.size}, \"{f.name} is a raw block of {k.size} bytes\");",
                f"    wire::{'writeRaw' if direction == 'write' else 'readRaw'}(p, r.{f.name}, {k.size});"]
    if f.count:
        lines = [f"    static_assert(std::size(decltype(r.{f.name}){{}}) == {f.count}, "
                 f"\"{f.name} holds {f.count} elements on the wire\");",
                 f"    for (size_t i = 0; i < {f.count}; ++i) {{"]
        target = f"r.{f.name}[i]"
        if direction == "write":
            lines += emit_write(k, target, "p", 8)
        else:
            lines += emit_read(k, target, None, "p", 8)
        return lines + ["    }"]
    target = f"r.{f.name}"
    if direction == "write":
        return emit_write(k, target, "p", 4)
    return emit_read(k, target, None, "p", 4)


def emit_list(f, direction):
    k = f.kind
    count_w, count_r, _ = SCALARS[k.count_kind]
    elem = f"r.{k.array}[i]"
    if direction == "write":
        lines = [f"    {{  // {f.name}, then that many entries of {k.array}",
                 f"        const size_t n = r.{f.name} > 0 ? std::min<size_t>(r.{f.name}, std::size(r.{k.array})) : 0;",
                 f"        wire::{count_w}(p, static_cast<int32_t>(n));",
                 "        for (size_t i = 0; i < n; ++i) {"]
        lines += emit_write(k.elem, elem, "p", 12)
        return lines + ["        }", "    }"]
    # Entries beyond the caller's array are read and dropped; the loop stops
    # when the parcel runs out, so a huge count costs no more than its bytes.
    lines = [f"    {{  // {f.name}, then that many entries of {k.array}",
             f"        r.{f.name} = wire::{count_r}(p);",
             f"        const int64_t n = r.{f.name};",
             "        for (int64_t i = 0; i < n && p.dataAvail() > 0; ++i) {",
             f"            if (static_cast<size_t>(i) >= std::size(r.{k.array})) {{",
             f"                std::remove_reference_t<decltype(r.{k.array}[0])> dropped{{}};"]
    lines += emit_read(k.elem, "dropped", None, "p", 16)
    lines += ["                continue;", "            }"]
    lines += emit_read(k.elem, elem, None, "p", 12)
    return lines + ["        }", "    }"]


def signature(op, cls=None, override=False, pure=False):
    params = ", ".join(f"{p.ctype} {p.name}" for p in op.params)
    name = f"{cls}::{op.name}" if cls else op.name
    text = f"{op.ret} {name}({params})"
    if override:
        text += " override"
    if pure:
        text = "virtual " + text + " = 0"
    return text


def forward_interfaces(decl, iface):
    names = set()
    for op in iface.ops:
        for t in [p.ctype for p in op.params] + [op.ret]:
            names.update(re.findall(r"sp<\s*(I\w+)\s*>", t))
    names.discard(iface.name)
    return sorted(names)


def emit_header(decl, iface):
    out = [banner(decl), f"// {iface.name}: interface class, proxy and stub.", "#pragma once", "",
           "#include <binder/IInterface.h>", "#include <binder/Parcel.h>", "#include <utils/String8.h>", "",
           "#include <cstdint>", ""]
    out += [f'#include "{inc}"' for inc in decl.includes]
    out += ["", "namespace android {", ""]
    forwards = forward_interfaces(decl, iface)
    if forwards:
        out += [f"class {fwd};" for fwd in forwards] + [""]
    out += [f"// \"{iface.descriptor}\"", f"class {iface.name} : public IInterface {{", "public:",
            f"    DECLARE_META_INTERFACE({iface.short});", ""]
    for op in iface.ops:
        out.append(f"    {signature(op, pure=True)};")
    out += ["};", ""]
    # Proxy
    out += [f"class Bp{iface.short} : public BpInterface<{iface.name}> {{", "public:",
            f"    explicit Bp{iface.short}(const sp<IBinder>& impl);", ""]
    for op in iface.ops:
        out.append(f"    {signature(op, override=True)};")
    out += ["};", ""]
    # Stub
    out += [f"class Bn{iface.short} : public BnInterface<{iface.name}> {{", "public:",
            "    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,",
            "                        uint32_t flags = 0) override;"]
    hand = [op for op in iface.ops if op.has("stub-by-hand")]
    if hand:
        out += ["", "protected:", "    // Stub cases written by hand, beside the generated code."]
        for op in hand:
            out.append(f"    status_t onTransact_{op.name}(const Parcel& data, Parcel* reply);")
    out += ["};", "", "}  // namespace android", ""]
    return "\n".join(out)


def wire_order(op):
    """Request values in the order they travel: argument order, except that a
    per-byte buffer always follows its size argument."""
    sent = [p for p in op.params if p.direction != "out"]
    order, waiting, done = [], [], set()
    for p in sent:
        if p.kind.tag == "bytes" and p.kind.size not in done:
            waiting.append(p)
            continue
        order.append(p)
        done.add(p.name)
        for w in [w for w in waiting if w.kind.size == p.name]:
            order.append(w)
            waiting.remove(w)
    return order + waiting


def emit_proxy_method(iface, op):
    cls = f"Bp{iface.short}"
    lines = [f"{signature(op, cls)} {{"]
    if op.has("traced"):
        lines.append(f'    printf("Send {op.code_name}\\n");')
    if op.passthrough:
        call = f"remote()->transact({op.code_name}, {op.params[0].name}, "
        if len(op.params) > 1:
            call += f"{op.params[1].name}, 0)"
        else:
            call += "&reply, 0)"
            lines.append("    Parcel reply;")
        # The status is the call's outcome, except that a stub that answers
        # with its result as the status answers with a value of 0 or more.
        lines.append(f"    const status_t status = {call};")
        if op.has("passthrough-result"):
            lines.append("    serviceclient::noteCallStatus(status < 0 ? status : NO_ERROR);")
        else:
            lines.append("    serviceclient::noteCallStatus(status);")
        if op.ret == "void":
            pass
        elif op.ret == "bool" and op.has("passthrough-result"):
            # Only a positive answer is true, never a failed transaction.
            lines.append("    return status > 0;")
        elif op.ret == "bool":
            lines.append("    return status != NO_ERROR;")
        elif op.ret == "status_t":
            lines.append("    return status;")
        else:
            lines.append(f"    return static_cast<{op.ret}>(status);")
        return lines + ["}", ""]
    oneway = op.has("oneway")
    lines.append("    Parcel data, reply;")
    lines.append(f"    data.writeInterfaceToken({iface.name}::getInterfaceDescriptor());")
    for p in wire_order(op):
        k = p.kind
        if k.tag == "bytes":
            lines.append(f"    wire::writeBytes(data, {p.name}, {k.size});")
        elif k.tag == "raw":
            lines.append(f"    wire::writeRaw(data, {p.name}, {k.size});")
        elif k.tag == "array":
            lines.append(f"    for (size_t i = 0; i < {k.count}; ++i) {{")
            lines += emit_write(k.elem, f"{p.name}[i]", "data", 8)
            lines.append("    }")
        else:
            lines += emit_write(k, p.access(), "data", 4)
    flags = "IBinder::FLAG_ONEWAY" if oneway else "0"
    # Notes the call's outcome once the reply has been read (CallStatus.h).
    lines.append(f"    const wire::CallOutcome outcome(remote()->transact({op.code_name}, data, &reply, {flags}));")
    if not (oneway or op.has("reply-unread")):
        for p in op.params:
            if p.direction == "in":
                continue
            k = p.kind
            if k.tag == "bytes":
                lines.append(f"    wire::readBytes(reply, {p.name}, {k.size});")
            elif k.tag == "raw":
                lines.append(f"    wire::readRaw(reply, {p.name}, {k.size});")
            elif k.tag == "array":
                lines.append(f"    for (size_t i = 0; i < {k.count}; ++i) {{")
                lines += emit_read(k.elem, f"{p.name}[i]", p.base, "reply", 8)
                lines.append("    }")
            else:
                lines += emit_read(k, p.access(), p.base, "reply", 4)
        if op.result:
            if op.result.tag == "record":
                lines.append(f"    {op.ret} result{{}};")
                lines += emit_read(op.result, "result", op.ret, "reply", 4)
                lines.append("    return result;")
            elif op.result.tag == "binder":
                iface_name = re.search(r"sp<\s*(I\w+)\s*>", op.ret).group(1)
                lines.append(f"    return wire::readBinder<{iface_name}>(reply);")
            else:
                read = op.result.read if op.result.tag == "narrowed" else op.result.name
                reader, rtype = SCALARS[read][1], SCALARS[read][2]
                value = f"wire::{reader}(reply)"
                if op.ret != rtype:
                    value = f"static_cast<{op.ret}>({value})"
                lines.append(f"    return {value};")
    elif op.ret != "void":
        lines.append(f"    return {op.ret}();")
    return lines + ["}", ""]


def is_byte_block(p):
    return p.base in ("uint8_t", "unsigned char", "void")


def stub_arg(p):
    """How the stub hands its local object to the implementation."""
    if p.kind.tag in ("bytes", "array") or (p.kind.tag == "raw" and is_byte_block(p)):
        return f"{p.name}.data()"
    return f"&{p.name}" if p.is_pointer else p.name


def emit_stub_local(p):
    """Declares the stub's local object for one argument, read from the request
    unless the argument only returns a value."""
    k, lines = p.kind, []
    read = p.direction != "out"
    if k.tag == "bytes":
        lines.append(f"        if (wire::tooLargeForBuffer({k.size})) return BAD_VALUE;")
        lines.append(f"        std::vector<uint8_t> {p.name}({k.size});")
        if read:
            lines.append(f"        wire::readBytes(data, {p.name}.data(), {k.size});")
    elif k.tag == "raw":
        if is_byte_block(p):
            lines.append(f"        std::vector<uint8_t> {p.name}({k.size});")
        else:
            lines.append(f"        static_assert(sizeof({p.base}) == {k.size}, "
                         f"\"{p.base} is a raw block of {k.size} bytes\");")
            lines.append(f"        {p.base} {p.name}{{}};")
        if read:
            lines.append(f"        wire::readRaw(data, {stub_arg(p)}, {k.size});")
    elif k.tag == "array":
        lines.append(f"        std::vector<{p.base}> {p.name}({k.count});")
        if read:
            lines.append(f"        for (size_t i = 0; i < {k.count}; ++i) {{")
            lines += emit_read(k.elem, f"{p.name}[i]", p.base, "data", 12)
            lines.append("        }")
    elif k.tag == "binder":
        iface_name = re.search(r"sp<\s*(I\w+)\s*>", p.ctype).group(1)
        lines.append(f"        const sp<{iface_name}> {p.name} = wire::readBinder<{iface_name}>(data);")
    elif k.tag == "scalar" and read:
        reader, rtype = SCALARS[k.name][1], SCALARS[k.name][2]
        value = f"wire::{reader}(data)"
        if p.base != rtype:
            value = f"static_cast<{p.base}>({value})"
        const = "" if (p.is_ref and not p.is_const) else "const "
        lines.append(f"        {const}{p.base} {p.name} = {value};")
    else:
        lines.append(f"        {p.base} {p.name}{{}};")
        if read:
            lines += emit_read(k, p.name, p.base, "data", 8)
    return lines


def emit_stub_case(iface, op):
    lines = [f"    case {op.code_name}: {{"]
    if op.has("traced"):
        lines.append(f'        printf("Receive {op.code_name}\\n");')
    lines.append(f"        if (!data.checkInterface(this)) return PERMISSION_DENIED;")
    if op.has("stub-by-hand"):
        lines.append(f"        return onTransact_{op.name}(data, reply);")
        return lines + ["    }"]
    if op.passthrough:
        reply = op.params[1].name if len(op.params) > 1 else None
        call = f"{op.name}(data{', reply' if reply else ''})"
        if op.has("passthrough-result") and op.ret != "void":
            lines.append(f"        return static_cast<status_t>({call});")
        else:
            lines.append(f"        {call};  // its status is not sent")
            lines.append("        return NO_ERROR;")
        return lines + ["    }"]
    # Request values in wire order, then fresh objects for what only returns.
    for p in wire_order(op) + [p for p in op.params if p.direction == "out"]:
        lines += emit_stub_local(p)
    args = [stub_arg(p) for p in op.params]
    call = f"{op.name}({', '.join(args)})"
    if op.result:
        lines.append(f"        const {op.ret} result = {call};")
    else:
        lines.append(f"        {call};")
    if not op.has("oneway"):
        for p in op.params:
            if p.direction == "in":
                continue
            k = p.kind
            if k.tag == "bytes":
                lines.append(f"        wire::writeBytes(*reply, {p.name}.data(), {k.size});")
            elif k.tag == "raw":
                lines.append(f"        wire::writeRaw(*reply, {stub_arg(p)}, {k.size});")
            elif k.tag == "array":
                lines.append(f"        for (size_t i = 0; i < {k.count}; ++i) {{")
                lines += emit_write(k.elem, f"{p.name}[i]", "*reply", 12)
                lines.append("        }")
            else:
                lines += emit_write(k, p.name, "*reply", 8)
        if op.result:
            lines += emit_write(op.result, "result", "*reply", 8)
    lines.append("        return NO_ERROR;")
    return lines + ["    }"]


def emit_source(decl, iface):
    out = [banner(decl), f"// {iface.name}: descriptor, codes, proxy and stub.",
           f'#include "{decl.headers}/{iface.name}.h"', ""]
    for fwd in forward_interfaces(decl, iface):
        out.append(f'#include "{decl.headers}/{fwd}.h"')
    out += [f'#include "{decl.headers}/{decl.stem}Wire.h"', '#include "serviceclient/Wire.h"', "",
            "#include <android/log.h>", "#include <binder/IBinder.h>", "",
            "#include <cstdio>", "#include <vector>", "", "namespace android {", ""]
    out.append("enum {")
    for code, cname, _ in iface.codes:
        out.append(f"    {cname} = {code},")
    out += ["};", "", f'IMPLEMENT_META_INTERFACE({iface.short}, "{iface.descriptor}");', ""]
    out += [f"Bp{iface.short}::Bp{iface.short}(const sp<IBinder>& impl) : BpInterface<{iface.name}>(impl) {{}}", ""]
    for op in iface.ops:
        if op.has("proxy-by-hand"):
            out.append(f"// {op.name}: proxy written by hand.")
            out.append("")
            continue
        out += emit_proxy_method(iface, op)
    out += [f"status_t Bn{iface.short}::onTransact(uint32_t code, const Parcel& data, Parcel* reply,",
            "                                 uint32_t flags) {",
            "    switch (code) {"]
    for op in iface.ops:
        if op.code_name is None or op.has("proxy-only"):
            continue
        out += emit_stub_case(iface, op)
    out += ["    default:", "        break;", "    }"]
    if iface.role == "callback":
        out.append(f'    __android_log_print(ANDROID_LOG_WARN, "{iface.name}", "Receive unknown code(%08x)\\n", code);')
    out += ["    return BBinder::onTransact(code, data, reply, flags);", "}", "", "}  // namespace android", ""]
    return "\n".join(out)


def emit_null_header(decl, iface):
    """An implementation that does nothing and answers zeros: a base for test
    doubles and fuzz targets that override only what they need."""
    out = [banner(decl), f"// Null{iface.short}: {iface.name} doing nothing, answering zeros.", "#pragma once", "",
           f'#include "{decl.headers}/{iface.name}.h"']
    out += [f'#include "{decl.headers}/{fwd}.h"' for fwd in forward_interfaces(decl, iface)]
    out += ["", "namespace android {", "", f"class Null{iface.short} : public Bn{iface.short} {{", "public:"]
    for op in iface.ops:
        body = "{}" if op.ret == "void" else "{ return {}; }"
        out.append(f"    {signature(op, override=True)} {body}")
    out += ["};", "", "}  // namespace android", ""]
    return "\n".join(out)


def outputs(decl, include_dir, source_dir):
    files = {os.path.join(include_dir, decl.headers, f"{decl.stem}Wire.h"): emit_records_header}
    for iface in decl.interfaces:
        files[os.path.join(include_dir, decl.headers, f"{iface.name}.h")] = (lambda d, i=iface: emit_header(d, i))
        files[os.path.join(include_dir, decl.headers, f"Null{iface.short}.h")] = (
            lambda d, i=iface: emit_null_header(d, i))
        files[os.path.join(source_dir, f"{iface.name}.cpp")] = (lambda d, i=iface: emit_source(d, i))
    return files


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description="interface declaration -> proxy/stub generator")
    ap.add_argument("declaration")
    ap.add_argument("--include-dir", default="include")
    ap.add_argument("--source-dir", default="src")
    ap.add_argument("--source-name", help="name of the declaration in the banner")
    ap.add_argument("--stamp")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args(argv)
    try:
        decl = parse(args.declaration)
        validate(decl)
    except DeclError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{args.declaration}: error: {e.strerror}", file=sys.stderr)
        return 1
    decl.source_name = args.source_name or args.declaration
    files = outputs(decl, args.include_dir, args.source_dir)
    if args.list:
        print(";".join(files))
        return 0
    for path, emit in files.items():
        write_if_changed(path, emit(decl))
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
