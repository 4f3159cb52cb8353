"""A writer of C++ text: lines at the current depth, blocks four spaces in."""
from contextlib import contextmanager


class Code:
    def __init__(self, depth=0):
        self.lines, self.depth = [], depth

    def __call__(self, *texts):
        """Writes each text as a line at the current depth ("" is an empty line)."""
        for t in texts:
            self.lines.append("    " * self.depth + t if t else "")
        return self

    def label(self, text):
        """A line one level out: public:, default:."""
        self.lines.append("    " * (self.depth - 1) + text)

    def extend(self, other):
        self.lines += other.lines

    @contextmanager
    def block(self, opener, closer="}"):
        """opener, then what the with-body writes one level in, then closer."""
        self(opener)
        self.depth += 1
        yield
        self.depth -= 1
        self(closer)

    @contextmanager
    def indented(self):
        self.depth += 1
        yield
        self.depth -= 1

    def text(self):
        return "\n".join(self.lines)
