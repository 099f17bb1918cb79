/*
 * Encrypts or decrypts one RSA block with PKCS#1 padding, using a key from PEM text. KvCryptoRsa
 * turns the strings into bytes and calls KvCryptoRsaData, which loads the key through
 * KvCryptoLoadRsaKey, checks the message against the key's size, picks one of four library
 * operations and builds the error text. The loaded key belongs to the caller of the loader, who
 * must free it.
 */
#include "engine/services/crypto/crypto_rsa.h"

#include <climits>
#include <new>

#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_cipher.h"
#include "engine/services/crypto/crypto_library.h"

namespace {

constexpr size_t kPaddingLength = 11;

// Consumes the key it is given: get1 returns a reference of its own, so the wrapper can be freed
// at once. A null key, or one that is not RSA, gives null, so the readers' results can be passed
// straight in.
KvCryptoRsaKey *TakeRsa(KvCryptoKey *key) {
    if (key == nullptr)
        return nullptr;
    KvCryptoRsaKey *rsa = g_crypto.EVP_PKEY_get1_RSA(key);
    g_crypto.EVP_PKEY_free(key);
    return rsa;
}

typedef int (*RsaOperation)(int, const unsigned char *, unsigned char *, KvCryptoRsaKey *, int);

} // namespace

KvCryptoRsaKey *KvCryptoLoadRsaKey(std::string_view pem, uint32_t kind, const char *passphrase) {
    if (pem.size() > INT_MAX)
        return nullptr;
    KvCryptoBio *bio = g_crypto.BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (bio == nullptr)
        return nullptr;
    // Handed to the readers as the pass phrase itself: never a prompt.
    void *phrase = const_cast<char *>(passphrase != nullptr ? passphrase : "");
    KvCryptoRsaKey *rsa = nullptr;
    switch (kind) {
    case kKvRsaKeyPublic:
        // This reader wants "BEGIN PUBLIC KEY"; the fallback takes "BEGIN RSA PUBLIC KEY". The
        // rewind between them is needed because the first read has used up the text.
        rsa = TakeRsa(g_crypto.PEM_read_bio_PUBKEY(bio, nullptr, nullptr, phrase));
        if (rsa == nullptr && g_crypto.BIO_ctrl(bio, kKvCryptoBioReset, 0, nullptr) >= 0) {
            // The first form's failure is no reason to report for the second.
            while (g_crypto.ERR_get_error() != 0) {
            }
            rsa = g_crypto.PEM_read_bio_RSAPublicKey(bio, nullptr, nullptr, phrase);
        }
        break;
    case kKvRsaKeyCertificate:
        if (KvX509 *certificate = g_crypto.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, phrase)) {
            rsa = TakeRsa(g_crypto.X509_get_pubkey(certificate));
            g_crypto.X509_free(certificate);
        }
        break;
    case kKvRsaKeyPrivate:
        rsa = TakeRsa(g_crypto.PEM_read_bio_PrivateKey(bio, nullptr, nullptr, phrase));
        break;
    default:
        break;
    }
    g_crypto.BIO_free(bio);
    return rsa;
}

bool KvCryptoRsaData(bool encrypt, uint32_t kind, std::string_view data, std::string_view key,
                     const char *passphrase, std::string &r_output, std::string &r_error, uint32_t &r_errorCode) {
    r_error.clear();
    r_errorCode = 0;
    if (!KvSslInitialize()) {
        r_error = "error: ssl library initialization failed";
        return false;
    }
    KvCryptoRsaKey *rsa = KvCryptoLoadRsaKey(key, kind, passphrase);
    std::string output;
    bool ok = false;
    if (rsa == nullptr) {
        r_error = "error: invalid key";
    } else {
        // A 2048-bit key gives 256: the output needs that much room, and a message to decrypt must
        // be exactly that long.
        size_t blockSize = size_t(g_crypto.RSA_size(rsa));
        bool sized = true;
        try {
            output.resize(blockSize);
        } catch (const std::bad_alloc &) {
            sized = false;
        }
        // A certificate yields a public key, so it counts as public here.
        bool isPublic = kind != kKvRsaKeyPrivate;
        if (!sized) {
            // Running out of memory is told by the code alone; r_error stays empty, which also
            // keeps the SSL reason from being added below.
            r_errorCode = 1;
        } else if (encrypt && data.size() + kPaddingLength >= blockSize) {
            r_error = "error: message too large";
        } else if (!encrypt && data.size() != blockSize) {
            r_error = "error: invalid message size";
        } else {
            RsaOperation operation = encrypt ? (isPublic ? g_crypto.RSA_public_encrypt : g_crypto.RSA_private_encrypt)
                                             : (isPublic ? g_crypto.RSA_public_decrypt : g_crypto.RSA_private_decrypt);
            // The size checks have bounded data.size() by the block size, so the cast to int
            // cannot overflow.
            int count = operation(int(data.size()), reinterpret_cast<const unsigned char *>(data.data()),
                                  reinterpret_cast<unsigned char *>(output.data()), rsa, kKvCryptoRsaPkcs1Padding);
            if (count < 0) {
                r_error = "error: SSL operation failed";
            } else {
                // Decrypting gives fewer bytes than the block, since the padding is gone.
                output.resize(size_t(count));
                ok = true;
            }
        }
        g_crypto.RSA_free(rsa);
    }
    // The queue is emptied on success too, so that leftovers do not reach a later call.
    std::string reason = KvCryptoTakeErrorReason();
    if (ok) {
        r_output = std::move(output);
        return true;
    }
    if (!reason.empty() && !r_error.empty())
        r_error += " (SSL error: " + reason + ")";
    return false;
}

bool KvCryptoRsa(bool encrypt, bool publicKey, KvStringRef data, KvStringRef key, KvStringRef passphrase,
                 KvStringRef &r_result, std::string &r_error, uint32_t &r_errorCode) {
    KvCryptoNativeText bytes(data), keyText(key), phraseText(passphrase);
    std::string phrase = phraseText.text();
    std::string output;
    // phrase supplies the terminating NUL that the loader's C string needs. A null passphrase is
    // passed on as null, and the loader turns it into an empty one.
    if (!KvCryptoRsaData(encrypt, publicKey ? kKvRsaKeyPublic : kKvRsaKeyPrivate, bytes.view(), keyText.view(),
                         passphrase != nullptr ? phrase.c_str() : nullptr, output, r_error, r_errorCode))
        return false;
    if (KvCryptoStringFromBytes(output, r_result))
        return true;
    r_errorCode = 1;
    return false;
}
