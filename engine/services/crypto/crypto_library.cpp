/*
 * Starts and stops the crypto and TLS libraries and offers what depends on them: error texts, a
 * cipher list and random bytes. The list, the random bytes and KvSslLastErrorString call
 * KvSslInitialize themselves, so the first use does the binding, and s_started records that it
 * succeeded. KvSslFinalize unbinds in reverse order. KvSslFeedEntropy stands apart, with its own
 * library reference and its own statics.
 */
#include "engine/services/crypto/crypto_library.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/url_path.h"
#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_certificates.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_system.h"

namespace {

bool s_started = false;

constexpr size_t kErrorTextLimit = 256;

} // namespace

bool KvSslInitialize(void) {
    if (s_started)
        return true;
    if (!KvCryptoLibraryBind())
        return false;
    if (!KvSslLibraryBind()) {
        // Half a start is undone, so a later try begins with neither library bound.
        KvCryptoLibraryUnbind();
        return false;
    }
    g_tls.OPENSSL_init_ssl(0, nullptr);
    KvAutoData seed;
    // A failed seed does not stop start-up; g_randomSeed then keeps its value.
    if (KvSRandomData(16, seed.OutRef()) && KvDataGetLength(seed) == 16) {
        const uint8_t *bytes = KvDataGetBytePtr(seed);
        g_crypto.RAND_seed(bytes, 16);
        int32_t value;
        std::memcpy(&value, bytes, sizeof value);
        // Reported by the random-seed property; the engine's own generator
        // keeps its sequence.
        g_randomSeed = value;
    }
    // Comes after the binding because freeing cached stacks goes through g_crypto; KvSslFinalize
    // clears them before unbinding for the same reason.
    KvSslClearSystemRoots();
    s_started = true;
    return true;
}

void KvSslFinalize(void) {
    if (!s_started)
        return;
    KvSslClearSystemRoots();
    KvSslLibraryUnbind();
    KvCryptoLibraryUnbind();
    s_started = false;
}

void KvSslReset(void) {
    // Clears the flag alone: nothing is unbound here, and cached roots wait for the next
    // successful KvSslInitialize to free them.
    s_started = false;
}

bool KvSslIsStarted(void) {
    return s_started;
}

bool KvSslIsAvailable(void) {
    return KvSslInitialize();
}

bool KvSslLastErrorString(std::string &r_text) {
    r_text.clear();
    if (!KvSslInitialize()) {
        r_text = "ssl library not found";
        return true;
    }
    // Takes one entry off the queue, so repeated calls walk through the errors, oldest first.
    unsigned long error = g_crypto.ERR_get_error();
    if (error == 0)
        return false;
    char text[kErrorTextLimit];
    g_crypto.ERR_error_string_n(error, text, sizeof text);
    r_text = text;
    return true;
}

std::string KvCryptoTakeErrorReason(void) {
    unsigned long error = g_crypto.ERR_get_error();
    std::string reason;
    if (error != 0) {
        const char *text = g_crypto.ERR_reason_error_string(error);
        // A code without a known reason gives null, from which a std::string must not be built.
        reason = text != nullptr ? text : "";
    }
    while (g_crypto.ERR_get_error() != 0) {
    }
    return reason;
}

namespace {

struct CipherWalk {
    KvListRef list;
    bool ok;
};

void AppendCipher(const KvCryptoObjectName *entry, void *context) {
    CipherWalk &walk = *static_cast<CipherWalk *>(context);
    // The callback has no way to stop the walk, so after a failed append the remaining names are
    // passed over here, as are names that do not begin with a lower-case letter.
    if (!walk.ok || entry->name == nullptr || entry->name[0] < 'a' || entry->name[0] > 'z')
        return;
    const KvCryptoCipherMethod *cipher = g_crypto.EVP_get_cipherbyname(entry->name);
    // A 32-byte key gives "aes-256-cbc,256"; a name without a method is listed without a size.
    walk.ok = cipher != nullptr
                  ? KvListAppendFormat(walk.list, "%s,%d", entry->name, g_crypto.EVP_CIPHER_key_length(cipher) * 8)
                  : KvListAppendFormat(walk.list, "%s", entry->name);
}

} // namespace

bool KvSslListCiphers(KvStringRef &r_list, std::string &r_error) {
    r_error.clear();
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    bool ok = true;
    if (!KvSslInitialize()) {
        KvSslLastErrorString(r_error);
    } else if (KvCryptoHasNameWalk()) {
        CipherWalk walk = {list, true};
        g_crypto.OBJ_NAME_do_all_sorted(kKvCryptoNameTypeCipher, AppendCipher, &walk);
        ok = walk.ok;
    }
    // The list is copied out even after a failed append. A missing library still returns true with
    // an empty list, so callers must look at r_error.
    return KvListCopyAsString(list, r_list) && ok;
}

bool KvCryptoRandomBytes(void *buffer, uint32_t count) {
    return KvSslInitialize() && count <= INT32_MAX &&
           g_crypto.RAND_bytes(static_cast<unsigned char *>(buffer), int(count)) == 1;
}

void KvSslFeedEntropy(uint32_t message, uintptr_t first, intptr_t second) {
    typedef void (*EntropyEntry)(uint32_t, uintptr_t, intptr_t);
    static bool s_gaveUp = false;
    static EntropyEntry s_entry = nullptr;
    if (s_gaveUp)
        return;
    if (s_entry == nullptr) {
        // From the engine's folder, never by a search.
        KvSLibraryRef library = KvCryptoLibraryLoad();
        void *address = library != nullptr ? KvLibraryLookupSymbolWithCString(library, "RAND_event") : nullptr;
        if (address == nullptr) {
            if (library != nullptr)
                KvLibraryUnload(library);
            s_gaveUp = true;
            return;
        }
        // The library is not unloaded on this path, as s_entry points into it.
        s_entry = reinterpret_cast<EntropyEntry>(address);
    }
    s_entry(message, first, second);
}
