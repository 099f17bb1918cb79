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

// Bytes from the foundation's allocator, freed unless a string takes them.
class KvCryptoBytes {
public:
    KvCryptoBytes() = default;
    ~KvCryptoBytes();
    KvCryptoBytes(const KvCryptoBytes &) = delete;
    KvCryptoBytes &operator=(const KvCryptoBytes &) = delete;

    // Room for the bytes; false when memory ran out.
    bool allocate(size_t capacity);
    uint8_t *data() { return m_bytes; }
    void setLength(size_t length) { m_length = length; }
    std::string_view view() const { return std::string_view(reinterpret_cast<const char *>(m_bytes), m_length); }
    // Hands the bytes to a native string, without a copy.
    bool takeAsString(KvStringRef &r_string);

private:
    uint8_t *m_bytes = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// The output, or false with one of the codes above (0: the library refused;
// its error stays queued).
bool KvCryptoCipherData(const KvCipherRequest &request, KvCryptoBytes &r_output, uint32_t &r_code);

// The output as a native string, or false with the result text ("ssl library
// not found", "invalid cipher name", "invalid keystring for specified
// keysize", " (SSL error: <reason>)"), or with r_errorCode 1 when memory ran
// out; neither when the library gave no reason.
bool KvCryptoCipher(bool decrypt, KvStringRef cipherName, KvStringRef data, KvStringRef secret, bool isPassword,
                    KvStringRef salt, KvStringRef iv, uint32_t keyBits, KvStringRef &r_result, std::string &r_error,
                    uint32_t &r_errorCode);

// A string's native bytes: its own when it keeps them, else a copy.
class KvCryptoNativeText {
public:
    explicit KvCryptoNativeText(KvStringRef string);
    ~KvCryptoNativeText();
    KvCryptoNativeText(const KvCryptoNativeText &) = delete;
    KvCryptoNativeText &operator=(const KvCryptoNativeText &) = delete;
    std::string_view view() const { return m_view; }
    // With a terminating NUL.
    std::string text() const { return std::string(m_view); }

private:
    KvNativeChar *m_copy = nullptr;
    std::string_view m_view;
};

// A native string of bytes.
bool KvCryptoStringFromBytes(const std::string &bytes, KvStringRef &r_string);
