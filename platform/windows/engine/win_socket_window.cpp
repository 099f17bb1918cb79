/*
 * Bridges the engine's socket service to window messages. socketsChanged collects the sockets that
 * wait and brings their WSAAsyncSelect registrations in line; a notification then leads to
 * KvWinSocketWindowEvent, which probes the socket with select and runs its steps. The static
 * s_readiness holds the window and the registered descriptors, so KvWinSocketWindowInstall only
 * passes on its address.
 */
#include "platform/windows/engine/win_socket_window.h"

#include <sys/select.h>

#include <set>

#include "engine/services/sockets/socket_readiness.h"

namespace {

class SocketWindowReadiness : public KvSocketReadiness {
public:
    void socketsChanged(bool) override {
        if (m_window == nullptr)
            m_window = CreateWindowExA(WS_EX_LEFT, "KvWinClass", "Kvsocket", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                       nullptr, nullptr);
        if (m_window == nullptr)
            return;
        fd_set reads, writes, errors;
        FD_ZERO(&reads);
        FD_ZERO(&writes);
        FD_ZERO(&errors);
        int largest = -1;
        KvSocketsFillSelectSets(largest, &reads, &writes, &errors);
        std::set<int> registered;
        // With no waiting socket largest stays -1, the loop is skipped and each earlier
        // registration is cancelled below.
        for (int fd = 0; fd <= largest; fd++) {
            long events = 0;
            if (FD_ISSET(fd, &reads))
                events |= FD_READ | FD_ACCEPT | FD_CLOSE;
            if (FD_ISSET(fd, &writes))
                events |= FD_WRITE | FD_CONNECT;
            if (FD_ISSET(fd, &errors))
                events |= FD_OOB | FD_CLOSE;
            if (events == 0)
                continue;
            // A second WSAAsyncSelect replaces the socket's earlier one, so its events must go in
            // one combined mask.
            WSAAsyncSelect(uintptr_t(fd), m_window, WM_USER, events);
            registered.insert(fd);
        }
        for (int fd : m_registered)
            if (registered.count(fd) == 0)
                WSAAsyncSelect(uintptr_t(fd), m_window, 0, 0);
        m_registered.swap(registered);
    }

    void finalize() override {
        // Registrations are cancelled while the window they name still exists; the cleared fields
        // let a later socketsChanged start afresh.
        for (int fd : m_registered)
            WSAAsyncSelect(uintptr_t(fd), m_window, 0, 0);
        m_registered.clear();
        if (m_window != nullptr)
            DestroyWindow(m_window);
        m_window = nullptr;
    }

private:
    HWND m_window = nullptr;
    std::set<int> m_registered;
};

SocketWindowReadiness s_readiness;

} // namespace

void KvWinSocketWindowInstall(void) {
    KvSocketsSetReadiness(&s_readiness);
}

void KvWinSocketWindowEvent(WPARAM socket, LPARAM) {
    int fd = int(socket);
    // This must come before the FD_ISSET tests, which would index outside the set for a descriptor
    // that does not fit.
    if (!KvSocketsDescriptorFits(fd))
        return;
    // What the socket waits for and is ready for now, whatever the event
    // said; a socket that no longer waits is dropped.
    fd_set allReads, allWrites, allErrors, reads, writes, errors;
    FD_ZERO(&allReads);
    FD_ZERO(&allWrites);
    FD_ZERO(&allErrors);
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&errors);
    int largest = -1;
    KvSocketsFillSelectSets(largest, &allReads, &allWrites, &allErrors);
    if (FD_ISSET(fd, &allReads))
        FD_SET(fd, &reads);
    if (FD_ISSET(fd, &allWrites))
        FD_SET(fd, &writes);
    if (FD_ISSET(fd, &allErrors))
        FD_SET(fd, &errors);
    // A zero timeout makes select return at once, so the engine thread does not block here.
    timeval none = {0, 0};
    if (select(fd + 1, &reads, &writes, &errors, &none) > 0)
        KvSocketsHandleSelectSets(&reads, &writes, &errors);
    KvSocketsReadinessChanged();
}
