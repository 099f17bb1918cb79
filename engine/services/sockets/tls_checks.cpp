/*
 * Decides whether a TLS peer's certificate is accepted for a host, and keeps one failure text
 * until it is collected. During verification the callback turns a rejected certificate into the
 * pending text; after the handshake KvSslCheckPeerHost combines the name check with the chain's
 * result. Names from the certificate, DNS entries first and then the common name, pass through
 * NamesHost and are compared label by label. The pending text is process-wide state: a later
 * failure overwrites it and a take empties it.
 */
#include "engine/services/sockets/tls_checks.h"

#include <string>
#include <vector>

#include "engine/services/crypto/crypto_binding.h"

namespace {

// Kept apart from the text, so an empty text can still be a pending failure.
bool s_hasPendingError = false;
std::string s_pendingError;

constexpr int kNameTextLimit = 256;

// Empty labels are kept: "a..b" gives three labels and "a." gives two. The views point into text
// and last only as long as its characters do.
std::vector<std::string_view> Labels(std::string_view text) {
    std::vector<std::string_view> labels;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        labels.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return labels;
        start = dot + 1;
    }
}

// "*" matches any run, the empty one included.
bool MatchLabel(std::string_view pattern, std::string_view label) {
    // On a mismatch the scan returns to the last "*" and lets it swallow one more character. With
    // "a*b" against "axbxb", the first "b" uses up the pattern too early, so resume moves on until
    // the final "b" matches.
    size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            p++;
            l++;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over once the label is used up match the empty run.
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

// The NUL test comes first because host ends at its first NUL while a certificate name carries its
// own length. The host must not be null.
bool NamesHost(std::string_view name, const char *host) {
    return name.find('\0') == std::string_view::npos && KvSslMatchHostName(name, host);
}

bool DnsNameMatches(KvX509 *certificate, const char *host) {
    KvCryptoStack *names =
        static_cast<KvCryptoStack *>(g_crypto.X509_get_ext_d2i(certificate, kKvCryptoNidSubjectAltName, nullptr, nullptr));
    if (names == nullptr)
        return false;
    bool matched = false;
    for (int index = 0; !matched && index < g_crypto.OPENSSL_sk_num(names); index++) {
        const KvCryptoGeneralName *entry = static_cast<const KvCryptoGeneralName *>(g_crypto.OPENSSL_sk_value(names, index));
        if (entry == nullptr || entry->type != kKvCryptoGeneralNameDns || entry->value == nullptr)
            continue;
        const KvCryptoString *text = static_cast<const KvCryptoString *>(entry->value);
        // The text is taken by its stored length, not up to a terminator, so an embedded NUL stays
        // visible to NamesHost.
        if (text->data != nullptr && text->length >= 0)
            matched = NamesHost(std::string_view(reinterpret_cast<const char *>(text->data), size_t(text->length)), host);
    }
    // The decoded list belongs to this function. The views into it are finished with by now, and
    // only the bool outlives it.
    g_crypto.GENERAL_NAMES_free(names);
    return matched;
}

// The whole common name, with its true length.
bool CommonNameMatches(KvX509 *certificate, const char *host) {
    KvX509Name *subject = g_crypto.X509_get_subject_name(certificate);
    if (subject == nullptr)
        return false;
    // With a null buffer the call only reports the length, without the terminator; it is negative
    // when there is no common name.
    int length = g_crypto.X509_NAME_get_text_by_NID(subject, kKvCryptoNidCommonName, nullptr, 0);
    if (length < 0)
        return false;
    // One byte more than the length, because the copy ends with a NUL: an 11-byte name needs 12.
    std::vector<char> text(size_t(length) + 1, '\0');
    int copied = g_crypto.X509_NAME_get_text_by_NID(subject, kKvCryptoNidCommonName, text.data(), int(text.size()));
    return copied == length && NamesHost(std::string_view(text.data(), size_t(copied)), host);
}

} // namespace

void KvSslSetPendingError(const std::string &text) {
    s_pendingError = text;
    s_hasPendingError = true;
}

bool KvSslTakePendingError(std::string &r_text) {
    if (!s_hasPendingError)
        return false;
    // A moved-from string has no specified content, hence the explicit clear after it.
    r_text = std::move(s_pendingError);
    s_pendingError.clear();
    s_hasPendingError = false;
    return true;
}

// A passing step goes through untouched. A failing one is recorded and answered with 0, so the
// failure stands and verification stops.
int KvSslVerifyCallback(int ok, KvX509StoreContext *context) {
    if (ok)
        return ok;
    KvX509 *certificate = g_crypto.X509_STORE_CTX_get_current_cert(context);
    int depth = g_crypto.X509_STORE_CTX_get_error_depth(context);
    int code = g_crypto.X509_STORE_CTX_get_error(context);
    // Both start empty so the message is still well formed when the context has no current
    // certificate.
    char issuer[kNameTextLimit] = "";
    char subject[kNameTextLimit] = "";
    if (certificate != nullptr) {
        g_crypto.X509_NAME_oneline(g_crypto.X509_get_issuer_name(certificate), issuer, sizeof issuer);
        g_crypto.X509_NAME_oneline(g_crypto.X509_get_subject_name(certificate), subject, sizeof subject);
    }
    const char *reason = g_crypto.X509_verify_cert_error_string(code);
    std::string text = "-Error with certificate at depth: " + std::to_string(depth) + "\n";
    text += std::string("  issuer   = ") + issuer + "\n";
    text += std::string("  subject  = ") + subject + "\n";
    text += "  err " + std::to_string(code) + ":" + (reason != nullptr ? reason : "") + "\n";
    KvSslSetPendingError(text);
    return 0;
}

long KvSslCheckPeerHost(KvTlsConnection *connection, const char *host) {
    KvX509 *certificate = g_tls.SSL_get_peer_certificate(connection);
    // Tested before the verify result is read, because the library reports success there when the
    // peer sent no certificate at all.
    if (certificate == nullptr)
        return kKvX509ApplicationVerification;
    long code = kKvX509ApplicationVerification;
    // A name mismatch takes precedence: the chain's own code is read only once the name fits.
    if (host != nullptr && KvSslCertificateNamesHost(certificate, host))
        code = g_tls.SSL_get_verify_result(connection);
    // The getter handed over a reference of its own, so every path past the null test must come
    // through here.
    g_crypto.X509_free(certificate);
    return code;
}

bool KvSslCertificateNamesHost(KvX509 *certificate, const char *host) {
    return DnsNameMatches(certificate, host) || CommonNameMatches(certificate, host);
}

bool KvSslMatchHostName(std::string_view pattern, std::string_view host) {
    std::vector<std::string_view> patternLabels = Labels(pattern);
    std::vector<std::string_view> hostLabels = Labels(host);
    // Equal counts keep a "*" inside one label: "*.example.com" matches "a.example.com" but not
    // "a.b.example.com", which has four labels against three.
    if (patternLabels.size() != hostLabels.size())
        return false;
    for (size_t index = 0; index < patternLabels.size(); index++)
        if (!MatchLabel(patternLabels[index], hostLabels[index]))
            return false;
    return true;
}
