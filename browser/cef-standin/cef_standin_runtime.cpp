// Start-up and shut-down, the settings and switches, the UI thread, the
// temporary folders and URL parsing of the stand-in.
#include "browser/cef-standin/cef_standin_runtime.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "browser/cef-standin/cef_ref_counting.h"
#include "browser/cef-standin/cef_standin_export.h"
#include "browser/cef-standin/cef_standin_testing.h"
#include "browser/page-standin/page_engine.h"

namespace {

// Keeps the process-wide state in one Runtime behind one lock and runs posted tasks on a single UI
// thread. cef_initialize checks the settings, names the page program and starts that thread;
// KvCefStandinPost and KvCefStandinRunAndWait feed its queue; cef_shutdown lets the queue run dry
// and joins it. The lock is not recursive, so tasks and the application's hooks are called with it
// released. Folder functions use the player's calls to translate between Windows and POSIX paths.
// The test entries read, arm or reset what the other functions record and check.
class CommandLine final : public CefCommandLine {
    KV_CEF_REFCOUNTING(CommandLine)
public:
    void AppendSwitch(const CefString &name) override { switches.push_back(name.ToUTF8()); }
    bool HasSwitch(const CefString &name) override {
        for (auto &known : switches)
            if (known == name.ToUTF8())
                return true;
        return false;
    }
    std::vector<std::string> switches;
};

// The lock guards each field; changed is signalled when a task is queued or stopping is set. While
// the thread drains its queue, running and stopping are both true.
struct Runtime {
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool stopping = false;
    std::deque<std::function<void()>> tasks;
    std::thread ui;
    // Kept apart from ui because shutdown moves the thread object out while tasks may still run,
    // and those must still be recognised as being on the UI thread.
    std::thread::id uiId;
    CefRefPtr<CefApp> application;
    // For tests.
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> switches;
    std::map<std::string, int> counters;
    std::string failNext;
    std::string messages;
};

// Allocated once and never destroyed, so calls made late in process exit still find a usable lock
// and queue, and no destructor meets a thread that was not joined.
Runtime &State() {
    static Runtime *s_runtime = new Runtime();
    return *s_runtime;
}

std::string Joined(const std::vector<std::string> &items) {
    std::string out;
    for (auto &item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

void Count(const std::string &name) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().counters[name]++;
}

// Works once per arming. With "initialize" armed, a check for "execute_process" returns false and
// leaves it armed; the next check for "initialize" returns true and disarms it, so the one after
// passes.
bool ShouldFail(const std::string &call) {
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().failNext != call)
        return false;
    State().failNext.clear();
    return true;
}

// The UI thread's body. Stopping alone doesn't end it: it returns only when stopping is set and
// the queue is empty, so tasks queued before shutdown, and those they post in turn, still run.
void RunTasks() {
    Runtime &state = State();
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        state.changed.wait(guard, [&] { return state.stopping || !state.tasks.empty(); });
        if (state.tasks.empty())
            return;
        std::function<void()> task = std::move(state.tasks.front());
        state.tasks.pop_front();
        // A task may post further tasks or ask which thread it is on, and both take this lock, so
        // it must be free during the call.
        guard.unlock();
        task();
        // Destroys the task's captures before the lock is taken again; a captured reference may be
        // the last one, and its destructor may call back into functions that need the lock.
        task = nullptr;
        guard.lock();
    }
}

std::string SettingText(const cef_string_t &text) {
    return KvCefStandinUtf8(CefString(&text));
}

// The path as the player maps it; empty when it names nothing here.
std::string PosixPath(const CefString &windows) {
    const KvCefStandinHostCalls *host = KvCefStandinHost();
    std::string posix;
    std::u16string wide = windows.ToUTF16();
    // Without a player, without this call or when the mapping fails, the result is the same empty
    // string, which the callers treat as a failure.
    if (host == nullptr || host->posixPath == nullptr || !host->posixPath(wide.c_str(), &posix))
        return std::string();
    return posix;
}

} // namespace

const KvCefStandinHostCalls *KvCefStandinHost() {
    // The lookup runs on the first call only, and its result, null included, is kept for the rest
    // of the process.
    static const KvCefStandinHostCalls *s_host = [] {
        auto function = reinterpret_cast<KvCefStandinHostFunction>(dlsym(RTLD_DEFAULT, "KvCefStandinHost"));
        return function != nullptr ? function() : nullptr;
    }();
    return s_host;
}

bool KvCefStandinRunning() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().running;
}

bool KvCefStandinPost(std::function<void()> task) {
    Runtime &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Tested under the same lock as the push. Stopping is not tested, so a task that runs during
    // shutdown can still post a follow-up.
    if (!state.running)
        return false;
    state.tasks.push_back(std::move(task));
    state.changed.notify_all();
    return true;
}

bool KvCefStandinOnUiThread() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().running && std::this_thread::get_id() == State().uiId;
}

bool KvCefStandinRunAndWait(const std::function<void()> &task) {
    // Waiting here would block the very thread that has to run the task, so it is run directly.
    if (KvCefStandinOnUiThread()) {
        task();
        return true;
    }
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
    // The task uses this function's locals by reference, which holds because the function doesn't
    // return until ran is set. The caller must not hold a lock that the task, or one queued before
    // it, needs.
    if (!KvCefStandinPost([&] {
            task();
            // Notifying with the lock held keeps the waiter from returning, and so destroying the
            // lock and the condition, while notify_all is still using them.
            std::lock_guard<std::mutex> guard(lock);
            ran = true;
            done.notify_all();
        }))
        return false;
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return ran; });
    return true;
}

void KvCefStandinBeforeChildLaunch() {
    CefRefPtr<CefApp> application;
    {
        // Takes a counted reference under the lock and releases the lock before the hook runs, so
        // the hook may call back in and the application lives through it.
        std::lock_guard<std::mutex> guard(State().lock);
        application = State().application;
    }
    CefRefPtr<CefBrowserProcessHandler> handler = application ? application->GetBrowserProcessHandler() : nullptr;
    CefRefPtr<CommandLine> line(new CommandLine());
    if (handler)
        handler->OnBeforeChildProcessLaunch(line.get());
    std::lock_guard<std::mutex> guard(State().lock);
    // Replaces the text of the previous launch. With no application or handler the entry is an
    // empty string.
    State().switches["child"] = Joined(line->switches);
}

void KvCefStandinRecordMessage(const std::string &line) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().messages += line + "\n";
}

std::string KvCefStandinUtf8(const CefString &text) {
    return text.ToUTF8();
}

CefString KvCefStandinString(const std::string &utf8) {
    CefString text;
    text.FromUTF8(utf8.c_str());
    return text;
}

// --- start-up and shut-down --------------------------------------------------
// This process is always the browser process.
KV_CEF_STANDIN_EXPORT int cef_execute_process(const cef_main_args_t *, CefApp *application, void *) {
    Count("execute_process");
    CefRefPtr<CommandLine> line(new CommandLine());
    if (application != nullptr)
        application->OnBeforeCommandLineProcessing(CefString(), line.get());
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().switches["browser"] = Joined(line->switches);
    }
    return ShouldFail("execute_process") ? 0 : -1;
}

KV_CEF_STANDIN_EXPORT int cef_initialize(const cef_main_args_t *, const cef_settings_t *settings, CefApp *application,
                                         void *) {
    Count("initialize");
    // The size test rejects a caller built with another settings layout before other fields are
    // read. ShouldFail comes last, so settings rejected here don't use up an armed failure.
    if (settings == nullptr || settings->size != sizeof(cef_settings_t) || ShouldFail("initialize"))
        return 0;
    std::map<std::string, std::string> given = {
        {"browser_subprocess_path", SettingText(settings->browser_subprocess_path)},
        {"cache_path", SettingText(settings->cache_path)},
        {"resources_dir_path", SettingText(settings->resources_dir_path)},
        {"locales_dir_path", SettingText(settings->locales_dir_path)},
        {"no_sandbox", std::to_string(settings->no_sandbox)},
        {"multi_threaded_message_loop", std::to_string(settings->multi_threaded_message_loop)},
        {"windowless_rendering_enabled", std::to_string(settings->windowless_rendering_enabled)},
        {"command_line_args_disabled", std::to_string(settings->command_line_args_disabled)},
        {"log_severity", std::to_string(settings->log_severity)},
    };
    // The page program is the subprocess the settings name; without it no
    // page could load.
    std::string program = PosixPath(CefString(&settings->browser_subprocess_path));
    // The mapped path has to exist and be executable by this user; otherwise start-up fails before
    // any state changes or a thread starts.
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return 0;
    KvPageEngine::SetProgram(program);
    Runtime &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.running)
        return 0;
    state.settings = given;
    state.application = application;
    state.running = true;
    state.stopping = false;
    // The lock is still held, so the new thread waits at the top of RunTasks until uiId is set,
    // and no task can run without being recognised as on the UI thread.
    state.ui = std::thread(RunTasks);
    state.uiId = state.ui.get_id();
    return 1;
}

// Does nothing beyond counting when not running. It must not be called on the UI thread, which
// would then be joining itself.
KV_CEF_STANDIN_EXPORT void cef_shutdown(void) {
    Count("shutdown");
    Runtime &state = State();
    std::thread ui;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.running)
            return;
        state.stopping = true;
        state.changed.notify_all();
        // Moved out so that the join happens without the lock; the UI thread needs the lock to
        // drain its queue and would otherwise never end.
        ui = std::move(state.ui);
    }
    ui.join();
    // Declared before the guard, so it is destroyed after the lock is released. Dropping the last
    // reference to the application can then run its destructor without holding the lock.
    CefRefPtr<CefApp> application;
    std::lock_guard<std::mutex> guard(state.lock);
    state.running = false;
    state.uiId = std::thread::id();
    std::swap(application, state.application);
}

// --- folders ----------------------------------------------------------------
KV_CEF_STANDIN_EXPORT int cef_create_new_temp_directory(const cef_string_t *prefix, cef_string_t *r_path) {
    const KvCefStandinHostCalls *host = KvCefStandinHost();
    if (r_path == nullptr || host == nullptr)
        return 0;
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/" +
                          (prefix != nullptr ? KvCefStandinUtf8(CefString(prefix)) : std::string("cef")) + "XXXXXX";
    // A prefix such as "../x" would give "/tmp/../xXXXXXX" and is refused. mkdtemp replaces the
    // six X characters in the pattern itself, so from here on it holds the real path.
    if (pattern.find("/../") != std::string::npos || mkdtemp(pattern.data()) == nullptr)
        return 0;
    std::u16string windows;
    if (host->windowsPath == nullptr || !host->windowsPath(pattern.c_str(), &windows)) {
        // The caller could never name a folder that has no Windows path, so the empty folder is
        // removed again.
        rmdir(pattern.c_str());
        return 0;
    }
    return cef_string_utf16_set(windows.data(), windows.size(), r_path, 1);
}

KV_CEF_STANDIN_EXPORT int cef_directory_exists(const cef_string_t *path) {
    std::string posix = path != nullptr ? PosixPath(CefString(path)) : std::string();
    struct stat status;
    return !posix.empty() && stat(posix.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

KV_CEF_STANDIN_EXPORT int cef_delete_file(const cef_string_t *path, int recursive) {
    std::string posix = path != nullptr ? PosixPath(CefString(path)) : std::string();
    // An empty path means the mapping failed, and the root is refused so that a recursive call
    // can't start there.
    if (posix.empty() || posix == "/")
        return 0;
    std::error_code error;
    // remove_all returns how many entries it removed, so a path that is already gone gives 0 and
    // counts as success. The plain remove below returns false for it, and the call fails.
    if (recursive)
        return std::filesystem::remove_all(posix, error) != static_cast<std::uintmax_t>(-1) && !error;
    return std::filesystem::remove(posix, error) && !error;
}

// --- URLs -------------------------------------------------------------------
// scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" query]
KV_CEF_STANDIN_EXPORT int cef_parse_url(const cef_string_t *url, cef_urlparts_t *r_parts) {
    if (url == nullptr || r_parts == nullptr)
        return 0;
    std::string text = KvCefStandinUtf8(CefString(url));
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos)
        return 0;
    std::string scheme = text.substr(0, colon), rest = text.substr(colon + 1), user, password, host, port, path,
                query;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    if (rest.rfind("//", 0) == 0) {
        size_t end = rest.find_first_of("/?#", 2);
        std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        // The last "@" divides, so an earlier one stays part of the credentials.
        size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            std::string credentials = authority.substr(0, at);
            authority = authority.substr(at + 1);
            size_t split = credentials.find(':');
            user = credentials.substr(0, split);
            if (split != std::string::npos)
                password = credentials.substr(split + 1);
        }
        size_t port_colon = authority.rfind(':');
        // A "]" after the last colon means the colon lies inside an IPv6 address: "[::1]" has no
        // port, while "[::1]:80" has port "80".
        if (port_colon != std::string::npos && authority.find(']', port_colon) == std::string::npos) {
            port = authority.substr(port_colon + 1);
            authority = authority.substr(0, port_colon);
        }
        host = authority;
        if (host.empty())
            return 0;
    }
    // The fragment is cut first, so a "?" inside it isn't taken for the start of a query.
    size_t hash = rest.find('#');
    if (hash != std::string::npos)
        rest = rest.substr(0, hash);
    size_t question = rest.find('?');
    path = rest.substr(0, question);
    if (question != std::string::npos)
        query = rest.substr(question + 1);
    std::string origin = host.empty() ? std::string() : scheme + "://" + host + (port.empty() ? "" : ":" + port) + "/";
    const std::pair<cef_string_t *, std::string> parts[] = {
        {&r_parts->spec, text}, {&r_parts->scheme, scheme}, {&r_parts->username, user},
        {&r_parts->password, password}, {&r_parts->host, host}, {&r_parts->port, port},
        {&r_parts->origin, origin}, {&r_parts->path, path}, {&r_parts->query, query},
    };
    // Each write frees what the field held before, so r_parts must arrive zeroed or with valid
    // strings.
    for (auto &part : parts)
        if (cef_string_utf8_to_utf16(part.second.data(), part.second.size(), part.first) == 0)
            return 0;
    return 1;
}

// --- test entries -------------------------------------------------------------
KV_CEF_STANDIN_EXPORT const char *kv_cef_standin_test_setting(const char *name) {
    // The returned pointer stays valid until the same thread calls this function again; other
    // threads have their own copy.
    static thread_local std::string s_value;
    std::lock_guard<std::mutex> guard(State().lock);
    auto found = State().settings.find(name != nullptr ? name : "");
    s_value = found != State().settings.end() ? found->second : std::string();
    return s_value.c_str();
}

KV_CEF_STANDIN_EXPORT const char *kv_cef_standin_test_switches(const char *process) {
    static thread_local std::string s_value;
    std::lock_guard<std::mutex> guard(State().lock);
    // The keys written are "browser" and "child"; another name gives an empty string.
    s_value = State().switches[process != nullptr ? process : ""];
    return s_value.c_str();
}

KV_CEF_STANDIN_EXPORT int kv_cef_standin_test_counter(const char *name) {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().counters[name != nullptr ? name : ""];
}

KV_CEF_STANDIN_EXPORT void kv_cef_standin_test_fail_next(const char *call) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().failNext = call != nullptr ? call : "";
}

KV_CEF_STANDIN_EXPORT const char *kv_cef_standin_test_messages(void) {
    static thread_local std::string s_value;
    std::lock_guard<std::mutex> guard(State().lock);
    s_value = State().messages;
    return s_value.c_str();
}

// Leaves the recorded settings, the application and the UI thread as they are, so it can be called
// while running.
KV_CEF_STANDIN_EXPORT void kv_cef_standin_test_reset(void) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().counters.clear();
    State().messages.clear();
    State().switches.clear();
    State().failNext.clear();
}
