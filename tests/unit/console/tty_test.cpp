// Standard input as bytes, raw mode and its restoring, on pipes and
// pseudo-terminals.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "console/console_routines.h"
#include "runtime/core/errors.h"
#include "runtime/terminal/terminal_tty.h"

namespace zan::console {
namespace {

// Owns both ends of a pipe, with -1 marking a closed end. close_write lets the reader see end of
// file, and the destructor closes whatever is still open.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        close_write();
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    // The whole string must go out in a single write, or the test stops.
    void put(const std::string& s) { ASSERT_EQ(::write(fds_[1], s.data(), s.size()), (ssize_t)s.size()); }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    int in() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// A pseudo-terminal: the master side and the opened slave.
class Pty {
public:
    // grantpt and unlockpt must both succeed before the slave can be opened. O_NOCTTY keeps the
    // terminal from becoming the test process's controlling terminal.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        name_ = ::ptsname(master_);
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
    }
    // The slave is closed before the master.
    ~Pty() {
        if (slave_ >= 0) ::close(slave_);
        close_master();
    }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& name() const { return name_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// A wait of -1 has no limit, while 10 is a limit after which BYTE_TIMEOUT is answered. Once the
// writer has closed and the buffer is drained, BYTE_END is answered and ended() stays true.
TEST(FdBytes, ReadsBlocksAndHandsOutBytes) {
    Pipe p;
    p.put("ab");
    FdBytes in(p.in());
    EXPECT_EQ(in.next_byte(-1), 'a');
    EXPECT_EQ(in.next_byte(-1), 'b');
    // Nothing there yet: a limited wait times out.
    EXPECT_EQ(in.next_byte(10), BYTE_TIMEOUT);
    p.put("c");
    p.close_write();
    EXPECT_EQ(in.next_byte(10), 'c');
    EXPECT_EQ(in.next_byte(-1), BYTE_END);
    EXPECT_TRUE(in.ended());
    // Final: answered at once, limited or not.
    EXPECT_EQ(in.next_byte(-1), BYTE_END);
    EXPECT_EQ(in.next_byte(10), BYTE_END);
}

TEST(FdBytes, BytesGivenBackComeFirstInOrder) {
    Pipe p;
    p.put("xyz");
    FdBytes in(p.in());
    EXPECT_EQ(in.next_byte(-1), 'x');
    // unread gives back x, and push_front puts "12" ahead of it, so the bytes come out as 1, 2, x,
    // y, z.
    in.unread('x');
    in.push_front("12");
    std::string got;
    for (int k = 0; k < 5; k++) got.push_back(static_cast<char>(in.next_byte(-1)));
    EXPECT_EQ(got, "12xyz");
}

TEST(FdBytes, ReadSomeTakesWhatIsBufferedFirst) {
    Pipe p;
    p.put("hello");
    p.close_write();
    FdBytes in(p.in());
    // The first read may buffer all of "hello". read_some drains that buffer first ("ell", then
    // "o") and then answers 0 at the end.
    EXPECT_EQ(in.next_byte(-1), 'h');
    u8 buf[16];
    ASSERT_EQ(in.read_some(buf, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "ell");
    ASSERT_EQ(in.read_some(buf, 16), 1u);
    EXPECT_EQ(buf[0], 'o');
    EXPECT_EQ(in.read_some(buf, 16), 0u);
}

TEST(FdBytes, AWakePipeStopsTheWait) {
    Pipe data, wake;
    wake.put("!");
    FdBytes in(data.in());
    in.set_wake_fd(wake.in());
    // A byte on the wake descriptor ends an unlimited wait with BYTE_WAKE even though no data has
    // come.
    EXPECT_EQ(in.next_byte(-1), BYTE_WAKE);
    // Input that is there is read before a size change.
    data.put("k");
    EXPECT_EQ(in.next_byte(-1), 'k');
}

TEST(FdBytes, AHungUpTerminalEndsTheInputWithoutSpinning) {
    Pty t;
    FdBytes in(t.slave());
    // Raw mode delivers "a\r" byte by byte, without waiting for a line and without turning \r into
    // \n.
    ASSERT_TRUE(tty_enter_raw(t.slave()));
    ASSERT_EQ(::write(t.master(), "a\r", 2), 2);
    EXPECT_EQ(in.next_byte(-1), 'a');
    EXPECT_EQ(in.next_byte(-1), '\r');
    tty_restore();
    t.close_master();
    // The read fails with EIO (or gives 0): the end, once and for all.
    EXPECT_EQ(in.next_byte(-1), BYTE_END);
    EXPECT_EQ(in.next_byte(-1), BYTE_END);
    EXPECT_TRUE(in.ended());
    // A hang-up is an end, not a failure to report.
    EXPECT_EQ(in.take_error(), 0);
}

TEST(FdBytes, AReadThatFailsEndsTheInputAndKeepsItsReason) {
    // Reading from a directory descriptor fails with EISDIR, giving a read failure without any
    // terminal.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    FdBytes in(fd);
    EXPECT_EQ(in.next_byte(-1), BYTE_END);
    EXPECT_TRUE(in.ended());
    u8 buf[4];
    EXPECT_EQ(in.read_some(buf, sizeof buf), 0u);
    // The reason is given once.
    EXPECT_EQ(in.take_error(), EISDIR);
    EXPECT_EQ(in.take_error(), 0);
    ::close(fd);
}

TEST(FdBytes, PipedLinesThroughTheLineReader) {
    Pipe p;
    p.put("first\nsecond");
    p.close_write();
    FdBytes in(p.in());
    std::u32string line;
    // The last line needs no newline: "second" is still returned, and only the next call answers
    // false.
    ASSERT_TRUE(read_line_utf8(in, line));
    EXPECT_EQ(line, U"first");
    ASSERT_TRUE(read_line_utf8(in, line));
    EXPECT_EQ(line, U"second");
    EXPECT_FALSE(read_line_utf8(in, line));
}

TEST(RawMode, EntersAndRestores) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    ASSERT_TRUE(tty_enter_raw(t.slave()));
    EXPECT_TRUE(tty_raw_on());
    termios raw;
    ASSERT_EQ(::tcgetattr(t.slave(), &raw), 0);
    // Raw mode turns off canonical input, echo, signal keys, extended input processing, flow
    // control and CR-to-NL mapping. VMIN 1 makes each read return as soon as one byte is there.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    // Output processing stays on.
    EXPECT_EQ(raw.c_oflag, before.c_oflag);
    tty_restore();
    EXPECT_FALSE(tty_raw_on());
    termios after;
    ASSERT_EQ(::tcgetattr(t.slave(), &after), 0);
    // tty_restore puts back the local and input flags captured before raw mode.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(RawMode, SwitchingKeepsTypeAhead) {
    Pty t;
    ASSERT_EQ(::write(t.master(), "typed", 5), 5);
    // The bytes typed before raw mode must survive entering it, leaving it and entering again, so
    // changing modes must not flush pending input.
    ASSERT_TRUE(tty_enter_raw(t.slave()));
    tty_restore();
    ASSERT_TRUE(tty_enter_raw(t.slave()));
    FdBytes in(t.slave());
    std::string got;
    for (int k = 0; k < 5; k++) got.push_back(static_cast<char>(in.next_byte(1000)));
    tty_restore();
    EXPECT_EQ(got, "typed");
}

// Raw mode entered again while it is on: the holder lends the terminal,
// in the waiting mode asked for, and gets it back as it had it.
int g_lent = 0, g_given_back = 0;

TEST(RawMode, NestsLendingAndGivingBackTheTerminal) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    g_lent = g_given_back = 0;
    // The outer raw mode is entered with false, which leaves VMIN 0 as checked below. The hooks
    // are set only after it, so they see only the nested entry.
    ASSERT_TRUE(tty_enter_raw(t.slave(), false));
    tty_set_lend_hooks([] { g_lent++; }, [] { g_given_back++; });
    termios mode;
    // The nested entry calls the lend hook once and switches to VMIN 1.
    ASSERT_TRUE(tty_enter_raw(t.slave(), true));
    EXPECT_TRUE(tty_raw_on());
    EXPECT_EQ(g_lent, 1);
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_cc[VMIN], 1);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
    // The first restore calls the give-back hook and returns to the holder's VMIN 0 mode, still
    // raw.
    tty_restore();
    EXPECT_EQ(g_given_back, 1);
    EXPECT_TRUE(tty_raw_on());
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_cc[VMIN], 0);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
    tty_restore();
    // The hooks are cleared so later tests run without them. g_lent stays 1 because the outer
    // restore lends nothing.
    tty_set_lend_hooks(nullptr, nullptr);
    EXPECT_FALSE(tty_raw_on());
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_lflag, before.c_lflag);
    EXPECT_EQ(g_lent, 1);
}

// A view's raw mode keeps Ctrl-C a signal, and only that key; a line
// edited inside it takes Ctrl-C as a key again until it gives the terminal
// back.
TEST(RawMode, CtrlCStaysASignalOnlyWhereAsked) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    termios mode;
    ASSERT_TRUE(tty_enter_raw(t.slave(), true));
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & ISIG, 0u);
    tty_restore();

    // The third argument keeps ISIG with NOFLSH, but only Ctrl-C (VINTR 3) stays a signal key:
    // VQUIT and VSUSP are disabled.
    ASSERT_TRUE(tty_enter_raw(t.slave(), false, true));
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ISIG | NOFLSH), static_cast<tcflag_t>(ISIG | NOFLSH));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(mode.c_cc[VINTR], 3);
    EXPECT_EQ(mode.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(mode.c_cc[VSUSP], _POSIX_VDISABLE);
    // A nested entry with true drops ISIG until its restore, which brings ISIG back for the outer
    // mode.
    ASSERT_TRUE(tty_enter_raw(t.slave(), true));
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & ISIG, 0u);
    tty_restore();
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_NE(mode.c_lflag & ISIG, 0u);
    // The outer restore puts back the original local flags and the quit and suspend keys.
    tty_restore();
    ASSERT_EQ(::tcgetattr(t.slave(), &mode), 0);
    EXPECT_EQ(mode.c_lflag, before.c_lflag);
    EXPECT_EQ(mode.c_cc[VQUIT], before.c_cc[VQUIT]);
    EXPECT_EQ(mode.c_cc[VSUSP], before.c_cc[VSUSP]);
}

TEST(RawMode, DiscardingDropsWhatWasNotReadYet) {
    Pty t;
    ASSERT_TRUE(tty_enter_raw(t.slave(), false));
    ASSERT_EQ(::write(t.master(), "\x1b[2;1R", 6), 6);
    ::usleep(20000);
    tty_discard_input(t.slave());
    char c;
    // With VMIN 0 a read of the emptied input returns 0 at once, or -1, but no byte.
    EXPECT_LE(::read(t.slave(), &c, 1), 0);
    tty_restore();
}

TEST(RawMode, NotATerminal) {
    Pipe p;
    // A pipe is not a terminal, so raw mode is refused and not recorded as on.
    EXPECT_FALSE(tty_enter_raw(p.in()));
    EXPECT_FALSE(tty_raw_on());
}

// A child enters raw mode and is ended by a signal; the terminal's mode is
// back afterwards.
void expect_restored_after(int signo) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The forked child shares the pseudo-terminal, so the parent can read the slave's modes after
    // the child is gone.
    if (pid == 0) {
        tty_install_handlers();
        if (!tty_enter_raw(t.slave())) ::_exit(3);
        ::raise(signo);
        ::_exit(4);   // not reached: the signal's default action ends it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The child must die of the signal itself, which shows that the handler restored the modes and
    // then let the default action end the process.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signo);
    termios after;
    ASSERT_EQ(::tcgetattr(t.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(RawMode, RestoredOnSigterm) { expect_restored_after(SIGTERM); }
TEST(RawMode, RestoredOnSighup) { expect_restored_after(SIGHUP); }

// The bytes that undo a holder's modes are written when a signal ends the
// process, even in the middle of a nested raw mode.
TEST(RawMode, RestoreBytesAreWrittenWhenASignalEndsTheProcess) {
    for (int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signo);
        Pty t;
        int out_w[2];
        ASSERT_EQ(::pipe(out_w), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(out_w[0]);
            rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT dumps no core
            tty_install_handlers();
            // The child nests a raw mode with true inside one with false. Its restore bytes go to
            // the pipe, which the parent reads after the child is killed.
            if (!tty_enter_raw(t.slave(), false) || !tty_enter_raw(t.slave())) ::_exit(3);
            tty_set_restore_bytes(out_w[1], "modes off");
            ::raise(signo);
            ::_exit(4);
        }
        ::close(out_w[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signo);
        char buf[32] = {};
        ssize_t n = ::read(out_w[0], buf, sizeof buf);
        ::close(out_w[0]);
        // The bytes must arrive exactly as set, whatever the signal, and even with the nested mode
        // still open.
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "modes off");
    }
}

TEST(RawMode, RestoredAtExit) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tty_install_handlers();
        if (!tty_enter_raw(t.slave())) ::_exit(3);
        // std::exit runs the exit handlers, so the modes must be back even though tty_restore is
        // never called.
        std::exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    termios after;
    ASSERT_EQ(::tcgetattr(t.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// A fault below the language ends the process without the exit handlers:
// the terminal's mode and the holder's undoing bytes come back all the same.
TEST(RawMode, RestoredOnAFatalRuntimeError) {
    Pty t;
    termios before;
    ASSERT_EQ(::tcgetattr(t.slave(), &before), 0);
    int out_w[2];
    ASSERT_EQ(::pipe(out_w), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out_w[0]);
        ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        tty_install_handlers();
        if (!tty_enter_raw(t.slave())) ::_exit(3);
        tty_set_restore_bytes(out_w[1], "modes off");
        // runtime_fatal ends the child with status 101. Both the restore bytes and the terminal
        // modes must still come back.
        runtime_fatal(101, "a fault");
    }
    ::close(out_w[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 101);
    char buf[32] = {};
    ssize_t n = ::read(out_w[0], buf, sizeof buf);
    ::close(out_w[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "modes off");
    termios after;
    ASSERT_EQ(::tcgetattr(t.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(Terminal, WindowSize) {
    Pty t;
    winsize ws{};
    ws.ws_col = 57;
    ws.ws_row = 13;
    // A size set through the master must be read back from the slave; a pipe has no window size,
    // so the query fails.
    ASSERT_EQ(::ioctl(t.master(), TIOCSWINSZ, &ws), 0);
    int c = 0, r = 0;
    ASSERT_TRUE(tty_window_size(t.slave(), &c, &r));
    EXPECT_EQ(c, 57);
    EXPECT_EQ(r, 13);
    Pipe p;
    EXPECT_FALSE(tty_window_size(p.in(), &c, &r));
}

TEST(Terminal, CursorColumnQueryKeepsTheKeysAroundTheAnswer) {
    Pipe p;
    p.put("ab\x1b[12;7Rcd");
    int sink = ::open("/dev/null", O_WRONLY);
    FdBytes in(p.in());
    // The answer follows the ESC [ row ; column R shape, and the result is 0-based: column 7 gives
    // 6. The keys before and after the answer, "ab" and "cd", stay in order for later reads.
    EXPECT_EQ(tty_query_cursor_column(in, sink, 1000), 6);
    std::string rest;
    for (int k = 0; k < 4; k++) rest.push_back(static_cast<char>(in.next_byte(100)));
    EXPECT_EQ(rest, "abcd");
    // No answer: -1, and what came stays.
    p.put("zz");
    // Without an answer the query gives -1 after the wait, and the bytes that came ("zz") can
    // still be read.
    EXPECT_EQ(tty_query_cursor_column(in, sink, 50), -1);
    EXPECT_EQ(in.next_byte(10), 'z');
    EXPECT_EQ(in.next_byte(10), 'z');
    ::close(sink);
}

}  // namespace
}  // namespace zan::console
