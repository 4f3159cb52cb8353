"""Emission of a service's client: the client class (lookup, connect,
disconnect, the two deaths, the listener slot, one forward per operation and
per event) and its listener interface, from the declaration's client line
and its three interfaces."""
from cpptext import Code
from emission import banner, signature


def role(decl, name):
    return next(i for i in decl.interfaces if i.role == name)


def args(op):
    return ", ".join(p.name for p in op.params)


class ClientParts:
    """Names the pattern gives the client's members, by its class name."""

    def __init__(self, decl):
        c = decl.client
        self.decl, self.client = decl, c
        self.ops, self.events, self.service = role(decl, "operations"), role(decl, "callback"), role(decl, "service")
        self.slot = f"m{c.name}"
        self.cached = f"m{c.name}Service"
        self.lookup = f"get{c.name}Service"
        # The client's own disconnect is the pattern's; the rest forward.
        self.forwarded = [op for op in self.ops.ops if op.name != "disconnect"]
        self.death = f"void PostEvent_JqServiceDeadth({c.death_params})"
        self.death_args = ", ".join(p.split()[-1] for p in c.death_params.split(","))
        self.death_zeros = ", ".join("0" for _ in c.death_params.split(","))

    def is_virtual(self, op):
        return self.client.virtual and op.name not in self.client.plain


def client_forward(parts, op):
    """One operation: on the proxy when connected, the declared answer when not."""
    w = Code()
    sig = signature(op, parts.client.name)
    ops_type = parts.ops.name
    call = f"ops->{op.name}({args(op)})"
    # A process-wide client connects first when the process has no connection.
    get = f"get{parts.ops.name}()" if parts.client.process_wide else f"{parts.slot}.get()"
    answer = op.unconnected_value if op.unconnected_value is not None else "{}"
    with w.block(f"{sig} {{"):
        if op.unconnected_text is None and op.ret == "void":
            w(f"if (const sp<{ops_type}> ops = {get}) {call};")
        elif op.unconnected_text is None:
            w(f"if (const sp<{ops_type}> ops = {get}) return {call};",
              f"return {answer};")
        else:
            w(f"const sp<{ops_type}> ops = {get};")
            with w.block("if (ops == nullptr) {"):
                w(f'printf("{op.unconnected_text}\\n");')
                w("return;" if op.ret == "void" else f"return {answer};")
            w(f"{call};" if op.ret == "void" else f"return {call};")
    w("")
    return w


def event_forward(parts, op, sig=None):
    w = Code()
    listener = parts.client.listener
    name = op.name if op is not None else "PostEvent_JqServiceDeadth"
    params = args(op) if op is not None else parts.death_args
    sig = sig or signature(op, parts.client.name)
    with w.block(f"{sig} {{"):
        w(f"serviceclient::forwardEvent(mLock, mListener, [&](const sp<{listener}>& l) {{ l->{name}({params}); }});")
    w("")
    return w


def client_header(decl):
    parts = ClientParts(decl)
    c, ops, events, service = parts.client, parts.ops, parts.events, parts.service
    h = decl.headers
    w = Code()
    w(banner(decl), f"// {c.name}: the client of \"{c.service}\".", "#pragma once", "",
      "#include <binder/IBinder.h>", "#include <binder/Parcel.h>", "#include <utils/Mutex.h>",
      "#include <utils/String8.h>", "")
    w(*[f'#include "{inc}"' for inc in decl.includes])
    w(f'#include "{h}/{ops.name}.h"', f'#include "{h}/{events.name}.h"', f'#include "{h}/{service.name}.h"',
      f'#include "{h}/{c.listener}.h"' if c.listener_by_hand else f'#include "{h}/Generated{c.listener}.h"',
      '#include "serviceclient/ServiceClient.h"', "", "namespace android {", "")
    with w.block(f"class {c.name} : public Bn{events.short}, public IBinder::DeathRecipient {{", "};"):
        w.label("public:")
        w(f"{c.name}();", f"~{c.name}() override;", "",
          "// Events of the service, then the death of its operations object.")
        w(*[f"{signature(op, override=True)};" for op in events.ops])
        w(*[f"virtual {extra};" for extra in c.extra])
        w(f"virtual {parts.death};")
        virtual = [op for op in parts.forwarded if parts.is_virtual(op)]
        if virtual:
            w("", "// Operations (see the declaration for what each answers when not connected).")
            w(*[f"virtual {signature(op)};" for op in virtual])
        w("void binderDied(const wp<IBinder>& who) override;", "")
        static = "static " if c.process_wide else ""
        if c.process_wide:
            w(f"// Connection of the process. connect() keeps its object in the global",
              f"// `sample`; disconnect() ends the connection for every {c.name}.",
              f"static sp<{c.name}> connect();",
              "static void disconnect();",
              "// The operations proxy, connecting first when there is none (null when",
              "// that fails).",
              f"static sp<{ops.name}> get{ops.name}();",
              "// The object of the latest implicit connect.",
              f"static sp<{c.name}> get{c.name}();",
              f"static const sp<{service.name}>& {parts.lookup}();")
        else:
            w(f"static const sp<{service.name}>& {parts.lookup}();",
              f"static sp<{c.name}> connect();",
              "void disconnect();")
        w(f"status_t setListener(const sp<{c.listener}>& listener);")
        plain = [op for op in parts.forwarded if not parts.is_virtual(op)]
        if plain:
            w("", "// Operations. Not connected, each sends nothing and answers what its",
              "// declaration's 'else' says (the zero of its result by default); output",
              "// arguments are then left as they were." + (" Each connects first when the" if c.process_wide else ""))
            if c.process_wide:
                w("// process has no connection.")
            w(*[f"{static}{signature(op)};" for op in plain])
        w("")
        w.label("private:")
        w("// Watches the service object; its death drops the cached proxy.")
        with w.block("class DeathNotifier : public IBinder::DeathRecipient {", "};"):
            w.label("public:")
            w("~DeathNotifier() override;", "void binderDied(const wp<IBinder>& who) override;")
        w("", "// Class-wide, and never destroyed: a binder thread may still deliver a",
          "// death notice while the process exits.")
        if c.process_wide:
            w("// The two slots are read and replaced under locks of their own, since",
              "// threads may connect at once while a death notice clears them.",
              f"static serviceclient::OpsSlot<{c.name}>& mCurrent{c.name};")
        w("static Mutex& mLock;",
          f"static sp<{service.name}>& {parts.cached};")
        if c.process_wide:
            w(f"static serviceclient::OpsSlot<{ops.name}>& {parts.slot};")
        w("static sp<DeathNotifier>& mDeathNotifier;", "")
        if not c.process_wide:
            w(f"serviceclient::OpsSlot<{ops.name}> {parts.slot};")
        w(f"sp<{c.listener}> mListener;")
    if c.process_wide:
        w("", "// The client object of the most recent connect(): the callback object it",
          "// handed to the service and the death recipient of the operations object.",
          f"extern serviceclient::OpsSlot<{c.name}>& sample;")
    w("", "}  // namespace android", "")
    return w.text()


def listener_header(decl):
    parts = ClientParts(decl)
    c = parts.client
    w = Code()
    w(banner(decl), f"// What a user of {c.name} implements to receive its events.", "#pragma once", "",
      "#include <binder/Parcel.h>", "#include <utils/RefBase.h>", "", "#include <cstdint>", "")
    w(*[f'#include "{inc}"' for inc in decl.includes])
    w("", "namespace android {", "")
    with w.block(f"class {c.listener} : public virtual RefBase {{", "};"):
        w.label("public:")
        death = f"virtual {parts.death} = 0;"
        if c.death_first:
            w("// The death entry comes first.", death)
        w(*[f"virtual {signature(op)} = 0;" for op in parts.events.ops])
        if not c.death_first:
            w(death)
        w(f"virtual ~{c.listener}() {{}}")
    w("", "}  // namespace android", "")
    return w.text()


def client_source(decl):
    parts = ClientParts(decl)
    c, service = parts.client, parts.service
    w = Code()
    about = ("the listener slot, the events and one forward per operation; the\n"
             "// process-wide connection is written by hand." if c.process_wide else
             "lookup, connect and events by the shared client pattern, and one\n// forward per operation.")
    w(banner(decl), f"// {c.name}: {about}",
      f'#include "{decl.headers}/Generated{c.name}.h"', "", "#include <binder/IPCThreadState.h>", "",
      "#include <cstdio>", "", "namespace android {", "")
    if c.process_wide:
        return process_wide_source(decl, parts, w)
    w("namespace {", f'const serviceclient::ClientNames kNames = {{"{c.name}", "{c.service}"}};', "}  // namespace")
    w("", f"Mutex& {c.name}::mLock = *new Mutex();",
      f"sp<{service.name}>& {c.name}::{parts.cached} = *new sp<{service.name}>();",
      f"sp<{c.name}::DeathNotifier>& {c.name}::mDeathNotifier = *new sp<{c.name}::DeathNotifier>();", "",
      f"{c.name}::{c.name}() {{}}", "")
    with w.block(f"{c.name}::~{c.name}() {{"):
        w("// Send queued reference releases at once rather than with the next call.",
          "IPCThreadState::self()->flushCommands();", "mListener.clear();", f"{parts.slot}.take();")
    w("")
    with w.block(f"const sp<{service.name}>& {c.name}::{parts.lookup}() {{"):
        w(f"serviceclient::lookUpService(mLock, {parts.cached}, mDeathNotifier, kNames);",
          f"return {parts.cached};")
    w("")
    with w.block(f"sp<{c.name}> {c.name}::connect() {{"):
        w(f"const sp<{service.name}> service =",
          f"    serviceclient::lookUpService(mLock, {parts.cached}, mDeathNotifier, kNames);",
          f"return serviceclient::connectClient(service, &{c.name}::{parts.slot});")
    w("")
    with w.block(f"void {c.name}::disconnect() {{"):
        w(f"serviceclient::disconnectClient({parts.slot}, this);")
    w("")
    with w.block(f"status_t {c.name}::setListener(const sp<{c.listener}>& listener) {{"):
        w("serviceclient::replaceListener(mLock, mListener, listener);", "return NO_ERROR;")
    w("")
    with w.block(f"void {c.name}::binderDied(const wp<IBinder>& /*who*/) {{"):
        w(f"{parts.slot}.take();", f"PostEvent_JqServiceDeadth({parts.death_zeros});")
    w("")
    with w.block(f"{c.name}::DeathNotifier::~DeathNotifier() {{"):
        w(f"serviceclient::unwatchService(mLock, {parts.cached}, this);")
    w("")
    with w.block(f"void {c.name}::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {{"):
        w(f"serviceclient::forgetService(mLock, {parts.cached});")
    forwards(parts, w)
    return w.text()


def process_wide_source(decl, parts, w):
    """The lifecycle of a process-wide connection is written by hand; the
    listener slot, the events and the operations are generated."""
    c = parts.client
    with w.block(f"status_t {c.name}::setListener(const sp<{c.listener}>& listener) {{"):
        w("serviceclient::replaceListener(mLock, mListener, listener);", "return NO_ERROR;")
    forwards(parts, w)
    return w.text()


def forwards(parts, w):
    c = parts.client
    w("", "// ---- events: each to the listener's operation of the same name", "")
    for op in parts.events.ops:
        if op.has("client-by-hand"):
            w(f"// {op.name}: written by hand.", "")
        else:
            w.extend(event_forward(parts, op))
    death_sig = parts.death.replace("PostEvent_JqServiceDeadth", f"{c.name}::PostEvent_JqServiceDeadth")
    w.extend(event_forward(parts, None, death_sig))
    w("// ---- operations", "")
    for op in parts.forwarded:
        if op.has("client-by-hand"):
            w(f"// {op.name}: written by hand.", "")
        else:
            w.extend(client_forward(parts, op))
    w("}  // namespace android", "")
