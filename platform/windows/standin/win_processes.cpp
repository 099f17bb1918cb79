/*
 * Starts, waits for and ends processes over fork, exec, waitpid and process descriptors.
 * CreateProcessW turns a Windows command line into arguments and gives back a process object.
 * Waits, exit codes and termination of such a child go through Reap, which records its end once
 * under a lock. A process opened by id is another kind of object: it can be waited on here, but
 * the exit code and termination calls refuse it.
 */
#include "platform/windows/standin/win_processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <algorithm>
#include <unistd.h>

#include "platform/shared/child_fork.h"
#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_handles.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// Fills the thread handle of a started process and carries no state. Waiting on it fails, as it is
// not a process.
struct ThreadToken : KvStandinObject {};

// A process this one did not start.
struct OpenedProcess : KvStandinObject {
    // Takes ownership of the descriptor, which is closed with the object.
    explicit OpenedProcess(int descriptor) : pidfd(descriptor) {}
    ~OpenedProcess() override { close(pidfd); }
    int pidfd;
};

// Handles are pointers to KvStandinObject, and the dynamic cast tells the kinds apart, so a handle
// must point to a live object. Null, the invalid value and other kinds of object give null and
// ERROR_INVALID_HANDLE.
KvStandinProcess *ProcessOf(HANDLE handle) {
    auto *process = handle == nullptr || handle == INVALID_HANDLE_VALUE
                        ? nullptr
                        : dynamic_cast<KvStandinProcess *>(static_cast<KvStandinObject *>(handle));
    if (process == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return process;
}

// One reaper at a time: a process may be waited on from two threads.
std::mutex s_reaping;

// Reaps the child when it has ended; true when it has.
bool Reap(KvStandinProcess *process, bool block) {
    // The system hands out a child's status once, so a second thread must find the ended flag set
    // instead of calling waitpid again.
    std::lock_guard<std::mutex> hold(s_reaping);
    if (process->ended)
        return true;
    int status = 0;
    pid_t done;
    do
        done = waitpid(process->pid, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    // A failed waitpid counts as ended too, with the exit code left as it was; otherwise the loops
    // that wait on this would not finish.
    process->ended = true;
    if (done == process->pid)
        process->exitCode = WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : DWORD(128 + WTERMSIG(status));
    return true;
}

// The block is a run of terminated strings closed by an empty one: "A=1", "B=2" and an empty
// string give two entries. The added 1 steps over each terminator.
std::vector<std::string> SplitEnvironment(const WCHAR *block) {
    std::vector<std::string> entries;
    for (const WCHAR *entry = block; *entry != 0;) {
        std::u16string text(entry);
        entries.push_back(KvStandinUtf8FromWide(text));
        entry += text.size() + 1;
    }
    return entries;
}

// The fallback answers for a null or invalid handle and for an object that is not a file.
int DescriptorOf(HANDLE handle, int fallback) {
    KvStandinFile *file = handle != nullptr && handle != INVALID_HANDLE_VALUE
                              ? dynamic_cast<KvStandinFile *>(static_cast<KvStandinObject *>(handle))
                              : nullptr;
    return file != nullptr ? file->fd : fallback;
}

} // namespace

std::vector<std::string> KvStandinCommandArguments(const std::u16string &commandLine) {
    // The shell form: the interpreter, " /C ", and the command in quotes.
    size_t marker = commandLine.find(u" /C \"");
    size_t lastQuote = commandLine.rfind(u'"');
    // The marker is five characters long with the opening quote at marker + 4, so the last quote
    // must lie beyond that to be a closing one. For sh /C "echo "a b"" the marker is at 2 and the
    // last quote at 17, so ten characters from 7 are taken: echo "a b". Inner quotes reach the
    // shell untouched.
    if (marker != std::u16string::npos && lastQuote > marker + 4) {
        int count = 0;
        LPWSTR *program = CommandLineToArgvW(commandLine.substr(0, marker).c_str(), &count);
        std::vector<std::string> arguments;
        if (program != nullptr && count >= 1)
            arguments.push_back(KvStandinUtf8FromWide(program[0]));
        LocalFree(program);
        if (!arguments.empty()) {
            arguments.push_back("-c");
            arguments.push_back(KvStandinUtf8FromWide(commandLine.substr(marker + 5, lastQuote - marker - 5)));
            return arguments;
        }
    }
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::string> arguments;
    for (int index = 0; split != nullptr && index < count; index++)
        arguments.push_back(KvStandinUtf8FromWide(split[index]));
    LocalFree(split);
    // An empty program name counts as no command, which CreateProcessW reports as
    // ERROR_FILE_NOT_FOUND.
    if (!arguments.empty() && arguments[0].empty())
        arguments.clear();
    return arguments;
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, SECURITY_ATTRIBUTES *, SECURITY_ATTRIBUTES *, BOOL,
                    DWORD flags, LPVOID environment, LPCWSTR folder, STARTUPINFOW *startup,
                    PROCESS_INFORMATION *r_information) {
    std::u16string line = commandLine != nullptr ? commandLine : application != nullptr ? application : u"";
    std::vector<std::string> arguments = KvStandinCommandArguments(line);
    if (arguments.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // A Windows program path names the Linux file.
    std::string program = arguments[0];
    // Only a name with a backslash or colon is mapped. A plain name such as "ls" is left for exec
    // to look up in PATH, and one that cannot be mapped is tried as written.
    if (program.find_first_of("\\:") != std::string::npos) {
        std::string posix;
        if (KvStandinPosixPath(KvStandinWideFromUtf8(program).c_str(), posix))
            program = posix;
    }
    std::vector<std::string> variables;
    // Without the Unicode flag the block is ignored and the child inherits this process's
    // environment.
    bool ownEnvironment = environment != nullptr && (flags & CREATE_UNICODE_ENVIRONMENT) != 0;
    if (ownEnvironment)
        variables = SplitEnvironment(static_cast<const WCHAR *>(environment));
    std::string workingFolder;
    if (folder != nullptr && !KvStandinPosixPath(folder, workingFolder))
        return FALSE;
    bool useHandles = startup != nullptr && (startup->dwFlags & STARTF_USESTDHANDLES) != 0;
    // A handle that names no file becomes -1, for which the child opens the null device.
    int streams[3] = {useHandles ? DescriptorOf(startup->hStdInput, -1) : 0,
                      useHandles ? DescriptorOf(startup->hStdOutput, -1) : 1,
                      useHandles ? DescriptorOf(startup->hStdError, -1) : 2};

    // These pointers borrow from the strings above, which must not change before the exec. The
    // arrays are built before the fork because a child forked from a threaded process should not
    // allocate.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv[0] = program.data();
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // The child tells an exec failure through a close-on-exec pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        KvStandinSetLastErrorFromErrno();
        return FALSE;
    }
    pid_t child = KvPlatformForkChild();
    if (child == 0) {
        // Only the three standard handles pass to the child.
        int nullDevice = open("/dev/null", O_RDWR);
        // The sources are first copied to 10 or above, so that filling one standard descriptor
        // cannot overwrite a source still needed. With sources 5, 0, 0, copying 5 onto 0 directly
        // would lose the old 0. The copies close at exec, while the descriptors dup2 makes stay
        // open.
        int moved[3];
        for (int index = 0; index < 3; index++)
            moved[index] = fcntl(streams[index] >= 0 ? streams[index] : nullDevice, F_DUPFD_CLOEXEC, 10);
        for (int index = 0; index < 3; index++)
            dup2(moved[index], index);
        // An ignored signal stays ignored across exec, so the default is put back for the new
        // program.
        signal(SIGPIPE, SIG_DFL);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
            int code = errno;
            (void)!write(report[1], &code, sizeof code);
            _exit(127);
        }
        if (ownEnvironment)
            execvpe(argv[0], argv.data(), envp.data());
        else
            execvp(argv[0], argv.data());
        int code = errno;
        (void)!write(report[1], &code, sizeof code);
        _exit(127);
    }
    // The parent's write end must close, or the read below would not see the end of the pipe after
    // a successful exec.
    close(report[1]);
    if (child < 0) {
        KvStandinSetLastErrorFromErrno();
        close(report[0]);
        return FALSE;
    }
    int code = 0;
    ssize_t got;
    // Waits until the child has either replaced itself, which closes the pipe and reads as 0
    // bytes, or sent its errno.
    do
        got = read(report[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof code) {
        // Collects the failed child, so that it does not stay behind as a zombie.
        waitpid(child, nullptr, 0);
        SetLastError(KvStandinErrorFromErrno(code));
        return FALSE;
    }
    auto *process = new KvStandinProcess();
    process->pid = child;
    r_information->hProcess = process;
    r_information->hThread = new ThreadToken();
    r_information->dwProcessId = DWORD(child);
    r_information->dwThreadId = DWORD(child);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (auto *opened = dynamic_cast<OpenedProcess *>(static_cast<KvStandinObject *>(object))) {
        // The descriptor becomes readable when the process ends, which works for processes that
        // are not our children. Long waits are capped because poll takes a signed int.
        pollfd ended = {opened->pidfd, POLLIN, 0};
        int ready = poll(&ended, 1, milliseconds == INFINITE ? -1 : int(std::min<DWORD>(milliseconds, INT32_MAX)));
        return ready > 0 ? WAIT_OBJECT_0 : ready == 0 ? WAIT_TIMEOUT : WAIT_FAILED;
    }
    KvStandinProcess *process = ProcessOf(object);
    if (process == nullptr)
        return WAIT_FAILED;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Looking once a millisecond allows a timeout and holds the reaping lock only briefly. The
        // look comes before the clock, so a timeout of 0 still notices a child that has ended.
        if (Reap(process, false))
            return WAIT_OBJECT_0;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (milliseconds != INFINITE && elapsed >= int64_t(milliseconds))
            return WAIT_TIMEOUT;
        usleep(1000);
    }
}

// Asking also reaps a child that has just ended; one still running answers STILL_ACTIVE.
BOOL GetExitCodeProcess(HANDLE object, DWORD *r_code) {
    KvStandinProcess *process = ProcessOf(object);
    if (process == nullptr)
        return FALSE;
    *r_code = Reap(process, false) ? process->exitCode : DWORD(STILL_ACTIVE);
    return TRUE;
}

BOOL TerminateProcess(HANDLE object, DWORD code) {
    KvStandinProcess *process = ProcessOf(object);
    if (process == nullptr)
        return FALSE;
    // A child already recorded as ended keeps its own code and gets no signal, since its id may
    // belong to another process by now.
    if (!process->ended) {
        if (kill(process->pid, SIGKILL) != 0) {
            KvStandinSetLastErrorFromErrno();
            return FALSE;
        }
        while (!Reap(process, false))
            usleep(1000);
        // Replaces the 137 (128 + 9) that Reap records for a killed child with the caller's code.
        process->exitCode = code;
    }
    return TRUE;
}

DWORD GetCurrentProcessId(void) {
    return DWORD(getpid());
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
    if (milliseconds == 0) {
        sched_yield();
        return 0;
    }
    // 1500 milliseconds become 1 second and 500000000 nanoseconds.
    struct timespec wait = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into wait, so the next round sleeps only
    // the rest.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    return 0;
}

void Sleep(DWORD milliseconds) {
    SleepEx(milliseconds, FALSE);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    int descriptor = int(syscall(SYS_pidfd_open, pid_t(processId), 0));
    // Process id 0 and each failure to open are reported alike, as ERROR_INVALID_PARAMETER.
    if (processId == 0 || descriptor < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return new OpenedProcess(descriptor);
}
