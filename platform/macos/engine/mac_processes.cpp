// Child processes of halvex-mac: the shell, started programs and their pipes,
// reaping, killing and the wait's poll.
#include "mac_processes.h"
#include "mac_fork.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/engine_result.h"
#include "engine/core/engine_wait.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "mac_file_handle.h"
#include "mac_signals.h"
#include "mac_system.h"
#include "mac_text.h"

// Runs child processes in three ways: a shell command whose output is collected before the call
// returns, a program whose pipes stay open as file handles, and a detached launch that is never
// listed. Each way prepares arguments and environment before it forks. Listed children go into the
// process list and are announced to the signal code; checkProcesses reaps them and sets their id
// to 0, which the shell's final wait looks for. While shell output is drained,
// s_shellReadDescriptor lets poll wake up for it.
extern char **environ;

// The pipe the shell is draining, which the poll watches; -1 when none.
static int s_shellReadDescriptor = -1;

// A quote counts only at the start of an argument: a "b c" d gives a, then b c, then d, while x"y
// z" splits at the space into x"y and z".
std::vector<std::string> KvMacSplitCommandLine(const std::string &line, const std::string &second) {
    if (!second.empty())
        return {line, second};
    std::vector<std::string> arguments;
    size_t index = 0;
    while (index < line.size()) {
        while (index < line.size() && isspace(static_cast<unsigned char>(line[index])))
            index++;
        if (index >= line.size())
            break;
        size_t end;
        if (line[index] == '"') {
            index++;
            end = line.find('"', index);
            // An unclosed quote takes the rest of the line.
            if (end == std::string::npos)
                end = line.size();
            arguments.push_back(line.substr(index, end - index));
            // Steps over the closing quote. This may pass the end of the line, which is why the
            // loops test with less than.
            index = end + 1;
        } else {
            end = index;
            while (end < line.size() && !isspace(static_cast<unsigned char>(line[end])))
                end++;
            arguments.push_back(line.substr(index, end - index));
            index = end;
        }
    }
    return arguments;
}

std::vector<std::string> KvMacChildEnvironment(void) {
    std::vector<std::string> variables;
    std::set<std::string> names;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        std::string variable = *entry;
        // An entry without an equals sign is its own name, because substr then takes the whole
        // string.
        std::string name = variable.substr(0, variable.find('='));
        if (names.insert(name).second)
            variables.push_back(variable);
    }
    return variables;
}

namespace {

// Everything a child needs, made before the fork so that the child only
// calls what is safe there.
struct ChildLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char *> argv;
    std::vector<char *> envp;

    // The pointers lead into the strings above, so arguments and environment must be complete
    // before this call and unchanged after it. It runs once per launch; the closing nulls are what
    // execve needs to find the ends.
    void Seal() {
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string &variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
};

// The program a bare name runs: the first executable of that name on PATH.
std::string FindProgram(const std::string &name) {
    // A name with a slash is a path already and is not searched for.
    if (name.find('/') != std::string::npos)
        return name;
    const char *path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Less than or equal lets an empty last entry count: "/usr/bin:" has 9 characters, so start 9
    // still gives one more round, with the folder ".".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = end > start ? folders.substr(start, end - start) : ".";
        std::string candidate = folder + "/" + name;
        struct stat status;
        // A directory can pass the X_OK test too, so only regular files are accepted.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    // With no match the bare name is left to execve, which tries it relative to the current
    // directory.
    return name;
}

void CloseDescriptor(int &x_descriptor) {
    if (x_descriptor >= 0)
        close(x_descriptor);
    // Resetting to -1 makes a second close of the same variable harmless, so a descriptor number
    // reused meanwhile is not closed by mistake.
    x_descriptor = -1;
}

bool MakeNonBlocking(int descriptor) {
    // The flags are read first so that the others survive the change.
    int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool AppendEntry(const char *name, uint32_t mode, pid_t processId, uint32_t &r_index) {
    KvProcessEntry entry = {};
    if (!KvNameCreateWithNativeChars(name, static_cast<uint32_t>(strlen(name)), entry.name))
        return false;
    entry.mode = static_cast<int32_t>(mode);
    entry.processId = processId;
    // The count before the append is the index the new entry will have.
    r_index = KvProcessListCount();
    if (!KvProcessListAppend(entry)) {
        // The list took nothing over, so the name made above is released here.
        KvValueRelease(entry.name);
        return false;
    }
    return true;
}

enum ReadOutcome { kReadDone = 0, kReadAborted = 2 };

// Drains the shell's output while feeding it its script, so that neither side
// blocks on a full pipe.
ReadOutcome ReadShellOutput(KvMacSystem &system, int descriptor, int input, const std::string &script,
                            std::string &x_output) {
    s_shellReadDescriptor = descriptor;
    size_t fed = 0;
    ReadOutcome outcome = kReadDone;
    for (;;) {
        if (input >= 0) {
            // The pipe is non-blocking, so a write may take only part of the script; fed remembers
            // where the next round goes on.
            ssize_t wrote = write(input, script.data() + fed, script.size() - fed);
            if (wrote > 0)
                fed += static_cast<size_t>(wrote);
            // Closing the pipe gives the shell its end of input, without which it would wait for
            // more commands. A full pipe or an interrupted write is tried again; any other error
            // ends the feeding while the reading goes on.
            if (fed == script.size() || (wrote < 0 && errno != EAGAIN && errno != EINTR))
                CloseDescriptor(input);
        }
        int available = 0;
        if (ioctl(descriptor, FIONREAD, &available) != 0 || available < 0)
            available = 0;
        // There is room even when nothing was reported: with 100 bytes used and 0 available the
        // buffer grows to 16484, and a read of 20 cuts it back to 120.
        size_t chunk = static_cast<size_t>(available) + 16384;
        size_t used = x_output.size();
        x_output.resize(used + chunk);
        errno = 0;
        ssize_t got = read(descriptor, x_output.data() + used, chunk);
        // Saved before the resize, which could change errno.
        int error = errno;
        x_output.resize(used + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got > 0)
            continue;
        // Zero bytes means that every write end is closed, including those inherited by programs
        // the shell started.
        if (got == 0 || (error != EAGAIN && error != EINTR))
            break;
        // While script is left, either side may become ready first, so both are watched, for at
        // most 50 ms a round.
        if (input >= 0) {
            struct pollfd waits[2] = {{descriptor, POLLIN, 0}, {input, POLLOUT, 0}};
            ::poll(waits, 2, 50);
            continue;
        }
        // A ready descriptor leads straight back to the read. Without a user interface the
        // engine's wait is skipped, and so is the abort it can report.
        if (system.poll(0.05, 0) || g_noUi)
            continue;
        if (KvEngineWait(0.05, false, true)) {
            outcome = kReadAborted;
            break;
        }
    }
    // This function owns the input descriptor and closes it on every way out; the caller must not
    // close its own copy again.
    CloseDescriptor(input);
    s_shellReadDescriptor = -1;
    return outcome;
}

} // namespace

static void RaiseWithCommand(uint32_t code, KvStringRef command) {
    KvEngineRaiseExecutionError(code, command);
}

bool KvMacSystem::shell(KvStringRef command, KvDataRef &r_output, int32_t &r_exitCode) {
    KvOpenProcessesCheck();
    ChildLaunch launch;
    std::string script;
    bool configured = g_shellCommand != nullptr && !KvStringIsEmpty(g_shellCommand);
    // An unset or empty shell setting falls back to /bin/sh.
    if (!KvMacStringToUtf8(command, script) ||
        !KvMacStringToUtf8(configured ? g_shellCommand : KvSTR("/bin/sh"), launch.program)) {
        RaiseWithCommand(539, command);
        return false;
    }
    // Ends the last command line even if the caller's text did not; with -s the shell reads its
    // commands from standard input.
    script.push_back('\n');
    launch.arguments = {launch.program, "-s"};
    launch.environment = KvMacChildEnvironment();
    launch.Seal();

    int toChild[2], fromChild[2];
    // Close-on-exec keeps these pipe ends out of other programs started meanwhile. The copies made
    // by dup2 in the child do not carry the flag and so survive execve.
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        RaiseWithCommand(539, command);
        return false;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        RaiseWithCommand(539, command);
        return false;
    }
    pid_t child = KvMacForkChild();
    if (child == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        dup2(fromChild[1], STDERR_FILENO);
        execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
        // Reached only when execve failed. _exit leaves without running the parent's exit handlers
        // or flushing its copied buffers, and the exit code reads as 255.
        _exit(-1);
    }
    close(toChild[0]);
    // If the parent kept this write end open, its read would never see the end of the output.
    close(fromChild[1]);
    uint32_t index = 0;
    if (child < 0 || !AppendEntry("shell", kKvProcessModeNeither, child, index)) {
        // A child that could not be listed would never be reaped later, so it is killed and waited
        // for here.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(toChild[1]);
        close(fromChild[0]);
        RaiseWithCommand(539, command);
        return false;
    }
    KvMacSignalsAddChild(child);
    // Reaps at once a child that has ended by now.
    checkProcesses();
    MakeNonBlocking(toChild[1]);
    MakeNonBlocking(fromChild[0]);

    std::string output;
    output.reserve(4096);
    ReadOutcome outcome = ReadShellOutput(*this, fromChild[0], toChild[1], script, output);
    close(fromChild[0]);
    if (outcome == kReadAborted) {
        KvEngineRaiseExecutionError(538, nullptr);
        // The child may have been reaped during the wait, in which case its id is already 0.
        if (KvProcessListAt(index).processId != 0)
            killProcess(KvProcessListAt(index).processId, SIGKILL);
        KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(output.data()),
                              static_cast<uint32_t>(output.size()), r_output);
        return false;
    }
    KvAutoData data;
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(output.data()), static_cast<uint32_t>(output.size()),
                               data.OutRef()))
        return false;
    checkProcesses();
    // The output can end before the shell does. It gets up to 20 waits of 0.05 seconds, about one
    // second, before it is killed with exit code -1.
    for (int waits = 0; KvProcessListAt(index).processId != 0; waits++) {
        if (waits == 20) {
            KvProcessListAt(index).exitCode = -1;
            killProcess(KvProcessListAt(index).processId, SIGKILL);
            break;
        }
        if (KvEngineWait(0.05, false, false)) {
            killProcess(KvProcessListAt(index).processId, SIGKILL);
            return false;
        }
        checkProcesses();
    }
    r_exitCode = KvProcessListAt(index).exitCode;
    // Only a completed command hands over its data here; the earlier returns let the holder
    // release it.
    r_output = data.Take();
    return true;
}

void KvMacSystem::checkProcesses() {
    for (uint32_t index = 0; index < KvProcessListCount(); index++) {
        KvProcessEntry &entry = KvProcessListAt(index);
        // 0 marks a child already reaped, and waitpid with -1 would collect whichever child ended
        // first.
        if (entry.processId == 0 || entry.processId == -1)
            continue;
        int status = 0;
        if (waitpid(entry.processId, &status, WNOHANG) != entry.processId)
            continue;
        // The cast gives null for a missing handle or one of another kind, so only file handles
        // are touched.
        if (KvMacFileHandle *input = dynamic_cast<KvMacFileHandle *>(entry.input))
            input->clearEndOfFile();
        KvMacSignalsRemoveChild(entry.processId);
        entry.processId = 0;
        // The exit code sits in the second byte: exit 3 arrives as 0x0300 and gives 3. A death by
        // signal is recorded in the low byte and gives 0.
        entry.exitCode = (status >> 8) & 0xff;
    }
    // Runs backwards so that dropping an entry does not shift those still to be visited. ECHILD
    // means there is no such child left to wait for, so that entry goes too.
    for (uint32_t index = KvProcessListAbandonedCount(); index-- > 0;) {
        pid_t processId = KvProcessListAbandonedAt(index);
        int status = 0;
        pid_t reaped = waitpid(processId, &status, WNOHANG);
        if (reaped == processId || (reaped < 0 && errno == ECHILD)) {
            KvMacSignalsRemoveChild(processId);
            KvProcessListDropAbandoned(index);
        }
    }
}

// Update counts as reading and as writing, so such a program gets both pipes.
static bool IsReadMode(uint32_t mode) {
    return mode == kKvProcessModeRead || mode == kKvProcessModeUpdate;
}

static bool IsWriteMode(uint32_t mode) {
    return mode == kKvProcessModeAppend || mode == kKvProcessModeWrite || mode == kKvProcessModeUpdate;
}

static bool PathExists(const std::string &path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0;
}

// Starts a program on its own with the document, unlisted, as a launch does.
static void LaunchDetached(const std::string &program, const std::string &document) {
    ChildLaunch launch;
    launch.program = program;
    launch.arguments = {program};
    if (!document.empty())
        launch.arguments.push_back(document);
    launch.environment = KvMacChildEnvironment();
    launch.Seal();
    pid_t child = KvMacForkChild();
    if (child == 0) {
        // The launcher leaves at once, so the program is nobody's child.
        setsid();
        // The inner child becomes the program; if execve fails it drops through to the same _exit.
        if (fork() == 0)
            execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
        _exit(0);
    }
    if (child < 0) {
        KvStringRef message = nullptr;
        if (KvStringFormat(message, "error %d", errno)) {
            KvEngineResultSet(message);
            KvValueRelease(message);
        }
        return;
    }
    // The launcher exits at once, so this wait is short and leaves no zombie behind.
    waitpid(child, nullptr, 0);
    KvEngineResultClear();
}

// Every path returns true; the outcome is told through the engine result, which is cleared on
// success and holds a text otherwise.
bool KvMacSystem::startProcess(KvNameRef name, KvStringRef document, uint32_t mode, bool elevated) {
    std::string program, second;
    KvStringRef programName = KvNameGetString(name);
    if (!KvMacStringToUtf8(programName, program) || !KvMacStringToUtf8(document, second)) {
        KvEngineResultSetCString("not opened");
        return true;
    }
    // A document or an .app name means a detached launch, but only when no pipes are asked for. In
    // the other modes the document becomes the program's single argument.
    bool launch = document != nullptr || KvStringEndsWithCString(programName, ".app", kKvCompareCaseless);
    if (launch && mode == kKvProcessModeNeither) {
        KvAutoString resolved;
        std::string path;
        if (!resolvePath(programName, resolved.OutRef()) || !KvMacStringToUtf8(resolved, path) || !PathExists(path)) {
            errno = -43;
            KvEngineResultSetCString("no such program");
            return true;
        }
        if (!second.empty() && !PathExists(second)) {
            KvEngineResultSetCString("no such document");
            return true;
        }
        LaunchDetached(path, second);
        return true;
    }
    // Elevated rights cannot be asked for here.
    if (elevated) {
        KvEngineResultSetCString("not opened");
        return true;
    }
    ChildLaunch child;
    child.arguments = KvMacSplitCommandLine(program, second);
    if (child.arguments.empty()) {
        KvEngineResultSetCString("not opened");
        return true;
    }
    child.program = FindProgram(child.arguments[0]);
    child.environment = KvMacChildEnvironment();
    child.Seal();

    int output[2] = {-1, -1}, input[2] = {-1, -1};
    if ((IsReadMode(mode) && pipe2(output, O_CLOEXEC) != 0) || (IsWriteMode(mode) && pipe2(input, O_CLOEXEC) != 0)) {
        // Only the output pair can be open here: if it failed, the input pair was never tried.
        CloseDescriptor(output[0]);
        CloseDescriptor(output[1]);
        KvEngineResultSetCString("not opened");
        return true;
    }
    pid_t processId = KvMacForkChild();
    if (processId == 0) {
        if (IsReadMode(mode)) {
            dup2(output[1], STDOUT_FILENO);
            dup2(output[1], STDERR_FILENO);
        } else {
            // A program that is not read from gets no output at all instead of writing into the
            // engine's own.
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        }
        if (IsWriteMode(mode))
            dup2(input[0], STDIN_FILENO);
        else
            close(STDIN_FILENO);
        execve(child.program.c_str(), child.argv.data(), child.envp.data());
        _exit(-1);
    }
    // The child's ends are closed in the parent so that each side can see the other's end. In
    // modes without a pipe these are still -1 and nothing happens.
    CloseDescriptor(output[1]);
    CloseDescriptor(input[0]);
    uint32_t index = 0;
    if (processId < 0 || !AppendEntry(program.c_str(), mode, processId, index)) {
        if (processId > 0) {
            kill(processId, SIGKILL);
            waitpid(processId, nullptr, 0);
        }
        CloseDescriptor(output[0]);
        CloseDescriptor(input[1]);
        KvEngineResultSetCString("not opened");
        return true;
    }
    KvMacSignalsAddChild(processId);
    checkProcesses();
    KvProcessEntry &entry = KvProcessListAt(index);
    if (output[0] >= 0) {
        // Only the reading end is made non-blocking, so a read does not hang while the program is
        // silent.
        MakeNonBlocking(output[0]);
        entry.input = openStdFile(output[0], 0);
        // Without a handle nobody else would close the descriptor.
        if (entry.input == nullptr)
            close(output[0]);
    }
    if (input[1] >= 0) {
        entry.output = openStdFile(input[1], 1);
        if (entry.output == nullptr)
            close(input[1]);
    }
    KvEngineResultClear();
    return true;
}

// Closes the pipes but keeps the entry: the program may run on, and checkProcesses still finds it
// by its id.
void KvMacSystem::closeProcess(uint16_t index) {
    if (index >= KvProcessListCount())
        return;
    KvProcessEntry &entry = KvProcessListAt(index);
    KvIoHandleClose(entry.input);
    KvIoHandleClose(entry.output);
    entry.mode = kKvProcessModeNeither;
}

void KvMacSystem::killProcess(int32_t processId, int32_t signal) {
    // 0 and below would signal a whole process group or every process.
    if (processId <= 0)
        return;
    kill(processId, signal);
}

bool KvMacSystem::processExists(int32_t processId) {
    if (processId <= 0)
        return false;
    // Another user's process exists too, though it may not be signalled.
    return kill(processId, 0) == 0 || errno == EPERM;
}

void KvMacSystem::killAllProcesses() {
    for (uint32_t index = KvProcessListCount(); index-- > 0;) {
        KvProcessEntry &entry = KvProcessListAt(index);
        // Kills only programs that have a handle; those started without pipes are left running.
        // The wait after SIGKILL reaps the child before its entry disappears.
        if (entry.processId > 0 && (entry.input != nullptr || entry.output != nullptr)) {
            kill(entry.processId, SIGKILL);
            waitpid(entry.processId, nullptr, 0);
            KvMacSignalsRemoveChild(entry.processId);
        }
        KvIoHandleClose(entry.input);
        KvIoHandleClose(entry.output);
    }
    KvProcessListClear();
}

bool KvMacSystem::poll(double timeout, int32_t descriptor) {
    struct pollfd waits[3];
    nfds_t count = 0;
    int signals = KvMacSignalsDescriptor();
    // When there is a signal descriptor it takes slot 0, which the check after the poll relies on.
    if (signals >= 0)
        waits[count++] = {signals, POLLIN, 0};
    // The wait's descriptor carries cross-thread wake-ups, which matter
    // without a user interface too; standard input (0) is never watched.
    if (descriptor > 0)
        waits[count++] = {descriptor, POLLIN, 0};
    if (s_shellReadDescriptor >= 0)
        waits[count++] = {s_shellReadDescriptor, POLLIN, 0};
    // Rounds to the nearest millisecond: 0.0006 seconds becomes 1.1 and is cut to 1, 0.0004
    // becomes 0.9 and is cut to 0. Huge timeouts are capped, as the conversion to int would
    // overflow.
    double wanted = timeout > 0 ? timeout * 1000.0 + 0.5 : 0;
    int milliseconds = wanted < INT_MAX ? static_cast<int>(wanted) : INT_MAX;
    int ready = ::poll(waits, count, milliseconds);
    // A timeout and an interrupted poll both count as nothing ready.
    if (ready <= 0)
        return false;
    if (signals >= 0 && (waits[0].revents & POLLIN) != 0)
        KvMacSignalsDispatch();
    return true;
}
