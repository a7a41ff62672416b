// The process layer: runtime error numbers of faults, the report, and the
// ways the process ends.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include "boot/process.h"
#include "runtime/core/interrupt.h"
#include "runtime/eval/interp/interp.h"

namespace zan {
namespace {

// Each row gives a signal, its si_code and whether the faulting address lies near the stack, with
// the runtime error number fault_error_number must answer. SIGINT maps to 0, SIGABRT to 98, and an
// unlisted signal such as SIGUSR1 to 99.
TEST(Process, FaultNumbers) {
    struct Case {
        int signo, code;
        bool near_stack;
        int number;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 1},  {SIGSEGV, SEGV_ACCERR, true, 19},
        {SIGBUS, BUS_ADRALN, false, 2},    {SIGBUS, BUS_ADRERR, false, 27},
        {SIGBUS, 0, false, 34},            {SIGTRAP, TRAP_BRKPT, false, 3},
        {SIGTRAP, TRAP_TRACE, false, 4},   {SIGFPE, FPE_INTDIV, false, 13},
        {SIGFPE, FPE_INTOVF, false, 14},   {SIGFPE, FPE_FLTDIV, false, 7},
        {SIGFPE, FPE_FLTOVF, false, 10},   {SIGFPE, FPE_FLTUND, false, 12},
        {SIGFPE, FPE_FLTRES, false, 8},    {SIGFPE, FPE_FLTINV, false, 9},
        {SIGFPE, FPE_FLTSUB, false, 5},    {SIGILL, ILL_ILLOPC, false, 17},
        {SIGILL, ILL_PRVOPC, false, 15},   {SIGILL, ILL_ILLOPN, false, 23},
        {SIGILL, ILL_COPROC, false, 26},   {SIGABRT, 0, false, 98},
        {SIGINT, 0, false, 0},             {SIGUSR1, 0, false, 99},
    };
    // Every row runs on the same source line, so the streamed signal and code are what identify a
    // failing row.
    for (const Case& c : cases)
        EXPECT_EQ(fault_error_number(c.signo, c.code, c.near_stack), c.number)
            << "signal " << c.signo << " code " << c.code;
}

TEST(Process, ReportHasTheNumberTheMessageAndA64BitAddress) {
    // The report is a blank line, the number with its message, then the address as 16 upper-case
    // hex digits with an h suffix. For example, 0x55D0C2A1B3F4 has 12 digits and gets four leading
    // zeros.
    EXPECT_EQ(runtime_error_report(13, 0x55D0C2A1B3F4u),
              "\n*** Runtime Error 13: integer divide by zero\n*** at: 000055D0C2A1B3F4h\n");
    EXPECT_EQ(runtime_error_report(95, 0),
              "\n*** Runtime Error 95: no CATCH for THROW\n*** at: 0000000000000000h\n");
    // Number 77 has no message, so the report falls back to the unknown-code text; number 0 gives
    // no report at all.
    EXPECT_EQ(runtime_error_report(77, 1),
              "\n*** Runtime Error 77: unknown error code!\n*** at: 0000000000000001h\n");
    EXPECT_EQ(runtime_error_report(0, 5), "");
    EXPECT_STREQ(runtime_error_message(6), "float denormal operan");
    EXPECT_STREQ(runtime_error_message(101), "no value matched in SWITCH");
    // The message lookup itself answers nullptr for a number without a text. Only
    // runtime_error_report substitutes the unknown-code line.
    EXPECT_EQ(runtime_error_message(35), nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
// Being volatile, the divisor is read at run time, so the compiler cannot fold 7 / 0 away and the
// division really traps.
volatile int g_zero = 0;

int divide(int a) { return a / g_zero; }

// Recursion without end, through a pointer the compiler cannot see through.
int (*volatile g_deep)(int);
// Each frame keeps 256 bytes live and calls onward through the volatile pointer. Adding pad[0]
// after the call means the call is not the last action, so frames pile up until the stack is
// exhausted.
int deep(int n) {
    volatile char pad[256];
    pad[0] = static_cast<char>(n);
    return g_deep(n + 1) + pad[0];
}

TEST(ProcessDeathTest, IntegerDivisionByZeroEndsWithItsNumber) {
    // The "threadsafe" death-test style runs the statement in a freshly started copy of the test
    // binary. The handlers installed inside each EXPECT_EXIT block therefore reach only that
    // child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler turns the SIGFPE raised by divide(7) into exit status 13, so std::exit never
    // receives a quotient.
    EXPECT_EXIT(
        {
            process_install_fault_handlers();
            std::exit(divide(7));
        },
        ::testing::ExitedWithCode(13), "");
}

TEST(ProcessDeathTest, StackOverflowIsNumber19) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No frame of deep ever returns; the child can only end through the fault handler, which must
    // exit with 19.
    EXPECT_EXIT(
        {
            process_install_fault_handlers();
            g_deep = deep;
            std::exit(deep(0));
        },
        ::testing::ExitedWithCode(19), "");
}

// A write into the guard below the evaluation's big stack, made while on
// that stack, is reported as a stack overflow too.
TEST(ProcessDeathTest, FaultInTheEvaluationStacksGuardIsNumber19) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            process_install_fault_handlers();
            interp_run_on_big_stack([] {
                // interp_big_stack_low is the lowest address of the evaluation's stack, so 512
                // bytes below it is inside the guard. The write must end the child with 19 before
                // std::exit(3) is reached.
                auto* below = reinterpret_cast<volatile char*>(interp_big_stack_low() - 512);
                *below = 1;
            });
            std::exit(3);
        },
        ::testing::ExitedWithCode(19), "");
}
#endif

TEST(ProcessDeathTest, CtrlCIsNotedAndASecondOneEndsWithStatus130) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first one is left for the evaluator: the process goes on.
    EXPECT_EXIT(
        {
            g_interrupt_pending = 0;
            process_install_fault_handlers();
            ::raise(SIGINT);
            std::exit(g_interrupt_pending ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "^$");
    // The second SIGINT arrives while the first is still pending, which ends the child with
    // INTERRUPTED_STATUS before std::exit(3) and with nothing printed.
    EXPECT_EXIT(
        {
            g_interrupt_pending = 0;
            process_install_fault_handlers();
            ::raise(SIGINT);
            ::raise(SIGINT);
            std::exit(3);
        },
        ::testing::ExitedWithCode(INTERRUPTED_STATUS), "^$");
}

TEST(ProcessDeathTest, RuntimeErrorExitsWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // sys_runtime_error exits with the error number as the status. Number 0 exits with status 0
    // and silent stderr, matching the empty report for 0.
    EXPECT_EXIT(sys_runtime_error(95, 0), ::testing::ExitedWithCode(95), "");
    EXPECT_EXIT(sys_runtime_error(0, 0), ::testing::ExitedWithCode(0), "^$");
}

TEST(ProcessDeathTest, BootFailureIsNeverStatus0) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The backslashes escape the asterisks, because the third argument is a regular expression
    // matched against the child's stderr.
    EXPECT_EXIT(boot_fail("routine not registered: x"),
                ::testing::ExitedWithCode(BOOT_FAILURE_STATUS),
                "\\*\\*\\* Boot: routine not registered: x");
    // A failed boot must never be mistaken for success by whatever runs the process.
    EXPECT_NE(BOOT_FAILURE_STATUS, 0);
}

}  // namespace
}  // namespace zan
