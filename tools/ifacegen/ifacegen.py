#!/usr/bin/env python3
"""Interface generator: reads one declaration file (.iface) and writes, per
interface, the interface class, the proxy Bp... and the stub Bn..., plus one
header with the wire forms of the declared records.

Stages: parse (text -> model, parsing.py), validate (the rules of rules.py,
stopping at the first broken one), emit (model -> C++, emission.py, with the
wire kinds' statements in wirecodecs.py). A bad declaration stops with
"file:line: error: reason".

Usage:
  ifacegen.py DECL --include-dir DIR --source-dir DIR [--stamp FILE]
  ifacegen.py DECL --list            (prints the files it would write)
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # the generator runs from the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from emission import outputs  # noqa: E402
from model import DeclError  # noqa: E402
from parsing import parse  # noqa: E402
from rules import validate  # noqa: E402
from wirecodecs import is_byte_block  # noqa: E402,F401  (the wire recorder's test uses it)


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
        write_if_changed(path, emit())
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
