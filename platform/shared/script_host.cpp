/*
 * Runs scripts in a child process and speaks to it over a socket pair. Start forks and executes
 * the host program; check, define, run, call and global each build one message and pass it to
 * request, which serves the child's callbacks until a Done reply comes. ReadDone then unpacks that
 * reply. A broken exchange or a missed deadline ends in stop, after which requests fail at once,
 * whereas a script that merely throws leaves the host running.
 */
#include "platform/shared/script_host.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared/child_fork.h"
#include "platform/shared/framed_socket.h"
#include "platform/shared/script_host_wire.h"

const char kKvScriptHostArgument[] = "-kv-script-host";

namespace {

// By default the child executes the same binary as the running process. As a static inside a
// function, the string is ready even for a caller that runs during static initialisation.
std::string &Program() {
    static std::string s_program = "/proc/self/exe";
    return s_program;
}

// The setting is read at each call. Text without a number, zero and negative values give 10000 ms,
// while "250" gives 250.
std::chrono::milliseconds Limit() {
    const char *setting = std::getenv("HALVEX_SCRIPT_HOST_LIMIT_MS");
    long limit = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    return std::chrono::milliseconds(limit > 0 ? limit : 10000);
}

} // namespace

bool KvScriptHostIsChildStart(int argc, char **argv) {
    return argc == 3 && std::string(argv[1]) == kKvScriptHostArgument;
}

// Affects later calls of Start; hosts already running keep their program.
void KvScriptHost::SetProgram(const std::string &path) {
    Program() = path;
}

KvScriptHost *KvScriptHost::Start() {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return nullptr;
    // Copied before the fork, so the child need not allocate memory between fork and exec.
    std::string program = Program();
    pid_t child = KvPlatformForkChild();
    if (child == 0) {
        // Only the socket goes to the host, as descriptor 3.
        if (dup2(sockets[1], 3) < 0)
            _exit(127);
        close_range(4, ~0u, 0);
        const char *arguments[] = {program.c_str(), kKvScriptHostArgument, "3", nullptr};
        execv(program.c_str(), const_cast<char *const *>(arguments));
        // _exit skips the exit handlers and buffered output inherited from the parent. Start has
        // returned a host even so, and the failure shows in its first request.
        _exit(127);
    }
    // Were the parent to keep this end open, the child's death would not show as the end of the
    // stream.
    close(sockets[1]);
    if (child < 0) {
        close(sockets[0]);
        return nullptr;
    }
    return new KvScriptHost(child, sockets[0]);
}

KvScriptHost::~KvScriptHost() {
    stop();
}

// Safe to repeat: the socket, set to -1, marks the host as stopped, so a process id that was
// already reaped is not signalled again. SIGKILL also ends a looping script, and waitpid keeps the
// child from staying a zombie.
void KvScriptHost::stop() {
    if (m_socket < 0)
        return;
    close(m_socket);
    m_socket = -1;
    kill(m_child, SIGKILL);
    while (waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The callbacks run here while the child waits for an Answer. They must not make another request
// of the same host, because the child exits on any other kind of message.
bool KvScriptHost::request(const std::string &message, const KvScriptHostCallbacks *callbacks, std::string &r_reply) {
    if (m_socket < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + Limit();
    if (!KvFramedSocketSend(m_socket, message)) {
        stop();
        return false;
    }
    std::string body;
    while (KvFramedSocketReceive(m_socket, body, deadline)) {
        KvScriptHostReader reader(body);
        // An empty body leaves kind at 0, which is neither Done nor Callback and so ends the
        // exchange.
        uint8_t kind = 0;
        reader.byte(kind);
        if (kind == kKvScriptHostDone) {
            r_reply = body.substr(1);
            return true;
        }
        uint32_t function, count;
        if (kind != kKvScriptHostCallback || !reader.number(function) || !reader.number(count) ||
            count > body.size() / 4)
            break;
        // Each argument takes at least its 4-byte length, so a 100-byte body passes the check
        // above with at most 25, and a wrong count cannot force a huge allocation.
        std::vector<std::string> arguments(count);
        bool read = true;
        for (std::string &argument : arguments)
            read = read && reader.text(argument);
        if (!read)
            break;
        std::string answer;
        // check, define and global pass no callbacks; a function called during them answers
        // undefined.
        bool defined = callbacks != nullptr && (*callbacks)(function, arguments, answer);
        if (!KvFramedSocketSend(m_socket, KvScriptHostWriter(kKvScriptHostAnswer).byte(defined).text(answer).frame()))
            break;
        // The time the engine took to answer is not the script's.
        deadline = std::chrono::steady_clock::now() + Limit();
    }
    // After a failure the stream may hold half an exchange or a late reply, so the child is not
    // used again.
    stop();
    return false;
}

namespace {

// A Done reply: ok, defined, text.
bool ReadDone(const std::string &reply, std::string *r_value, bool *r_defined) {
    KvScriptHostReader reader(reply);
    uint8_t ok = 0, defined = 0;
    std::string value;
    if (!reader.byte(ok) || !reader.byte(defined) || !reader.text(value))
        return false;
    // The results are filled in even when ok is 0; callers must go by the return value.
    if (r_value != nullptr)
        *r_value = value;
    if (r_defined != nullptr)
        *r_defined = defined != 0;
    return ok != 0;
}

} // namespace

// False means either that the text does not compile or that the host was lost; alive() tells the
// two apart.
bool KvScriptHost::check(const std::string &script) {
    std::string reply;
    return request(KvScriptHostWriter(kKvScriptHostCheck).text(script).frame(), nullptr, reply) &&
           ReadDone(reply, nullptr, nullptr);
}

bool KvScriptHost::define(const std::string &name, uint32_t function) {
    std::string reply;
    return request(KvScriptHostWriter(kKvScriptHostDefine).text(name).number(function).frame(), nullptr, reply) &&
           ReadDone(reply, nullptr, nullptr);
}

bool KvScriptHost::run(const std::string &script, const KvScriptHostCallbacks &callbacks, std::string *r_value,
                       bool *r_defined) {
    std::string reply;
    return request(KvScriptHostWriter(kKvScriptHostRun).text(script).frame(), &callbacks, reply) &&
           ReadDone(reply, r_value, r_defined);
}

bool KvScriptHost::call(const std::string &name, const std::vector<std::string> &arguments,
                        const KvScriptHostCallbacks &callbacks, std::string &r_value, bool &r_defined) {
    // The order must match the child's reading: name, count, then the arguments.
    KvScriptHostWriter message(kKvScriptHostCall);
    message.text(name).number(uint32_t(arguments.size()));
    for (const std::string &argument : arguments)
        message.text(argument);
    std::string reply;
    return request(message.frame(), &callbacks, reply) && ReadDone(reply, &r_value, &r_defined);
}

bool KvScriptHost::global(const std::string &name, std::string &r_value) {
    std::string reply;
    bool defined = false;
    return request(KvScriptHostWriter(kKvScriptHostGlobal).text(name).frame(), nullptr, reply) &&
           ReadDone(reply, &r_value, &defined) && defined;
}
