#!/usr/bin/env python3
"""Text to UTF-8 bytes, checked against python3's own encoder: `to binary!`,
`append` (and `append/part`) of text to a binary, `write` and `write/part`
of text, `checksum` of text, for text that zan keeps in one-, two- and
four-byte units, with limits that stop just before, at and after a
character of several bytes.

Usage: text_bytes_test.py <path of zan> [unittest options]
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

ZAN = None


def runs(x):
    """ASCII runs around x, so that x falls at the start, in the middle and at
    each edge of a sixteen-character block."""
    return x + "a" * 15 + x + "b" * 16 + x + "c" * 17 + x + "tail"


# (name, text): each is read by zan from its UTF-8 and kept in the narrowest
# units that hold its widest character.
TEXTS = [
    ("empty", ""),
    ("ascii", "plain ASCII that runs past sixteen characters, " * 3),
    ("latin1", runs("\u00e9") + "\u0080\u00ff caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"),
    ("latin1-dense", "\u00e0\u00e9\u00ee\u00f5\u00fc" * 20),
    ("two-byte", runs("\u043f") + " \u0800\u07ff\ufffd \u00e9\u0080 \u65e5\u672c\u8a9e"),
    ("two-byte-dense", "\u65e5\u672c\u8a9e\u306e\u6587" * 20),
    ("four-byte", runs("\U0001f600") + " \U00010000\U0010ffff \u00e9 \u043f"),
    ("four-byte-dense", "\U0001d11e\U0001f600" * 20),
]


def limits(text):
    """Code-point limits: none, one, around the first character of several
    bytes, one short of the whole, the whole and beyond it."""
    out = {0, 1, len(text) - 1, len(text), len(text) + 5}
    wide = next((i for i, c in enumerate(text) if ord(c) >= 0x80), None)
    if wide is not None:
        out |= {wide, wide + 1}
    return sorted(k for k in out if k >= 0)


class TextBytesTest(unittest.TestCase):
    def test_each_way_to_bytes_gives_the_encoders_bytes(self):
        with tempfile.TemporaryDirectory() as d:
            lines = ["Zan []"]
            for n, (name, text) in enumerate(TEXTS):
                with open(os.path.join(d, f"in-{n}.txt"), "wb") as f:
                    f.write(text.encode("utf-8"))
                lines += [
                    f"s: read %in-{n}.txt",
                    f"write %to-{n}.bin to binary! s",
                    f"write %app-{n}.bin append #{{FF}} s",
                    f"write %whole-{n}.txt s",
                    f"write %sum-{n}.bin checksum s 'sha256",
                ]
                for k in limits(text):
                    lines += [f"write %part-{n}-{k}.bin append/part #{{FF}} s {k}",
                              f"write/part %wpart-{n}-{k}.txt s {k}"]
            with open(os.path.join(d, "script.zan"), "w") as f:
                f.write("\n".join(lines) + "\n")
            p = subprocess.run([ZAN, "script.zan"], cwd=d, capture_output=True, timeout=60,
                               env=dict(os.environ, HOME=d))
            self.assertEqual(p.returncode, 0, p.stderr)

            def got(file):
                with open(os.path.join(d, file), "rb") as f:
                    return f.read()

            for n, (name, text) in enumerate(TEXTS):
                raw = text.encode("utf-8")
                with self.subTest(text=name):
                    self.assertEqual(got(f"to-{n}.bin"), raw)
                    self.assertEqual(got(f"app-{n}.bin"), b"\xff" + raw)
                    self.assertEqual(got(f"whole-{n}.txt"), raw)
                    self.assertEqual(got(f"sum-{n}.bin"), hashlib.sha256(raw).digest())
                for k in limits(text):
                    with self.subTest(text=name, limit=k):
                        cut = text[:k].encode("utf-8")
                        self.assertEqual(got(f"part-{n}-{k}.bin"), b"\xff" + cut)
                        self.assertEqual(got(f"wpart-{n}-{k}.txt"), cut)


if __name__ == "__main__":
    ZAN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
