// The big machine stack: the interpreter recurses on the machine stack for
// every nested call, so evaluation runs on a stack large enough for the
// deepest nesting that the data and call stacks allow (they raise
// stack-overflow first). It is a region of our own, switched to on the
// calling thread: the process keeps one thread, so the collector's page
// protections never have another processor's address translations to flush.
#include <sys/mman.h>

#include <cstdint>
#include <exception>

#include "runtime/core/errors.h"
#include "runtime/eval/interp/interp.h"

// The address sanitizer is told of every switch (the fuzz targets' compiler
// names it by feature, not by macro).
#if defined(__SANITIZE_ADDRESS__)
#define ZAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ZAN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define ZAN_FIBER_NOTES 1
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

// Saves the callee-saved registers and the floating-point control words on
// the current stack, stores its pointer in *from, and resumes the stack
// whose pointer is to (saved the same way, or laid out by enter_fresh).
extern "C" void zan_stack_switch(void** from, void* to);
asm(R"(
    .text
    .globl zan_stack_switch
    .type zan_stack_switch, @function
zan_stack_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size zan_stack_switch, .-zan_stack_switch
)");

namespace zan {

namespace {

// 1 GiB of address space; pages are committed only as the stack grows.
// Smaller sizes are tried when the system refuses the reservation.
constexpr size_t BIG_STACK_SIZES[] = {size_t(1) << 30, size_t(256) << 20, size_t(64) << 20};
// Never readable or writable: a fault there is a machine stack overflow.
constexpr size_t GUARD_SIZE = 64 * 1024;

struct BigStack {
    char* low = nullptr;  // lowest usable byte, just above the guard
    size_t size = 0;      // usable bytes
    bool on = false;      // running on it now
};
thread_local BigStack t_stack;

// One hand-over: what to run, and what it let out.
struct HandOver {
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    std::exception_ptr error;
    void* caller_sp = nullptr;
    void* callee_sp = nullptr;
#ifdef ZAN_FIBER_NOTES
    void* caller_fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    size_t caller_size = 0;
#endif
};
thread_local HandOver* t_hand_over = nullptr;

void make_stack() {
    for (size_t size : BIG_STACK_SIZES) {
        void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mem == MAP_FAILED) continue;
        if (::mprotect(mem, GUARD_SIZE, PROT_NONE) != 0) {
            ::munmap(mem, size);
            continue;
        }
        // Never unmapped: the thread keeps it until the process ends.
        t_stack.low = static_cast<char*>(mem) + GUARD_SIZE;
        t_stack.size = size - GUARD_SIZE;
#ifdef VALGRIND_STACK_REGISTER
        VALGRIND_STACK_REGISTER(t_stack.low, t_stack.low + t_stack.size);
#endif
        return;
    }
    runtime_fatal(94, "out of memory (evaluation stack)");
}

#ifdef ZAN_FIBER_NOTES
// The bytes of the caller's stack in use, from its saved pointer up to its
// top (0 when its bounds are not known).
size_t caller_frames_size(const HandOver* h) {
    auto sp = reinterpret_cast<std::uintptr_t>(h->caller_sp);
    auto bottom = reinterpret_cast<std::uintptr_t>(h->caller_bottom);
    if (!bottom || sp < bottom || sp >= bottom + h->caller_size) return 0;
    return bottom + h->caller_size - sp;
}
#endif

// The first frame on the big stack. It never returns: it switches back to
// the caller, and the next hand-over starts the stack afresh.
[[noreturn]] void on_big_stack() {
    HandOver* h = t_hand_over;
#ifdef ZAN_FIBER_NOTES
    __sanitizer_finish_switch_fiber(nullptr, &h->caller_bottom, &h->caller_size);
    // The caller's frames hold values only they point to: the leak checker,
    // which scans the stack in use, must see them when the process ends here.
    size_t caller_used = caller_frames_size(h);
    if (caller_used) __lsan_register_root_region(h->caller_sp, caller_used);
#endif
    t_stack.on = true;
    try {
        h->fn(h->arg);
    } catch (...) {
        h->error = std::current_exception();
    }
    t_stack.on = false;
#ifdef ZAN_FIBER_NOTES
    if (caller_used) __lsan_unregister_root_region(h->caller_sp, caller_used);
    // This frame never returns: its marks would stay on the stack for the
    // next hand-over to trip on.
    __asan_handle_no_return();
    // Null: this run of the stack ends here, its fake frames go.
    __sanitizer_start_switch_fiber(nullptr, h->caller_bottom, h->caller_size);
#endif
    zan_stack_switch(&h->callee_sp, h->caller_sp);
    __builtin_unreachable();
}

// The stack's top laid out as zan_stack_switch leaves one: the control
// words, six zeroed registers, then on_big_stack as the return address
// (and a null one above it, where its frames end).
void* enter_fresh() {
    auto top = reinterpret_cast<std::uintptr_t>(t_stack.low + t_stack.size) & ~std::uintptr_t(15);
    auto* slot = reinterpret_cast<std::uint64_t*>(top);
    *--slot = 0;
    *--slot = reinterpret_cast<std::uint64_t>(&on_big_stack);
    for (int i = 0; i < 6; i++) *--slot = 0;
    std::uint32_t mxcsr = 0;
    std::uint16_t fpucw = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(fpucw));
    std::uint64_t control = mxcsr | std::uint64_t(fpucw) << 32;
    *--slot = control;
    return slot;
}

}  // namespace

void interp_run_on_big_stack(void (*fn)(void*), void* arg) {
    if (t_stack.on) {
        fn(arg);
        return;
    }
    if (!t_stack.low) make_stack();
    HandOver h;
    h.fn = fn;
    h.arg = arg;
    HandOver* outer = t_hand_over;
    t_hand_over = &h;
    void* to = enter_fresh();
#ifdef ZAN_FIBER_NOTES
    __sanitizer_start_switch_fiber(&h.caller_fake_stack, t_stack.low, t_stack.size);
#endif
    zan_stack_switch(&h.caller_sp, to);
#ifdef ZAN_FIBER_NOTES
    __sanitizer_finish_switch_fiber(h.caller_fake_stack, nullptr, nullptr);
#endif
    t_hand_over = outer;
    if (h.error) std::rethrow_exception(h.error);
}

size_t interp_big_stack_size() { return t_stack.size; }

std::uintptr_t interp_big_stack_low() { return reinterpret_cast<std::uintptr_t>(t_stack.low); }

}  // namespace zan
