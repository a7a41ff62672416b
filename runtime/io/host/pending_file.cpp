#include "runtime/io/host/pending_file.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zan {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The name is written only while the signals are held back, and read only
// by the handler.
char g_name[PATH_MAX + 1];
volatile sig_atomic_t g_noted = 0;
// Set by the handler before it removes the file.
volatile sig_atomic_t g_taken = 0;
// Set while a thread makes the file and notes its name. Holding the
// signals back covers that thread only: a signal sent to the process may
// reach another thread, whose handler then waits for the name.
std::atomic<int> g_creating{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_installed = false;
struct sigaction g_previous[kSignalCount];

// Removes the pending file, then lets the signal do what it did before:
// the handler that was there runs, or the default action ends the process
// with the signal's status. Only async-signal-safe calls.
void on_termination(int signo, siginfo_t* info, void* context) {
    int saved_errno = errno;
    for (int k = 0; k < 1000 && g_creating.load(); k++) {
        struct timespec step = {0, 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    if (g_noted) {
        g_taken = 1;
        unlink(g_name);
        g_noted = 0;
    }
    for (int k = 0; k < kSignalCount; k++) {
        if (kSignals[k] != signo) continue;
        struct sigaction& prev = g_previous[k];
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(signo, info, context);
        } else if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL &&
                   prev.sa_handler != SIG_IGN && prev.sa_handler) {
            prev.sa_handler(signo);
        } else {
            struct sigaction dfl;
            std::memset(&dfl, 0, sizeof dfl);
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(signo, &dfl, nullptr);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signo);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            raise(signo);
        }
    }
    errno = saved_errno;
}

// Puts the handler on each signal that is not ignored (an ignored signal
// ends nothing, so the file must stay until the write is done with it),
// once: a handler put on later by someone else (which may run ours as the
// one before it) is left alone.
void install() {
    if (g_installed) return;
    for (int k = 0; k < kSignalCount; k++) {
        struct sigaction current;
        if (sigaction(kSignals[k], nullptr, &current) != 0) continue;
        bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
        if (ignored) continue;
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_sigaction = on_termination;
        act.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&act.sa_mask);
        for (int s : kSignals) sigaddset(&act.sa_mask, s);
        g_previous[k] = current;
        sigaction(kSignals[k], &act, nullptr);
    }
    g_installed = true;
}

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

int pending_file_create(char* pattern, int flags) {
    sigset_t set = termination_set(), old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    install();
    g_creating.store(1);
    int fd = mkostemp(pattern, flags);
    int err = errno;
    if (fd >= 0 && std::strlen(pattern) < sizeof g_name) {
        std::memcpy(g_name, pattern, std::strlen(pattern) + 1);
        g_noted = 1;
    }
    g_creating.store(0);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return fd;
}

void pending_file_clear() { g_noted = 0; }

void pending_file_await_end() {
    for (int k = 0; k < 200 && g_taken; k++) {
        struct timespec step = {0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

}  // namespace zan
