#!/usr/bin/env python3
"""Nothing written is lost quietly: failed writes to files and to standard output,
writes that must not replace a file, and names of open descriptors.

Usage: data_safety_test.py <path of zan> [unittest options]

A full disk is stood in for by a file-size limit (RLIMIT_FSIZE, with SIGXFSZ
ignored so that the write fails with EFBIG instead of killing the process)
and by /dev/full. Every file is checked from Python after zan has ended.
Cases that need a user other than root run zan as `nobody` when the test runs
as root, and are skipped otherwise.
"""
import os
import pwd
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

from stress_support import fewer_under_stress

ZAN = None
LIMIT = 64 * 1024


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def limited_as_a_shell_leaves_it():
    # What `ulimit -f` in a shell gives: SIGXFSZ at its default, which ends
    # a process that writes past the limit unless it ignores the signal.
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


class ZanCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def get(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def run_script(self, body, limit=False, stdout=subprocess.PIPE, umask=None, user=None):
        self.put("script.zan", "Zan []\n" + body + "\n")

        def setup():
            if limit == "shell":
                limited_as_a_shell_leaves_it()
            elif limit:
                limited()
            if umask is not None:
                os.umask(umask)
            if user is not None:
                os.setgroups([])
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)

        env = dict(os.environ, HOME=self.dir)
        env.pop("ZAN_LIBRARY_DIR", None)
        return subprocess.run([ZAN, "script.zan"], cwd=self.dir, env=env, stdout=stdout,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                              preexec_fn=setup)


class FileWriteTest(ZanCase):
    BIG = 'append/dup copy "" "0123456789" 20000'

    def test_a_failed_write_leaves_the_old_file_and_no_temporary_file(self):
        # (file, code): one run of zan under the size limit tries them all.
        cases = [
            ("w.txt", f"write %w.txt {self.BIG}"),
            ("s.txt", f"save %s.txt {self.BIG}"),
            ("a.txt", f"write/append %a.txt {self.BIG}"),
            ("l.txt", f"write/lines %l.txt reduce [{self.BIG}]"),
        ]
        for name, _ in cases:
            self.put(name, "old content\n")
        p = self.run_script("\n".join(f"print try [{code}]" for _, code in cases), limit=True)
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        for name, code in cases:
            with self.subTest(code=code):
                self.assertIn(f"*** Access Error: write failed: %{name} reason:", out)
                self.assertEqual(self.get(name), "old content\n")
        self.assertNotIn("cannot open", out)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted([".zan", "script.zan"] + [name for name, _ in cases]))

    def test_the_size_limit_of_a_shell_fails_the_write_and_not_the_process(self):
        # Under the limit as a shell sets it, each write fails with the
        # system's reason and the script goes on; a child started by call
        # gets the signal's default back (its shell reports 128 + SIGXFSZ).
        cases = [
            ("w.txt", f"write %w.txt {self.BIG}"),
            ("s.txt", f"save %s.txt {self.BIG}"),
            ("a.txt", f"write/append %a.txt {self.BIG}"),
        ]
        for name, _ in cases:
            self.put(name, "old content\n")
        child = ("call/wait {sh -c 'head -c 200000 /dev/zero > child.txt; echo $? > status.txt'}")
        body = "\n".join(f"print try [{code}]" for _, code in cases)
        p = self.run_script(body + "\n" + child + '\nprint "went on"', limit="shell")
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        for name, code in cases:
            with self.subTest(code=code):
                self.assertIn(f'*** Access Error: write failed: %{name} reason: "File too large"',
                              out)
                self.assertEqual(self.get(name), "old content\n")
        self.assertTrue(out.endswith("went on\n"), out)
        self.assertEqual(self.get("status.txt"), f"{128 + signal.SIGXFSZ}\n")
        self.assertEqual(os.path.getsize(self.path("child.txt")), LIMIT)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted([".zan", "script.zan", "child.txt", "status.txt"] +
                                [name for name, _ in cases]))

    def test_writes_that_succeed_replace_the_content_soundly(self):
        self.put("f.txt", "a much longer old content than the new one\n")
        self.put("p.txt", "old")
        os.chmod(self.path("p.txt"), 0o640)
        os.mkdir(self.path("real"))
        self.put("real/t.txt", "old")
        os.symlink("real/t.txt", self.path("link"))
        os.symlink("real/none.txt", self.path("dangling"))
        self.put("h1.txt", "old")
        os.link(self.path("h1.txt"), self.path("h2.txt"))
        p = self.run_script("\n".join([
            'write %f.txt "new"', 'save %g.txt [1 2]', 'write/append %g.txt "+"',
            'write %p.txt "new"', 'write %n.txt "fresh"',
            'write %link "new"', 'write %dangling "made"', 'write %h1.txt "new"',
            'print try [write %/dev/full "x"]', 'write %/dev/null "y"', 'print "ok"']),
            umask=0o027)
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        # Content replaced, also by a shorter one; an append after a save.
        self.assertEqual(self.get("f.txt"), "new")
        self.assertEqual(self.get("g.txt"), "1 2+")
        # Permissions kept; a new file gets those of the umask.
        self.assertEqual(stat.S_IMODE(os.stat(self.path("p.txt")).st_mode), 0o640)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("n.txt")).st_mode), 0o640)
        # Links are followed and stay links, also a dangling one.
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(self.get("real/t.txt"), "new")
        self.assertTrue(os.path.islink(self.path("dangling")))
        self.assertEqual(self.get("real/none.txt"), "made")
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["none.txt", "t.txt"])
        # A file with two names is written in place: both see the change.
        self.assertEqual(self.get("h2.txt"), "new")
        # A device is written to, never replaced; one that refuses the
        # bytes gives write-failed.
        self.assertIn("*** Access Error: write failed: %/dev/full reason:", out)
        self.assertTrue(out.rstrip().endswith("ok"), out)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_links_that_lead_nowhere_are_refused_and_kept(self):
        # Two links that name each other, a link to itself, a link into a
        # directory that does not exist: every write is refused as open(2)
        # refuses it, and each link stays, leading where it led.
        links = {"loop1": "loop2", "loop2": "loop1", "self": "self", "lost": "nodir/x.txt"}
        for name, to in links.items():
            os.symlink(to, self.path(name))
        codes = [
            ('loop1', 'write %loop1 "x"', "Too many levels of symbolic links"),
            ('loop2', 'save %loop2 [1 2]', "Too many levels of symbolic links"),
            ('self', 'write/lines %self ["a" "b"]', "Too many levels of symbolic links"),
            ('self', 'write/binary %self #{00}', "Too many levels of symbolic links"),
            ('loop1', 'write/append %loop1 "y"', "Too many levels of symbolic links"),
            ('lost', 'write %lost "z"', "No such file or directory"),
        ]
        p = self.run_script("\n".join(f"print try [{code}]" for _, code, _ in codes) +
                            '\nprint "ok"')
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue(out.rstrip().endswith("ok"), out)
        for name, code, reason in codes:
            with self.subTest(code=code):
                self.assertIn(f'*** Access Error: cannot open: %{name} reason: "{reason}"', out)
        for name, to in links.items():
            with self.subTest(link=name):
                self.assertTrue(os.path.islink(self.path(name)))
                self.assertEqual(os.readlink(self.path(name)), to)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted([".zan", "script.zan"] + list(links)))

    def test_names_no_file_can_be_made_beside(self):
        # An empty name is refused at the open. The kernel's files take no
        # temporary file beside them, even from the superuser, but may be
        # written in place; one that refuses the write gives the system's
        # reason, never a made-up "No such file".
        p = self.run_script("\n".join([
            'print try [write %"" "x"]', 'print try [write/append %"" "x"]',
            'write %/proc/self/comm "zan-renamed"', 'prin read %/proc/self/comm',
            'print try [write %/proc/version "x"]', 'print "ok"']))
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(out.count(
            '*** Access Error: cannot open: %"" reason: "No such file or directory"'), 2, out)
        self.assertIn("\nzan-renamed\n", out)
        errors = [line for line in out.splitlines() if line.startswith("*** Access Error: ")]
        self.assertEqual(len(errors), 3, out)
        self.assertIn(": %/proc/version reason: ", errors[2])
        self.assertNotIn("No such file", errors[2])
        self.assertTrue(out.endswith("ok\n"), out)
        self.assertEqual(sorted(os.listdir(self.dir)), [".zan", "script.zan"])

    def test_a_name_as_long_as_the_system_allows_is_replaced_too(self):
        # The temporary file beside it must not need a longer name.
        name = "n" * 251 + ".txt"
        self.put(name, "old")
        p = self.run_script(f'write %{name} "new" print "done"')
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(self.get(name), "new")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([".zan", "script.zan", name]))


class SignalDuringWriteTest(ZanCase):
    """A termination signal in the middle of a whole-file write ends the
    process as that signal does and leaves no temporary file beside the
    target, whose old content (or absence) stays as it was."""

    def kill_mid_write(self, signo, pieces, old):
        """Runs a write of 16 * pieces bytes to t.txt and sends signo as soon
        as the temporary file appears; the return code, or None when the
        write was done before the signal could be sent."""
        if old is not None:
            self.put("t.txt", old)
        self.put("script.zan", "Zan []\n"
                 f's: append/dup make string! 0 "0123456789abcdef" {pieces}\n'
                 "write %t.txt s\n"
                 'print "done"\n')
        env = dict(os.environ, HOME=self.dir)
        env.pop("ZAN_LIBRARY_DIR", None)
        p = subprocess.Popen([ZAN, "script.zan"], cwd=self.dir, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
        sent = False
        while p.poll() is None:
            if any(name.startswith(".t.txt.") for name in os.listdir(self.dir)):
                os.kill(p.pid, signo)
                sent = True
                break
        out, err = p.communicate(timeout=60)
        if not sent:
            self.assertEqual(p.returncode, 0, err)
            return None
        return p.returncode

    def test_the_temporary_file_goes_with_the_process(self):
        for signo in (signal.SIGTERM, signal.SIGHUP):
            for old in ("old content\n", None):
                with self.subTest(signal=signo.name, existing=old is not None):
                    code = None
                    # A write that outran the polling is tried again larger.
                    for pieces in (2000000, 4000000, 8000000):
                        code = self.kill_mid_write(signo, pieces, old)
                        if code is not None:
                            break
                        os.remove(self.path("t.txt"))
                    self.assertIsNotNone(code, "every write ended before the signal")
                    self.assertEqual(code, -signo)
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     [".zan", "script.zan"] + (["t.txt"] if old else []))
                    if old is not None:
                        self.assertEqual(self.get("t.txt"), old)
                        os.remove(self.path("t.txt"))


def nobody():
    """The unprivileged user the permission cases run as (root only)."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to run zan as another user")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("no user nobody")


class PermissionTest(ZanCase):
    """Whole-file writes do what open(2) for writing does for the same user:
    the shell's `>` run as that user on a copy of each case is the oracle."""

    def setUp(self):
        super().setUp()
        self.user = nobody()
        # Both users reach the test's directory; HOME is the user's own.
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path(".zan"))
        os.chown(self.path(".zan"), self.user.pw_uid, self.user.pw_gid)

    def make(self, name, mode, owner, text="old\n"):
        self.put(name, text)
        os.chown(self.path(name), owner, owner)
        os.chmod(self.path(name), mode)
        return os.stat(self.path(name))

    def shell_allows(self, name, user):
        """Whether `printf x > name` succeeds for the user (on a copy)."""
        st = os.stat(self.path(name))
        copy = self.path("oracle-" + os.path.basename(name))
        self.put(os.path.relpath(copy, self.dir), "")
        os.chown(copy, st.st_uid, st.st_gid)
        os.chmod(copy, st.st_mode & 0o7777)

        def become():
            if user is not None:
                os.setgroups([])
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)

        rc = subprocess.run(["sh", "-c", f'printf x > "{copy}"'], stderr=subprocess.DEVNULL,
                            preexec_fn=become).returncode
        os.unlink(copy)
        return rc == 0

    def test_a_read_only_file_is_refused_as_open_refuses_it(self):
        uid = self.user.pw_uid
        os.mkdir(self.path("open"))
        os.chmod(self.path("open"), 0o777)
        cases = [  # (file, mode, owner, user running zan)
            ("open/mine.txt", 0o444, uid, self.user),
            ("open/roots.txt", 0o444, 0, self.user),
            ("open/root-own.txt", 0o444, 0, None),
        ]
        for name, mode, owner, user in cases:
            with self.subTest(name=name, user=user and user.pw_name):
                before = self.make(name, mode, owner)
                allowed = self.shell_allows(name, user)
                p = self.run_script(f'print try [write %{name} "new"] print "done"', user=user)
                out = p.stdout.decode()
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(out.rstrip().endswith("done"), out)
                after = os.stat(self.path(name))
                if allowed:
                    self.assertEqual(self.get(name), "new")
                else:
                    self.assertIn(f'*** Access Error: cannot open: %{name} reason: '
                                  '"Permission denied"', out)
                    self.assertEqual(self.get(name), "old\n")
                    self.assertEqual(after.st_ino, before.st_ino)
                self.assertEqual(stat.S_IMODE(after.st_mode), mode)
                self.assertEqual(after.st_uid, owner)
        # Root may write a read-only file, as its shell may.
        self.assertTrue(self.shell_allows("open/root-own.txt", None))
        self.assertEqual(sorted(os.listdir(self.path("open"))),
                         sorted(os.path.basename(n) for n, _, _, _ in cases))

    def test_a_file_that_may_be_written_but_not_replaced_is_written_in_place(self):
        # Someone else's file in a sticky directory (as /tmp), and someone
        # else's file that the user may write in a directory the user may
        # not write.
        os.mkdir(self.path("sticky"))
        os.chmod(self.path("sticky"), 0o1777)
        os.mkdir(self.path("closed"))
        os.chmod(self.path("closed"), 0o755)
        names = ["sticky/shared.txt", "closed/shared.txt"]
        befores = [self.make(n, 0o666, 0, "a longer old content\n") for n in names]
        p = self.run_script(" ".join(f'write %{n} "new"' for n in names) + ' print "done"',
                            user=self.user)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode().strip(), "done")
        for name, before in zip(names, befores):
            with self.subTest(name=name):
                after = os.stat(self.path(name))
                self.assertEqual(self.get(name), "new")
                self.assertEqual((after.st_ino, after.st_uid), (before.st_ino, 0))
                self.assertEqual(stat.S_IMODE(after.st_mode), 0o666)
        self.assertEqual(os.listdir(self.path("sticky")), ["shared.txt"])

    def test_the_users_own_file_is_replaced_whole(self):
        # Where the user owns the file and may write the directory, the new
        # content comes by rename: a new inode, the old mode.
        os.mkdir(self.path("own"))
        os.chown(self.path("own"), self.user.pw_uid, self.user.pw_gid)
        before = self.make("own/f.txt", 0o640, self.user.pw_uid)
        p = self.run_script('write %own/f.txt "new" print "done"', user=self.user)
        self.assertEqual(p.returncode, 0, p.stderr)
        after = os.stat(self.path("own/f.txt"))
        self.assertEqual(self.get("own/f.txt"), "new")
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid), (0o640, self.user.pw_uid))
        self.assertEqual(os.listdir(self.path("own")), ["f.txt"])

    def test_a_read_error_gives_the_systems_reason(self):
        self.make("secret.txt", 0o600, 0)
        os.mkdir(self.path("adir"))
        long_name = "x" * 300
        p = self.run_script("\n".join([
            "print try [read %secret.txt]", "print try [read %adir]",
            f"print try [read %{long_name}]", "print try [read %missing.txt]",
            "print try [read/binary %adir]", "print try [read/lines %secret.txt]"]),
            user=self.user)
        out = p.stdout.decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        for reason in ['cannot open: %secret.txt reason: "Permission denied"',
                       'cannot open: %adir reason: "Is a directory"',
                       f'cannot open: %{long_name[:79]}',
                       'cannot open: %missing.txt reason: "No such file or directory"']:
            self.assertIn("*** Access Error: " + reason, out)
        self.assertIn(' reason: "File name too long"', out)
        self.assertEqual(out.count("*** Access Error: cannot open:"), 6, out)


class RenameAcrossFileSystemsTest(ZanCase):
    """rename to another file system moves a file as a copy (bytes, mode,
    times) and then removes the old name, and a symbolic link as a new link
    to the same place; a move that cannot be finished leaves the file where
    it was and no part of it at the new name."""

    def setUp(self):
        super().setUp()
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(self.dir).st_dev:
            self.skipTest("no second file system at /dev/shm")
        self.other = tempfile.TemporaryDirectory(dir="/dev/shm")

    def tearDown(self):
        if hasattr(self, "other"):
            self.other.cleanup()
        super().tearDown()

    def there(self, name):
        return os.path.join(self.other.name, name)

    def test_a_file_moves_and_directories_and_existing_names_stay(self):
        self.put("a.txt", "moved\n")
        os.chmod(self.path("a.txt"), 0o640)
        os.utime(self.path("a.txt"), (1577934245, 1577934245))
        self.put("b.txt", "kept\n")
        with open(self.there("b.txt"), "w") as f:
            f.write("already there\n")
        os.mkdir(self.path("d"))
        os.symlink("b.txt", self.path("link"))
        p = self.run_script("\n".join([
            f'print rename %a.txt %{self.there("a.txt")}',
            f'print rename %b.txt %{self.there("b.txt")}',
            f'print rename %d/ %{self.there("d/")}',
            f'print rename %link %{self.there("link")}']))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode().split(), ["true", "false", "false", "true"])
        self.assertFalse(os.path.lexists(self.path("link")))
        self.assertEqual(os.readlink(self.there("link")), "b.txt")
        self.assertFalse(os.path.exists(self.path("a.txt")))
        with open(self.there("a.txt")) as f:
            self.assertEqual(f.read(), "moved\n")
        st = os.stat(self.there("a.txt"))
        self.assertEqual((stat.S_IMODE(st.st_mode), int(st.st_mtime)), (0o640, 1577934245))
        self.assertEqual(self.get("b.txt"), "kept\n")
        with open(self.there("b.txt")) as f:
            self.assertEqual(f.read(), "already there\n")
        self.assertTrue(os.path.isdir(self.path("d")))
        self.assertFalse(os.path.exists(self.there("d")))

    def test_a_copy_that_fails_leaves_the_file_in_place(self):
        data = os.urandom(3 * LIMIT)
        with open(self.path("big.bin"), "wb") as f:
            f.write(data)
        p = self.run_script(f'print rename %big.bin %{self.there("big.bin")}', limit=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode().split(), ["false"])
        with open(self.path("big.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertFalse(os.path.exists(self.there("big.bin")))


class DescriptorNameTest(ZanCase):
    """A name that reaches a descriptor of the process (/dev/stdout, /dev/fd/N,
    /proc/self/fd/N, a link to one) is written where that descriptor stands,
    as printing does: nothing printed before or after is lost."""

    SCRIPT = "\n".join([
        'print "1 print"', 'write %/dev/stdout "2 dev-stdout^/"', 'print "3 print"',
        'write %/dev/fd/1 "4 dev-fd^/"', 'write %/proc/self/fd/1 "5 proc-self-fd^/"',
        'write/append %/dev/stdout "6 append^/"', 'write %out-link "7 link^/"',
        'write/lines %/dev/stdout ["8 lines"]', 'write %/dev/stderr "to stderr"',
        'print "9 print"'])
    EXPECTED = "".join(f"{line}\n" for line in [
        "1 print", "2 dev-stdout", "3 print", "4 dev-fd", "5 proc-self-fd", "6 append",
        "7 link", "8 lines", "9 print"])

    def setUp(self):
        super().setUp()
        os.symlink("/dev/stdout", self.path("out-link"))

    def test_standard_output_on_a_pipe(self):
        p = self.run_script(self.SCRIPT)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode(), self.EXPECTED)
        self.assertEqual(p.stderr.decode(), "to stderr")

    def test_standard_output_redirected_to_a_file(self):
        # Also a file that held something before: the output goes after it,
        # as it would with >>, and the file is the same file throughout.
        self.put("out.txt", "0 before\n")
        before = os.stat(self.path("out.txt"))
        with open(self.path("out.txt"), "a") as out:
            p = self.run_script(self.SCRIPT, stdout=out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.get("out.txt"), "0 before\n" + self.EXPECTED)
        self.assertEqual(os.stat(self.path("out.txt")).st_ino, before.st_ino)
        self.assertTrue(os.path.islink(self.path("out-link")))


class StandardInputTest(ZanCase):
    # More than one read of standard input (4 KB), so that input has taken
    # bytes past its line.
    REST = "".join(f"r\u00e9cord {i} \U0001f600\n" for i in range(600))

    def test_a_read_of_standard_input_after_input_loses_nothing(self):
        # (script after the first input, what it prints): the bytes input
        # had already taken from the pipe come first in the read.
        cases = [
            ("t: read %/dev/stdin print [x length? t equal? t rest]",
             f"first {len(self.REST)} true"),
            ("t: read/lines %/dev/fd/0 print [x length? t equal? t split trim/tail rest lf]",
             "first 600 true"),
            # Nine bytes: "r", two of the accented letter, "cord 0".
            ("b: read/binary/part %/dev/stdin 9 y: input print [x mold to-string b mold y]",
             'first "r\u00e9cord 0" " \U0001f600"'),
        ]
        for code, expected in fewer_under_stress(cases, 2):
            with self.subTest(code=code):
                self.put("script.zan", "Zan []\nrest: read %rest.txt\nx: input\n" + code + "\n")
                self.put("rest.txt", self.REST)
                env = dict(os.environ, HOME=self.dir)
                p = subprocess.run([ZAN, "script.zan"], cwd=self.dir, env=env,
                                   input=("first\n" + self.REST).encode(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout.decode(), expected + "\n")


class StandardOutputTest(ZanCase):
    MESSAGE = b"*** Output error: cannot write to standard output: "

    def run_shell(self, redirect, piped_input=None):
        self.put("script.zan", 'Zan []\nprint "lost"\nwrite %after.txt "ran"\n')
        env = dict(os.environ, HOME=self.dir)
        env.pop("ZAN_LIBRARY_DIR", None)
        command = f'"{ZAN}" {"" if piped_input else "script.zan"} {redirect}'
        return subprocess.run(["sh", "-c", command], cwd=self.dir, env=env, input=piped_input,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)

    def test_a_failed_write_to_standard_output_ends_the_process(self):
        cases = [
            (">/dev/full", None, b"No space left on device"),
            (">&-", None, b"Bad file descriptor"),
            (">/dev/full", b'print "lost"\nwrite %after.txt "ran"\n', b"No space left"),
        ]
        for redirect, piped, reason in fewer_under_stress(cases, 2):
            with self.subTest(redirect=redirect, piped=piped is not None):
                p = self.run_shell(redirect, piped)
                self.assertEqual(p.returncode, 74)
                self.assertIn(self.MESSAGE + reason, p.stderr)
                self.assertEqual(p.stderr.count(self.MESSAGE), 1)
                # The process stopped at the lost output: nothing after it ran.
                self.assertFalse(os.path.exists(self.path("after.txt")))


if __name__ == "__main__":
    ZAN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
