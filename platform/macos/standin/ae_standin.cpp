/*
 * Carries Apple events between processes of one user over Unix sockets. AEInstallPreDispatch binds
 * a socket named after the process and its id and starts a thread that reads events and posts each
 * one to the handler. AESend finds the target's socket by process id, writes the event and leaves
 * any reply to a thread reading the same connection. An incoming event owns its connection until
 * Finish writes the wanted reply and frees it, which suspension puts off. Handler and poster must
 * be set before the listening thread starts.
 */
#include "platform/macos/standin/ae_standin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kMagic = KvFourCC("HXAE");
// 16u << 20 is 16,777,216 bytes. ReadMessage compares the announced length with it before making a
// buffer.
constexpr size_t kLargestMessage = 16u << 20;
// The outermost list has depth 0, so four lists inside one another pass and a fifth is refused.
// This bounds the recursion in Reader::desc.
constexpr int kDeepestList = 4;
constexpr int kReadSeconds = 5;

// --- the wire form -------------------------------------------------------

void Put32(std::vector<uint8_t> &out, uint32_t value) {
    // High byte first on every machine, as Reader::u32 expects: 0x01020304 becomes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Writes the type, then a number that means items for a list and bytes for anything else. A "shor"
// of two bytes takes 4 + 4 + 2 = 10 bytes, an empty list 8.
void PutDesc(std::vector<uint8_t> &out, const AEDesc &desc) {
    Put32(out, desc.descriptorType);
    if (desc.descriptorType == KvFourCC("list")) {
        Put32(out, uint32_t(desc.items.size()));
        for (const AEDesc &item : desc.items)
            PutDesc(out, item);
        return;
    }
    Put32(out, uint32_t(desc.data.size()));
    out.insert(out.end(), desc.data.begin(), desc.data.end());
}

void PutTable(std::vector<uint8_t> &out, const std::map<AEKeyword, AEDesc> &table) {
    Put32(out, uint32_t(table.size()));
    for (const auto &entry : table) {
        Put32(out, entry.first);
        PutDesc(out, entry.second);
    }
}

std::vector<uint8_t> Encode(const AppleEvent &event, bool wantsReply) {
    std::vector<uint8_t> body = KvAEMessageEncode(event, wantsReply);
    std::vector<uint8_t> out;
    // The length counts the body only, not its own four bytes, which ReadMessage reads separately.
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A cursor over borrowed bytes, where at and left always move together. Each read checks left
// first and returns false when too little remains. What was read up to then stays in the result,
// so a caller must discard it.
struct Reader {
    const uint8_t *at;
    size_t left;

    bool u32(uint32_t &r_value) {
        if (left < 4)
            return false;
        r_value = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
        at += 4;
        left -= 4;
        return true;
    }
    bool desc(AEDesc &r_desc, int depth) {
        uint32_t size;
        if (!u32(r_desc.descriptorType) || !u32(size))
            return false;
        if (r_desc.descriptorType == KvFourCC("list")) {
            // Every item takes eight bytes at least.
            if (depth >= kDeepestList || size > left / 8)
                return false;
            // Made only after the check above, so memory stays in proportion to the message: 1000
            // items need at least 8000 bytes still unread.
            r_desc.items.resize(size);
            for (AEDesc &item : r_desc.items)
                if (!desc(item, depth + 1))
                    return false;
            return true;
        }
        if (size > left)
            return false;
        r_desc.data.assign(at, at + size);
        at += size;
        left -= size;
        return true;
    }
    bool table(std::map<AEKeyword, AEDesc> &r_table) {
        uint32_t count;
        // An entry takes twelve bytes at least, four for the keyword and eight for the
        // descriptor's type and size. With 24 bytes left, a count of 3 is refused before the loop
        // starts.
        if (!u32(count) || count > left / 12)
            return false;
        for (uint32_t index = 0; index < count; index++) {
            AEKeyword keyword;
            AEDesc value;
            if (!u32(keyword) || !desc(value, 0))
                return false;
            // When a keyword comes twice, the later value replaces the earlier one.
            r_table[keyword] = std::move(value);
        }
        return true;
    }
};

} // namespace

std::vector<uint8_t> KvAEMessageEncode(const AppleEvent &event, bool wantsReply) {
    std::vector<uint8_t> body;
    Put32(body, kMagic);
    body.push_back(wantsReply ? 1 : 0);
    PutTable(body, event.attributes);
    PutTable(body, event.parameters);
    return body;
}

// Accepts the magic number, a flag byte of 0 or 1 and two tables, with no byte left over. On false
// r_event may be partly filled, which is why ReadMessage clears it afterwards.
bool KvAEMessageDecode(const uint8_t *bytes, size_t size, AppleEvent &r_event, bool &r_wantsReply) {
    r_event = AppleEvent();
    Reader reader{bytes, size};
    uint32_t magic;
    if (!reader.u32(magic) || magic != kMagic || reader.left < 1 || reader.at[0] > 1)
        return false;
    r_wantsReply = reader.at[0] == 1;
    reader.at++;
    reader.left--;
    if (!reader.table(r_event.attributes) || !reader.table(r_event.parameters) || reader.left != 0)
        return false;
    // Every event names its class and id.
    auto code = [&](const char (&key)[5]) {
        auto found = r_event.attributes.find(KvFourCC(key));
        return found != r_event.attributes.end() && found->second.descriptorType == KvFourCC("type") &&
               found->second.data.size() == 4;
    };
    if (!code("evcl") || !code("evid"))
        return false;
    // The event's own type does not travel in the message, so it is set again here.
    r_event.descriptorType = KvFourCC("aevt");
    return true;
}

namespace {

bool WriteAll(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A peer that has closed would otherwise raise SIGPIPE and end this process; with the
        // flag, send just fails. It may also take only part of the bytes, hence the loop.
        ssize_t put = send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

bool ReadAll(int descriptor, uint8_t *bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(descriptor, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is the end of the connection. A negative result also covers the receive timeout set by
        // Serve and ReadAnswer running out.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// One message; false (and nothing read into the event) at the end of the
// connection or when the message is no well-formed event, which is logged.
bool ReadMessage(int descriptor, AppleEvent &r_event, bool &r_wantsReply) {
    uint8_t length[4];
    if (!ReadAll(descriptor, length, 4))
        return false;
    // The length comes high byte first: 00 00 01 00 means 256 bytes. A length over the limit is
    // dropped without reading the body.
    size_t size = size_t(length[0]) << 24 | size_t(length[1]) << 16 | size_t(length[2]) << 8 | length[3];
    std::vector<uint8_t> body;
    if (size <= kLargestMessage) {
        body.resize(size);
        if (ReadAll(descriptor, body.data(), size) && KvAEMessageDecode(body.data(), body.size(), r_event, r_wantsReply))
            return true;
    }
    syslog(LOG_WARNING, "Apple event dropped: not a well-formed event (%zu bytes)", size);
    r_event = AppleEvent();
    return false;
}

// --- the folder and the processes -----------------------------------------

std::string Folder() {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is accepted. The fallback folder may be shared between users, so the
    // user id becomes part of the name, as in /tmp/halvex-apple-events-501.
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/halvex-apple-events";
    const char *temporary = getenv("TMPDIR");
    std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    return base + "/halvex-apple-events-" + std::to_string(getuid());
}

// The folder, made when missing; empty when it is not ours alone.
std::string TrustedFolder() {
    std::string folder = Folder();
    // The result is ignored because the folder usually exists already; the check below decides.
    // lstat does not follow a link, so a link in the folder's place fails S_ISDIR, and a mode such
    // as 0750 fails the test for group and other bits.
    mkdir(folder.c_str(), 0700);
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

struct Process {
    std::string name;
    pid_t pid;
    std::string socket;
};

// Sockets named "name.pid" of this user whose process runs, by id.
std::vector<Process> RunningProcesses() {
    std::vector<Process> processes;
    std::string folder = TrustedFolder();
    DIR *listing = folder.empty() ? nullptr : opendir(folder.c_str());
    if (listing == nullptr)
        return processes;
    while (dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        // Splits at the last dot, since names may hold dots themselves: "My.App.4321" is process
        // 4321 named "My.App". The entries "." and ".." drop out here too.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
            continue;
        char *end = nullptr;
        long pid = strtol(name.c_str() + dot + 1, &end, 10);
        std::string path = folder + "/" + name;
        struct stat info;
        if (*end != '\0' || pid <= 0 || lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
            info.st_uid != getuid())
            continue;
        // A player that ended without removing its socket.
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            // Signal 0 sends nothing and only tests whether the process exists. Just ESRCH proves
            // it gone; any other failure keeps the entry.
            unlink(path.c_str());
            continue;
        }
        processes.push_back({name.substr(0, dot), pid_t(pid), path});
    }
    closedir(listing);
    // GetNextProcess relies on this rising order to walk the list.
    std::sort(processes.begin(), processes.end(), [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return processes;
}

bool PeerIsThisUser(int descriptor) {
    struct ucred peer;
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, so the other side cannot state them itself. Both ends
    // check: Listen for senders, Connect for receivers.
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// --- delivery ---------------------------------------------------------------

struct Incoming {
    AppleEvent event;
    AppleEvent reply;
    // Stays open until Finish, because the reply goes back over it.
    int descriptor;
    bool wantsReply;
    bool suspended = false;
};

AEPreDispatchHandler s_handler = nullptr;
AEPoster s_poster = nullptr;
// The event whose handler is running now, the only one AESuspendTheCurrentEvent will suspend.
Incoming *s_current = nullptr;
// Holds the only lasting pointers to suspended events, until AEResumeTheCurrentEvent finishes
// them.
std::vector<Incoming *> s_suspended;
std::atomic<int16_t> s_returnId{1};
std::string s_socketPath;

void RemoveSocket() {
    if (!s_socketPath.empty())
        unlink(s_socketPath.c_str());
}

AppleEvent ReplyFor(const AppleEvent &event) {
    AppleEvent reply;
    reply.descriptorType = KvFourCC("aevt");
    AEDesc target;
    AECreateAppleEvent(KvFourCC("aevt"), KvFourCC("ansr"), &target, 0, 0, &reply);
    // The request's return id replaces the one just made, so the sender can match the answer to
    // its question.
    auto returnId = event.attributes.find(KvFourCC("rtid"));
    if (returnId != event.attributes.end())
        reply.attributes[KvFourCC("rtid")] = returnId->second;
    return reply;
}

// The end of an incoming event: sends the reply if one was wanted, closes the connection and frees
// event and reply together. The reply is encoded as wanting none, so no answer to an answer
// follows.
void Finish(Incoming *incoming) {
    if (incoming->wantsReply)
        WriteAll(incoming->descriptor, Encode(incoming->reply, false));
    close(incoming->descriptor);
    delete incoming;
}

void RunIncoming(void *context, bool cancelled) {
    Incoming *incoming = static_cast<Incoming *>(context);
    if (!cancelled && s_handler != nullptr) {
        // Kept and put back afterwards, so that if another event runs inside this handler, the
        // outer one is current again when it ends.
        Incoming *outer = s_current;
        s_current = incoming;
        OSErr answer = s_handler(&incoming->event, incoming->wantsReply ? &incoming->reply : nullptr);
        s_current = outer;
        // A handler's failure reaches the sender as the reply's error number.
        if (answer != kAENoErr && incoming->reply.parameters.count(KvFourCC("errn")) == 0) {
            // Two bytes, high first: an answer of -1708 is stored as F9 54. An error number the
            // handler put in itself is left alone.
            uint8_t bytes[2] = {uint8_t(uint16_t(answer) >> 8), uint8_t(answer)};
            AEPutParamPtr(&incoming->reply, KvFourCC("errn"), KvFourCC("shor"), bytes, 2);
        }
    }
    // A suspended event must outlive this call, as its holder still has pointers to it. A
    // cancelled one skips the handler but is finished here all the same.
    if (!incoming->suspended)
        Finish(incoming);
}

// A reply read from the connection an event went out on.
struct Answer {
    AppleEvent event;
};

// Replies go through the same handler as events, with a null reply of their own. The event is
// freed when the handler returns, so a handler must copy what it wants to keep.
void RunAnswer(void *context, bool cancelled) {
    Answer *answer = static_cast<Answer *>(context);
    if (!cancelled && s_handler != nullptr)
        s_handler(&answer->event, nullptr);
    delete answer;
}

void ReadAnswer(int descriptor) {
    // An hour, against five seconds in Serve, because the other process may suspend the event and
    // answer much later. This runs on a thread of its own and holds up nothing else.
    struct timeval patience = {3600, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    auto *answer = new Answer();
    bool wantsReply;
    if (ReadMessage(descriptor, answer->event, wantsReply) && s_poster != nullptr)
        s_poster(RunAnswer, answer, true);
    else
        delete answer;
    close(descriptor);
}

void Serve(int descriptor) {
    // Connections are served one by one, so a sender that connects and stays silent must not block
    // those behind it. The limit applies to each read, not to the whole message.
    struct timeval patience = {kReadSeconds, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    auto *incoming = new Incoming();
    incoming->descriptor = descriptor;
    if (!ReadMessage(descriptor, incoming->event, incoming->wantsReply)) {
        close(descriptor);
        delete incoming;
        return;
    }
    incoming->reply = ReplyFor(incoming->event);
    // RunIncoming owns the event from here and may already have freed it when this returns, so
    // nothing may touch it afterwards.
    s_poster(RunIncoming, incoming, false);
}

void Listen(int listener) {
    for (;;) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // These two errors concern a single attempt, so the loop goes on. Any other ends the
            // thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!PeerIsThisUser(connection)) {
            syslog(LOG_WARNING, "Apple event dropped: sent by another user");
            close(connection);
            continue;
        }
        // One at a time, so events are handed on in the order they came.
        Serve(connection);
    }
}

int Connect(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its closing zero must both fit, so a path exactly as long as sun_path is
    // already too long.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        !PeerIsThisUser(descriptor)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

const AEDesc *Find(const std::map<AEKeyword, AEDesc> &table, AEKeyword keyword) {
    auto found = table.find(keyword);
    return found != table.end() ? &found->second : nullptr;
}

bool IsText(DescType type) {
    return type == KvFourCC("TEXT") || type == KvFourCC("utf8");
}

} // namespace

OSErr AECreateDesc(DescType type, const void *bytes, size_t size, AEDesc *r_desc) {
    *r_desc = AEDesc();
    r_desc->descriptorType = type;
    // With size 0 the bytes are not looked at, so the pointer may be null.
    if (size != 0)
        r_desc->data.assign(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + size);
    return kAENoErr;
}

OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventId, const AEDesc *target, int16_t returnId,
                         int32_t, AppleEvent *r_event) {
    *r_event = AppleEvent();
    r_event->descriptorType = KvFourCC("aevt");
    auto code = [](uint32_t value) {
        AEDesc desc;
        uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        AECreateDesc(KvFourCC("type"), bytes, 4, &desc);
        return desc;
    };
    r_event->attributes[KvFourCC("evcl")] = code(eventClass);
    r_event->attributes[KvFourCC("evid")] = code(eventId);
    // A given id is kept as it is. The counter is atomic, so threads creating events at once draw
    // different ids.
    if (returnId == kAutoGenerateReturnID)
        returnId = s_returnId++;
    AEDesc id;
    uint8_t idBytes[2] = {uint8_t(uint16_t(returnId) >> 8), uint8_t(returnId)};
    AECreateDesc(KvFourCC("shor"), idBytes, 2, &id);
    r_event->attributes[KvFourCC("rtid")] = id;
    if (target != nullptr)
        r_event->attributes[KvFourCC("addr")] = *target;
    // The sender, as the receiver sees it.
    uint32_t pid = uint32_t(getpid());
    // The process id fills the low four bytes, high byte first: 4321 gives 00 00 00 00 00 00 10
    // E1. AESend reads a target's id from the same place.
    uint8_t psn[8] = {0, 0, 0, 0, uint8_t(pid >> 24), uint8_t(pid >> 16), uint8_t(pid >> 8), uint8_t(pid)};
    AEDesc from;
    AECreateDesc(KvFourCC("psn "), psn, 8, &from);
    r_event->attributes[KvFourCC("from")] = from;
    return kAENoErr;
}

OSErr AEPutParamPtr(AppleEvent *event, AEKeyword keyword, DescType type, const void *bytes, size_t size) {
    AEDesc desc;
    AECreateDesc(type, bytes, size, &desc);
    return AEPutParamDesc(event, keyword, &desc);
}

OSErr AEPutParamDesc(AppleEvent *event, AEKeyword keyword, const AEDesc *desc) {
    // A handler gets a null reply when the sender wants none, so putting a result into it returns
    // kAEParamErr instead of failing on the pointer.
    if (event == nullptr || event->descriptorType == KvFourCC("null"))
        return kAEParamErr;
    event->parameters[keyword] = *desc;
    return kAENoErr;
}

OSErr AECoerceDesc(const AEDesc *desc, DescType desired, AEDesc *r_desc) {
    // Only the type label changes, never the bytes: "TEXT" asked for as "utf8" comes back with the
    // same data. "****" keeps the type found, and pairs not listed here fail.
    if (desired == KvFourCC("****") || desired == desc->descriptorType ||
        (IsText(desired) && IsText(desc->descriptorType)) ||
        // Aliases and file references both hold the file's path here.
        (desired == KvFourCC("fsrf") && desc->descriptorType == KvFourCC("alis"))) {
        *r_desc = *desc;
        if (desired != KvFourCC("****"))
            r_desc->descriptorType = desired;
        return kAENoErr;
    }
    return errAECoercionFail;
}

OSErr AEGetParamDesc(const AppleEvent *event, AEKeyword keyword, DescType desired, AEDesc *r_desc) {
    const AEDesc *found = Find(event->parameters, keyword);
    return found != nullptr ? AECoerceDesc(found, desired, r_desc) : OSErr(errAEDescNotFound);
}

OSErr AEGetAttributeDesc(const AppleEvent *event, AEKeyword keyword, DescType desired, AEDesc *r_desc) {
    const AEDesc *found = Find(event->attributes, keyword);
    return found != nullptr ? AECoerceDesc(found, desired, r_desc) : OSErr(errAEDescNotFound);
}

OSErr AESizeOfParam(const AppleEvent *event, AEKeyword keyword, DescType *r_type, size_t *r_size) {
    const AEDesc *found = Find(event->parameters, keyword);
    if (found == nullptr)
        return errAEDescNotFound;
    *r_type = found->descriptorType;
    *r_size = found->data.size();
    return kAENoErr;
}

void AEDisposeDesc(AEDesc *desc) {
    *desc = AEDesc();
}

OSErr AESend(const AppleEvent *event, int32_t sendMode) {
    // The target must be a "psn " descriptor of eight bytes, laid out as AECreateAppleEvent writes
    // the sender.
    const AEDesc *target = Find(event->attributes, KvFourCC("addr"));
    if (target == nullptr || target->descriptorType != KvFourCC("psn ") || target->data.size() != 8)
        return kAEProcNotFound;
    pid_t pid = pid_t(uint32_t(target->data[4]) << 24 | uint32_t(target->data[5]) << 16 |
                      uint32_t(target->data[6]) << 8 | target->data[7]);
    std::string socket;
    // The folder is read again for each send, so a process that has ended since it was addressed
    // gives kAEProcNotFound.
    for (const Process &process : RunningProcesses())
        if (process.pid == pid)
            socket = process.socket;
    int descriptor = socket.empty() ? -1 : Connect(socket);
    if (descriptor < 0)
        return kAEProcNotFound;
    bool wantsReply = sendMode == kAEQueueReply;
    if (!WriteAll(descriptor, Encode(*event, wantsReply))) {
        close(descriptor);
        return kAEIoErr;
    }
    // The thread takes over the connection and closes it. This function returns without waiting,
    // and the reply reaches the handler later as an event.
    if (wantsReply)
        std::thread(ReadAnswer, descriptor).detach();
    else
        close(descriptor);
    return kAENoErr;
}

bool AEInstallPreDispatch(AEPreDispatchHandler handler, AEPoster poster, const std::string &processName) {
    // Set before the listening thread starts, because Serve calls the poster without checking it.
    // They stay set even if a later step returns false, so replies to sent events still arrive.
    s_handler = handler;
    s_poster = poster;
    std::string folder = TrustedFolder();
    // The name becomes part of a file name, and a slash in it would lead out of the folder.
    if (folder.empty() || processName.empty() || processName.find('/') != std::string::npos)
        return false;
    std::string path = folder + "/" + processName + "." + std::to_string(getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    // bind fails when the file exists, and an earlier process with the same name and id may have
    // left one.
    unlink(path.c_str());
    // Made 0600 from the start: no other user may ever connect.
    mode_t mask = umask(0177);
    bool bound = bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // The mask belongs to the whole process, so it is put back right after bind, before files made
    // elsewhere can pick it up.
    umask(mask);
    if (!bound || listen(listener, 16) != 0) {
        close(listener);
        return false;
    }
    // Recorded only once the socket listens, so that RemoveSocket deletes at exit only what this
    // process made.
    s_socketPath = path;
    atexit(RemoveSocket);
    std::thread(Listen, listener).detach();
    return true;
}

void AESuspendTheCurrentEvent(const AppleEvent *event) {
    // Compares addresses, so it takes just the event whose handler is running. A copy of it, or a
    // reply delivered by RunAnswer, changes nothing.
    if (s_current != nullptr && &s_current->event == event) {
        s_current->suspended = true;
        s_suspended.push_back(s_current);
    }
}

void AEResumeTheCurrentEvent(const AppleEvent *event, AppleEvent *) {
    for (auto at = s_suspended.begin(); at != s_suspended.end(); ++at)
        if (&(*at)->event == event) {
            Incoming *incoming = *at;
            // Off the list before Finish frees it. The iterator is invalid after the erase, hence
            // the return. An event that was not suspended is silently ignored.
            s_suspended.erase(at);
            Finish(incoming);
            return;
        }
}

OSErr GetNextProcess(ProcessSerialNumber *x_process) {
    // Start with 0 and pass each result back in: with processes 300 and 512 the calls give 300,
    // then 512, then kAEProcNotFound. The folder is read anew each time, so processes may come and
    // go between calls.
    for (const Process &process : RunningProcesses())
        if (uint32_t(process.pid) > x_process->lowLongOfPSN) {
            *x_process = {0, uint32_t(process.pid)};
            return kAENoErr;
        }
    return kAEProcNotFound;
}

OSErr GetProcessInformation(const ProcessSerialNumber *process, ProcessInfoRec *r_info) {
    // Matches on the low half only, where the process id is. When nothing matches, r_info is left
    // as it was.
    for (const Process &running : RunningProcesses())
        if (uint32_t(running.pid) == process->lowLongOfPSN) {
            r_info->processName = running.name;
            r_info->processNumber = *process;
            return kAENoErr;
        }
    return kAEProcNotFound;
}
