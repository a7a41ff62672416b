#!/usr/bin/env python3
"""What a person sees when a script or a command at the prompt does not
load or fails: the report's first lines (message and Where) name the line
and the text the lexer stopped at, counted as the loader counts them.

Usage: syntax_report_test.py <path of zan> [unittest options]
"""
import os
import subprocess
import sys
import tempfile
import unittest

ZAN = None
# The stressed collector makes every start and command many times slower.
TIMEOUT = 600 if os.environ.get("ZAN_GC_STRESS") else 60


def run(args, cwd, stdin=b""):
    """Runs zan with args in cwd; answers its output (both streams) as lines."""
    env = dict(os.environ, HOME=cwd)
    env.pop("ZAN_LIBRARY_DIR", None)
    proc = subprocess.run([ZAN] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=cwd, env=env, timeout=TIMEOUT)
    return proc.stdout.decode("utf-8").split("\n")


class SyntaxReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.realpath(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, text):
        path = os.path.join(self.dir, "s.zan")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return run(["s.zan"], self.dir)

    def assert_report(self, out, before, message, where, near):
        """The output is the lines before, then the message, Where and Near
        lines."""
        n = len(before)
        self.assertEqual(out[:n + 3],
                         before + [message, "*** Where: " + where, "*** Near : " + near], out)

    def test_script_that_does_not_load(self):
        # Nothing of the script runs. The line is the lexer's line where it
        # stopped: at the end of the text for a series left open (after a
        # last line break, the empty line after it), at the token for a
        # closer or a bad token. The text quoted starts at the opener of
        # the series still open, else at the start of what was loaded (the
        # header), and stops at its line's end. Lines count from the header.
        cases = [
            # an unclosed block in a 7-line file (ending with a line break)
            ("Zan []\nprint 1\nx: [\n  1 2\n\nprint 2\n\n",
             "(line 8) missing ] at ["),
            # the same without the last line break
            ("Zan []\nprint 1\nx: [\n  1 2", "(line 4) missing ] at ["),
            # the opener's own line is quoted
            ("Zan []\nprint 1\ny: (1 +\n2\n", "(line 5) missing ) at (1 +"),
            # a stray closer with nothing open: quoted from the header
            ("Zan []\nprint 1\nprint 2)\nprint 3\n", "(line 3) missing ( at Zan []"),
            ("Zan [Title: \"t\"]\n\n]\n", "(line 3) missing [ at Zan [Title: \"t\"]"),
            # a closer of the other kind: the open series' closer is missing
            ("Zan []\nx: [1\n2)\n", "(line 3) missing ] at [1"),
            ("Zan []\nx: (1\n\n2]\n", "(line 4) missing ) at (1"),
            # a string cut by a line break, and a braced one never closed
            ("Zan []\nx: \"abc\ny: 1\n", "(line 2) invalid string at \"abc"),
            ("Zan []\nx: {abc\ndef\n", "(line 4) invalid string at {abc"),
            # a bad number on line 3
            ("Zan []\nprint 1\nx: 12a\n", "(line 3) invalid integer at 12a"),
            # at most 30 bytes of whole characters are quoted
            ("Zan []\nx: [abcdefghij klmnopqrst uvwxyzABCD EFGHIJ\n",
             "(line 3) missing ] at [abcdefghij klmnopqrst uvwxyzA"),
            ("Zan []\nx: [" + "a" * 27 + "\u00e9b\n", "(line 3) missing ] at [" + "a" * 27 + "\u00e9"),
            ("Zan []\nx: [" + "a" * 28 + "\u00e9b\n", "(line 3) missing ] at [" + "a" * 28),
            # text before the header is not counted
            ("#!/bin/sh\nrubbish\nZan []\n(\n", "(line 3) missing ) at ("),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                # Loading is the launch's work (library code): nothing of
                # the script's was evaluated, so no position was shown.
                self.assert_report(self.run_script(text), [],
                                   "*** Syntax Error: " + message, "transcode", "none")

    def test_script_that_fails_while_running(self):
        # What ran before the failure printed; the report names the
        # function that raised (a word evaluated at the top level of the
        # script fails inside the catch that runs it; cd's failure is raised
        # by cause-error's do), and its Near line shows the script from the
        # word on (for cd, from its call: the library's own code shows no
        # position).
        out = self.run_script("Zan []\nprint 1\nfoo\nprint 2\n")
        self.assert_report(out, ["1"], "*** Script Error: foo has no value", "catch",
                           "foo print 2")
        out = self.run_script("Zan []\nprint 1\ncd %no-such-dir\nprint 2\n")
        self.assert_report(out, ["1"],
                           "*** Access Error: cannot open: %" + self.dir + "/no-such-dir/",
                           "do", "cd %no-such-dir print 2")

    def test_script_run_by_do_that_does_not_load(self):
        # The error points at the do of the script that holds it.
        path = os.path.join(self.dir, "bad.zan")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Zan []\nx: [1 2\n")
        out = self.run_script("Zan []\nprint 1\ndo %bad.zan\nprint 2\n")
        self.assert_report(out, ["1"], "*** Syntax Error: (line 3) missing ] at [1 2",
                           "transcode", "do %bad.zan print 2")

    def test_command_at_the_prompt_that_does_not_load(self):
        # A command is reported and the prompt goes on with the next one;
        # its lines count from 1 for each command.
        cases = [
            ("x: [1 2))", "(line 1) missing ] at [1 2))"),
            ("]", "(line 1) missing [ at ]"),
            ("a: 1 b: 2)", "(line 1) missing ( at a: 1 b: 2)"),
            ("x: \"abc", "(line 1) invalid string at \"abc"),
        ]
        for command, message in cases:
            with self.subTest(command=command):
                out = run([], self.dir, (command + "\nprint 42\n").encode("utf-8"))
                at = out.index("*** Syntax Error: " + message)
                self.assertEqual(out[at + 1], "*** Where: transcode", out)
                self.assertIn("42", out[at + 2:], out)
        # A command of several lines, left open when the input ends: the
        # line where it ended, the text from its opener.
        out = run([], self.dir, b"print 7\nfoo: [\n1 2\n\n")
        at = out.index("*** Syntax Error: (line 4) missing ] at [")
        self.assertEqual(out[at + 1], "*** Where: transcode", out)


if __name__ == "__main__":
    ZAN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
