/*
 * Encrypts or decrypts bytes with a cipher the library knows by name. KvCryptoCipher turns the
 * foundation strings into views, packs them in a KvCipherRequest and passes that through
 * KvCryptoCipherData to CipherData, which settles key, salt and IV and writes into a
 * KvCryptoBytes. On success that buffer becomes the result string; on failure the code, or the
 * library's queued reason, decides the error. The request owns no text, so the strings behind its
 * views must outlive the call.
 */
#include "engine/services/crypto/crypto_cipher.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_library.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

constexpr size_t kSaltLength = 8;
constexpr size_t kIvLength = 16;
constexpr char kSaltedMagic[] = "Salted__";
constexpr size_t kHeaderLength = 16;

// Frees the context on every path.
struct CipherContext {
    // The initialiser calls through g_crypto, so a holder may be made only once KvSslInitialize
    // has succeeded. The pointer is null when the library could not create a context.
    KvCryptoCipherContext *context = g_crypto.EVP_CIPHER_CTX_new();
    ~CipherContext() {
        if (context != nullptr)
            g_crypto.EVP_CIPHER_CTX_free(context);
    }
};

const unsigned char *Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char *>(text.data());
}

bool CipherData(const KvCipherRequest &request, KvCryptoBytes &r_output, uint32_t &r_code) {
    r_code = 0;
    // Lengths go to the library as int, so larger inputs are refused here, before the casts.
    if (!KvSslInitialize() || request.keyBits > kKvCipherLongestKeyBits || request.data.size() > INT_MAX - 64 ||
        request.secret.size() > INT_MAX)
        return false;
    std::string name(request.cipherName);
    const KvCryptoCipherMethod *cipher = g_crypto.EVP_get_cipherbyname(name.c_str());
    if (cipher == nullptr) {
        r_code = kKvCipherUnknownName;
        return false;
    }
    CipherContext holder;
    KvCryptoCipherContext *context = holder.context;
    int encrypt = request.decrypt ? 0 : 1;
    // This first set-up carries no key: it serves to learn from the context how many key bytes it
    // will take. A keyBits of 128 asks for 16.
    if (context == nullptr || g_crypto.EVP_CIPHER_CTX_reset(context) != 1 ||
        g_crypto.EVP_CipherInit(context, cipher, nullptr, nullptr, encrypt) != 1)
        return false;
    if (request.keyBits != 0 && g_crypto.EVP_CIPHER_CTX_set_key_length(context, int(request.keyBits / 8)) != 1)
        return false;
    size_t keyLength = size_t(g_crypto.EVP_CIPHER_CTX_key_length(context));
    // Room for the key the context takes and for the cipher's own length,
    // which the derivation fills whatever the key size.
    std::vector<unsigned char> key(std::max<size_t>(keyLength, size_t(g_crypto.EVP_CIPHER_key_length(cipher))), 0);
    unsigned char iv[kIvLength] = {};
    unsigned char salt[kSaltLength] = {};
    std::string_view data = request.data;
    bool salted = false;
    if (request.isPassword) {
        // A salt shorter than 8 bytes keeps zeros at its end; a longer one is cut.
        if (!request.salt.empty())
            std::memcpy(salt, request.salt.data(), std::min(request.salt.size(), kSaltLength));
        else if (g_crypto.RAND_bytes(salt, int(kSaltLength)) != 1)
            return false;
        // The 16-byte header is dropped from the input even when the caller gave a salt; that salt
        // then wins over the stored one.
        if (request.decrypt && data.size() >= kHeaderLength && data.substr(0, 8) == kSaltedMagic) {
            if (request.salt.empty())
                std::memcpy(salt, data.data() + 8, kSaltLength);
            data.remove_prefix(kHeaderLength);
        }
        // The derivation fills the cipher's own key length even when keyBits asked for less: with
        // 32 bytes against 16, the buffer holds 32 and the context uses the first 16.
        if (g_crypto.EVP_BytesToKey(cipher, g_crypto.EVP_md5(), salt, Bytes(request.secret),
                                    int(request.secret.size()), 1, key.data(), iv) <= 0)
            return false;
        salted = !request.decrypt;
    } else {
        // A raw key must match exactly; it is neither padded nor cut, unlike the salt and the IV.
        if (request.secret.size() != keyLength) {
            r_code = kKvCipherWrongKeyLength;
            return false;
        }
        std::memcpy(key.data(), request.secret.data(), keyLength);
    }
    if (!request.iv.empty()) {
        // Zeroed first so that a short IV is not completed with derived bytes: 4 given bytes are
        // followed by 12 zeros.
        std::memset(iv, 0, sizeof iv);
        std::memcpy(iv, request.iv.data(), std::min(request.iv.size(), kIvLength));
    }
    // The key length is set before the key goes in, or the key schedule
    // would use the cipher's own length.
    if (g_crypto.EVP_CIPHER_CTX_reset(context) != 1 ||
        g_crypto.EVP_CipherInit(context, cipher, nullptr, nullptr, encrypt) != 1 ||
        (request.keyBits != 0 && g_crypto.EVP_CIPHER_CTX_set_key_length(context, int(request.keyBits / 8)) != 1) ||
        g_crypto.EVP_CipherInit(context, nullptr, key.data(), iv, encrypt) != 1)
        return false;
    size_t blockSize = size_t(g_crypto.EVP_CIPHER_CTX_block_size(context));
    // Encrypting 20 bytes with a password and a padded 16-byte block cipher reserves 20 + 16 + 1 +
    // 16 + 1 = 54 bytes, of which the header and ciphertext fill 16 + 32 = 48.
    if (!r_output.allocate(data.size() + blockSize + 1 + kHeaderLength + 1)) {
        r_code = kKvCipherNoMemory;
        return false;
    }
    unsigned char *out = r_output.data();
    size_t written = 0;
    if (salted) {
        std::memcpy(out, kSaltedMagic, 8);
        std::memcpy(out + 8, salt, kSaltLength);
        written = kHeaderLength;
    }
    int count = 0;
    if (!data.empty()) {
        if (g_crypto.EVP_CipherUpdate(context, out + written, &count, Bytes(data), int(data.size())) != 1)
            return false;
        written += size_t(count);
    }
    // Writes behind what the update produced. For a padded block cipher this is the last block
    // when encrypting, or the rest of the text when decrypting, where bad padding makes it fail.
    if (g_crypto.EVP_CipherFinal(context, out + written, &count) != 1)
        return false;
    written += size_t(count);
    r_output.setLength(written);
    return true;
}

} // namespace

KvCryptoBytes::~KvCryptoBytes() {
    if (m_bytes != nullptr)
        KvMemoryDeallocate(m_bytes);
}

// Works once per object: a second call fails instead of replacing the first block. The cap fits
// the 32-bit counts passed on when a string takes the bytes.
bool KvCryptoBytes::allocate(size_t capacity) {
    void *block = nullptr;
    if (m_bytes != nullptr || capacity > UINT32_MAX || !KvMemoryAllocate(capacity, &block)) {
        KvErrorReset();
        return false;
    }
    m_bytes = static_cast<uint8_t *>(block);
    m_capacity = capacity;
    m_length = 0;
    return true;
}

bool KvCryptoBytes::takeAsString(KvStringRef &r_string) {
    if (m_bytes == nullptr)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    // The string takes over the block on success, and the fields are then cleared so that the
    // destructor does not free it too. On failure the block stays owned here.
    if (!KvStringCreateWithNativeCharBufferAndRelease(reinterpret_cast<KvNativeChar *>(m_bytes), uint32_t(m_length),
                                                      uint32_t(m_capacity), r_string))
        return false;
    m_bytes = nullptr;
    m_length = m_capacity = 0;
    return true;
}

bool KvCryptoCipherData(const KvCipherRequest &request, KvCryptoBytes &r_output, uint32_t &r_code) {
    return CipherData(request, r_output, r_code);
}

KvCryptoNativeText::KvCryptoNativeText(KvStringRef string) {
    if (string == nullptr)
        return;
    // A text kept in native bytes is read in place: no copy of a large one.
    if (const KvNativeChar *own = KvStringGetNativeCharPtr(string)) {
        m_view = std::string_view(reinterpret_cast<const char *>(own), KvStringGetLength(string));
        return;
    }
    uint32_t count = 0;
    // A failed conversion leaves the same empty view as a null string.
    if (!KvStringConvertToNative(string, m_copy, count)) {
        KvErrorReset();
        m_copy = nullptr;
        return;
    }
    m_view = std::string_view(reinterpret_cast<const char *>(m_copy), count);
}

KvCryptoNativeText::~KvCryptoNativeText() {
    if (m_copy != nullptr)
        KvMemoryDeallocate(m_copy);
}

bool KvCryptoStringFromBytes(const std::string &bytes, KvStringRef &r_string) {
    return bytes.size() <= UINT32_MAX &&
           KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes.data()), uint32_t(bytes.size()),
                                         r_string);
}

bool KvCryptoCipher(bool decrypt, KvStringRef cipherName, KvStringRef data, KvStringRef secret, bool isPassword,
                    KvStringRef salt, KvStringRef iv, uint32_t keyBits, KvStringRef &r_result, std::string &r_error,
                    uint32_t &r_errorCode) {
    r_error.clear();
    r_errorCode = 0;
    if (!KvSslInitialize()) {
        r_error = "ssl library not found";
        return false;
    }
    KvCryptoNativeText name(cipherName), bytes(data), secretBytes(secret), saltBytes(salt), ivBytes(iv);
    KvCipherRequest request = {decrypt,          name.view(), bytes.view(), secretBytes.view(), isPassword, keyBits,
                               saltBytes.view(), ivBytes.view()};
    KvCryptoBytes output;
    uint32_t code = 0;
    if (KvCryptoCipherData(request, output, code)) {
        // Success may still leave errors queued; they are dropped so that a later call does not
        // report them.
        KvCryptoTakeErrorReason();
        if (output.takeAsString(r_result))
            return true;
        KvErrorReset();
        r_errorCode = 1;
        return false;
    }
    // Taken before the code is looked at, so that the queue is emptied whatever the failure. With
    // code 0 and no reason, r_error stays empty and r_errorCode stays 0.
    std::string reason = KvCryptoTakeErrorReason();
    if (code == kKvCipherUnknownName)
        r_error = "invalid cipher name";
    else if (code == kKvCipherWrongKeyLength)
        r_error = "invalid keystring for specified keysize";
    else if (code == kKvCipherNoMemory)
        r_errorCode = 1;
    else if (!reason.empty())
        r_error = " (SSL error: " + reason + ")";
    return false;
}
