#include "platform/windows/standin/win_fibers.h"

#include <csetjmp>
#include <cstdlib>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_STANDIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_STANDIN_ASAN 1
#endif

#ifdef KV_STANDIN_ASAN
extern "C" void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old, size_t *size_old);
#endif

namespace {

// A fiber starts from its ucontext (setcontext) and is later switched to
// with _setjmp and _longjmp; swapcontext would do both but warns under
// AddressSanitizer on every run.
struct Fiber {
    ucontext_t context;
    jmp_buf resume;
    bool started = false;
    LPFIBER_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    void *mapping = nullptr; // guard page and stack; null for a converted thread
    size_t mappingSize = 0;
    const void *stackBottom = nullptr;
    size_t stackSize = 0;
    void *fakeStack = nullptr; // the sanitizer's, kept while switched away
};

thread_local Fiber *t_current = nullptr;
// The fiber a switch left, for the one it reached: the stack bounds the
// sanitizer hands back on arrival are the left fiber's.
thread_local Fiber *t_switchingFrom = nullptr;
size_t s_reserveLimit = size_t(1) << 30;

void NoteSwitchStart(Fiber *from, Fiber *to) {
#ifdef KV_STANDIN_ASAN
    __sanitizer_start_switch_fiber(&from->fakeStack, to->stackBottom, to->stackSize);
#else
    (void)from;
    (void)to;
#endif
}

void NoteSwitchFinish(void *fakeStack) {
#ifdef KV_STANDIN_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    // A converted thread's own stack is known once a switch has left it.
    Fiber *left = t_switchingFrom;
    if (left != nullptr && left->mapping == nullptr && left->stackBottom == nullptr) {
        left->stackBottom = bottom;
        left->stackSize = size;
    }
#else
    (void)fakeStack;
#endif
}

void FiberEntry(unsigned int high, unsigned int low) {
    Fiber *fiber = reinterpret_cast<Fiber *>((uintptr_t(high) << 32) | uintptr_t(low));
    NoteSwitchFinish(nullptr);
    fiber->start(fiber->parameter);
    // A fiber procedure that returns ends the thread, and so the program.
    exit(0);
}

} // namespace

void KvStandinSetFiberReserveLimit(size_t bytes) {
    s_reserveLimit = bytes;
}

LPVOID ConvertThreadToFiber(LPVOID parameter) {
    if (t_current != nullptr)
        return t_current;
    Fiber *fiber = new Fiber();
    fiber->parameter = parameter;
    fiber->started = true;
    t_current = fiber;
    return fiber;
}

LPVOID CreateFiberEx(size_t commitSize, size_t reserveSize, DWORD, LPFIBER_START_ROUTINE start, LPVOID parameter) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = reserveSize > commitSize ? reserveSize : commitSize;
    if (start == nullptr || size == 0 || size > s_reserveLimit) {
        SetLastError(start == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size = (size + page - 1) / page * page;
    void *mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The lowest page stays unreadable: an overflow faults there.
    mprotect(mapping, page, PROT_NONE);
    Fiber *fiber = new Fiber();
    fiber->start = start;
    fiber->parameter = parameter;
    fiber->mapping = mapping;
    fiber->mappingSize = size + page;
    fiber->stackBottom = static_cast<char *>(mapping) + page;
    fiber->stackSize = size;
    getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = const_cast<void *>(fiber->stackBottom);
    fiber->context.uc_stack.ss_size = size;
    fiber->context.uc_link = nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(fiber);
    makecontext(&fiber->context, reinterpret_cast<void (*)()>(FiberEntry), 2, unsigned(address >> 32),
                unsigned(address & 0xFFFFFFFFu));
    return fiber;
}

void SwitchToFiber(LPVOID target) {
    Fiber *to = static_cast<Fiber *>(target);
    Fiber *from = t_current;
    if (to == nullptr || from == nullptr || to == from)
        return;
    t_current = to;
    if (_setjmp(from->resume) == 0) {
        t_switchingFrom = from;
        NoteSwitchStart(from, to);
        if (!to->started) {
            to->started = true;
            setcontext(&to->context);
        }
        _longjmp(to->resume, 1);
    }
    NoteSwitchFinish(from->fakeStack);
}

void DeleteFiber(LPVOID target) {
    Fiber *fiber = static_cast<Fiber *>(target);
    if (fiber == nullptr || fiber == t_current)
        return;
    if (fiber->mapping != nullptr)
        munmap(fiber->mapping, fiber->mappingSize);
    delete fiber;
}

LPVOID GetCurrentFiber(void) {
    return t_current;
}
