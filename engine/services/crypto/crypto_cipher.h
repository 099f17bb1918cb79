// Symmetric ciphers by the library's names, with a key or a password. A
// password's output is in the salted format of `openssl enc`: "Salted__",
// the 8-byte salt, the ciphertext (key and IV derived with MD5, one round).
// Texts are native single-byte strings: one byte per character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/kv_base.h"

enum : uint32_t {
    kKvCipherUnknownName = 789,
    kKvCipherWrongKeyLength = 790,
    kKvCipherNoMemory = 791,
    kKvCipherLongestKeyBits = 2048,
};

struct KvCipherRequest {
    bool decrypt;
    std::string_view cipherName;
    std::string_view data;
    std::string_view secret; // the key, or the password
    bool isPassword;
    uint32_t keyBits; // 0: the cipher's own
    std::string_view salt; // empty: none
    std::string_view iv;   // empty: none (a derived one stays)
};

// The output, or false with one of the codes above (0: the library refused;
// its error stays queued).
bool KvCryptoCipherData(const KvCipherRequest &request, std::string &r_output, uint32_t &r_code);

// The output as a native string, or false with the result text ("ssl library
// not found", "invalid cipher name", "invalid keystring for specified
// keysize", " (SSL error: <reason>)"), or with r_errorCode 1 when memory ran
// out; neither when the library gave no reason.
bool KvCryptoCipher(bool decrypt, KvStringRef cipherName, KvStringRef data, KvStringRef secret, bool isPassword,
                    KvStringRef salt, KvStringRef iv, uint32_t keyBits, KvStringRef &r_result, std::string &r_error,
                    uint32_t &r_errorCode);

// A string's native bytes, and a native string of bytes.
std::string KvCryptoNativeBytes(KvStringRef string);
bool KvCryptoStringFromBytes(const std::string &bytes, KvStringRef &r_string);
