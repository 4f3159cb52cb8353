#!/usr/bin/env python3
"""The generator refuses bad declarations with file, line and reason, and
rewrites generated files only when their text changes."""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "ifacegen", "ifacegen.py")

HEAD = 'headers demo\ninclude "Demo.h"\ninterface IDemo "orvan.IDemo" operations\n'

# (declaration, line of the error, reason)
BAD = [
    (HEAD + "1 A: void a(int32_t x: int33)\n", 4, "unknown wire kind 'int33'"),
    (HEAD + "1 A: void a(int32_t x)\n", 4, "argument 'x' has no wire kind"),
    (HEAD + "1 A: void a()\n2 A: void b()\n", 5, "code name 'A' is used twice (first at line 4)"),
    (HEAD + "1 A: void a()\n1 B: void b()\n", 5, "code 1 is used twice (first at line 4)"),
    (HEAD + "0 A: void a()\n", 4, "code 0: codes start at 1"),
    (HEAD + "1 A sometimes: void a()\n", 4, "unknown modifier 'sometimes'"),
    (HEAD + "1 A: int32_t a()\n", 4, "'a' returns int32_t: declare its wire kind with '-> kind'"),
    (HEAD + "1 A: void a() -> int32\n", 4, "'a' returns void but declares a reply value"),
    (HEAD + "1 A oneway: bool a() -> bool\n", 4, "a one-way operation has no reply: no result, no out-arguments"),
    (HEAD + "1 A: void a(int32_t x: out int32)\n", 4,
     "argument 'x' is out but its type 'int32_t' is not a non-const reference or pointer"),
    (HEAD + "1 A: void a(const ST_TIME& t: inout record ST_TIME)\n", 4,
     "argument 't': unknown record form 'ST_TIME'"),
    ('headers demo\nrecord R: a int32\ninterface IDemo "orvan.IDemo" operations\n'
     "1 A: void a(R& r: out record R.short)\n", 4, "argument 'r': unknown record form 'R.short'"),
    (HEAD + "1 A: void a(uint8_t* b: bytes(n))\n", 4, "argument 'b': size argument 'n' is not an argument of 'a'"),
    (HEAD + "1 A: void a(int32_t* b: bytes(n), int32_t n: int32)\n", 4, "argument 'b': per-byte buffers are uint8_t*"),
    (HEAD + "1 A: void a(Block b: raw(16))\n", 4, "argument 'b': a raw block is passed by pointer"),
    (HEAD + "1 A: void a(Block* b: raw(0))\n", 4, "raw block of 0 bytes: the size must be positive"),
    (HEAD + "1 A: void a(int32_t b: int32[2])\n", 4, "argument 'b': an array is passed by pointer to its first element"),
    (HEAD + "1 A: void a(String8* b: String8[2])\n", 4, "'String8[2]': array elements must be an integer kind"),
    (HEAD + "1 A: void a(int32_t b: binder)\n", 4, "argument 'b': a binder argument is an input of type sp<IName>"),
    (HEAD + "1 A passthrough: status_t a(int32_t x: int32)\n", 4,
     "a pass-through operation takes (const Parcel& request[, Parcel* reply])"),
    (HEAD + "1 A: void a()\n1 A proxy-only: void a(int32_t x: int32) -> bool\n", 5, "'a' returns void but declares a reply value"),
    (HEAD + "2 B proxy-only: void b()\n", 4, "proxy-only operation on code 2, which no other operation serves"),
    (HEAD + "1 -: void a()\n", 4, "operation 'a' has no code name: only a hand-written proxy can send nothing"),
    (HEAD + "1 A: void a()\n2 B: void a()\n", 5, "operation 'a' with these argument types is declared twice"),
    (HEAD + "1 A traced\n", 4, "a code without an operation takes no modifiers"),
    (HEAD + "1 A void a()\n", 4, "an operation is written 'CODE NAME [modifiers]: ret name(type arg: kind, ...) [-> kind]'"),
    ('headers demo\nrecord R: a int32, a bool\n', 2, "field 'a' appears twice in record form 'R'"),
    ('headers demo\nrecord R: a int32\nrecord R: b int32\n', 3, "record form 'R' is declared twice (first at line 2)"),
    ('headers demo\nrecord R: n count int64 of e: int32\n', 2, "'int64' cannot be a list count; use an integer kind"),
    ('headers demo\nrecord R: a int32>bool\n', 2, "'int32>bool': a field can be narrowed on reading only to int8, uint8, int16, uint16"),
    (HEAD + "1 A: uint8_t a() -> uint8>String8\n", 4,
     "'uint8>String8': a result can be read back only as int8, uint8, int16, uint16, bool"),
    (HEAD + "1 A: void a(int32_t x: int32>bool)\n", 4, "unknown wire kind 'int32>bool'"),
    ('headers demo\nrecord R: a binder\n', 2, "field 'a': a record field cannot be a binder kind"),
    ('headers demo\nrecord R: a[2] raw(4)\n', 2, "field 'a': a raw block is one field, not an array of them"),
    ('headers demo\nrecord R: a record R\n', 2, "record form 'R' contains itself"),
    ('headers demo\n1 A: void a()\n', 2, "operation outside an interface"),
    ('headers demo\ninterface IDemo "orvan.IDemo" peer\n', 2, "unknown interface role 'peer' (operations, service, callback)"),
    ('headers demo\ninterface IDemoService "orvan.IDemoService" service\n1 A: void a()\n', 2,
     "service interface 'IDemoService' must declare exactly one operation, connect"),
    ('include "Demo.h"\ninterface IDemo "orvan.IDemo" operations\n1 A: void a()\n', 1, "missing 'headers folder' line"),
    ("headers demo\nfrobnicate\n", 2, "unknown line starting with 'frobnicate'"),
    ("headers demo\n", 1, "no interface declared"),
    # The client and what its operations answer when it holds no connection.
    (HEAD + '1 A: bool a() -> bool else false\n', 4, "'else' needs the service's client (a 'client' line)"),
    ('headers demo\nclient Demo "orvan.Demo"\ninterface IDemo "orvan.IDemo" operations\n'
     "1 A: void a() else 0\n", 4, "'a' returns void: its 'else' can only give a line to print"),
    ('headers demo\nclient Demo "orvan.Demo"\ninterface IDemo "orvan.IDemo" operations\n'
     "1 A: bool a() -> bool else\n", 4,
     "'else' is written: else VALUE, else \"line to print\" or else VALUE \"line to print\""),
    ('headers demo\nclient Demo "orvan.Demo"\ninterface IDemoClient "orvan.IDemoClient" callback\n'
     "1 A: bool a() -> bool else true\n", 4,
     "'else' is what a client's operation answers unconnected: only an operations interface has one"),
    ('headers demo\nclient Demo "orvan.Demo" sometimes\n', 2,
     "unknown client option 'sometimes' (client Name \"service.name\" [virtual [except op ...]] [death-first] "
     "[listener-by-hand] [process-wide] [extra \"declaration\"] [death(C++ arguments)])"),
    ('headers demo\nclient Demo "orvan.Demo"\nclient Demo "orvan.Demo"\n', 3,
     "the client is declared twice (first at line 2)"),
    ('headers demo\nclient Demo "orvan.Demo"\ninterface IDemo "orvan.IDemo" operations\n1 A: void a()\n', 2,
     "a client needs exactly one service interface"),
    # Comments and continuation lines keep the line of the statement's start.
    (HEAD + "# a comment\n1 A: void a(int32_t x: int32,\n    int32_t y: int9)\n", 5, "unknown wire kind 'int9'"),
]


def run(args):
    return subprocess.run([sys.executable, GENERATOR] + args, capture_output=True, text=True)


class BadDeclarations(unittest.TestCase):
    def test_each_bad_declaration_stops_with_file_line_and_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            for i, (text, line, reason) in enumerate(BAD):
                with self.subTest(case=i, reason=reason):
                    path = os.path.join(tmp, f"Bad{i}.iface")
                    with open(path, "w") as f:
                        f.write(text)
                    out = os.path.join(tmp, "out")
                    r = run([path, "--include-dir", out, "--source-dir", out])
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr, f"{path}:{line}: error: {reason}\n")
                    self.assertFalse(os.path.exists(out), "nothing is written for a bad declaration")

    def test_missing_file(self):
        r = run(["/nonexistent/X.iface", "--list"])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "/nonexistent/X.iface: error: No such file or directory\n")


class Output(unittest.TestCase):
    def test_lists_what_it_writes_and_rewrites_only_changed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            decl = os.path.join(tmp, "Demo.iface")
            with open(decl, "w") as f:
                f.write(HEAD + "1 DISCONNECT: void disconnect()\n")
            args = [decl, "--include-dir", os.path.join(tmp, "inc"), "--source-dir", os.path.join(tmp, "src"),
                    "--source-name", "demo/Demo.iface"]
            listed = run(args + ["--list"]).stdout.strip().split(";")
            self.assertEqual(sorted(os.path.basename(p) for p in listed), ["DemoWire.h", "IDemo.cpp", "IDemo.h", "IDemoCodes.h", "NullDemo.h"])
            self.assertEqual(run(args).returncode, 0)
            for p in listed:
                with open(p) as f:
                    self.assertTrue(f.readline().startswith("// Generated by tools/ifacegen from demo/Demo.iface"))
            before = {p: os.stat(p).st_mtime_ns for p in listed}
            os.utime(decl)
            self.assertEqual(run(args).returncode, 0)
            self.assertEqual(before, {p: os.stat(p).st_mtime_ns for p in listed})
            with open(decl, "a") as f:
                f.write("2 PING: void ping()\n")
            self.assertEqual(run(args).returncode, 0)
            changed = [os.path.basename(p) for p in listed if os.stat(p).st_mtime_ns != before[p]]
            self.assertEqual(sorted(changed), ["IDemo.cpp", "IDemo.h", "IDemoCodes.h", "NullDemo.h"])


if __name__ == "__main__":
    unittest.main()
