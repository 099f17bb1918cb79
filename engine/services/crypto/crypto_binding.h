// The crypto and TLS libraries, bound at run time from "./zorsecurity": two
// tables (crypto and TLS), each bound all or nothing from the same file, and
// the typed entries the engine calls through. The engine links neither
// library and includes none of their headers: their objects are opaque here,
// and the few constants it passes are the libraries' documented values.
// Nothing may be called before KvSslInitialize succeeded.
#pragma once

#include <cstddef>
#include <cstdint>

// These types are never completed here, so the engine can hold and pass pointers to them but not
// create, copy or look into them. Keeping them distinct lets the compiler reject, say, an RSA key
// passed where a general key is expected.
struct KvCryptoBio;
struct KvCryptoCipherMethod;
struct KvCryptoCipherContext;
struct KvCryptoDigest;
struct KvCryptoKey;
struct KvCryptoRsaKey;
struct KvCryptoStack;
struct KvX509;
struct KvX509Crl;
struct KvX509Name;
struct KvX509Store;
struct KvX509StoreContext;
struct KvTlsMethod;
struct KvTlsContext;
struct KvTlsConnection;

// The library's name-walk record.
struct KvCryptoObjectName {
    // The library fills this record and the engine reads it directly, so the order and types of
    // the members must match OpenSSL's own OBJ_NAME.
    int type;
    int alias;
    const char *name;
    const char *data;
};

// The library's string record (length, type, bytes, flags).
struct KvCryptoString {
    // Counts the bytes at `data`. Read by this length, not up to a zero byte, because the content
    // may itself contain zeros.
    int length;
    int type;
    unsigned char *data;
    long flags;
};

// A subject-alternative name: its kind and its value (for a DNS name, a
// string record).
struct KvCryptoGeneralName {
    int type;
    // What this points to depends on `type`, so check that first: only for kinds held as strings,
    // such as kKvCryptoGeneralNameDns, is it a KvCryptoString.
    void *value;
};

typedef int (*KvCryptoPassphraseCallback)(char *buffer, int size, int writing, void *context);
// `ok` is the library's verdict on the current certificate, and the return value replaces it:
// returning 1 continues the handshake even when `ok` was 0.
typedef int (*KvTlsVerifyCallback)(int ok, KvX509StoreContext *context);

// Each signature is declared by hand and nothing checks it against the library, so a mismatch
// shows up only when the call is made. A member without a row in the binding table stays null.
struct KvCryptoFunctions {
    void (*RAND_seed)(const void *bytes, int count);
    int (*RAND_bytes)(unsigned char *buffer, int count);
    const KvCryptoCipherMethod *(*EVP_get_cipherbyname)(const char *name);
    int (*EVP_CIPHER_key_length)(const KvCryptoCipherMethod *cipher);
    KvCryptoCipherContext *(*EVP_CIPHER_CTX_new)(void);
    void (*EVP_CIPHER_CTX_free)(KvCryptoCipherContext *context);
    int (*EVP_CIPHER_CTX_reset)(KvCryptoCipherContext *context);
    int (*EVP_CipherInit)(KvCryptoCipherContext *context, const KvCryptoCipherMethod *cipher, const unsigned char *key,
                          const unsigned char *iv, int encrypt);
    // `out` needs room for `count` bytes plus one block, since bytes held back earlier can come
    // out now. With 16-byte blocks, 5 bytes held and 27 more given produce 32 when encrypting.
    int (*EVP_CipherUpdate)(KvCryptoCipherContext *context, unsigned char *out, int *r_count,
                            const unsigned char *in, int count);
    int (*EVP_CipherFinal)(KvCryptoCipherContext *context, unsigned char *out, int *r_count);
    // Takes effect for a key set afterwards: give the cipher to EVP_CipherInit with a null key,
    // set the length, then call it again with the key.
    int (*EVP_CIPHER_CTX_set_key_length)(KvCryptoCipherContext *context, int length);
    int (*EVP_CIPHER_CTX_key_length)(const KvCryptoCipherContext *context);
    int (*EVP_CIPHER_CTX_block_size)(const KvCryptoCipherContext *context);
    int (*EVP_BytesToKey)(const KvCryptoCipherMethod *cipher, const KvCryptoDigest *digest, const unsigned char *salt,
                          const unsigned char *data, int count, int rounds, unsigned char *key, unsigned char *iv);
    const KvCryptoDigest *(*EVP_md5)(void);
    void (*EVP_PKEY_free)(KvCryptoKey *key);
    // Returns a reference of its own, to be released with RSA_free in addition to the
    // EVP_PKEY_free of the key it came from.
    KvCryptoRsaKey *(*EVP_PKEY_get1_RSA)(KvCryptoKey *key);
    void (*RSA_free)(KvCryptoRsaKey *key);
    int (*RSA_size)(const KvCryptoRsaKey *key);
    // `to` must hold RSA_size bytes. PKCS#1 padding uses at least 11 of them, so a 256-byte key
    // takes at most 245 bytes of input.
    int (*RSA_public_encrypt)(int count, const unsigned char *from, unsigned char *to, KvCryptoRsaKey *key,
                              int padding);
    int (*RSA_private_encrypt)(int count, const unsigned char *from, unsigned char *to, KvCryptoRsaKey *key,
                               int padding);
    int (*RSA_public_decrypt)(int count, const unsigned char *from, unsigned char *to, KvCryptoRsaKey *key,
                              int padding);
    int (*RSA_private_decrypt)(int count, const unsigned char *from, unsigned char *to, KvCryptoRsaKey *key,
                               int padding);
    // The bytes are not copied and must outlive the BIO. A count of -1 means text that ends with a
    // zero byte.
    KvCryptoBio *(*BIO_new_mem_buf)(const void *bytes, int count);
    int (*BIO_free)(KvCryptoBio *bio);
    long (*BIO_ctrl)(KvCryptoBio *bio, int command, long argument, void *pointer);
    KvCryptoKey *(*PEM_read_bio_PUBKEY)(KvCryptoBio *bio, KvCryptoKey **r_key, KvCryptoPassphraseCallback callback,
                                        void *context);
    KvCryptoRsaKey *(*PEM_read_bio_RSAPublicKey)(KvCryptoBio *bio, KvCryptoRsaKey **r_key,
                                                 KvCryptoPassphraseCallback callback, void *context);
    KvCryptoKey *(*PEM_read_bio_PrivateKey)(KvCryptoBio *bio, KvCryptoKey **r_key,
                                            KvCryptoPassphraseCallback callback, void *context);
    KvX509 *(*PEM_read_bio_X509_AUX)(KvCryptoBio *bio, KvX509 **r_certificate, KvCryptoPassphraseCallback callback,
                                     void *context);
    KvCryptoKey *(*X509_get_pubkey)(KvX509 *certificate);
    // Removes the oldest queued error and returns 0 when none is left, so calling until 0 empties
    // the queue.
    unsigned long (*ERR_get_error)(void);
    const char *(*ERR_reason_error_string)(unsigned long error);
    void (*ERR_error_string_n)(unsigned long error, char *buffer, size_t size);
    const char *(*X509_verify_cert_error_string)(long code);
    char *(*X509_NAME_oneline)(const KvX509Name *name, char *buffer, int size);
    // Both name getters return pointers into the certificate: do not free them, and do not use
    // them after X509_free.
    KvX509Name *(*X509_get_issuer_name)(const KvX509 *certificate);
    KvX509Name *(*X509_get_subject_name)(const KvX509 *certificate);
    int (*X509_NAME_get_text_by_NID)(KvX509Name *name, int nid, char *buffer, int size);
    void *(*X509_get_ext_d2i)(const KvX509 *certificate, int nid, int *r_critical, int *r_index);
    void (*X509_free)(KvX509 *certificate);
    void (*X509_CRL_free)(KvX509Crl *list);
    // Moves *x_bytes past what it decoded, so pass a copy of the pointer if the start is needed
    // later.
    KvX509 *(*d2i_X509)(KvX509 **r_certificate, const unsigned char **x_bytes, long count);
    KvX509Crl *(*d2i_X509_CRL)(KvX509Crl **r_list, const unsigned char **x_bytes, long count);
    int (*X509_STORE_add_cert)(KvX509Store *store, KvX509 *certificate);
    int (*X509_STORE_add_crl)(KvX509Store *store, KvX509Crl *list);
    int (*X509_STORE_CTX_get_error)(KvX509StoreContext *context);
    int (*X509_STORE_CTX_get_error_depth)(KvX509StoreContext *context);
    KvX509 *(*X509_STORE_CTX_get_current_cert)(KvX509StoreContext *context);
    void (*GENERAL_NAMES_free)(KvCryptoStack *names);
    void (*OBJ_NAME_do_all_sorted)(int type, void (*each)(const KvCryptoObjectName *name, void *context),
                                   void *context);
    int (*OPENSSL_sk_num)(const KvCryptoStack *stack);
    void *(*OPENSSL_sk_value)(const KvCryptoStack *stack, int index);
    KvCryptoStack *(*OPENSSL_sk_new)(int (*compare)(const void *, const void *));
    void (*OPENSSL_sk_free)(KvCryptoStack *stack);
    int (*OPENSSL_sk_push)(KvCryptoStack *stack, const void *element);
    void *(*OPENSSL_sk_pop)(KvCryptoStack *stack);
};

struct KvTlsFunctions {
    int (*OPENSSL_init_ssl)(uint64_t options, const void *settings);
    KvTlsConnection *(*SSL_new)(KvTlsContext *context);
    void (*SSL_free)(KvTlsConnection *connection);
    int (*SSL_accept)(KvTlsConnection *connection);
    int (*SSL_connect)(KvTlsConnection *connection);
    int (*SSL_read)(KvTlsConnection *connection, void *buffer, int size);
    int (*SSL_write)(KvTlsConnection *connection, const void *bytes, int count);
    // Call it right after the operation, on the same thread and with that operation's result. It
    // also consults the thread's error queue, so an older error left there can distort the answer.
    int (*SSL_get_error)(const KvTlsConnection *connection, int result);
    int (*SSL_clear)(KvTlsConnection *connection);
    int (*SSL_set_fd)(KvTlsConnection *connection, int descriptor);
    int (*SSL_shutdown)(KvTlsConnection *connection);
    void (*SSL_set_connect_state)(KvTlsConnection *connection);
    void (*SSL_set_accept_state)(KvTlsConnection *connection);
    // Returns a reference to be released with X509_free, or null when the peer sent no
    // certificate. SSL_get_verify_result also reports success in that case, so it proves nothing
    // without this check.
    KvX509 *(*SSL_get_peer_certificate)(const KvTlsConnection *connection);
    long (*SSL_get_verify_result)(const KvTlsConnection *connection);
    long (*SSL_ctrl)(KvTlsConnection *connection, int command, long argument, void *pointer);
    KvTlsContext *(*SSL_CTX_new)(const KvTlsMethod *method);
    void (*SSL_CTX_free)(KvTlsContext *context);
    void (*SSL_CTX_set_verify)(KvTlsContext *context, int mode, KvTlsVerifyCallback callback);
    void (*SSL_CTX_set_verify_depth)(KvTlsContext *context, int depth);
    // The store still belongs to the context and must not be freed by the caller.
    KvX509Store *(*SSL_CTX_get_cert_store)(const KvTlsContext *context);
    const KvTlsMethod *(*TLS_method)(void);
};

extern KvCryptoFunctions g_crypto;
extern KvTlsFunctions g_tls;

// The libraries' values the engine passes.
enum : int {
    kKvCryptoNameTypeCipher = 2,
    kKvCryptoNidCommonName = 13,
    kKvCryptoNidSubjectAltName = 85,
    kKvCryptoGeneralNameDns = 2,
    kKvCryptoRsaPkcs1Padding = 1,
    kKvCryptoBioReset = 1,
    kKvCryptoReasonCertificateInStore = 101,
    kKvCryptoReasonPemNoStartLine = 108,
    kKvX509ApplicationVerification = 50,
    kKvTlsErrorWantRead = 2,
    kKvTlsErrorWantWrite = 3,
    kKvTlsErrorZeroReturn = 6,
    kKvTlsVerifyNone = 0,
    kKvTlsVerifyPeer = 1,
    // The command for SSL_ctrl; the next value but none other goes with it as the argument, and
    // the host name as the pointer.
    kKvTlsControlServerName = 55,
    kKvTlsServerNameHostName = 0,
};

// The reason part of a queued error code.
inline unsigned long KvCryptoErrorReason(unsigned long error) {
    // Keeps the low 23 bits; the library number lies above them. 0x0480006C gives 0x6C, which is
    // 108, kKvCryptoReasonPemNoStartLine.
    return error & 0x7FFFFFUL;
}

#include "foundation/kv_system.h"

// "./zorsecurity": the engine's folder, or where the library mapping points.
constexpr char kKvCryptoLibraryName[] = "./zorsecurity";
// The library loaded afresh (none when it is missing); not bound.
KvSLibraryRef KvCryptoLibraryLoad(void);

// Each answers true when every name of its table was found; a failure
// releases the library again and leaves the other table as it was.
bool KvCryptoLibraryBind(void);
bool KvSslLibraryBind(void);
void KvCryptoLibraryUnbind(void);
void KvSslLibraryUnbind(void);
// True once the name walk of the cipher methods was found.
bool KvCryptoHasNameWalk(void);
