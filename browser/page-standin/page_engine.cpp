/*
 * Runs pages in a child program and talks to it in framed messages over a socket pair. Start()
 * forks the program, and commands go out through send(). A reader thread takes what comes back: a
 * reply goes to the one request in progress, other messages become events queued for takeEvent().
 * m_lock guards the queue, the reply and m_gone, and m_changed announces changes to them. The
 * reader's last event reports that the program is gone.
 */
#include "browser/page-standin/page_engine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared/child_fork.h"

namespace {

std::mutex s_programLock;

// A static inside the function is built on first use, so the path can be set before this file's
// other statics are ready. Callers hold s_programLock.
std::string &Program() {
    static std::string s_program;
    return s_program;
}

std::string DefaultProgram() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "webtrellis-cefprocess";
    // The length is passed because readlink writes no terminating null.
    std::string self(path, size_t(length));
    // Keeps the directory with its slash: "/opt/x/app" gives "/opt/x/" plus the name. Without a
    // slash, rfind's npos plus 1 wraps to 0 and the name stands alone.
    return self.substr(0, self.rfind('/') + 1) + "webtrellis-cefprocess";
}

std::chrono::milliseconds Limit() {
    const char *setting = std::getenv("HALVEX_PAGE_SCRIPT_LIMIT_MS");
    long limit = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    // A setting of "250" gives 250 ms; one that is missing, not a number, zero or negative gives
    // 10000 ms.
    return std::chrono::milliseconds(limit > 0 ? limit : 10000);
}

} // namespace

// Counts for later starts only; an empty path brings back the default beside the running
// executable.
void KvPageEngine::SetProgram(const std::string &path) {
    std::lock_guard<std::mutex> guard(s_programLock);
    Program() = path;
}

// Null when the socket pair or the fork fails. A program that cannot be executed is not noticed
// here: its end of the socket closes, and the owner learns of it from the kGone event.
KvPageEngine *KvPageEngine::Start(std::function<void()> wake, std::function<void()> answer) {
    std::string program;
    {
        std::lock_guard<std::mutex> guard(s_programLock);
        program = Program().empty() ? DefaultProgram() : Program();
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return nullptr;
    // Built before the fork, so the child has only system calls left to make.
    const char *arguments[] = {program.c_str(), kKvPageSocketArgument, "3", nullptr};
    pid_t child = KvPlatformForkChild();
    if (child == 0) {
        // Only the socket goes to the program, as descriptor 3.
        if (dup2(sockets[1], 3) < 0)
            _exit(127);
        close_range(4, ~0u, 0);
        execv(program.c_str(), const_cast<char *const *>(arguments));
        // _exit leaves out the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // With the parent's copy closed, the program's exit closes the last one and ends the reader's
    // receive.
    close(sockets[1]);
    if (child < 0) {
        close(sockets[0]);
        return nullptr;
    }
    return new KvPageEngine(child, sockets[0], std::move(wake), std::move(answer));
}

KvPageEngine::KvPageEngine(pid_t child, int socket, std::function<void()> wake, std::function<void()> answer)
    : m_child(child), m_socket(socket), m_wake(std::move(wake)), m_answer(std::move(answer)) {
    // Started last, since the thread uses the other members at once.
    m_reader = std::thread([this] { readMessages(); });
}

// Must not run on the reader thread, for instance from m_wake, because it joins that thread. The
// reader still queues kGone and calls m_wake before the join returns, so what m_wake uses has to
// be alive until then.
KvPageEngine::~KvPageEngine() {
    end();
    m_reader.join();
    // Closed only after the join, so the reader cannot receive on a descriptor number that has
    // been given out again.
    close(m_socket);
    while (waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// May be called repeatedly: the child is not reaped before the destructor, so its process id still
// belongs to it. Events already queued can still be taken.
void KvPageEngine::end() {
    // Gone from now on; the reader sees the socket close and reports it.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_gone = true;
    }
    m_changed.notify_all();
    kill(m_child, SIGKILL);
    // Wakes a reader blocked in receive, while the descriptor itself stays open for it.
    shutdown(m_socket, SHUT_RDWR);
}

bool KvPageEngine::alive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_gone;
}

// A failed send ends the program, so later commands fail at the first test.
bool KvPageEngine::send(KvScriptHostWriter &message) {
    if (!alive())
        return false;
    if (KvFramedSocketSend(m_socket, message.frame()))
        return true;
    end();
    return false;
}

bool KvPageEngine::load(uint32_t load, const std::string &url, bool trusted, const std::string &user_agent) {
    KvPageWriter message(kKvPageLoad);
    // The order of the fields is the message format, and the program has to read them in the same
    // order.
    return send(message.number(load).text(url).byte(trusted).text(user_agent));
}

bool KvPageEngine::loadHTML(uint32_t load, const std::string &html, const std::string &base_url,
                            const std::string &user_agent) {
    KvPageWriter message(kKvPageLoadHTML);
    return send(message.number(load).text(html).text(base_url).text(user_agent));
}

bool KvPageEngine::install(const std::string &name) {
    KvPageWriter message(kKvPageInstall);
    return send(message.text(name));
}

bool KvPageEngine::resume(uint32_t token, bool answer) {
    KvPageWriter message(kKvPageResume);
    return send(message.number(token).byte(answer));
}

bool KvPageEngine::credentials(uint32_t token, bool given, const std::string &user, const std::string &password) {
    KvPageWriter message(kKvPageCredentials);
    return send(message.number(token).byte(given).text(user).text(password));
}

// Sends one request and blocks until its reply, the program's end or the time limit. A second
// request during the wait, such as one made from m_answer, is refused and leaves the first alone.
// The out values are written only when a reply came, even one that reports failure.
bool KvPageEngine::request(KvScriptHostWriter &message, uint32_t id, std::string &r_text, bool &r_defined) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_waiting || m_gone)
            return false;
        // Set before sending, because the reader drops a reply that finds no request waiting.
        m_waiting = true;
        m_replied = false;
        m_waitingId = id;
    }
    bool sent = send(message);
    std::unique_lock<std::mutex> guard(m_lock);
    auto deadline = std::chrono::steady_clock::now() + Limit();
    bool answerable = m_answer != nullptr;
    while (sent && !m_replied && !m_gone) {
        if (!m_changed.wait_until(guard, deadline,
                                  [this, answerable] { return m_replied || m_gone || (answerable && pageWaitsLocked()); }))
            break;
        if (m_replied || m_gone)
            break;
        size_t queued = m_events.size();
        // m_answer is expected to call takeEvent(), which locks the same mutex.
        guard.unlock();
        m_answer();
        guard.lock();
        // An owner that takes nothing now will not later in this wait.
        answerable = m_events.size() < queued;
        // The time the player took to answer is not the script's.
        deadline = std::chrono::steady_clock::now() + Limit();
    }
    bool answered = sent && m_replied;
    m_waiting = false;
    if (!answered) {
        guard.unlock();
        // A script that runs on ends with its program.
        end();
        return false;
    }
    r_text = std::move(m_replyText);
    r_defined = m_replyDefined;
    return m_replyOk;
}

// The caller holds m_lock. These four kinds are the ones that carry a token, which resume() or
// credentials() sends back.
bool KvPageEngine::pageWaitsLocked() const {
    for (const KvPageEvent &event : m_events)
        if (event.kind == KvPageEvent::kCommitted || event.kind == KvPageEvent::kAlert ||
            event.kind == KvPageEvent::kConfirm || event.kind == KvPageEvent::kAuth)
            return true;
    return false;
}

bool KvPageEngine::evaluate(const std::string &script, std::string &r_value, bool &r_defined) {
    uint32_t id = m_nextRequest++;
    KvPageWriter message(kKvPageEvaluate);
    message.number(id).text(script);
    return request(message, id, r_value, r_defined);
}

bool KvPageEngine::source(std::string &r_source) {
    uint32_t id = m_nextRequest++;
    KvPageWriter message(kKvPageSource);
    message.number(id);
    bool defined;
    return request(message, id, r_source, defined);
}

bool KvPageEngine::takeEvent(KvPageEvent &r_event) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_events.empty())
        return false;
    r_event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

// Leaves the event in the queue. The end of the program also wakes it, since the reader queues
// kGone.
bool KvPageEngine::waitForEvent(int milliseconds) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return !m_events.empty(); });
}

void KvPageEngine::queue(KvPageEvent event) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (event.kind == KvPageEvent::kGone)
            m_gone = true;
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
    // Called on the reader thread without the lock, so it may call takeEvent() itself.
    if (m_wake)
        m_wake();
}

namespace {

// One message of the program as an event; false when it breaks the rules.
bool ReadEvent(uint8_t kind, KvScriptHostReader &reader, KvPageEvent &r_event) {
    uint32_t steps = 0, per_mille = 0;
    uint8_t flag = 0;
    switch (kind) {
    case kKvPageProvisionalStart:
        r_event.kind = KvPageEvent::kProvisionalStart;
        return reader.number(r_event.load) && reader.number(r_event.frame) && reader.text(r_event.text);
    case kKvPageProvisionalFailed:
        r_event.kind = KvPageEvent::kProvisionalFailed;
        return reader.number(r_event.load) && reader.number(r_event.frame) && reader.text(r_event.text);
    case kKvPageCommitted:
        r_event.kind = KvPageEvent::kCommitted;
        return reader.number(r_event.load) && reader.number(r_event.frame) && reader.number(r_event.token);
    case kKvPageFinished:
        r_event.kind = KvPageEvent::kFinished;
        return reader.number(r_event.load) && reader.number(r_event.frame);
    case kKvPageProgress:
        r_event.kind = KvPageEvent::kProgress;
        // Progress is in thousandths: 1000 is accepted, and 1001 breaks the rules and ends the
        // program.
        if (!reader.number(r_event.load) || !reader.number(per_mille) || per_mille > 1000)
            return false;
        r_event.number = int32_t(per_mille);
        return true;
    case kKvPageCall: {
        r_event.kind = KvPageEvent::kPageCall;
        // The node count runs on through all the values of one call and does not start again for
        // each.
        uint32_t count, nodes = 0;
        if (!reader.text(r_event.name) || !reader.text(r_event.text) || !reader.number(count))
            return false;
        for (uint32_t i = 0; i < count && r_event.valuesRead; i++) {
            KvPageValue value;
            r_event.valuesRead = KvPageValueRead(reader, value, nodes);
            r_event.values.push_back(std::move(value));
        }
        if (!r_event.valuesRead)
            r_event.values.clear();
        // A value that cannot be read does not end the program: the call is still delivered, with
        // no values and valuesRead false.
        return true;
    }
    case kKvPageNavigate:
        r_event.kind = KvPageEvent::kNavigate;
        if (!reader.number(r_event.frame) || !reader.text(r_event.text) || !reader.byte(flag))
            return false;
        r_event.flag = flag != 0;
        return true;
    case kKvPageAlert:
        r_event.kind = KvPageEvent::kAlert;
        return reader.number(r_event.token) && reader.text(r_event.text);
    case kKvPageConfirm:
        r_event.kind = KvPageEvent::kConfirm;
        return reader.number(r_event.token) && reader.text(r_event.text);
    case kKvPageAuth: {
        r_event.kind = KvPageEvent::kAuth;
        uint32_t port = 0;
        if (!reader.number(r_event.token) || !reader.text(r_event.name) || !reader.number(port) ||
            !reader.text(r_event.text) || !reader.text(r_event.scheme) || port > 65535)
            return false;
        r_event.number = int32_t(port);
        return true;
    }
    case kKvPageHistory:
        r_event.kind = KvPageEvent::kHistory;
        if (!reader.number(steps))
            return false;
        // The steps travel as an unsigned number and get their sign back here: 4294967295 becomes
        // -1.
        r_event.number = int32_t(steps);
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs until the socket closes or a message breaks the rules. Both ways lead to the code after the
// loop, so kGone is queued once, behind all earlier events.
void KvPageEngine::readMessages() {
    std::string body;
    while (KvFramedSocketReceive(m_socket, body)) {
        KvScriptHostReader reader(body);
        uint8_t kind = 0;
        reader.byte(kind);
        if (kind == kKvPageReply) {
            uint32_t id;
            uint8_t ok = 0, defined = 0;
            std::string text;
            if (!reader.number(id) || !reader.byte(ok) || !reader.byte(defined) || !reader.text(text))
                break;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // A late reply to a request that gave up is dropped.
                if (m_waiting && id == m_waitingId) {
                    m_replied = true;
                    m_replyOk = ok != 0;
                    m_replyDefined = defined != 0;
                    m_replyText = std::move(text);
                }
            }
            // Notified without the lock, so the waiting request can take it at once.
            m_changed.notify_all();
            continue;
        }
        KvPageEvent event;
        if (!ReadEvent(kind, reader, event))
            break;
        queue(std::move(event));
    }
    // A program that speaks out of turn is ended too.
    kill(m_child, SIGKILL);
    KvPageEvent gone;
    gone.kind = KvPageEvent::kGone;
    queue(std::move(gone));
}
