// halvex-win's child processes: the shell with its output reader, started
// programs with their pipes, reaping, closing and killing.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "engine/core/engine_result.h"
#include "engine/core/engine_wait.h"
#include "engine/core/engine_globals.h"
#include "engine/core/memory_io_handle.h"
#include "engine/core/notification_queue.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_file_handle.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_processes.h"

namespace {

// The shell's output reader. It stops at its flag, checked between reads at
// most 100 ms apart, and is joined: it is never killed inside a call.
struct OutputReader {
    // Runs ReadOutput(), which is given a pointer to this structure, so the structure must outlive
    // the thread.
    std::thread thread;
    std::atomic<bool> stop{false};
    // Set by the thread as it leaves its loop, so shell() can see the end without the notification
    // being dispatched.
    std::atomic<bool> finished{false};
};

// What the process list keeps for Windows beside each entry, by process id.
struct NativeProcess {
    // Owned by the entry, and closed in ForgetProcess().
    HANDLE process = nullptr;
    std::unique_ptr<OutputReader> reader;
};

// Holds processes that are not yet reaped or killed. The list entry's processId is the key, and
// setting that to 0 marks the process as ended.
std::map<int32_t, NativeProcess> s_native;
bool s_shellDone = false;

// Blocks until the reader has left its loop, which may take one 100 ms sleep. The join must come
// before the reset, since destroying a joinable std::thread terminates the program. Calling it
// again, or for a process without a reader, does nothing.
void StopReader(NativeProcess &x_native) {
    if (x_native.reader == nullptr)
        return;
    x_native.reader->stop = true;
    if (x_native.reader->thread.joinable())
        x_native.reader->thread.join();
    x_native.reader.reset();
}

void ForgetProcess(int32_t processId) {
    auto found = s_native.find(processId);
    if (found == s_native.end())
        return;
    // The reader polls the process handle, so it must be gone before that handle is closed.
    StopReader(found->second);
    if (found->second.process != nullptr)
        CloseHandle(found->second.process);
    s_native.erase(found);
}

void ShellFinished(void *) {
    s_shellDone = true;
}

// Drains the pipe into the collecting handle until the pipe breaks, the
// process ends with nothing left, or it is told to stop.
void ReadOutput(OutputReader *reader, HANDLE pipe, HANDLE process, KvIoHandle *collected) {
    char buffer[16384];
    while (!reader->stop) {
        DWORD available = 0;
        // Peeking first means ReadFile is only called when bytes are there, so the thread never
        // blocks in it and keeps seeing the stop flag. A failed peek means the pipe is broken.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            break;
        if (available > 0) {
            DWORD got = 0;
            // Reads at most one buffer: 40000 waiting bytes are taken as 16384, 16384 and 7232.
            if (!ReadFile(pipe, buffer, sizeof buffer < available ? DWORD(sizeof buffer) : available, &got, nullptr) ||
                got == 0)
                break;
            collected->write(buffer, got);
            // Goes back to the pipe without sleeping, so the process is checked only after a peek
            // that found nothing.
            continue;
        }
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
            break;
        Sleep(100);
    }
    // Set before the notification is pushed, so whoever it wakes already finds the reader
    // finished.
    reader->finished = true;
    KvNotifyPush(ShellFinished, nullptr, false, false);
}

// The entry holds its own reference to the name, given back if the list cannot take it. On failure
// the two handles still belong to the caller, which must close them.
bool AppendEntryNamed(KvNameRef name, uint32_t mode, KvIoHandle *input, KvIoHandle *output, int32_t processId) {
    KvProcessEntry entry = {};
    entry.name = static_cast<KvNameRef>(KvValueRetain(name));
    entry.mode = int32_t(mode);
    entry.input = input;
    entry.output = output;
    entry.processId = processId;
    if (!KvProcessListAppend(entry)) {
        KvValueRelease(entry.name);
        return false;
    }
    return true;
}

bool AppendEntry(const char *name, uint32_t mode, KvIoHandle *input, KvIoHandle *output, int32_t processId) {
    KvNameRef made = nullptr;
    if (!KvNameCreateWithNativeChars(name, uint32_t(strlen(name)), made))
        return false;
    bool appended = AppendEntryNamed(made, mode, input, output, processId);
    // The entry retained the name for itself, so the reference made here is released either way.
    KvValueRelease(made);
    return appended;
}

// Ended processes have id 0 in the list, so callers pass a nonzero id to avoid matching one of
// them. Returns -1 when no entry has the id.
int32_t IndexOfProcess(int32_t processId) {
    for (uint32_t index = 0; index < KvProcessListCount(); index++) {
        if (KvProcessListAt(index).processId == processId)
            return int32_t(index);
    }
    return -1;
}

// Two pipes for a child: its standard output (and error) and its input.
// The engine's ends are not inherited.
struct ChildPipes {
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;

    // Both ends of each pipe are created inheritable, and the engine's two are then taken out of
    // inheritance. If the child inherited the write end of its own input, closing the engine's
    // copy would never give it an end of file.
    bool Create() {
        SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
            return false;
        if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
            CloseEnd(outRead);
            CloseEnd(outWrite);
            return false;
        }
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
    // To be called once the child has been started, or has failed to. While the engine still holds
    // outWrite, the output pipe does not break when the child exits.
    void CloseChildEnds() {
        CloseEnd(inRead);
        CloseEnd(outWrite);
    }
    static void CloseEnd(HANDLE &x_handle) {
        if (x_handle != nullptr)
            CloseHandle(x_handle);
        // Cleared so that closing the same end again does nothing. There is no destructor: ends
        // that are not handed to a file handle must be closed explicitly.
        x_handle = nullptr;
    }
};

bool StartChild(const std::u16string &commandLine, ChildPipes &pipes, PROCESS_INFORMATION &r_information) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = g_hideConsoleWindows ? SW_HIDE : SW_SHOW;
    startup.hStdInput = pipes.inRead;
    startup.hStdOutput = pipes.outWrite;
    // Standard error shares the output pipe, so both streams arrive mixed in the order written.
    startup.hStdError = pipes.outWrite;
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
    std::u16string line = commandLine;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                          &r_information);
}

} // namespace

// Quotes a document so that the usual Windows argument parsing gives it back as one argument.
// Backslashes are special there only in front of a quote, so they are counted and written once the
// next character is known.
std::u16string KvWinQuoteDocument(const std::u16string &document) {
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : document) {
        if (c == u'\\') {
            backslashes++;
            continue;
        }
        // Before a quote the run is doubled and one more added to escape the quote: a"b becomes
        // "a\"b", and one backslash before a quote becomes three. Before other characters the run
        // is copied as it is.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    return quoted + u"\"";
}

// Runs the command through the interpreter and waits for it, collecting its output on a reader
// thread. The process has an entry in the process list meanwhile, so the engine can see it.
// r_output is set only when the result is true.
bool KvWinSystem::shell(KvStringRef command, KvDataRef &r_output, int32_t &r_exitCode) {
    KvOpenProcessesCheck();
    std::u16string interpreter, text;
    if (!KvWinWideOf(g_shellCommand, interpreter) || !KvWinWideOf(command, text)) {
        KvEngineRaiseExecutionError(539, command);
        return false;
    }
    ChildPipes pipes;
    if (!pipes.Create()) {
        KvEngineRaiseExecutionError(539, command);
        return false;
    }
    PROCESS_INFORMATION information = {};
    bool started = StartChild(interpreter + u" /C \"" + text + u"\"", pipes, information);
    // Read at once, before the CloseHandle calls below can replace the last error.
    if (!started)
        setErrno(int32_t(GetLastError()));
    pipes.CloseChildEnds();
    // Nothing is ever sent to the command, so it sees the end of its input straight away instead
    // of waiting for it.
    ChildPipes::CloseEnd(pipes.inWrite);
    auto *collected = new KvMemoryIoHandle();
    auto *input = new KvWinFileHandle(pipes.outRead, true);
    int32_t processId = started ? int32_t(information.dwProcessId) : 0;
    if (!started || !AppendEntry("shell", kKvProcessModeNeither, input, collected, processId)) {
        // The list did not take the process, so nothing would track it later; it is ended here and
        // its handles closed.
        if (started) {
            TerminateProcess(information.hProcess, 0);
            CloseHandle(information.hProcess);
            CloseHandle(information.hThread);
        }
        input->close();
        collected->close();
        sleep(0);
        KvEngineRaiseExecutionError(539, command);
        return false;
    }
    CloseHandle(information.hThread);
    NativeProcess &native = s_native[processId];
    native.process = information.hProcess;
    native.reader = std::make_unique<OutputReader>();
    // Reset before the thread starts, since the reader may finish and notify immediately.
    s_shellDone = false;
    native.reader->thread = std::thread(ReadOutput, native.reader.get(), pipes.outRead, information.hProcess, collected);

    // The reader's notification wakes the wait; a wait that does not
    // dispatch it still sees the reader finished.
    while (!s_shellDone && !native.reader->finished) {
        // A true result is taken as an order to give up: the command is killed and its entry
        // closed.
        if (KvEngineWait(0.25, false, false)) {
            KvEngineRaiseExecutionError(538, command);
            int32_t index = IndexOfProcess(processId);
            // The reader is joined first, because it uses the process handle and writes into the
            // collecting handle, both of which are closed below.
            StopReader(s_native[processId]);
            TerminateProcess(s_native[processId].process, 0);
            ForgetProcess(processId);
            if (index >= 0) {
                KvProcessEntry &entry = KvProcessListAt(uint32_t(index));
                // The entry stays in the list but is marked as ended, so no later check or kill
                // looks for this process.
                entry.processId = 0;
                KvIoHandleClose(entry.input);
                KvIoHandleClose(entry.output);
            }
            KvOpenProcessesCheck();
            return false;
        }
    }
    // After the join no other thread touches the collected output, so it can be taken below.
    StopReader(s_native[processId]);
    // The reader saw the end; the child itself may take a moment more.
    WaitForSingleObject(s_native[processId].process, INFINITE);
    // Reaps the child: its exit code goes into the entry, whose processId becomes 0. The entry
    // therefore has to be found again by its output handle and not by its id.
    checkProcesses();
    int32_t index = -1;
    for (uint32_t at = 0; at < KvProcessListCount(); at++) {
        if (KvProcessListAt(at).output == collected)
            index = int32_t(at);
    }
    if (index < 0)
        return false;
    KvProcessEntry &entry = KvProcessListAt(uint32_t(index));
    r_exitCode = entry.exitCode;
    void *bytes = nullptr;
    size_t length = 0;
    KvAutoData data;
    // The buffer passes to this function, and on to the data value if that can be made; otherwise
    // it is freed here. With no buffer to take, the result is empty data.
    bool taken = collected->takeBuffer(bytes, length);
    bool made = taken ? KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(bytes), uint32_t(length), data.OutRef())
                      : KvDataCreateWithBytes(nullptr, 0, data.OutRef());
    if (taken && !made)
        free(bytes);
    KvIoHandleClose(entry.output);
    KvIoHandleClose(entry.input);
    entry.mode = kKvProcessModeNeither;
    KvOpenProcessesCheck();
    if (!made)
        return false;
    r_output = data.Take();
    return true;
}

// Polls without blocking. For each process that has ended it stores the exit code, sets the
// entry's processId to 0 and drops the native record; the entry and its streams stay until they
// are closed.
void KvWinSystem::checkProcesses() {
    for (uint32_t index = 0; index < KvProcessListCount(); index++) {
        KvProcessEntry &entry = KvProcessListAt(index);
        auto found = s_native.find(entry.processId);
        if (entry.processId == 0 || found == s_native.end() || found->second.process == nullptr)
            continue;
        DWORD state = WaitForSingleObject(found->second.process, 0);
        // A failed wait is treated like an ended process, so an unusable handle is not polled for
        // ever.
        if (state != WAIT_OBJECT_0 && state != WAIT_FAILED)
            continue;
        // A process that has ended while its pipe still holds unread bytes keeps its id and
        // handle, so that it does not look finished before its output has been read.
        if (auto *input = dynamic_cast<KvWinFileHandle *>(entry.input)) {
            DWORD waiting = 0;
            if (PeekNamedPipe(input->getNativeHandle(), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)
                break;
        }
        DWORD code = 0;
        GetExitCodeProcess(found->second.process, &code);
        entry.exitCode = int32_t(code);
        // Saved because the id is cleared in the entry before ForgetProcess() needs it as the key.
        int32_t processId = entry.processId;
        entry.processId = 0;
        sleep(0);
        ForgetProcess(processId);
    }
}

// Starts a program without waiting for it and keeps just the pipe ends its mode calls for. There
// is no reader thread here: output is read directly from the pipe through the entry's input
// handle.
bool KvWinSystem::startProcess(KvNameRef name, KvStringRef document, uint32_t mode, bool elevated) {
    std::u16string program, text;
    if (!KvWinWideOf(KvNameGetString(name), program) || !KvWinWideOf(document, text))
        return false;
    // The document is one argument whatever it holds: a quote or a final
    // backslash in it never makes another.
    std::u16string commandLine = text.empty() ? program : program + u" " + KvWinQuoteDocument(text);
    // No elevation here: the request starts the program as it is.
    (void)elevated;
    ChildPipes pipes;
    PROCESS_INFORMATION information = {};
    bool started = pipes.Create() && StartChild(commandLine, pipes, information);
    // Saved before the handles are closed, since those calls may change the last error.
    DWORD code = GetLastError();
    pipes.CloseChildEnds();
    if (!started) {
        ChildPipes::CloseEnd(pipes.outRead);
        ChildPipes::CloseEnd(pipes.inWrite);
        KvEngineResultSetCString("not opened");
        setErrno(int32_t(code));
        return false;
    }
    CloseHandle(information.hThread);
    KvIoHandle *output = nullptr, *input = nullptr;
    // The directions cross over: the engine's output is the child's standard input, and the
    // engine's input is the child's output. An end the mode doesn't use is closed at once, so in
    // read mode the child finds its input at an end.
    if (mode == kKvProcessModeAppend || mode == kKvProcessModeWrite || mode == kKvProcessModeUpdate)
        output = new KvWinFileHandle(pipes.inWrite, true);
    else
        ChildPipes::CloseEnd(pipes.inWrite);
    if (mode == kKvProcessModeRead || mode == kKvProcessModeUpdate)
        input = new KvWinFileHandle(pipes.outRead, true);
    else
        ChildPipes::CloseEnd(pipes.outRead);
    int32_t processId = int32_t(information.dwProcessId);
    if (!AppendEntryNamed(name, mode, input, output, processId)) {
        // An untracked process could never be reaped or closed, so it is ended when the list
        // cannot take it.
        TerminateProcess(information.hProcess, 0);
        CloseHandle(information.hProcess);
        KvIoHandleClose(input);
        KvIoHandleClose(output);
        return false;
    }
    s_native[processId].process = information.hProcess;
    KvEngineResultClear();
    return true;
}

// Closes the streams but does not end the process. Its native record stays, so checkProcesses()
// can still reap it when it exits. A reader is stopped first because it works on both streams.
void KvWinSystem::closeProcess(uint16_t index) {
    if (index >= KvProcessListCount())
        return;
    KvProcessEntry &entry = KvProcessListAt(index);
    auto found = s_native.find(entry.processId);
    if (found != s_native.end())
        StopReader(found->second);
    KvIoHandleClose(entry.input);
    KvIoHandleClose(entry.output);
    entry.mode = kKvProcessModeNeither;
}

// Ends a process from the list at once; the second argument is not used. Ids outside the list are
// ignored, and 0 is refused because it would match entries that have already ended. The entry's
// streams are left open for closeProcess().
void KvWinSystem::killProcess(int32_t processId, int32_t) {
    int32_t index = processId != 0 ? IndexOfProcess(processId) : -1;
    if (index < 0)
        return;
    auto found = s_native.find(processId);
    if (found != s_native.end()) {
        StopReader(found->second);
        TerminateProcess(found->second.process, 0);
    }
    // Closes the process handle, so it has to follow TerminateProcess.
    ForgetProcess(processId);
    KvProcessListAt(uint32_t(index)).processId = 0;
}

// Works for any process on the system, not only those in the list.
bool KvWinSystem::processExists(int32_t processId) {
    if (processId <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
    // Another user's process exists too, though it may not be opened.
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process can still be opened while someone holds a handle to it, so opening it is
    // not enough: it is running only if the wait times out.
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Empties the whole list. Only processes that still have a stream open are terminated; the others
// are just forgotten and run on.
void KvWinSystem::killAllProcesses() {
    for (uint32_t index = 0; index < KvProcessListCount(); index++) {
        KvProcessEntry &entry = KvProcessListAt(index);
        auto found = s_native.find(entry.processId);
        if (found != s_native.end()) {
            if (entry.input != nullptr || entry.output != nullptr)
                TerminateProcess(found->second.process, 0);
            // Joins a reader before its streams are closed below.
            ForgetProcess(entry.processId);
        }
        KvIoHandleClose(entry.input);
        KvIoHandleClose(entry.output);
    }
    KvProcessListClear();
}
