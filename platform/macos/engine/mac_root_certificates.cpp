// The system's trusted roots: on this system the certificate bundle of the
// ca-certificates package, which carries no withdrawn-certificate lists.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_certificates.h"

namespace {

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// One undecodable root fails the whole load: no partial stack.
bool KvPlatformLoadSystemRootCertificates(KvCryptoStack *&r_stack) {
    r_stack = nullptr;
    FILE *file = fopen(kSystemBundle, "rb");
    if (file == nullptr)
        return false;
    std::string bundle;
    char chunk[65536];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0)
        bundle.append(chunk, count);
    bool read = ferror(file) == 0;
    fclose(file);
    KvCryptoStack *stack = g_crypto.OPENSSL_sk_new(nullptr);
    if (!read || bundle.size() > INT32_MAX || stack == nullptr) {
        if (stack != nullptr)
            g_crypto.OPENSSL_sk_free(stack);
        return false;
    }
    KvCryptoBio *bio = g_crypto.BIO_new_mem_buf(bundle.data(), int(bundle.size()));
    bool ok = bio != nullptr;
    while (ok) {
        KvX509 *certificate = g_crypto.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
        if (certificate == nullptr)
            break;
        if (g_crypto.OPENSSL_sk_push(stack, certificate) <= 0) {
            g_crypto.X509_free(certificate);
            ok = false;
        }
    }
    // The reader ends with "no start line" at the end of the bundle; any
    // other reason is a damaged root.
    unsigned long last = 0;
    while (unsigned long error = g_crypto.ERR_get_error())
        last = error;
    ok = ok && KvCryptoErrorReason(last) == kKvCryptoReasonPemNoStartLine;
    if (bio != nullptr)
        g_crypto.BIO_free(bio);
    if (!ok) {
        KvSslFreeCertificateStack(stack);
        return false;
    }
    r_stack = stack;
    return true;
}

} // namespace

bool KvSslReadSystemRootCertificates(KvCryptoStack *&r_stack) {
    return KvPlatformLoadSystemRootCertificates(r_stack);
}

bool KvSslReadSystemRootCrls(KvCryptoStack *&r_stack) {
    r_stack = g_crypto.OPENSSL_sk_new(nullptr);
    return r_stack != nullptr;
}
