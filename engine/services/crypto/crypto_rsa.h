// RSA with a PEM key (PKCS #1 v1.5 padding in all four directions): a public
// key encrypts and checks, a private key (optionally with a pass phrase)
// decrypts and signs. Texts are native single-byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/kv_base.h"

struct KvCryptoRsaKey;

enum : uint32_t {
    kKvRsaKeyPublic = 0,
    kKvRsaKeyCertificate = 1,
    kKvRsaKeyPrivate = 2,
};

// The key of that kind read from the PEM text, or none.
KvCryptoRsaKey *KvCryptoLoadRsaKey(std::string_view pem, uint32_t kind, const char *passphrase);

// The output, or false with the error text ("error: ..." and the library's
// reason in parentheses when it gave one), or with r_errorCode 1 when memory
// ran out.
bool KvCryptoRsaData(bool encrypt, uint32_t kind, std::string_view data, std::string_view key,
                     const char *passphrase, std::string &r_output, std::string &r_error, uint32_t &r_errorCode);
bool KvCryptoRsa(bool encrypt, bool publicKey, KvStringRef data, KvStringRef key, KvStringRef passphrase,
                 KvStringRef &r_result, std::string &r_error, uint32_t &r_errorCode);
