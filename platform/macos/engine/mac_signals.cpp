/*
 * Turns signals into work the engine can do at a moment of its choosing. The handler adds to a
 * lock-free counter and writes a byte to a non-blocking pipe, whose read end wakes the waiting
 * thread; KvMacSignalsDispatch then empties the pipe, takes the counters and acts on them.
 * Interrupts only set a flag and wake the wait, or exit at once without a user interface. Fatal
 * faults print a message and kill the registered children from inside the handler, so the child
 * table is made of atomics as well.
 */
#include "mac_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"

namespace {

// Signals whose work runs on the engine thread.
enum RecordedSignal { kChild, kTerminate, kUser1, kUser2, kAlarm, kRecordedCount };

std::atomic<uint32_t> s_recorded[kRecordedCount];
// Both ends are -1 until the pipe exists; a valid read end also marks the handlers as installed.
int s_pipe[2] = {-1, -1};
char s_enginePath[1024] = "halvex";

constexpr int kMaxChildren = 256;
// A fixed table, so the handler can walk it without a lock or an allocation. Zero marks a free
// slot.
std::atomic<pid_t> s_children[kMaxChildren];

static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers need lock-free counters");
static_assert(std::atomic<pid_t>::is_always_lock_free, "signal handlers need lock-free child ids");

void Wake(void) {
    // The handler may interrupt code that is about to read errno, so the value is put back after
    // the write.
    int saved = errno;
    char byte = 0;
    if (s_pipe[1] >= 0 && write(s_pipe[1], &byte, 1) < 0) {
        // A full pipe already wakes the wait.
    }
    errno = saved;
}

// The count is raised before the byte is written, so a wait woken by the byte finds something to
// take.
void Record(RecordedSignal which) {
    s_recorded[which].fetch_add(1, std::memory_order_relaxed);
    Wake();
}

// Decimal digits of a signal number, for the fatal message.
size_t FormatNumber(int value, char *buffer) {
    // Digits come out lowest first and are copied back in reverse: 10 is stored as '0', '1' and
    // written as "10". Negating as unsigned also covers the smallest int.
    char digits[12];
    size_t count = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (value < 0)
        buffer[length++] = '-';
    while (count > 0)
        buffer[length++] = digits[--count];
    return length;
}

// write may take only part of the text, so the rest is retried; an error ends the attempt.
void WriteAll(const char *text, size_t length) {
    while (length > 0) {
        ssize_t wrote = write(STDERR_FILENO, text, length);
        if (wrote <= 0)
            return;
        text += wrote;
        length -= static_cast<size_t>(wrote);
    }
}

void KillChildren(void) {
    for (std::atomic<pid_t> &child : s_children) {
        pid_t id = child.load(std::memory_order_relaxed);
        // Zero must be skipped: kill with id 0 would signal the whole process group.
        if (id > 0)
            kill(id, SIGKILL);
    }
}

void KvMacSignalHandler(int number) {
    switch (number) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGABRT:
        // _exit runs no exit handlers, which would not be allowed inside a signal handler.
        if (g_noUi)
            _exit(1);
        g_interrupt = 1;
        Wake();
        break;
    case SIGILL:
    case SIGBUS:
    case SIGSEGV: {
        WriteAll(s_enginePath, strlen(s_enginePath));
        WriteAll(" exiting on signal ", 19);
        char digits[16];
        WriteAll(digits, FormatNumber(number, digits));
        WriteAll("\n", 1);
        KillChildren();
        // The disposition was reset: returning repeats the fault with the
        // default action.
        break;
    }
    case SIGALRM:
        g_alarm = 1;
        Record(kAlarm);
        break;
    case SIGTERM:
        Record(kTerminate);
        break;
    case SIGCHLD:
        Record(kChild);
        break;
    case SIGUSR1:
        Record(kUser1);
        break;
    case SIGUSR2:
        Record(kUser2);
        break;
    default:
        break; // SIGPIPE: a write to a closed pipe fails with EPIPE instead
    }
}

void Install(int number, int flags) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = KvMacSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(number, &action, nullptr);
}

} // namespace

void KvMacSignalsInstall(const char *enginePath) {
    if (enginePath != nullptr) {
        // strncpy leaves no terminator when the path fills the space, so the last byte is set by
        // hand; at most 1023 characters are kept.
        strncpy(s_enginePath, enginePath, sizeof s_enginePath - 1);
        s_enginePath[sizeof s_enginePath - 1] = '\0';
    }
    // A later call can still change the path above, but does not install twice.
    if (s_pipe[0] >= 0)
        return;
    if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        s_pipe[0] = s_pipe[1] = -1;
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2})
        Install(number, SA_RESTART);
    // SA_NOCLDSTOP keeps children that merely stop or continue from raising the signal.
    Install(SIGCHLD, SA_RESTART | SA_NOCLDSTOP);
    // Without SA_RESETHAND, returning from the handler would repeat the fault into the same
    // handler without end.
    for (int number : {SIGSEGV, SIGILL, SIGBUS})
        Install(number, SA_RESETHAND);
}

int KvMacSignalsDescriptor(void) {
    return s_pipe[0];
}

// A refusal drops the request and a quit only sets the flag. Any other outcome, including having
// no handler, kills the processes and exits here.
static void Terminate(void) {
    KvShutdownRequestOutcome outcome =
        g_shutdownRequestHandler != nullptr ? g_shutdownRequestHandler() : kKvShutdownNoDefaultStack;
    if (outcome == kKvShutdownRefused)
        return;
    if (outcome == kKvShutdownQuitting) {
        g_quitFlag = true;
        return;
    }
    if (g_systemInterface != nullptr)
        g_systemInterface->killAllProcesses();
    exit(-1);
}

bool KvMacSignalsDispatch(void) {
    char bytes[64];
    // The pipe is emptied before the counters are taken. The other way round, a signal arriving in
    // between could lose its byte while its count stayed behind unseen.
    if (s_pipe[0] >= 0) {
        while (read(s_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }
    uint32_t counts[kRecordedCount];
    bool pending = false;
    for (int which = 0; which < kRecordedCount; which++) {
        // exchange reads and clears in one step, so a signal arriving meanwhile is kept for the
        // next call.
        counts[which] = s_recorded[which].exchange(0, std::memory_order_relaxed);
        pending = pending || counts[which] != 0;
    }
    g_signalCounts[0] += counts[kUser1];
    g_signalCounts[1] += counts[kUser2];
    // One check serves however many child signals were counted.
    if (counts[kChild] != 0 && g_systemInterface != nullptr)
        g_systemInterface->checkProcesses();
    // Termination comes last because it may not return.
    if (counts[kTerminate] != 0)
        Terminate();
    return pending;
}

void KvMacSignalsAddChild(pid_t child) {
    for (std::atomic<pid_t> &slot : s_children) {
        // A failed exchange overwrites this variable with the slot's value, so it is set anew for
        // each slot.
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, child))
            return;
    }
}

// Call this once the child is gone, or a fatal signal could kill an unrelated process that was
// given the same id.
void KvMacSignalsRemoveChild(pid_t child) {
    for (std::atomic<pid_t> &slot : s_children) {
        pid_t id = child;
        if (slot.compare_exchange_strong(id, 0))
            return;
    }
}
