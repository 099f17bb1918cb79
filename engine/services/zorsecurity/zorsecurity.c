/* The crypto library the engine binds at run time as "./zorsecurity": the
 * names the binder looks up are OpenSSL's own, found through this library's
 * links to libssl and libcrypto, except the four that OpenSSL 3 dropped,
 * defined here over their successors. Loading it also loads the default and
 * legacy providers, so the old ciphers stay available by name. */
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#define ZOR_EXPORT __attribute__((visibility("default")))

/* OpenSSL 3 keeps these names as macros of the successors. */
#undef EVP_CIPHER_key_length
#undef EVP_CIPHER_CTX_key_length
#undef EVP_CIPHER_CTX_block_size
#undef SSL_get_peer_certificate

ZOR_EXPORT int EVP_CIPHER_key_length(const EVP_CIPHER *cipher);
ZOR_EXPORT int EVP_CIPHER_CTX_key_length(const EVP_CIPHER_CTX *context);
ZOR_EXPORT int EVP_CIPHER_CTX_block_size(const EVP_CIPHER_CTX *context);
ZOR_EXPORT X509 *SSL_get_peer_certificate(const SSL *connection);

int EVP_CIPHER_key_length(const EVP_CIPHER *cipher) {
    return EVP_CIPHER_get_key_length(cipher);
}

int EVP_CIPHER_CTX_key_length(const EVP_CIPHER_CTX *context) {
    return EVP_CIPHER_CTX_get_key_length(context);
}

int EVP_CIPHER_CTX_block_size(const EVP_CIPHER_CTX *context) {
    return EVP_CIPHER_CTX_get_block_size(context);
}

/* The caller frees the certificate, as it did before OpenSSL 3. */
X509 *SSL_get_peer_certificate(const SSL *connection) {
    return SSL_get1_peer_certificate(connection);
}

static OSSL_PROVIDER *s_defaultProvider;
static OSSL_PROVIDER *s_legacyProvider;

/* Loading the legacy provider alone would hide the default one: both are
 * loaded while the library is. */
__attribute__((constructor)) static void ZorLoadProviders(void) {
    s_defaultProvider = OSSL_PROVIDER_load(NULL, "default");
    s_legacyProvider = OSSL_PROVIDER_load(NULL, "legacy");
}

__attribute__((destructor)) static void ZorUnloadProviders(void) {
    if (s_legacyProvider != NULL)
        OSSL_PROVIDER_unload(s_legacyProvider);
    if (s_defaultProvider != NULL)
        OSSL_PROVIDER_unload(s_defaultProvider);
}
