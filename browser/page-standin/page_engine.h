// The player's side of one page program: it starts webtrellis-cefprocess
// over a socket pair, sends it loads and requests, and queues what it
// reports. A reader thread takes the program's messages; events wait in the
// queue until the owner takes them on its own thread (the wake callback,
// called on the reader thread, tells it to). Requests with an answer
// (evaluate, source) wait at most the limit (10 s;
// HALVEX_PAGE_SCRIPT_LIMIT_MS for tests), then end the program and fail; a
// second request while one waits fails at once. Once the program has gone
// every request fails. Requests come from one thread, the owner's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "browser/page-standin/page_value.h"

struct KvPageEvent {
    enum Kind {
        kProvisionalStart, // load, frame, text = url
        kProvisionalFailed, // load, frame, text = error
        kCommitted,        // load, frame; resume(token) lets the page go on
        kFinished,         // load, frame
        kProgress,         // load, number = per mille
        kPageCall,         // name, text = method, values
        kNavigate,         // frame, text = url, flag = new window
        kAlert,            // token, text; resume(token) when answered
        kConfirm,          // token, text; resume(token, chosen)
        kHistory,          // number = steps
        kAuth,             // token, name = host, number = port, text = realm, scheme; credentials(token)
        kGone,             // the program ended
    } kind;
    uint32_t load = 0;
    uint32_t frame = 0;
    uint32_t token = 0;
    int32_t number = 0;
    bool flag = false;
    std::string name;
    std::string text;
    std::string scheme;
    // Page calls: false when the values broke the rules.
    bool valuesRead = true;
    std::vector<KvPageValue> values;
};

class KvPageEngine {
public:
    // A running program; null when it cannot start. While a request waits
    // and the page waits for an answer (a commit, an alert, a confirm), the
    // request calls answer on its own thread to take the events, so that
    // neither waits for the other.
    static KvPageEngine *Start(std::function<void()> wake, std::function<void()> answer = nullptr);
    ~KvPageEngine();
    KvPageEngine(const KvPageEngine &) = delete;
    KvPageEngine &operator=(const KvPageEngine &) = delete;

    // The program started; by default webtrellis-cefprocess beside the
    // running program.
    static void SetProgram(const std::string &path);

    // Trusted loads (the player's own) may read the file: URL they name.
    bool load(uint32_t load, const std::string &url, bool trusted, const std::string &user_agent);
    bool loadHTML(uint32_t load, const std::string &html, const std::string &base_url, const std::string &user_agent);
    // The main frame's window gets the page interface `name`.
    bool install(const std::string &name);
    bool resume(uint32_t token, bool answer = true);
    // The answer to an authentication request; none when not given.
    bool credentials(uint32_t token, bool given, const std::string &user, const std::string &password);
    // The value of the script's last statement in the main frame as a
    // string; false when it throws, or on time-out or a busy engine.
    bool evaluate(const std::string &script, std::string &r_value, bool &r_defined);
    // The main frame's source as it was loaded.
    bool source(std::string &r_source);

    // The next queued event; false when there is none.
    bool takeEvent(KvPageEvent &r_event);
    // Waits up to the time for an event to be queued.
    bool waitForEvent(int milliseconds);
    bool alive();
    pid_t process() const { return m_child; }

private:
    KvPageEngine(pid_t child, int socket, std::function<void()> wake, std::function<void()> answer);
    bool pageWaitsLocked() const;
    bool send(KvScriptHostWriter &message);
    bool request(KvScriptHostWriter &message, uint32_t id, std::string &r_text, bool &r_defined);
    void readMessages();
    void queue(KvPageEvent event);
    void end();

    pid_t m_child;
    int m_socket;
    std::function<void()> m_wake;
    std::function<void()> m_answer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<KvPageEvent> m_events;
    bool m_gone = false;
    bool m_waiting = false;
    uint32_t m_waitingId = 0;
    uint32_t m_nextRequest = 1;
    // The reply to the waiting request, once it came.
    bool m_replied = false;
    bool m_replyOk = false, m_replyDefined = false;
    std::string m_replyText;
    std::thread m_reader;
};
