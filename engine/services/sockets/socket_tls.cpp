// TLS over a socket's non-blocking descriptor: the context, the handshake
// steps, and the byte transfers the receive and send steps go through.
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <string>

#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_certificates.h"
#include "engine/services/crypto/crypto_library.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/tls_checks.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

namespace {

// Must equal the platform's EAGAIN: ReceiveSecure and sendPending compare errno with that and take
// another number from a secure socket as a failure.
constexpr int kTryAgain = 11;
constexpr int kBrokenPipe = 32;
constexpr int kVerifyDepth = 9;
constexpr size_t kErrorTextLimit = 256;

// The host a socket's name or its verification name gives: up to the first
// ":", else up to the first "|".
std::string HostOfName(KvNameRef name) {
    // "host:443|2" gives "host" by the colon, "host|2" gives "host" by the bar, and a name with
    // neither comes back whole.
    std::string text = KvNetworkNativeText(KvNameGetString(name));
    size_t cut = text.find(':');
    if (cut == std::string::npos)
        cut = text.find('|');
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// A step that wants readiness notes which; false for any other failure,
// with the library's code as the error number.
bool NoteWant(KvNetSocket &socket, int result) {
    int code = g_tls.SSL_get_error(socket.ssl, result);
    if (code != kKvTlsErrorWantRead && code != kKvTlsErrorWantWrite) {
        errno = code;
        return false;
    }
    socket.tlsWait = code == kKvTlsErrorWantRead ? kKvTlsWaitRead : kKvTlsWaitWrite;
    return true;
}

int IntCount(size_t count) {
    // The library counts in int, so a larger transfer is cut here and the caller's loop asks for
    // the rest.
    return count > size_t(INT_MAX) ? INT_MAX : int(count);
}

} // namespace

void KvNetSocket::startTls(bool verifyPeer, KvNameRef hostName) {
    if (secure)
        return;
    // Only marks the handshake as due: sendPending runs it through continueHandshake, or a
    // receiveBytes or sendBytes that comes earlier does.
    tlsState |= kKvTlsClientHandshake;
    secure = true;
    verify = verifyPeer;
    if (verifyPeer) {
        KvValueRelease(verifyHostName);
        // An empty name makes sslConnect fall back to the socket's own name.
        verifyHostName = static_cast<KvNameRef>(KvValueRetain(hostName != nullptr ? hostName : kKvEmptyName));
    }
    // The client speaks first: a connected socket starts once writable.
    tlsWait = kKvTlsWaitWrite;
    updateEventMask();
}

bool KvNetSocket::ensureSslContext() {
    if (!KvSslInitialize())
        return false;
    // Handshake steps repeat until done, so the context of the first step is kept, and with it the
    // verify mode it was made with.
    if (sslContext != nullptr)
        return true;
    KvTlsContext *context = g_tls.SSL_CTX_new(g_tls.TLS_method());
    if (context == nullptr)
        return false;
    std::string error;
    if (!KvSslLoadCertificates(context, error)) {
        KvSslSetPendingError(error);
        g_tls.SSL_CTX_free(context);
        return false;
    }
    // Without verification no callback keeps a text another socket's
    // failure would report.
    g_tls.SSL_CTX_set_verify(context, verify ? kKvTlsVerifyPeer : kKvTlsVerifyNone,
                             verify ? KvSslVerifyCallback : nullptr);
    g_tls.SSL_CTX_set_verify_depth(context, kVerifyDepth);
    // Stored only once complete, so a failed certificate load leaves no half-made context for the
    // next call.
    sslContext = context;
    return true;
}

bool KvNetSocket::sslConnect() {
    // Cleared first and set again only when the library wants readiness, so a failed handshake is
    // not run again. A true result means done or still under way; kKvTlsHandshakeFinished tells
    // which.
    tlsState &= ~kKvTlsClientHandshake;
    errno = 0;
    if (!ensureSslContext())
        return false;
    std::string host = HostOfName(!KvNameIsEmpty(verifyHostName) ? verifyHostName : name);
    // Later steps go on with the same session; a new one would start the handshake over.
    if (ssl == nullptr) {
        ssl = g_tls.SSL_new(sslContext);
        if (ssl == nullptr)
            return false;
        g_tls.SSL_set_connect_state(ssl);
        g_tls.SSL_set_fd(ssl, descriptor);
        g_tls.SSL_ctrl(ssl, kKvTlsControlServerName, kKvTlsServerNameHostName, const_cast<char *>(host.c_str()));
    }
    int result = g_tls.SSL_connect(ssl);
    if (result == 1) {
        tlsWait = kKvTlsWaitNone;
        if (verify) {
            // The handshake as set up here does not compare the certificate with the host; that
            // happens now, before the connection counts as finished.
            long code = KvSslCheckPeerHost(ssl, host.c_str());
            if (code != 0) {
                const char *text = g_crypto.X509_verify_cert_error_string(code);
                // Kept for failTls, which fetches it through KvNetSocketSslErrorText.
                KvSslSetPendingError(text != nullptr ? text : "");
                errno = kBrokenPipe;
                return false;
            }
        }
        tlsState |= kKvTlsHandshakeFinished;
        return true;
    }
    if (!NoteWant(*this, result))
        return false;
    tlsState |= kKvTlsClientHandshake;
    updateEventMask();
    return true;
}

bool KvNetSocket::sslAccept() {
    tlsState &= ~kKvTlsAcceptHandshake;
    errno = 0;
    if (!ensureSslContext())
        return false;
    if (ssl == nullptr) {
        ssl = g_tls.SSL_new(sslContext);
        if (ssl == nullptr)
            return false;
        g_tls.SSL_set_accept_state(ssl);
        g_tls.SSL_set_fd(ssl, descriptor);
    }
    int result = g_tls.SSL_accept(ssl);
    if (result == 1) {
        tlsWait = kKvTlsWaitNone;
        if (verify && KvSslCheckPeerHost(ssl, HostOfName(name).c_str()) != 0) {
            errno = kBrokenPipe;
            return false;
        }
        tlsState |= kKvTlsHandshakeFinished;
        return true;
    }
    if (!NoteWant(*this, result))
        return false;
    tlsState |= kKvTlsAcceptHandshake;
    updateEventMask();
    return true;
}

bool KvNetSocket::continueHandshake() {
    bool ok = true;
    if ((tlsState & kKvTlsClientHandshake) != 0)
        ok = sslConnect();
    else if ((tlsState & kKvTlsAcceptHandshake) != 0)
        ok = sslAccept();
    if (!ok)
        failTls();
    return ok;
}

// A positive result is a byte count, 0 the end of the stream, and -1 a failure or, with errno
// kTryAgain, nothing yet.
long KvNetSocket::receiveBytes(void *buffer, size_t size) {
    if (!secure)
        return recv(descriptor, buffer, size, 0);
    tlsState &= ~kKvTlsReadWantsWrite;
    if ((tlsState & (kKvTlsClientHandshake | kKvTlsAcceptHandshake)) != 0) {
        if (!((tlsState & kKvTlsClientHandshake) != 0 ? sslConnect() : sslAccept()))
            return -1;
        if ((tlsState & kKvTlsHandshakeFinished) == 0) {
            errno = kTryAgain;
            return -1;
        }
    }
    // A write that stopped for lack of input must be repeated first; receive calls sendPending for
    // that before it reads.
    if ((tlsState & kKvTlsWriteWantsRead) != 0) {
        errno = kTryAgain;
        return -1;
    }
    if (ssl == nullptr)
        return 0;
    int result = g_tls.SSL_read(ssl, buffer, IntCount(size));
    if (result > 0) {
        tlsWait = kKvTlsWaitNone;
        return result;
    }
    int code = g_tls.SSL_get_error(ssl, result);
    if (code == kKvTlsErrorWantRead) {
        // Nothing more yet: the normal wait for readable.
        tlsWait = kKvTlsWaitNone;
    } else if (code == kKvTlsErrorWantWrite) {
        // WaitsToWrite now reports this socket and WaitsToRead does not; sendPending sees the flag
        // and calls receive to repeat the read.
        tlsWait = kKvTlsWaitWrite;
        tlsState |= kKvTlsReadWantsWrite;
    } else if (code == kKvTlsErrorZeroReturn) {
        // The peer ended TLS.
        return 0;
    } else {
        errno = code;
        return -1;
    }
    updateEventMask();
    errno = kTryAgain;
    return -1;
}

long KvNetSocket::sendBytes(const void *bytes, size_t count) {
    // With MSG_NOSIGNAL a send to a closed peer fails with an error number instead of raising
    // SIGPIPE, which by default ends the process.
    if (!secure)
        return send(descriptor, bytes, count, MSG_NOSIGNAL);
    tlsState &= ~kKvTlsWriteWantsRead;
    if ((tlsState & (kKvTlsClientHandshake | kKvTlsAcceptHandshake)) != 0) {
        if (!((tlsState & kKvTlsClientHandshake) != 0 ? sslConnect() : sslAccept())) {
            errno = kBrokenPipe;
            return -1;
        }
        if ((tlsState & kKvTlsHandshakeFinished) == 0) {
            errno = kTryAgain;
            return -1;
        }
    }
    if ((tlsState & kKvTlsReadWantsWrite) != 0) {
        errno = kTryAgain;
        return -1;
    }
    if (ssl == nullptr)
        return 0;
    // After a want result the library expects the same bytes again; sendPending meets that by
    // advancing the offset only on a positive result.
    int result = g_tls.SSL_write(ssl, bytes, IntCount(count));
    if (result > 0) {
        tlsWait = kKvTlsWaitNone;
        return result;
    }
    int code = g_tls.SSL_get_error(ssl, result);
    if (code == kKvTlsErrorWantWrite) {
        // Back-pressure: the queued write waits for writable as usual.
        tlsWait = kKvTlsWaitNone;
    } else if (code == kKvTlsErrorWantRead) {
        tlsWait = kKvTlsWaitRead;
        // The next readable event goes to receive, which sees this flag and lets sendPending
        // repeat the write.
        tlsState |= kKvTlsWriteWantsRead;
    } else {
        errno = kBrokenPipe;
        return -1;
    }
    updateEventMask();
    errno = kTryAgain;
    return -1;
}

void KvNetSocket::sslShutdown() {
    if (sslContext != nullptr) {
        // SSL_shutdown sends the closing alert, which needs a finished handshake. The session is
        // freed before the context it was made from.
        if (ssl != nullptr) {
            if ((tlsState & kKvTlsHandshakeFinished) != 0)
                g_tls.SSL_shutdown(ssl);
            else
                g_tls.SSL_clear(ssl);
            g_tls.SSL_free(ssl);
        }
        g_tls.SSL_CTX_free(sslContext);
    }
    // With both pointers cleared a second call frees nothing.
    ssl = nullptr;
    sslContext = nullptr;
    tlsState = 0;
    tlsWait = kKvTlsWaitNone;
}

void KvNetSocket::failTls() {
    // The text is set before the close, so that a blocking read or write that finds the socket
    // closed reports the cause and not just the closure.
    std::string text;
    if (KvNetSocketSslErrorText(text))
        setErrorText(text.c_str());
    closeAndNotify();
}

bool KvNetSocketSslErrorText(std::string &r_text) {
    r_text.clear();
    // Checked first, since the error calls further down come from the library itself.
    if (!KvSslIsStarted()) {
        r_text = "cannot load SSL library";
        return true;
    }
    if (KvSslTakePendingError(r_text))
        return true;
    // Takes the oldest queued error. The rest is drained below, so that a later failure on this
    // thread does not report it.
    unsigned long error = g_crypto.ERR_get_error();
    if (error == 0)
        return false;
    char text[kErrorTextLimit];
    g_crypto.ERR_error_string_n(error, text, sizeof text);
    r_text = text;
    while (g_crypto.ERR_get_error() != 0) {
    }
    return true;
}
