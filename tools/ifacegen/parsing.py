"""Parsing: declaration text to the model. Errors stop at the first broken line."""
import re

from model import (INTERFACE_ROLES, MODIFIERS, NARROWABLE, RESULT_READS, SCALARS, Client, Declaration, DeclError,
                   Field, Interface, Kind, Operation, Param, RecordForm)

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


# The not-connected answer closes an operation line: "else VALUE", "else
# "TEXT"" or "else VALUE "TEXT"".
ELSE_RE = re.compile(r'(?P<op>.*?)\s+else(?:\s+(?P<clause>.*))?')
ELSE_CLAUSE_RE = re.compile(r'(?P<value>[^"\s][^"]*?)?\s*(?:"(?P<text>[^"]*)")?')


def split_else(text, err):
    """The operation without its else clause, and (value, text) or None."""
    if '"' in text or " else" in text:
        m = ELSE_RE.fullmatch(text)
        if m and ")" in m.group("op"):
            clause = (m.group("clause") or "").strip()
            cm = ELSE_CLAUSE_RE.fullmatch(clause)
            if not clause or not cm or (cm.group("value") is None and cm.group("text") is None):
                err("'else' is written: else VALUE, else \"line to print\" or else VALUE \"line to print\"")
            value = cm.group("value").strip() if cm.group("value") else None
            return m.group("op"), (value, cm.group("text"))
    return text, None


def parse_operation(iface, text, line, err):
    text, unconnected = split_else(text, err)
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
    if unconnected is not None:
        op.has_else = True
        op.unconnected_value, op.unconnected_text = unconnected
    iface.ops.append(op)
    if op.code_name and not op.has("proxy-only"):
        iface.codes.append((code, cname, line))


CLIENT_USAGE = ('a client is written: client Name "service.name" [virtual [except op ...]] [death-first] '
                '[listener-by-hand] [process-wide] [extra "declaration"] [death(C++ arguments)]')


def parse_client(decl, text, line, err):
    m = re.fullmatch(r'client\s+(\w+)\s+"([^"]+)"(.*)', text)
    if not m:
        err(CLIENT_USAGE)
    if decl.client is not None:
        err(f"the client is declared twice (first at line {decl.client.line})")
    client = Client(m.group(1), m.group(2), line)
    rest = m.group(3).strip()
    tokens = re.findall(r'"[^"]*"|death\s*\([^)]*\)|\S+', rest)
    while tokens:
        t = tokens.pop(0)
        if t == "virtual":
            client.virtual = True
        elif t == "except" and client.virtual and tokens:
            while tokens and re.fullmatch(r"[A-Za-z_]\w*", tokens[0]) and tokens[0] not in CLIENT_WORDS:
                client.plain.append(tokens.pop(0))
        elif t == "death-first":
            client.death_first = True
        elif t == "process-wide":
            client.process_wide = True
        elif t == "listener-by-hand":
            client.listener_by_hand = True
        elif t == "extra" and tokens and tokens[0].startswith('"'):
            client.extra.append(tokens.pop(0).strip('"'))
        elif t.startswith("death"):
            client.death_params = re.fullmatch(r"death\s*\((.*)\)", t).group(1).strip()
        else:
            err(f"unknown client option '{t}' ({CLIENT_USAGE[len('a client is written: '):]})")
    decl.client = client


CLIENT_WORDS = ("virtual", "except", "death-first", "listener-by-hand", "extra", "process-wide")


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
        elif word == "client":
            parse_client(decl, text, line, err)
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


