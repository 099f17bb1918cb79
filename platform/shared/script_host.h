// One ECMAScript engine (duktape) for the players' script environments and
// the page program: each host is a child process, the player itself started
// with a private argument, so a script that loops or grows cannot take the
// engine with it. A request (a check, a run, a call) that takes longer than
// the limit (10 s; HALVEX_SCRIPT_HOST_LIMIT_MS for tests) kills the child
// and fails, and so does every request after it. The child's heap is capped
// (256 MiB; HALVEX_SCRIPT_HOST_MEMORY_MB). Functions defined in the host
// call back into the process that made it, on the thread making the request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// The private argument: "PLAYER -kv-script-host FD" runs a host over the
// socket FD; a player's main hands such a start to KvScriptHostChildMain.
extern const char kKvScriptHostArgument[];
// The host's loop; the process's exit status when the parent goes.
int KvScriptHostChildMain(const char *descriptor);
// True when argv asks for a host (the player then runs only that).
bool KvScriptHostIsChildStart(int argc, char **argv);

// A defined function's call: its arguments as strings; false answers
// undefined.
typedef std::function<bool(uint32_t function, const std::vector<std::string> &arguments, std::string &r_answer)>
    KvScriptHostCallbacks;

class KvScriptHost {
public:
    // A new host with an empty global scope; null when the child cannot start.
    static KvScriptHost *Start();
    ~KvScriptHost();
    KvScriptHost(const KvScriptHost &) = delete;
    KvScriptHost &operator=(const KvScriptHost &) = delete;

    // Whether the text compiles as a program; nothing runs.
    bool check(const std::string &script);
    // A global function `name` whose calls reach the callbacks with the id.
    bool define(const std::string &name, uint32_t function);
    // Runs the program; the value of its last statement as a string in
    // r_value (r_defined false for undefined). False when it throws.
    bool run(const std::string &script, const KvScriptHostCallbacks &callbacks, std::string *r_value = nullptr,
             bool *r_defined = nullptr);
    // Calls the global function with string arguments; false when it is no
    // function or throws.
    bool call(const std::string &name, const std::vector<std::string> &arguments,
              const KvScriptHostCallbacks &callbacks, std::string &r_value, bool &r_defined);
    // The global variable's value as a string; false when it is not defined.
    bool global(const std::string &name, std::string &r_value);
    // False once the child has been stopped.
    bool alive() const { return m_socket >= 0; }

    // The program started as the host; the running program by default.
    static void SetProgram(const std::string &path);

private:
    KvScriptHost(pid_t child, int socket) : m_child(child), m_socket(socket) {}
    bool request(const std::string &message, const KvScriptHostCallbacks *callbacks, std::string &r_reply);
    void stop();

    pid_t m_child;
    int m_socket;
};
