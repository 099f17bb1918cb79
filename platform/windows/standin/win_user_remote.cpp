// Messages between processes: each process with windows listens on a Unix
// socket named by its process id in a per-user folder of mode 0700, and
// answers only peers of the same user (SO_PEERCRED). A sent message is run
// by the receiver's queue and its result written back.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows/standin/win_user_internal.h"

namespace {

constexpr char kMagic[4] = {'K', 'v', 'W', 'M'};
// A command line is far shorter; anything longer is refused unread.
constexpr uint32_t kDataLimit = 1u << 20;
constexpr int kPeerSeconds = 5;

#pragma pack(push, 1)
struct Frame {
    char magic[4];
    uint64_t window;
    uint32_t message;
    uint64_t wParam;
    uint64_t lParam;
    uint64_t copyKind;
    uint32_t dataSize;
};
#pragma pack(pop)

std::once_flag s_listening;
std::string s_socketPath;

// The folder, made when missing; refused unless it is this user's own
// folder that no one else may enter.
bool Folder(std::string &r_folder) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        r_folder = std::string(runtime) + "/halvex-win";
    else
        r_folder = "/tmp/halvex-win-" + std::to_string(geteuid());
    if (mkdir(r_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status;
    return lstat(r_folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

bool SocketAddress(DWORD process, sockaddr_un &r_address) {
    std::string folder;
    if (!Folder(folder))
        return false;
    std::string path = folder + "/" + std::to_string(process);
    if (path.size() >= sizeof r_address.sun_path)
        return false;
    memset(&r_address, 0, sizeof r_address);
    r_address.sun_family = AF_UNIX;
    memcpy(r_address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool ReadAll(int fd, void *buffer, size_t size) {
    auto *bytes = static_cast<uint8_t *>(buffer);
    while (size > 0) {
        ssize_t done = read(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}

bool WriteAll(int fd, const void *buffer, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    while (size > 0) {
        ssize_t done = send(fd, bytes, size, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}

bool SameUser(int connection) {
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == geteuid();
}

void Serve(int connection) {
    timeval limit = {kPeerSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Frame frame;
    if (!SameUser(connection) || !ReadAll(connection, &frame, sizeof frame) ||
        memcmp(frame.magic, kMagic, sizeof kMagic) != 0 || frame.dataSize > kDataLimit ||
        DWORD(frame.window >> 32) != DWORD(getpid()))
        return;
    KvStandinSentMessage message;
    message.window = reinterpret_cast<HWND>(uintptr_t(frame.window));
    message.message = frame.message;
    message.wParam = WPARAM(frame.wParam);
    message.lParam = LPARAM(frame.lParam);
    message.copyKind = uintptr_t(frame.copyKind);
    message.data.resize(frame.dataSize);
    if (frame.dataSize > 0 && !ReadAll(connection, message.data.data(), frame.dataSize))
        return;
    int64_t result = int64_t(KvStandinDeliverSentMessage(message));
    WriteAll(connection, &result, sizeof result);
}

void Listen(int listener) {
    for (;;) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        Serve(connection);
        close(connection);
    }
}

void RemoveSocket(void) {
    if (!s_socketPath.empty())
        unlink(s_socketPath.c_str());
}

void StartListening(void) {
    sockaddr_un address;
    if (!SocketAddress(DWORD(getpid()), address))
        return;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // A socket left by an ended process of the same id goes.
    unlink(address.sun_path);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
        close(listener);
        return;
    }
    s_socketPath = address.sun_path;
    atexit(RemoveSocket);
    std::thread(Listen, listener).detach();
}

} // namespace

void KvStandinRemoteStartListening(void) {
    std::call_once(s_listening, StartListening);
}

LRESULT KvStandinRemoteSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout,
                            bool &r_delivered) {
    r_delivered = false;
    sockaddr_un address;
    if (!SocketAddress(KvStandinWindowProcess(window), address)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return 0;
    Frame frame = {};
    memcpy(frame.magic, kMagic, sizeof kMagic);
    frame.window = uint64_t(reinterpret_cast<uintptr_t>(window));
    frame.message = message;
    frame.wParam = uint64_t(wParam);
    const void *data = nullptr;
    if (message == WM_COPYDATA && lParam != 0) {
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        frame.copyKind = uint64_t(copy->dwData);
        frame.dataSize = copy->lpData != nullptr ? copy->cbData : 0;
        data = copy->lpData;
    } else {
        frame.lParam = uint64_t(lParam);
    }
    int64_t result = 0;
    bool sent = connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                WriteAll(connection, &frame, sizeof frame) &&
                (frame.dataSize == 0 || WriteAll(connection, data, frame.dataSize));
    if (sent) {
        pollfd reply = {connection, POLLIN, 0};
        int ready;
        do
            ready = poll(&reply, 1, timeout > INT32_MAX ? -1 : int(timeout));
        while (ready < 0 && errno == EINTR);
        r_delivered = ready > 0 && ReadAll(connection, &result, sizeof result);
    }
    close(connection);
    SetLastError(r_delivered ? DWORD(ERROR_SUCCESS) : sent ? DWORD(ERROR_TIMEOUT) : DWORD(ERROR_INVALID_WINDOW_HANDLE));
    return r_delivered ? LRESULT(result) : 0;
}
