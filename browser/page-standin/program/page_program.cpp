// webtrellis-cefprocess: the page program a browser stand-in starts for
// each browser. It loads the player's requests one at a time, keeps each
// frame's document and script heap, and reports what happens; page script
// never runs in the player.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "browser/page-standin/page_wire.h"
#include "browser/page-standin/program/page_document.h"
#include "browser/page-standin/program/page_fetch.h"
#include "browser/page-standin/program/page_script.h"

namespace {

// Frames past these are not loaded.
constexpr size_t kMaxFrames = 32;
// The main document's frames load at depth 1 and each nesting adds one, so frames load up to four
// levels below the main frame; the call for depth 5 returns at once.
constexpr uint32_t kMaxFrameDepth = 4;

// One loaded document with its script heap. The heap keeps a reference to the document, so the
// document is declared first: members are destroyed in reverse order and the heap goes before what
// it refers to.
struct Frame {
    uint32_t id;
    // Becomes the fetch policy's fileFolder for the frame's scripts and child frames. Empty for a
    // document made from HTML text.
    std::string folder;
    std::unique_ptr<KvPageDocument> document;
    std::unique_ptr<KvPageScriptHeap> heap;
};

// Serves one browser on one thread. Waiting for an answer is done by handling further messages
// inside the wait, so script, loads and fetches can all lie below handle() on the stack.
class Session final : public KvPageScriptDelegate {
public:
    // An empty about:blank document is committed first, so m_frames.front() exists for an
    // evaluate, source or install request that comes before any load, and loadMain can read its
    // folder.
    explicit Session(int socket) : m_socket(socket) { commitMain("about:blank", std::string(), std::string()); }

    // Loads put off during a wait run before anything new is read, oldest first. When the socket
    // gives no more messages the loop returns, and main can clean up in order.
    void run() {
        for (;;) {
            std::string body;
            if (!m_queued.empty()) {
                body = std::move(m_queued.front());
                m_queued.pop_front();
            } else if (!KvFramedSocketReceive(m_socket, body))
                return;
            // Not waiting here, so a load taken from the queue is carried out instead of being
            // queued again.
            handle(body, false);
        }
    }

    void pageCall(KvScriptHostWriter &message) override { send(message); }

    // Only tells the player; no load starts here and the calling script runs on. A URL that cannot
    // be resolved against the document goes out as the page wrote it.
    void navigate(const KvPageDocument &from, const std::string &url, bool new_window) override {
        std::string resolved;
        if (!KvPageResolveURL(from.url(), url, resolved))
            resolved = url;
        KvPageWriter message(kKvPageNavigate);
        send(message.number(frameIdOf(from)).text(resolved).byte(new_window));
    }

    // Holds the script inside this call until a resume with the same token arrives. The answer's
    // value is of no interest, only that it came.
    void alert(const std::string &text) override {
        uint32_t token = m_nextToken++;
        KvPageWriter message(kKvPageAlert);
        send(message.number(token).text(text));
        waitFor(token);
    }

    bool confirm(const std::string &text) override {
        uint32_t token = m_nextToken++;
        KvPageWriter message(kKvPageConfirm);
        send(message.number(token).text(text));
        return waitFor(token);
    }

    void history(int32_t steps) override {
        KvPageWriter message(kKvPageHistory);
        // A negative step count travels as its two's complement: -1 is sent as 4294967295.
        send(message.number(uint32_t(steps)));
    }

private:
    void send(KvScriptHostWriter &message) {
        // _exit ends the process without destructors or exit handlers, so nothing has to unwind
        // through a script or a fetch that may be below this call.
        if (!KvFramedSocketSend(m_socket, message.frame()))
            _exit(0);
    }

    // Finds the frame by the document's address, not its URL, since two frames can show the same
    // URL. Gives 0, the main frame's id, for a document not in the list.
    uint32_t frameIdOf(const KvPageDocument &document) const {
        for (const auto &frame : m_frames)
            if (frame->document.get() == &document)
                return frame->id;
        return 0;
    }

    // Loads wait while a resume is awaited; other requests are answered at
    // once. A malformed request ends the program.
    void handle(const std::string &body, bool waiting) {
        KvScriptHostReader reader(body);
        uint8_t kind = 0;
        reader.byte(kind);
        // During a wait, a script or load further down the stack still uses the frames, and a new
        // load would clear them beneath it. The undecoded body is kept for run() to handle later.
        if ((kind == kKvPageLoad || kind == kKvPageLoadHTML) && waiting) {
            m_queued.push_back(body);
            return;
        }
        switch (kind) {
        case kKvPageLoad: {
            uint32_t load;
            uint8_t trusted;
            std::string url, agent;
            if (!reader.number(load) || !reader.text(url) || !reader.byte(trusted) || !reader.text(agent))
                _exit(0);
            loadMain(load, url, trusted != 0, nullptr, agent);
            break;
        }
        case kKvPageLoadHTML: {
            uint32_t load;
            std::string html, base, agent;
            if (!reader.number(load) || !reader.text(html) || !reader.text(base) || !reader.text(agent))
                _exit(0);
            loadMain(load, base, false, &html, agent);
            break;
        }
        case kKvPageEvaluate: {
            uint32_t request;
            std::string script, value;
            if (!reader.number(request) || !reader.text(script))
                _exit(0);
            bool defined = false;
            // Evaluates in the main frame only. The reply has two flags: a script that throws
            // gives ok 0 and defined 0, one that ends in undefined gives ok 1 and defined 0, both
            // with empty text.
            bool ok = m_frames.front()->heap->run(script, value, defined);
            KvPageWriter reply(kKvPageReply);
            send(reply.number(request).byte(ok).byte(defined).text(value));
            break;
        }
        case kKvPageSource: {
            uint32_t request;
            if (!reader.number(request))
                _exit(0);
            KvPageWriter reply(kKvPageReply);
            // Has the same shape as the reply to an evaluate, with both flags set, so the text
            // follows at the same place.
            send(reply.number(request).byte(1).byte(1).text(m_frames.front()->document->source()));
            break;
        }
        case kKvPageInstall: {
            std::string name;
            if (!reader.text(name))
                _exit(0);
            // The name lives in the main frame's current heap and is lost with it at the next main
            // commit. An install handled while commit() waits reaches the new heap before the
            // document's own scripts run.
            m_frames.front()->heap->install(name);
            break;
        }
        case kKvPageResume: {
            uint32_t token;
            uint8_t answer;
            if (!reader.number(token) || !reader.byte(answer))
                _exit(0);
            // Stored by token because waits can nest: an evaluate handled inside one wait may
            // raise an alert that waits in turn. An answer for the outer wait, read by the inner
            // one, stays here until the outer looks.
            m_answers[token] = answer != 0;
            break;
        }
        case kKvPageCredentials: {
            uint32_t token;
            uint8_t given;
            Credentials answer;
            if (!reader.number(token) || !reader.byte(given) || !reader.text(answer.user) ||
                !reader.text(answer.password))
                _exit(0);
            answer.given = given != 0;
            m_credentials[token] = answer;
            // Also recorded as a plain answer, since waitFor() looks only in m_answers.
            m_answers[token] = answer.given;
            break;
        }
        default:
            _exit(0);
        }
    }

    // Handles messages until the token's answer is there, then removes it, so the map holds only
    // answers not yet collected. A lost socket ends the program, as no answer can come any more.
    bool waitFor(uint32_t token) {
        while (m_answers.count(token) == 0) {
            std::string body;
            if (!KvFramedSocketReceive(m_socket, body))
                _exit(0);
            handle(body, true);
        }
        bool answer = m_answers[token];
        m_answers.erase(token);
        return answer;
    }

    void progress(uint32_t load, uint32_t per_mille) {
        KvPageWriter message(kKvPageProgress);
        send(message.number(load).number(per_mille));
    }

    void commitMain(const std::string &url, const std::string &source, const std::string &folder) {
        // Destroys every old frame with its heap, so none of their scripts may still be running;
        // queueing loads during waits keeps to that.
        m_frames.clear();
        auto frame = std::make_unique<Frame>();
        frame->id = 0;
        frame->folder = folder;
        frame->document = std::make_unique<KvPageDocument>(url, source);
        frame->heap = std::make_unique<KvPageScriptHeap>(*frame->document, *this);
        m_frames.push_back(std::move(frame));
    }

    // The frame is already in the list when this is sent, so requests handled during the wait see
    // the new document. Its scripts and child frames start only after the player's resume.
    void commit(uint32_t load, uint32_t frame) {
        uint32_t token = m_nextToken++;
        KvPageWriter committed(kKvPageCommitted);
        send(committed.number(load).number(frame).number(token));
        waitFor(token);
    }

    void finish(uint32_t load, uint32_t frame) {
        KvPageWriter finished(kKvPageFinished);
        send(finished.number(load).number(frame));
    }

    void fail(uint32_t load, uint32_t frame, const std::string &error) {
        KvPageWriter failed(kKvPageProvisionalFailed);
        send(failed.number(load).number(frame).text(error));
    }

    // The player's requests read the file they name; a page's own
    // navigations only what its document may.
    // The player answers for the user; the fetch waits meanwhile.
    bool askCredentials(const KvPageAuthChallenge &challenge, std::string &r_user, std::string &r_password) {
        uint32_t token = m_nextToken++;
        KvPageWriter message(kKvPageAuth);
        send(message.number(token).text(challenge.host).number(challenge.port).text(challenge.realm).text(
            challenge.scheme));
        waitFor(token);
        // The credentials message fills this entry before the wait ends. If a plain resume
        // answered the token instead, the lookup makes a default entry, which means none were
        // given.
        Credentials answer = m_credentials[token];
        m_credentials.erase(token);
        r_user = answer.user;
        r_password = answer.password;
        return answer.given;
    }

    // With html set, url is only the base and nothing is fetched. The old document stays in place
    // until the new one's content is at hand, so a failed fetch leaves it and its heap as they
    // were.
    void loadMain(uint32_t load, const std::string &url, bool trusted, const std::string *html,
                  const std::string &agent) {
        KvPageFetchPolicy policy;
        policy.userAgent = agent;
        policy.authenticate = [this](const KvPageAuthChallenge &challenge, std::string &r_user,
                                     std::string &r_password) { return askCredentials(challenge, r_user, r_password); };
        // Read before commitMain replaces the front frame: a load not marked trusted is bound by
        // the folder of the document being left.
        policy.fileFolder = trusted ? KvPageFileFolderOf(url) : m_frames.front()->folder;
        KvPageWriter start(kKvPageProvisionalStart);
        send(start.number(load).number(0).text(url));
        progress(load, 100);
        KvPageResource resource;
        std::string error;
        if (html != nullptr) {
            resource.url = url;
            resource.body = *html;
        } else if (!KvPageFetch(url, policy, resource, error)) {
            fail(load, 0, error);
            return;
        }
        // An HTML text's scripts and frames read no file, whatever its base.
        commitMain(resource.url, resource.body, html != nullptr ? std::string() : KvPageFileFolderOf(resource.url));
        commit(load, 0);
        progress(load, 500);
        runScripts(*m_frames.front(), policy);
        loadFrames(load, 0, policy, 1);
        progress(load, 1000);
        finish(load, 0);
    }

    // Runs scripts in the order the document lists them. One whose source cannot be resolved or
    // fetched is skipped and the next still runs; a thrown error does not stop the rest. The
    // policy is a copy, so setting the folder here does not reach the caller.
    void runScripts(Frame &frame, KvPageFetchPolicy policy) {
        policy.fileFolder = frame.folder;
        for (const KvPageScript &script : frame.document->scripts()) {
            std::string text = script.text, url, error, value;
            if (!script.source.empty()) {
                KvPageResource resource;
                if (!KvPageResolveURL(frame.document->url(), script.source, url) ||
                    !KvPageFetch(url, policy, resource, error))
                    continue;
                text = resource.body;
            }
            bool defined;
            frame.heap->run(text, value, defined);
        }
    }

    // The parent is named by its index: loading frames grows the list.
    void loadFrames(uint32_t load, size_t parent, const KvPageFetchPolicy &base, uint32_t depth) {
        if (depth > kMaxFrameDepth)
            return;
        // Frames load depth first: a child and everything below it finish before the next sibling
        // starts.
        std::vector<std::string> sources = m_frames[parent]->document->frames();
        std::string parentUrl = m_frames[parent]->document->url(), folder = m_frames[parent]->folder;
        for (const std::string &source : sources) {
            // The count includes the main frame, so at most 31 others load. Sources left over are
            // dropped without a message.
            if (m_frames.size() >= kMaxFrames)
                return;
            std::string url;
            if (source.empty())
                url = "about:blank";
            else if (!KvPageResolveURL(parentUrl, source, url))
                url = source;
            // The id is the index the frame will get when appended: with only the main frame
            // loaded, the first child gets 1.
            uint32_t id = uint32_t(m_frames.size());
            KvPageWriter start(kKvPageProvisionalStart);
            send(start.number(load).number(id).text(url));
            KvPageFetchPolicy policy = base;
            policy.fileFolder = folder;
            KvPageResource resource;
            std::string error;
            if (!KvPageFetch(url, policy, resource, error)) {
                fail(load, id, error);
                continue;
            }
            auto frame = std::make_unique<Frame>();
            frame->id = id;
            // An empty folder is passed down, so no frame below an HTML text gains a file folder
            // through its own URL.
            frame->folder = folder.empty() ? std::string() : KvPageFileFolderOf(resource.url);
            frame->document = std::make_unique<KvPageDocument>(resource.url, resource.body);
            frame->heap = std::make_unique<KvPageScriptHeap>(*frame->document, *this);
            m_frames.push_back(std::move(frame));
            size_t index = m_frames.size() - 1;
            commit(load, id);
            runScripts(*m_frames[index], policy);
            loadFrames(load, index, policy, depth + 1);
            finish(load, id);
        }
    }

    int m_socket;
    // The main frame is at the front. Frames are held by pointer, so a Frame reference in use by
    // runScripts stays good when the list grows.
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::deque<std::string> m_queued;
    std::map<uint32_t, bool> m_answers;
    struct Credentials {
        bool given = false;
        std::string user, password;
    };
    std::map<uint32_t, Credentials> m_credentials;
    // One counter serves alerts, confirms, commits and credential requests, so an answer's token
    // names a single wait.
    uint32_t m_nextToken = 1;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], kKvPageSocketArgument) != 0)
        return 2;
    char *end = nullptr;
    long socket = std::strtol(argv[2], &end, 10);
    // Refuses an empty argument, trailing text such as "7x", and numbers outside 0 to 1048576,
    // which also keeps the cast to int exact.
    if (end == argv[2] || *end != '\0' || socket < 0 || socket > 1 << 20)
        return 2;
    curl_global_init(CURL_GLOBAL_NOTHING);
    xmlInitParser();
    {
        // The inner scope destroys the session, with its documents and heaps, before the libraries
        // are cleaned up.
        Session session{int(socket)};
        session.run();
    }
    xmlCleanupParser();
    curl_global_cleanup();
    return 0;
}
