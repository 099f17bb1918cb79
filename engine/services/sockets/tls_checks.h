// The checks of a TLS peer: the certificate-verification callback, which
// keeps the text of the last failure, and the host-name check of the peer's
// certificate after the handshake.
#pragma once

#include <string>
#include <string_view>

struct KvTlsConnection;
struct KvX509;
struct KvX509StoreContext;

// The text of the last certificate or host-name failure (one per process).
void KvSslSetPendingError(const std::string &text);
// Answers the text and clears it; false when there is none.
bool KvSslTakePendingError(std::string &r_text);

// Installed only in contexts that verify: a failure's text is kept for the
// socket that asked for the check.
int KvSslVerifyCallback(int ok, KvX509StoreContext *context);

// 0 when the peer's certificate names the host (a DNS name, or else its
// common name) and its chain verified; the library's code otherwise (50 for
// a name that does not match). A name holding a NUL byte never matches.
long KvSslCheckPeerHost(KvTlsConnection *connection, const char *host);

// True when a DNS name of the certificate, or else its common name, names
// the host.
bool KvSslCertificateNamesHost(KvX509 *certificate, const char *host);

// Label by label, the same number of labels, byte for byte; each "*" of a
// pattern label matches any run of the host label's characters.
bool KvSslMatchHostName(std::string_view pattern, std::string_view host);
