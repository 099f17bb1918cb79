/*
 * Sends and receives whole frames over a stream socket, looping because one call may move only
 * part of the data. Receiving reads the length first, checks it, then reads the body under the
 * same deadline.
 */
#include "platform/shared/framed_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

#include "platform/shared/script_host_wire.h"

namespace {

bool ReceiveAll(int socket, char *buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
    size_t received = 0;
    while (received < size) {
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Whole milliseconds are counted, so less than one left is already the deadline.
            if (left.count() <= 0)
                return false;
            pollfd wait = {socket, POLLIN, 0};
            // The cap keeps the wait within an int; after an interrupted wait the time left is
            // worked out again.
            int ready = poll(&wait, 1, int(std::min<long long>(left.count(), 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        ssize_t count = recv(socket, buffer + received, size - received, 0);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means that the peer has closed its end.
        if (count <= 0)
            return false;
        received += size_t(count);
    }
    return true;
}

} // namespace

bool KvFramedSocketSend(int socket, const std::string &frame) {
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t count = send(socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

bool KvFramedSocketReceive(int socket, std::string &r_body, std::chrono::steady_clock::time_point deadline) {
    uint32_t length;
    if (!ReceiveAll(socket, reinterpret_cast<char *>(&length), 4, deadline) || length == 0 ||
        length > kKvScriptHostMaxFrame)
        return false;
    r_body.resize(length);
    return ReceiveAll(socket, &r_body[0], length, deadline);
}
