"""Test names as a device farm's dispatcher keeps them.

The dispatcher takes only letters, digits, "_", "." and "-" in a test case
name; anything else would be rewritten on its side, so the host tool rewrites
it first, the same way every time, and a plan whose names would meet after
that is refused before anything runs."""

import re

_OTHER = re.compile(r"[^A-Za-z0-9_.-]+")


def lava_id(name):
    return _OTHER.sub("_", name).strip("_") or "test"


def first_collision(named_lines):
    """The first pair of (name, line) whose farm names are equal, as
    ((name, line), (name, line), farm_name), or None."""
    seen = {}
    for name, line in named_lines:
        key = lava_id(name)
        if key in seen:
            return seen[key], (name, line), key
        seen[key] = (name, line)
    return None
