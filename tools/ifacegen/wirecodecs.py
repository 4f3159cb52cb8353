"""How each wire kind travels: one codec per kind, holding every statement the
generator writes for a value of that kind, on both sides and in records.

Sides: the proxy sends an argument (`send`) and takes back what the reply
holds (`receive`); the stub makes its local object (`local`), hands it to
the implementation (`stub_arg`) and answers with it (`answer`). A record
field travels through `field`. Statements go to a Code writer."""
import re

from model import SCALARS


def sp_interface(ctype):
    """I... of a type written sp<I...>."""
    return re.search(r"sp<\s*(I\w+)\s*>", ctype).group(1)


def record_fn(kind, direction):
    return f"{direction}Record_{kind.record}_{kind.form}" if kind.form else f"{direction}Record_{kind.record}"


def is_byte_block(p):
    return p.base in ("uint8_t", "unsigned char", "void")


class Codec:
    """A value that is written and read in one statement each."""

    def write(self, w, kind, expr, parcel):
        raise AssertionError(kind.tag)

    def read(self, w, kind, target, ctype, parcel):
        raise AssertionError(kind.tag)

    # Proxy side.
    def send(self, w, p):
        self.write(w, p.kind, p.access(), "data")

    def receive(self, w, p):
        self.read(w, p.kind, p.access(), p.base, "reply")

    # Stub side: a zeroed object, read from the request when it was sent.
    def local(self, w, p):
        w(f"{p.base} {p.name}{{}};")
        if p.direction != "out":
            self.read(w, p.kind, p.name, p.base, "data")

    def stub_arg(self, p):
        return f"&{p.name}" if p.is_pointer else p.name

    def answer(self, w, p):
        self.write(w, p.kind, p.name, "*reply")

    # A record field, r.<name> of the record r in parcel p.
    def field(self, w, f, direction):
        target = f"r.{f.name}"
        if f.count:
            w(f"static_assert(std::size(decltype({target}){{}}) == {f.count}, "
              f"\"{f.name} holds {f.count} elements on the wire\");")
            target += "[i]"
            with w.block(f"for (size_t i = 0; i < {f.count}; ++i) {{"):
                self.field_value(w, f.kind, target, direction)
        else:
            self.field_value(w, f.kind, target, direction)

    def field_value(self, w, kind, target, direction):
        if direction == "write":
            self.write(w, kind, target, "p")
        else:
            self.read(w, kind, target, None, "p")


def scalar_read(kind_name, parcel, ctype):
    reader, rtype = SCALARS[kind_name][1], SCALARS[kind_name][2]
    value = f"wire::{reader}({parcel})"
    return value if not ctype or ctype == rtype else f"static_cast<{ctype}>({value})"


class Scalar(Codec):
    def write(self, w, kind, expr, parcel):
        w(f"wire::{SCALARS[kind.name][0]}({parcel}, {expr});")

    def read(self, w, kind, target, ctype, parcel):
        w(f"{target} = {scalar_read(kind.name, parcel, ctype)};")

    def local(self, w, p):
        if p.direction == "out":
            return super().local(w, p)
        const = "" if (p.is_ref and not p.is_const) else "const "
        w(f"{const}{p.base} {p.name} = {scalar_read(p.kind.name, 'data', p.base)};")


class Narrowed(Codec):
    """Written as one integer kind, read back as a narrower one."""

    def write(self, w, kind, expr, parcel):
        w(f"wire::{SCALARS[kind.name][0]}({parcel}, {expr});")

    def read(self, w, kind, target, ctype, parcel):
        w(f"{target} = wire::{SCALARS[kind.read][1]}({parcel});")


class Record(Codec):
    def write(self, w, kind, expr, parcel):
        w(f"{record_fn(kind, 'write')}({parcel}, {expr});")

    def read(self, w, kind, target, ctype, parcel):
        w(f"{record_fn(kind, 'read')}({parcel}, {target});")


class Binder(Codec):
    def write(self, w, kind, expr, parcel):
        w(f"wire::writeBinder({parcel}, {expr});")

    def read(self, w, kind, target, ctype, parcel):
        w(f"{target} = wire::readBinder<{sp_interface(ctype)}>({parcel});")

    def local(self, w, p):
        iface = sp_interface(p.ctype)
        w(f"const sp<{iface}> {p.name} = wire::readBinder<{iface}>(data);")


class Bytes(Codec):
    """One int32 per byte; the size is an argument of its own."""

    def send(self, w, p):
        w(f"wire::writeBytes(data, {p.name}, {p.kind.size});")

    def receive(self, w, p):
        w(f"wire::readBytes(reply, {p.name}, {p.kind.size});")

    def local(self, w, p):
        size = p.kind.size
        w(f"if (wire::tooLargeForBuffer({size})) return BAD_VALUE;",
          f"std::vector<uint8_t> {p.name}({size});")
        if p.direction != "out":
            w(f"wire::readBytes(data, {p.name}.data(), {size});")

    def stub_arg(self, p):
        return f"{p.name}.data()"

    def answer(self, w, p):
        w(f"wire::writeBytes(*reply, {p.name}.data(), {p.kind.size});")


class Raw(Codec):
    """A block of N bytes as its memory image."""

    def send(self, w, p):
        w(f"wire::writeRaw(data, {p.name}, {p.kind.size});")

    def receive(self, w, p):
        w(f"wire::readRaw(reply, {p.name}, {p.kind.size});")

    def local(self, w, p):
        size = p.kind.size
        if is_byte_block(p):
            w(f"std::vector<uint8_t> {p.name}({size});")
        else:
            w(f"static_assert(sizeof({p.base}) == {size}, \"{p.base} is a raw block of {size} bytes\");",
              f"{p.base} {p.name}{{}};")
        if p.direction != "out":
            w(f"wire::readRaw(data, {self.stub_arg(p)}, {size});")

    def stub_arg(self, p):
        return f"{p.name}.data()" if is_byte_block(p) else f"&{p.name}"

    def answer(self, w, p):
        w(f"wire::writeRaw(*reply, {self.stub_arg(p)}, {p.kind.size});")

    def field(self, w, f, direction):
        size = f.kind.size
        w(f"static_assert(sizeof(r.{f.name}) == {size}, \"{f.name} is a raw block of {size} bytes\");",
          f"wire::{'writeRaw' if direction == 'write' else 'readRaw'}(p, r.{f.name}, {size});")


class Array(Codec):
    """N values of an integer kind through a pointer to the first."""

    def loop(self, w, kind):
        return w.block(f"for (size_t i = 0; i < {kind.count}; ++i) {{")

    def send(self, w, p):
        with self.loop(w, p.kind):
            codec(p.kind.elem).write(w, p.kind.elem, f"{p.name}[i]", "data")

    def receive(self, w, p):
        with self.loop(w, p.kind):
            codec(p.kind.elem).read(w, p.kind.elem, f"{p.name}[i]", p.base, "reply")

    def local(self, w, p):
        w(f"std::vector<{p.base}> {p.name}({p.kind.count});")
        if p.direction != "out":
            with self.loop(w, p.kind):
                codec(p.kind.elem).read(w, p.kind.elem, f"{p.name}[i]", p.base, "data")

    def stub_arg(self, p):
        return f"{p.name}.data()"

    def answer(self, w, p):
        with self.loop(w, p.kind):
            codec(p.kind.elem).write(w, p.kind.elem, f"{p.name}[i]", "*reply")


class List(Codec):
    """A record field: a count, then that many entries of an array member."""

    def field(self, w, f, direction):
        k = f.kind
        count_w, count_r, _ = SCALARS[k.count_kind]
        elem, entry = codec(k.elem), f"r.{k.array}[i]"
        with w.block(f"{{  // {f.name}, then that many entries of {k.array}"):
            if direction == "write":
                w(f"const size_t n = r.{f.name} > 0 ? std::min<size_t>(r.{f.name}, std::size(r.{k.array})) : 0;",
                  f"wire::{count_w}(p, static_cast<int32_t>(n));")
                with w.block("for (size_t i = 0; i < n; ++i) {"):
                    elem.write(w, k.elem, entry, "p")
                return
            # Entries beyond the caller's array are read and dropped; the loop
            # stops when the parcel runs out, so a huge count costs no more
            # than its bytes.
            w(f"r.{f.name} = wire::{count_r}(p);",
              f"const int64_t n = r.{f.name};")
            with w.block("for (int64_t i = 0; i < n && p.dataAvail() > 0; ++i) {"):
                with w.block(f"if (static_cast<size_t>(i) >= std::size(r.{k.array})) {{"):
                    w(f"std::remove_reference_t<decltype(r.{k.array}[0])> dropped{{}};")
                    elem.read(w, k.elem, "dropped", None, "p")
                    w("continue;")
                elem.read(w, k.elem, entry, None, "p")


CODECS = {
    "scalar": Scalar(),
    "narrowed": Narrowed(),
    "record": Record(),
    "binder": Binder(),
    "bytes": Bytes(),
    "raw": Raw(),
    "array": Array(),
    "list": List(),
}


def codec(kind):
    return CODECS[kind.tag]


def read_result(w, op):
    """The proxy's return statement for the operation's reply value."""
    k = op.result
    if k.tag == "record":
        w(f"{op.ret} result{{}};")
        codec(k).read(w, k, "result", op.ret, "reply")
        w("return result;")
    elif k.tag == "binder":
        w(f"return wire::readBinder<{sp_interface(op.ret)}>(reply);")
    else:
        read = k.read if k.tag == "narrowed" else k.name
        w(f"return {scalar_read(read, 'reply', op.ret)};")
