"""The declaration model: wire kinds, records, operations, interfaces."""
import os
import re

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
    "client-by-hand",  # the client's operation written by hand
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
        # The client's answer when it holds no operations proxy: a C++ value
        # (None: the result's zero) and a line it prints first (None: none).
        self.unconnected_value, self.unconnected_text, self.has_else = None, None, False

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


class Client:
    """The client class of the service: its name, the name its service
    registers under, and how its header lays the class out."""

    def __init__(self, name, service, line):
        self.name, self.service, self.line = name, service, line
        self.virtual = False        # the operations are virtual ...
        self.plain = []             # ... except these
        self.death_first = False    # the listener's death slot comes first
        self.listener_by_hand = False  # its listener is written by hand
        self.extra = []             # further virtual declarations, written by hand
        self.death_params = "int32_t nEvt, int32_t ext1, int32_t ext2"  # of the death event
        # One connection for the process, made by any operation that finds
        # none; its lifecycle is written by hand.
        self.process_wide = False

    @property
    def listener(self):
        return f"{self.name}Listener"


class Declaration:
    def __init__(self, path):
        self.path = path
        self.client = None
        self.includes = []
        self.headers = None   # include subfolder of the generated headers
        self.records = {}     # key -> RecordForm
        self.interfaces = []

    @property
    def stem(self):
        return os.path.splitext(os.path.basename(self.path))[0]


def kind_key(kind):
    return f"{kind.record}.{kind.form}" if kind.form else kind.record

