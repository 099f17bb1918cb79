/*
 * Fills a TLS context's certificate store with the CAs it will trust. KvSslLoadCertificates
 * chooses the source: with g_sslCertificates null or empty it adds the system's roots and
 * revocation lists, otherwise it takes that text line by line and loads the named files and
 * folders. The system's stacks are read on first use and kept in two statics until
 * KvSslClearSystemRoots frees them. Library calls go through g_crypto and g_tls, so both must be
 * bound before a loader runs.
 */
#include "engine/services/crypto/crypto_certificates.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/sockets/host_resolution.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

// Null means not read yet. The stacks own their elements, and a context's store takes its own
// reference to what it is given, so the same objects serve one context after another.
KvCryptoStack *s_rootCertificates = nullptr;
KvCryptoStack *s_rootCrls = nullptr;

bool AddCertificate(KvX509Store *store, KvX509 *certificate) {
    if (g_crypto.X509_STORE_add_cert(store, certificate) == 1)
        return true;
    // A root already there is no failure.
    unsigned long error = g_crypto.ERR_get_error();
    // ERR_get_error removes the entry it returns, so the reason is saved first and the rest thrown
    // away; what stayed queued would be blamed on a later operation.
    while (g_crypto.ERR_get_error() != 0) {
    }
    return KvCryptoErrorReason(error) == kKvCryptoReasonCertificateInStore;
}

struct FolderListing {
    std::vector<std::string> names;
};

bool CollectPemFile(void *context, const KvSystemFolderEntry &entry) {
    if (!entry.isFolder && KvStringEndsWithCString(entry.name, ".pem", kKvCompareCaseless))
        static_cast<FolderListing *>(context)->names.push_back(KvStringToStdUtf8(entry.name));
    return true;
}

} // namespace

bool KvSslLoadCertificateFile(KvTlsContext *context, KvStringRef path) {
    KvAutoData contents;
    if (!KvSysLoadBinaryFile(path, contents.OutRef()) || KvDataGetLength(contents) > INT32_MAX)
        return false;
    // The BIO reads the bytes in place and takes an int length, hence the INT32_MAX test; contents
    // must stay alive until BIO_free.
    KvCryptoBio *bio = g_crypto.BIO_new_mem_buf(KvDataGetBytePtr(contents), int(KvDataGetLength(contents)));
    if (bio == nullptr)
        return false;
    KvX509Store *store = g_tls.SSL_CTX_get_cert_store(context);
    uint32_t loaded = 0;
    bool ok = true;
    while (KvX509 *certificate = g_crypto.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) {
        // After a failed add the loop reads on without adding, so the remaining certificates are
        // still freed. The store holds its own reference, so the local one is released either way.
        ok = ok && AddCertificate(store, certificate);
        g_crypto.X509_free(certificate);
        loaded++;
    }
    // The reader's end-of-data error is no failure.
    while (g_crypto.ERR_get_error() != 0) {
    }
    g_crypto.BIO_free(bio);
    // With three certificates, one of them already in the store, loaded is 3 and ok stays true.
    return ok && loaded > 0;
}

bool KvSslLoadCertificateFolder(KvTlsContext *context, KvStringRef folder) {
    FolderListing listing;
    if (g_systemInterface == nullptr || !g_systemInterface->listFolderEntries(folder, CollectPemFile, &listing))
        return false;
    for (const std::string &name : listing.names) {
        KvAutoString path;
        if (KvStringFormat(path.OutRef(), "%@/%s", folder, name.c_str()))
            KvSslLoadCertificateFile(context, path);
    }
    return true;
}

bool KvSslLoadSystemCertificates(KvTlsContext *context) {
    // The stacks are tested separately: if the roots were read but the revocation lists were not,
    // the next call keeps the roots and retries the lists alone.
    if (s_rootCertificates == nullptr && !KvSslReadSystemRootCertificates(s_rootCertificates))
        return false;
    if (s_rootCrls == nullptr && !KvSslReadSystemRootCrls(s_rootCrls))
        return false;
    KvX509Store *store = g_tls.SSL_CTX_get_cert_store(context);
    for (int index = 0; index < g_crypto.OPENSSL_sk_num(s_rootCertificates); index++)
        if (!AddCertificate(store, static_cast<KvX509 *>(g_crypto.OPENSSL_sk_value(s_rootCertificates, index))))
            return false;
    for (int index = 0; index < g_crypto.OPENSSL_sk_num(s_rootCrls); index++)
        if (g_crypto.X509_STORE_add_crl(store, static_cast<KvX509Crl *>(g_crypto.OPENSSL_sk_value(s_rootCrls, index))) !=
            1)
            return false;
    return true;
}

bool KvSslLoadCertificates(KvTlsContext *context, std::string &r_error) {
    r_error.clear();
    if (g_sslCertificates == nullptr || KvStringIsEmpty(g_sslCertificates)) {
        if (KvSslLoadSystemCertificates(context))
            return true;
        r_error = "Error loading default CAs";
        return false;
    }
    std::string lines = KvNetworkNativeText(g_sslCertificates);
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(start, end - start);
        // For "a.pem", a line break and "certs", 11 characters in all, end is 5 then 11 and start
        // becomes 6 then 12, which ends the loop without a closing line break.
        start = end + 1;
        KvAutoString given;
        KvAutoString path;
        if (!KvNetworkStringFromNative(line, given.OutRef()))
            return false;
        if (!KvSysResolvePathFully(given, path.OutRef()))
            path.Retain(given.Get());
        bool loaded = false;
        if (KvSysFileOrFolderExists(path, true))
            loaded = KvSslLoadCertificateFile(context, path);
        else if (KvSysFileOrFolderExists(path, false))
            loaded = KvSslLoadCertificateFolder(context, path);
        // A path that is neither file nor folder arrives here with loaded still false.
        // Certificates from earlier lines stay in the store.
        if (!loaded) {
            r_error = "Error loading CA file and/or directory " + KvNetworkNativeText(path);
            return false;
        }
    }
    return true;
}

void KvSslFreeCertificateStack(KvCryptoStack *stack) {
    if (stack == nullptr)
        return;
    while (g_crypto.OPENSSL_sk_num(stack) > 0)
        g_crypto.X509_free(static_cast<KvX509 *>(g_crypto.OPENSSL_sk_pop(stack)));
    g_crypto.OPENSSL_sk_free(stack);
}

void KvSslFreeCrlStack(KvCryptoStack *stack) {
    if (stack == nullptr)
        return;
    while (g_crypto.OPENSSL_sk_num(stack) > 0)
        g_crypto.X509_CRL_free(static_cast<KvX509Crl *>(g_crypto.OPENSSL_sk_pop(stack)));
    g_crypto.OPENSSL_sk_free(stack);
}

// Needs g_crypto bound if a stack is cached, as freeing goes through it. Nulling the pointers
// keeps a second call from freeing twice and makes the next load read the system again.
void KvSslClearSystemRoots(void) {
    KvSslFreeCertificateStack(s_rootCertificates);
    KvSslFreeCrlStack(s_rootCrls);
    s_rootCertificates = nullptr;
    s_rootCrls = nullptr;
}
