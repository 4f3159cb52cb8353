"""Validation: every rule a declaration must keep, one function each. The
rules run in the order listed and stop at the first one broken, naming the
line of the statement that breaks it."""
import re

from model import DeclError, kind_key


class Check:
    """Raises the error of a rule at a line of the declaration."""

    def __init__(self, decl):
        self.decl = decl

    def fail(self, line, reason):
        raise DeclError(self.decl.path, line, reason)

    def known_form(self, kind, line, what):
        if kind.tag == "record" and kind_key(kind) not in self.decl.records:
            self.fail(line, f"{what}: unknown record form '{kind_key(kind)}'")
        if kind.tag == "list":
            self.known_form(kind.elem, line, what)


# ---------------------------------------------------------------- the file

def headers_declared(check, decl):
    if decl.headers is None:
        check.fail(1, "missing 'headers folder' line")


def some_interface(check, decl):
    if not decl.interfaces:
        check.fail(1, "no interface declared")


def client_has_its_interfaces(check, decl):
    c = decl.client
    if c is None:
        return
    roles = [i.role for i in decl.interfaces]
    for role in ("service", "operations", "callback"):
        if roles.count(role) != 1:
            check.fail(c.line, f"a client needs exactly one {role} interface")
    ops = {op.name for op in ops_interface(decl).ops}
    for name in c.plain:
        if name not in ops:
            check.fail(c.line, f"'{name}' is not an operation of {ops_interface(decl).name}")


def ops_interface(decl):
    return next(i for i in decl.interfaces if i.role == "operations")


# ---------------------------------------------------------------- records

def record_fields(check, rf):
    seen = set()
    for f in rf.fields:
        if f.name in seen:
            check.fail(rf.line, f"field '{f.name}' appears twice in record form '{rf.key}'")
        seen.add(f.name)
        if f.kind.tag in ("bytes", "binder"):
            check.fail(rf.line, f"field '{f.name}': a record field cannot be a {f.kind.tag} kind")
        if f.kind.tag == "raw" and f.count:
            check.fail(rf.line, f"field '{f.name}': a raw block is one field, not an array of them")
        if f.kind.tag == "record" and kind_key(f.kind) == rf.key:
            check.fail(rf.line, f"record form '{rf.key}' contains itself")
        check.known_form(f.kind, rf.line, f"field '{f.name}'")


# ---------------------------------------------------------------- interfaces

def codes_unique(check, iface):
    codes, names = {}, {}
    for code, cname, line in iface.codes:
        if code < 1:
            check.fail(line, f"code {code}: codes start at 1")
        if code in codes:
            check.fail(line, f"code {code} is used twice (first at line {codes[code]})")
        if cname in names:
            check.fail(line, f"code name '{cname}' is used twice (first at line {names[cname]})")
        codes[code], names[cname] = line, line


def service_connects(check, iface):
    if iface.role == "service" and [op.name for op in iface.ops] != ["connect"]:
        check.fail(iface.line, f"service interface '{iface.name}' must declare exactly one operation, connect")


# ---------------------------------------------------------------- operations
# Each takes (check, iface, op); a rule that returns True ends the checks of
# the operation (a pass-through has no declared values to check).

def client_answer(check, iface, op):
    """The not-connected answer ('else') and a hand-written client operation."""
    if not (op.has_else or op.has("client-by-hand")):
        return
    what = "'else'" if op.has_else else "client-by-hand"
    if op.has_else and iface.role != "operations":
        check.fail(op.line, "'else' is what a client's operation answers unconnected: only an operations "
                            "interface has one")
    if iface.role == "service":
        check.fail(op.line, "client-by-hand is about the client's operations and events: a service interface has none")
    if check.decl.client is None:
        check.fail(op.line, f"{what} needs the service's client (a 'client' line)")
    if op.ret == "void" and op.unconnected_value is not None:
        check.fail(op.line, f"'{op.name}' returns void: its 'else' can only give a line to print")


def code_positive(check, iface, op):
    if op.code < 1:
        check.fail(op.line, f"code {op.code}: codes start at 1")


def proxy_only_shares_a_code(check, iface, op):
    if not op.has("proxy-only"):
        return
    shared = [o for o in iface.ops if o.code == op.code and not o.has("proxy-only")]
    if not shared:
        check.fail(op.line, f"proxy-only operation on code {op.code}, which no other operation serves")
    if op.code_name != shared[0].code_name:
        check.fail(op.line, f"proxy-only operation must name code {op.code} as '{shared[0].code_name}'")


def oneway_has_no_reply(check, iface, op):
    if not op.has("oneway"):
        return
    if op.result or any(p.direction != "in" for p in op.params):
        check.fail(op.line, "a one-way operation has no reply: no result, no out-arguments")
    if op.passthrough:
        check.fail(op.line, "pass-through operations are synchronous")


def passthrough_shape(check, iface, op):
    if not op.passthrough:
        return False
    types = [" ".join(p.ctype.split()) for p in op.params]
    if types not in (["const Parcel&"], ["const Parcel&", "Parcel*"]):
        check.fail(op.line, "a pass-through operation takes (const Parcel& request[, Parcel* reply])")
    if op.result:
        check.fail(op.line, "a pass-through operation returns the transaction status, not a reply value")
    if op.has("passthrough") and op.ret not in ("void", "status_t"):
        check.fail(op.line, "a pass-through operation returns status_t or void")
    return True


def code_named(check, iface, op):
    if op.code_name is None and not op.has("proxy-by-hand"):
        check.fail(op.line, f"operation '{op.name}' has no code name: only a hand-written proxy can send nothing")


def result_declared(check, iface, op):
    if op.ret == "void" and op.result:
        check.fail(op.line, f"'{op.name}' returns void but declares a reply value")
    if op.ret != "void" and not op.result and not op.has("proxy-by-hand"):
        check.fail(op.line, f"'{op.name}' returns {op.ret}: declare its wire kind with '-> kind'")


def unread_reply_is_empty(check, iface, op):
    if op.has("reply-unread") and (op.result or any(p.direction != "in" for p in op.params)):
        check.fail(op.line, "reply-unread operations have no result and no out-arguments to fill")


def result_kind(check, iface, op):
    if not op.result:
        return
    check.known_form(op.result, op.line, "result")
    if op.result.tag in ("bytes", "raw", "list", "array"):
        check.fail(op.line, f"a result cannot be a {op.result.tag} kind")
    if op.result.tag == "binder" and not re.fullmatch(r"sp<I\w+>", op.ret.replace(" ", "")):
        check.fail(op.line, "a binder result needs the type sp<IName>")


def arguments(check, iface, op):
    names = [p.name for p in op.params]
    for p in op.params:
        if p.kind is not None:
            argument(check, op, p, names)


def argument(check, op, p, names):
    line, what, k = op.line, f"argument '{p.name}'", p.kind
    if names.count(p.name) > 1:
        check.fail(line, f"argument name '{p.name}' is used twice")
    check.known_form(k, line, what)
    if k.tag == "list":
        check.fail(line, f"{what}: a counted list travels inside a record")
    if p.direction in ("out", "inout") and (not (p.is_pointer or p.is_ref) or p.is_const):
        check.fail(line, f"{what} is {p.direction} but its type '{p.ctype}' is not a non-const reference or pointer")
    if k.tag == "binder" and (not re.search(r"sp<\s*I\w+\s*>", p.ctype) or p.direction != "in"):
        check.fail(line, f"{what}: a binder argument is an input of type sp<IName>")
    if k.tag == "bytes":
        if p.base not in ("uint8_t", "unsigned char") or not p.is_pointer:
            check.fail(line, f"{what}: per-byte buffers are uint8_t*")
        if k.size not in names:
            check.fail(line, f"{what}: size argument '{k.size}' is not an argument of '{op.name}'")
        sizer = op.params[names.index(k.size)]
        if sizer.kind is None or sizer.kind.tag != "scalar" or sizer.direction != "in":
            check.fail(line, f"{what}: size argument '{k.size}' must be an input integer")
    if k.tag == "raw" and not p.is_pointer:
        check.fail(line, f"{what}: a raw block is passed by pointer")
    if k.tag == "array" and not p.is_pointer:
        check.fail(line, f"{what}: an array is passed by pointer to its first element")


FILE_RULES = (headers_declared,)
LAST_RULES = (some_interface, client_has_its_interfaces)
RECORD_RULES = (record_fields,)
INTERFACE_RULES = (codes_unique, service_connects)
OPERATION_RULES = (client_answer, code_positive, proxy_only_shares_a_code, oneway_has_no_reply, passthrough_shape, code_named,
                   result_declared, unread_reply_is_empty, result_kind, arguments)


def validate(decl):
    check = Check(decl)
    for rule in FILE_RULES:
        rule(check, decl)
    for rf in decl.records.values():
        for rule in RECORD_RULES:
            rule(check, rf)
    names = set()
    for iface in decl.interfaces:
        if iface.name in names:
            check.fail(iface.line, f"interface '{iface.name}' is declared twice")
        names.add(iface.name)
        for rule in INTERFACE_RULES:
            rule(check, iface)
        validate_operations(check, iface)
    for rule in LAST_RULES:
        rule(check, decl)


def validate_operations(check, iface):
    seen = {}
    for op in iface.ops:
        sig = (op.name, tuple(p.ctype for p in op.params))
        if sig in seen:
            check.fail(op.line, f"operation '{op.name}' with these argument types is declared twice")
        seen[sig] = op.line
        for rule in OPERATION_RULES:
            if rule(check, iface, op):
                break
