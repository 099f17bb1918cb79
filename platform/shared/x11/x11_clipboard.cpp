/*
 * Serves the clipboard and drag selections to other X clients from a thread of its own, and
 * fetches another owner's data with bounded waits. publish and beginDrag store bytes under m_lock
 * and take a selection; run reads the events and passes them to handleRequest, to continueOutgoing
 * for values sent in pieces, or to takeDragAnswer, which wakes a thread waiting in sendAndAwait.
 * Fetches use a separate connection, so they do not compete with run for events. A non-null
 * m_display means started: start launches the thread last, and stop joins it before closing the
 * connection.
 */
#include "platform/shared/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// The longest sleep of run and the interval between its checks for stale transfers; also how late
// stop is noticed if its wake-up write fails.
constexpr int kServiceMilliseconds = 250;

// Deadlines use the steady clock, so a change of the wall clock neither cuts a wait short nor
// prolongs it.
int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The largest request the server takes, in bytes.
size_t MaxRequestBytes(Display *display) {
    // Gives 0 when the server lacks the big-requests extension; the plain limit applies then.
    long words = XExtendedMaxRequestSize(display);
    if (words <= 0)
        words = XMaxRequestSize(display);
    // Xlib counts request sizes in four-byte units: 65535 units are 262140 bytes.
    return size_t(words) * 4;
}

// Waits until an event the predicate picks arrives on the connection, or
// the deadline passes.
bool WaitForEvent(Display *display, int64_t deadline, Bool (*pick)(Display *, XEvent *, XPointer), XPointer arg,
                  XEvent &r_event) {
    for (;;) {
        // The queue is searched before the deadline is looked at, so an event that has already
        // arrived is found even when the time is up. Events the predicate does not pick stay
        // queued.
        if (XCheckIfEvent(display, &r_event, pick, arg))
            return true;
        int64_t left = deadline - NowMilliseconds();
        if (left <= 0)
            return false;
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        // Sleeps at most 100 ms at a time, then looks at the queue and the deadline again.
        if (poll(&watched, 1, int(std::min<int64_t>(left, 100))) < 0)
            return false;
        // Reads what arrived into the queue.
        XEventsQueued(display, QueuedAfterReading);
    }
}

// What the two predicates below compare events with; it travels through Xlib's untyped XPointer,
// so it must outlive the wait.
struct Awaited {
    Window window;
    Atom property;
};

Bool IsSelectionNotify(Display *, XEvent *event, XPointer arg) {
    const Awaited *awaited = reinterpret_cast<const Awaited *>(arg);
    return event->type == SelectionNotify && event->xselection.requestor == awaited->window;
}

// Deleting a property raises PropertyNotify too, with another state. Without the state test our
// own deletions in ReadProperty would pass for new pieces.
Bool IsNewValue(Display *, XEvent *event, XPointer arg) {
    const Awaited *awaited = reinterpret_cast<const Awaited *>(arg);
    return event->type == PropertyNotify && event->xproperty.window == awaited->window &&
           event->xproperty.atom == awaited->property && event->xproperty.state == PropertyNewValue;
}

// The whole property (deleted after), its type and item size; false when
// it is absent or past the limit.
bool ReadProperty(Display *display, Window window, Atom property, size_t limit, std::vector<uint8_t> &r_bytes,
                  Atom &r_type, int &r_format) {
    r_bytes.clear();
    long offset = 0;
    for (;;) {
        // The type stays None when the property does not exist, which is how absence is told from
        // an empty property.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Length and offset are in four-byte units, so one turn reads up to 4 MB. The delete
        // argument is False because the property must stay until its last part is read.
        if (XGetWindowProperty(display, window, property, offset, 1 << 20, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success ||
            type == None) {
            if (data != nullptr)
                XFree(data);
            return false;
        }
        // Xlib hands 32-bit items as longs.
        size_t itemBytes = format == 32 ? sizeof(long) : size_t(format / 8);
        size_t size = size_t(count) * itemBytes;
        // Checked before the bytes are appended, so r_bytes does not outgrow the limit. On this
        // way out the property is left undeleted.
        if (r_bytes.size() + size > limit) {
            XFree(data);
            return false;
        }
        if (format == 32) {
            for (unsigned long index = 0; index < count; index++) {
                // Where long has eight bytes, each item is narrowed to its 32 bits, so r_bytes
                // holds four packed bytes an item, as fetch expects of the TARGETS list.
                uint32_t word = uint32_t(reinterpret_cast<long *>(data)[index]);
                const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&word);
                r_bytes.insert(r_bytes.end(), bytes, bytes + 4);
            }
        } else {
            r_bytes.insert(r_bytes.end(), data, data + size);
        }
        XFree(data);
        r_type = type;
        r_format = format;
        if (after == 0)
            break;
        offset += long(size / 4);
        // The size in memory misleads for 32-bit items: 1048576 of them take 8 MB as eight-byte
        // longs, yet the next offset is 1048576 units. The packed bytes gathered so far give the
        // right figure.
        if (format == 32)
            offset = long(r_bytes.size() / 4);
    }
    // More than tidying up: in an INCR transfer the deletion tells the owner to send the next
    // piece. It leaves with the next flush, which ConvertTarget does.
    XDeleteProperty(display, window, property);
    return true;
}

bool PropertyExists(Display *display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Asks for zero bytes: the type comes back without the value, and None means there is no such
    // property.
    XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data != nullptr)
        XFree(data);
    return type != None;
}

// One target's bytes from the owner, by INCR when it sends so.
bool ConvertTarget(Display *display, Window window, Atom clipboard, Atom target, Atom property, Atom incr,
                   std::vector<uint8_t> &r_bytes, Atom &r_type) {
    // The owner writes its answer to the property on our window, then sends SelectionNotify. A
    // notice that names no property is a refusal.
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    Awaited awaited{window, property};
    XEvent event;
    if (!WaitForEvent(display, NowMilliseconds() + KvX11Clipboard::kWaitMilliseconds, IsSelectionNotify,
                      reinterpret_cast<XPointer>(&awaited), event) ||
        event.xselection.property == None)
        return false;
    int format = 0;
    if (!ReadProperty(display, window, property, KvX11Clipboard::kIncomingLimit, r_bytes, r_type, format))
        return false;
    // A type other than INCR means the value came whole. With INCR the bytes just read are a size
    // hint, which the gathered pieces replace at the end.
    if (r_type != incr)
        return true;
    // Deleting the INCR property asked for the first piece.
    XFlush(display);
    std::vector<uint8_t> whole, piece;
    for (;;) {
        // The wait starts afresh for each piece, so a long transfer goes on as long as the owner
        // keeps sending.
        if (!WaitForEvent(display, NowMilliseconds() + KvX11Clipboard::kWaitMilliseconds, IsNewValue,
                          reinterpret_cast<XPointer>(&awaited), event))
            return false;
        // The INCR property's own notice, read and deleted already.
        if (!PropertyExists(display, window, property))
            continue;
        Atom type = None;
        // Passes what is left of the limit, so the pieces together stay within it: after 200 MB, a
        // piece may bring at most 56 MB.
        if (!ReadProperty(display, window, property, KvX11Clipboard::kIncomingLimit - whole.size(), piece, type,
                          format))
            return false;
        XFlush(display);
        // A piece of zero length is the owner's end mark. ReadProperty has deleted it as well,
        // which lets the owner close its side.
        if (piece.empty())
            break;
        whole.insert(whole.end(), piece.begin(), piece.end());
        // The pieces carry the real type; the first property said just INCR.
        r_type = type;
    }
    r_bytes.swap(whole);
    return true;
}

// Not owned here: KvX11BridgeLifetime sets it after a successful start and takes it back before it
// deletes the clipboard.
KvX11Clipboard *s_shared = nullptr;

} // namespace

KvX11Clipboard *KvX11ClipboardShared(void) { return s_shared; }

void KvX11ClipboardSetShared(KvX11Clipboard *clipboard) { s_shared = clipboard; }

bool KvX11Clipboard::start(const char *displayName) {
    m_display = XOpenDisplay(displayName);
    if (m_display == nullptr)
        return false;
    // Non-blocking, so that run can drain the pipe until a read fails instead of hanging there.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    // An unmapped, input-only window: it exists to own the selections and to receive their events.
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, 0, nullptr);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_incr = XInternAtom(m_display, "INCR", False);
    m_timestamp = XInternAtom(m_display, "TIMESTAMP", False);
    m_multiple = XInternAtom(m_display, "MULTIPLE", False);
    m_atom = XA_ATOM;
    m_dnd.intern(m_display);
    m_dragSelection = m_dnd.selection;
    m_maxRequestBytes = MaxRequestBytes(m_display);
    // Told of every new owner, also when one peer takes it from another.
    int errorBase = 0;
    if (XFixesQueryExtension(m_display, &m_fixesEventBase, &errorBase))
        XFixesSelectSelectionInput(m_display, m_window, m_clipboard, XFixesSetSelectionOwnerNotifyMask);
    else
        m_fixesEventBase = -1;
    // A holder from before our start raises no event for us, so it is counted here.
    if (XGetSelectionOwner(m_display, m_clipboard) != None)
        m_losses = 1;
    XFlush(m_display);
    // Last, because run uses the window, the atoms and the request limit without a lock.
    m_thread = std::thread([this] { run(); });
    return true;
}

void KvX11Clipboard::stop() {
    if (m_display == nullptr)
        return;
    // Set before the byte is written, so that the thread, once woken, finds the flag raised.
    m_stopping = true;
    if (write(m_wake[1], "x", 1) < 0) {
        // The thread still sees the flag at its next service.
    }
    // The thread must be gone before the connection and the pipe it polls are closed. The null
    // m_display afterwards turns a second stop, such as the destructor's, into a no-op.
    m_thread.join();
    XCloseDisplay(m_display);
    m_display = nullptr;
    close(m_wake[0]);
    close(m_wake[1]);
}

void KvX11Clipboard::publish(KvX11ClipboardContents contents) {
    if (m_display == nullptr)
        return;
    // Built before the lock is taken, so interning names with the server does not hold up answers.
    // The shared pointers let an INCR transfer under way keep its old bytes after a later publish
    // replaces them.
    std::vector<std::pair<Atom, std::shared_ptr<const std::vector<uint8_t>>>> published;
    for (auto &entry : contents)
        published.emplace_back(XInternAtom(m_display, entry.first.c_str(), False),
                               std::make_shared<const std::vector<uint8_t>>(std::move(entry.second)));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_contents.swap(published);
    }
    // Taken after the contents are in place, so a request that follows the change of owner finds
    // the new bytes.
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    XFlush(m_display);
}

void KvX11Clipboard::run() {
    int64_t nextService = NowMilliseconds() + kServiceMilliseconds;
    while (!m_stopping) {
        // Empties Xlib's queue before polling: events already read from the socket would not wake
        // poll.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest) {
                handleRequest(event.xselectionrequest);
            } else if (event.type == SelectionClear && event.xselectionclear.selection == m_dragSelection) {
                // Our own release at a drag's end clears it too, and may be
                // read after the next drag took it again: the contents go
                // only with the selection (beginDrag takes it under the lock).
                std::lock_guard<std::mutex> hold(m_lock);
                // Asked under the lock, so beginDrag cannot take the selection between this check
                // and the clear.
                if (XGetSelectionOwner(m_display, m_dragSelection) != m_window)
                    m_dragContents.clear();
            } else if (event.type == SelectionClear && event.xselectionclear.selection == m_clipboard) {
                m_losses++;
                std::lock_guard<std::mutex> hold(m_lock);
                m_contents.clear();
            } else if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify) {
                const auto &notify = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
                // Our own publish and a selection left without an owner are announced too, and
                // neither is a loss.
                if (notify.selection == m_clipboard && notify.owner != m_window && notify.owner != None)
                    m_losses++;
            } else if (event.type == ClientMessage) {
                takeDragAnswer(event.xclient);
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                // A requestor deletes the property once it has read it, which is its call for the
                // next piece.
                continueOutgoing(event.xproperty);
            }
        }
        if (NowMilliseconds() >= nextService) {
            dropStaleOutgoing();
            nextService = NowMilliseconds() + kServiceMilliseconds;
        }
        pollfd watched[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        poll(watched, 2, kServiceMilliseconds);
        char drained[16];
        // Bytes left in the pipe would make the following polls return at once.
        while (read(m_wake[0], drained, sizeof drained) > 0) {
        }
    }
}

// Replies to refused requests too, with property None, so the requestor is not left waiting.
// answer writes the property first; requests on one connection are handled in order, so the data
// is there when the notice arrives.
void KvX11Clipboard::handleRequest(const XSelectionRequestEvent &request) {
    // An old client names no property: the target is the property.
    Atom property = request.property != None ? request.property : request.target;
    bool answered = (request.selection == m_clipboard || request.selection == m_dragSelection) &&
                    answer(request, request.target, property);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = answered ? property : None;
    reply.time = request.time;
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    XFlush(m_display);
}

// Writes the value, or the start of an INCR transfer, to the requestor's property; false makes
// handleRequest refuse. The lock is held throughout, since publish and beginDrag swap the contents
// from other threads.
bool KvX11Clipboard::answer(const XSelectionRequestEvent &request, Atom target, Atom property) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto &contents = request.selection == m_dragSelection ? m_dragContents : m_contents;
    if (target == m_targets) {
        // Two stored entries give a list of four atoms; with nothing stored, the two protocol
        // targets are still listed.
        std::vector<Atom> targets{m_targets, m_timestamp};
        for (const auto &entry : contents)
            targets.push_back(entry.first);
        XChangeProperty(m_display, request.requestor, property, m_atom, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(targets.data()), int(targets.size()));
        return true;
    }
    if (target == m_timestamp) {
        // A long, because Xlib takes 32-bit items as longs whatever their size in memory.
        long time = long(CurrentTime);
        XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&time), 1);
        return true;
    }
    auto found = std::find_if(contents.begin(), contents.end(),
                              [target](const auto &entry) { return entry.first == target; });
    if (found == contents.end())
        return false;
    const std::vector<uint8_t> &bytes = *found->second;
    // The 64 bytes leave room for the request's own header. With a limit of 262140, a value of
    // 262075 bytes goes at once and one of 262076 goes by INCR.
    if (bytes.size() < kIncrementalFrom && bytes.size() + 64 < m_maxRequestBytes) {
        XChangeProperty(m_display, request.requestor, property, target, 8, PropModeReplace, bytes.data(),
                        int(bytes.size()));
        return true;
    }
    // A second transfer to the same property replaces the first.
    m_outgoing.erase(std::remove_if(m_outgoing.begin(), m_outgoing.end(),
                                    [&](const Outgoing &outgoing) {
                                        return outgoing.requestor == request.requestor &&
                                               outgoing.property == property;
                                    }),
                     m_outgoing.end());
    // Selected before the INCR property is written, so the deletion that asks for the first piece
    // is not missed.
    XSelectInput(m_display, request.requestor, PropertyChangeMask);
    // Announces the size, capped to fit a signed 32-bit item. The pieces are cut from the stored
    // bytes, not from this number.
    long size = long(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    XChangeProperty(m_display, request.requestor, property, m_incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&size), 1);
    // Nothing has been sent yet; continueOutgoing sends the first piece when the requestor deletes
    // the INCR property.
    m_outgoing.push_back(Outgoing{request.requestor, property, target, found->second, 0, false,
                                  NowMilliseconds() + kWaitMilliseconds});
    return true;
}

bool KvX11Clipboard::beginDrag(KvX11ClipboardContents contents, uint32_t offered, Window &r_source) {
    if (m_display == nullptr)
        return false;
    std::vector<std::pair<Atom, std::shared_ptr<const std::vector<uint8_t>>>> published;
    std::vector<Atom> types;
    for (auto &entry : contents) {
        published.emplace_back(XInternAtom(m_display, entry.first.c_str(), False),
                               std::make_shared<const std::vector<uint8_t>>(std::move(entry.second)));
        types.push_back(published.back().first);
    }
    std::vector<Atom> actions;
    // Takes the offered bits one by one: 6 gives the atoms for 2 and 4, in that order.
    for (uint32_t action : {1u, 2u, 4u})
        if ((offered & action) != 0)
            actions.push_back(m_dnd.atomOf(action));
    {
        // Answers of the previous drag are forgotten together with its data. With m_answerer at 0,
        // takeDragAnswer drops what comes until awaitAnswersFrom names a target.
        std::lock_guard<std::mutex> hold(m_lock);
        m_dragContents.swap(published);
        m_answers = 0;
        m_lastStatus = 0;
        m_answerer = 0;
        XSetSelectionOwner(m_display, m_dragSelection, m_window, CurrentTime);
    }
    // A drag target can read the types and actions from these properties of the source window, so
    // they are written before the caller gets the window.
    XChangeProperty(m_display, m_window, m_dnd.typeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(types.data()), int(types.size()));
    XChangeProperty(m_display, m_window, m_dnd.actionList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(actions.data()), int(actions.size()));
    XFlush(m_display);
    r_source = m_window;
    return true;
}

void KvX11Clipboard::endDrag() {
    if (m_display == nullptr)
        return;
    XSetSelectionOwner(m_display, m_dragSelection, None, CurrentTime);
    XFlush(m_display);
    std::lock_guard<std::mutex> hold(m_lock);
    m_dragContents.clear();
}

void KvX11Clipboard::takeDragAnswer(const XClientMessageEvent &event) {
    if (event.format != 32 || (event.message_type != m_dnd.status && event.message_type != m_dnd.finished))
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // The first word names the window that answers; one from a target already left is dropped.
    if (m_answerer == 0 || Window(event.data.l[0]) != m_answerer)
        return;
    m_answerFinished = event.message_type == m_dnd.finished;
    // A status names its action in the last word, a finish in the third;
    // a finish naming one did it, whatever its flag says (some targets
    // leave the flag clear).
    Atom action = Atom(m_answerFinished ? event.data.l[2] : event.data.l[4]);
    bool accepted = (event.data.l[1] & 1) != 0 || (m_answerFinished && action != None);
    // Accepting without naming an action counts as copy (2). A status with its flag set and no
    // action gives 2; a finish with neither gives 0.
    m_answerAction = accepted ? (action != None ? m_dnd.actionOf(action) : 2) : 0;
    if (!m_answerFinished)
        m_lastStatus = m_answerAction;
    // Counted rather than flagged, so a waiter can tell a new answer from the one before, even if
    // both say the same.
    m_answers++;
    m_answered.notify_all();
}

uint32_t KvX11Clipboard::lastStatus() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastStatus;
}

void KvX11Clipboard::awaitAnswersFrom(Window target) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answerer = target;
    m_lastStatus = 0;
}

// Works on a copy to fill in the display. With an empty event mask the server delivers the message
// to the client that created the window.
void KvX11Clipboard::send(const XClientMessageEvent &message) {
    XClientMessageEvent sent = message;
    sent.display = m_display;
    XSendEvent(m_display, sent.window, False, NoEventMask, reinterpret_cast<XEvent *>(&sent));
    XFlush(m_display);
}

// Blocks until run's thread has taken the answer, so it must not be called on that thread or with
// m_lock held. r_action is left as it was when no answer comes.
bool KvX11Clipboard::sendAndAwait(const XClientMessageEvent &message, bool finished, int milliseconds,
                                  uint32_t &r_action) {
    if (m_display == nullptr)
        return false;
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Read before sending, so an answer that arrives before the wait begins still counts.
        before = m_answers;
    }
    send(message);
    std::unique_lock<std::mutex> hold(m_lock);
    bool came = m_answered.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] {
        // A status does not end a wait for the finish: from 3, a late status makes the count 4 and
        // the wait goes on; the finish makes it 5 and ends it.
        return m_answers != before && m_answerFinished == finished;
    });
    if (came)
        r_action = m_answerAction;
    return came;
}

bool KvX11Clipboard::sendAndAwaitStatus(const XClientMessageEvent &message, uint32_t &r_action) {
    return sendAndAwait(message, false, kWaitMilliseconds, r_action);
}

bool KvX11Clipboard::sendAndAwaitFinished(const XClientMessageEvent &message, uint32_t &r_action) {
    return sendAndAwait(message, true, kFinishMilliseconds, r_action);
}

// Sends one piece for each deletion by the requestor. With 1 MB chunks, a 5 MB value takes five
// pieces and an empty sixth; the deletion of that one removes the entry.
void KvX11Clipboard::continueOutgoing(const XPropertyEvent &event) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &outgoing) {
        return outgoing.requestor == event.window && outgoing.property == event.atom;
    });
    if (found == m_outgoing.end())
        return;
    if (found->ended) {
        m_outgoing.erase(found);
        return;
    }
    // Kept 64 bytes below the server's limit, as in answer, so the header fits as well.
    size_t chunk = std::min<size_t>(size_t(1) << 20, m_maxRequestBytes - 64);
    size_t count = std::min(chunk, found->bytes->size() - found->sent);
    // The empty piece after the last ends the transfer.
    XChangeProperty(m_display, found->requestor, found->property, found->type, 8, PropModeReplace,
                    found->bytes->data() + found->sent, int(count));
    found->sent += count;
    found->ended = count == 0;
    // Progress renews the time: a slow requestor is kept as long as it takes each piece within two
    // seconds.
    found->deadline = NowMilliseconds() + kWaitMilliseconds;
    XFlush(m_display);
}

// Without this, a requestor that died or stopped reading would keep its entry, and through it the
// bytes, alive.
void KvX11Clipboard::dropStaleOutgoing() {
    std::lock_guard<std::mutex> hold(m_lock);
    int64_t now = NowMilliseconds();
    m_outgoing.erase(std::remove_if(m_outgoing.begin(), m_outgoing.end(),
                                    [now](const Outgoing &outgoing) { return outgoing.deadline < now; }),
                     m_outgoing.end());
}

namespace {

// The targets' bytes from the selection's owner within the whole fetch's
// time (targets it would not give are left out).
void FetchTargets(Display *display, Window window, Atom selection, Atom property, const std::vector<Atom> &targets,
                  KvX11ClipboardContents &r_contents) {
    Atom incr = XInternAtom(display, "INCR", False);
    size_t total = 0;
    // Looked at between targets; what was read before it passed stays in r_contents.
    int64_t deadline = NowMilliseconds() + KvX11Clipboard::kFetchMilliseconds;
    for (size_t index = 0; index < targets.size() && index < KvX11Clipboard::kMostTargets &&
                           NowMilliseconds() < deadline;
         index++) {
        char *name = XGetAtomName(display, targets[index]);
        if (name == nullptr)
            continue;
        std::string targetName(name);
        XFree(name);
        // These steer the protocol and carry no clipboard data. Converting DELETE would even ask
        // the owner to delete what is selected.
        if (targetName == "TARGETS" || targetName == "TIMESTAMP" || targetName == "MULTIPLE" ||
            targetName == "SAVE_TARGETS" || targetName == "DELETE")
            continue;
        std::vector<uint8_t> bytes;
        Atom type = None;
        if (!ConvertTarget(display, window, selection, targets[index], property, incr, bytes, type))
            continue;
        total += bytes.size();
        // The limit holds for the targets together: the one that passes it is dropped and ends the
        // fetch, while the earlier ones are kept.
        if (total > KvX11Clipboard::kIncomingLimit)
            break;
        r_contents.emplace_back(targetName, std::move(bytes));
    }
}

// A connection of the fetch's own: its waits see only its own events.
struct FetchConnection {
    Display *display = nullptr;
    Window window = 0;
    explicit FetchConnection(const char *displayName) {
        display = XOpenDisplay(displayName);
        if (display == nullptr)
            return;
        window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               0, nullptr);
        // The pieces of an INCR transfer are noticed through PropertyNotify, which has to be
        // selected; SelectionNotify arrives without that.
        XSelectInput(display, window, PropertyChangeMask);
    }
    ~FetchConnection() {
        if (display == nullptr)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

} // namespace

bool KvX11Clipboard::fetch(KvX11ClipboardContents &r_contents) {
    r_contents.clear();
    if (m_display == nullptr)
        return false;
    // On m_display, run would take the replies off the queue before this thread saw them.
    FetchConnection connection(DisplayString(m_display));
    Display *display = connection.display;
    if (display == nullptr)
        return false;
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom property = XInternAtom(display, "HALVEX_CLIPBOARD", False);
    std::vector<uint8_t> list;
    Atom type = None;
    // The target list must come first and have type ATOM, since its bytes are read as atoms below.
    if (XGetSelectionOwner(display, clipboard) == None ||
        !ConvertTarget(display, connection.window, clipboard, XInternAtom(display, "TARGETS", False), property,
                       XInternAtom(display, "INCR", False), list, type) ||
        type != XA_ATOM)
        return false;
    std::vector<Atom> targets;
    // ReadProperty packed the atoms to four bytes each, so 12 bytes give three; a shorter rest is
    // ignored.
    for (size_t at = 0; at + 4 <= list.size(); at += 4) {
        uint32_t word = 0;
        std::copy(list.begin() + long(at), list.begin() + long(at) + 4, reinterpret_cast<uint8_t *>(&word));
        targets.push_back(Atom(word));
    }
    FetchTargets(display, connection.window, clipboard, property, targets, r_contents);
    // True once the list was read, even if the owner then gave none of its targets.
    return true;
}

// Asks for the named targets directly, without reading TARGETS first. Those the owner refuses are
// left out, so r_contents may be empty although the result is true.
bool KvX11FetchSelection(const char *displayName, const char *selection, const std::vector<std::string> &targets,
                         KvX11ClipboardContents &r_contents) {
    r_contents.clear();
    FetchConnection connection(displayName);
    Display *display = connection.display;
    if (display == nullptr)
        return false;
    Atom selectionAtom = XInternAtom(display, selection, False);
    if (XGetSelectionOwner(display, selectionAtom) == None)
        return false;
    std::vector<Atom> atoms;
    for (const std::string &target : targets)
        atoms.push_back(XInternAtom(display, target.c_str(), False));
    FetchTargets(display, connection.window, selectionAtom, XInternAtom(display, "HALVEX_SELECTION", False), atoms,
                 r_contents);
    return true;
}
