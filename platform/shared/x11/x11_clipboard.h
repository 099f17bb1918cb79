// The CLIPBOARD selection, on a connection and thread of its own so that
// requests are answered while the engine is busy: a publish takes a copy of
// the targets and their bytes and owns the selection; the thread answers
// TARGETS and each target from that copy, by INCR what is 4 MB or more or
// does not fit one request. A fetch reads another owner's targets with
// bounded waits, so a peer that never answers or dies costs a few seconds
// and gives what arrived. It calls no player code.
#pragma once

#include <X11/Xlib.h>

#include "platform/shared/x11/x11_dnd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Targets and their bytes, in the order TARGETS lists them.
using KvX11ClipboardContents = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class KvX11Clipboard {
public:
    // What a fetch takes from one peer at most; a larger transfer is dropped.
    static constexpr size_t kIncomingLimit = size_t(256) << 20;
    // Sent at once below this size when it fits one request.
    static constexpr size_t kIncrementalFrom = size_t(4) << 20;
    // How long a peer may keep us waiting for each answer or piece.
    static constexpr int kWaitMilliseconds = 2000;
    // A whole fetch, however many targets a peer lists.
    static constexpr int kFetchMilliseconds = 10000;
    static constexpr size_t kMostTargets = 256;

    KvX11Clipboard() = default;
    ~KvX11Clipboard() { stop(); }
    KvX11Clipboard(const KvX11Clipboard &) = delete;
    KvX11Clipboard &operator=(const KvX11Clipboard &) = delete;

    bool start(const char *displayName);
    void stop();

    // Any thread: owns the selection with a copy of the contents.
    void publish(KvX11ClipboardContents contents);
    // How many times another client took the selection (counting one who
    // held it when we started).
    uint64_t losses() const { return m_losses.load(); }
    // Any thread, while another client owns it: its targets and bytes
    // (targets it would not give are left out); false when no one owns it
    // or the owner did not answer TARGETS.
    bool fetch(KvX11ClipboardContents &r_contents);

    // Any thread: an engine drag's data on XdndSelection, with the engine
    // actions offered (1 move, 2 copy, 4 link); its window is the drag's
    // source, which the targets answer. False when not started.
    bool beginDrag(KvX11ClipboardContents contents, uint32_t offered, Window &r_source);
    void endDrag();
    // Sends the message to the target, then waits a bounded time for the
    // answer: a status's action (0 refused) or the finish's (the target
    // reads the data first, so it may take longer); false when none came.
    static constexpr int kFinishMilliseconds = 10000;
    bool sendAndAwaitStatus(const XClientMessageEvent &message, uint32_t &r_action);
    bool sendAndAwaitFinished(const XClientMessageEvent &message, uint32_t &r_action);
    void send(const XClientMessageEvent &message);
    // The last status the target sent, also one that came after its wait;
    // cleared when the drag begins and as it enters another target.
    uint32_t lastStatus();
    // Statuses and finishes count from this target only (none with 0): a
    // late one from a target the drag left is not the new one's answer.
    void awaitAnswersFrom(Window target);
    Display *display() const { return m_display; }

private:
    // An INCR transfer under way to one requestor's property.
    struct Outgoing {
        Window requestor;
        Atom property, type;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        size_t sent = 0;
        bool ended = false;
        int64_t deadline = 0;
    };

    void run();
    void handleRequest(const XSelectionRequestEvent &request);
    bool answer(const XSelectionRequestEvent &request, Atom target, Atom property);
    void continueOutgoing(const XPropertyEvent &event);
    void dropStaleOutgoing();
    void takeDragAnswer(const XClientMessageEvent &event);
    bool sendAndAwait(const XClientMessageEvent &message, bool finished, int milliseconds, uint32_t &r_action);

    Display *m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0, m_incr = 0, m_atom = 0, m_timestamp = 0, m_multiple = 0;
    size_t m_maxRequestBytes = 0;
    int m_fixesEventBase = -1;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_losses{0};
    std::mutex m_lock;
    // The published targets (guarded by m_lock).
    std::vector<std::pair<Atom, std::shared_ptr<const std::vector<uint8_t>>>> m_contents;
    std::vector<Outgoing> m_outgoing;
    // The drag's selection and its targets (guarded by m_lock).
    Atom m_dragSelection = 0;
    KvX11DndAtoms m_dnd;
    std::vector<std::pair<Atom, std::shared_ptr<const std::vector<uint8_t>>>> m_dragContents;
    // The last answer a target sent (guarded by m_lock).
    std::condition_variable m_answered;
    uint64_t m_answers = 0;
    bool m_answerFinished = false;
    uint32_t m_answerAction = 0;
    uint32_t m_lastStatus = 0;
    Window m_answerer = 0;
};

// Any thread: the targets' bytes from the owner of another selection (a
// drag's), with the same bounded waits; false when no one owns it.
bool KvX11FetchSelection(const char *displayName, const char *selection, const std::vector<std::string> &targets,
                         KvX11ClipboardContents &r_contents);

// The clipboard of the X11 layer while it shows windows, else none.
KvX11Clipboard *KvX11ClipboardShared(void);
void KvX11ClipboardSetShared(KvX11Clipboard *clipboard);
