#include "engine/script/exec/security_exec.h"

#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/services/crypto/crypto_cipher.h"
#include "engine/services/crypto/crypto_library.h"
#include "engine/services/crypto/crypto_rsa.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"

namespace {

void Finish(KvExecutionContext &context, bool ok, KvStringRef output, const std::string &error, uint32_t code,
            uint16_t silentCode) {
    if (ok) {
        context.storeInIt(output);
        return;
    }
    if (!error.empty()) {
        context.storeResultCString(error.c_str());
        return;
    }
    context.throwError(code != 0 ? uint16_t(code) : silentCode);
}

void RunCipher(KvExecutionContext &context, bool decrypt, KvStringRef data, KvStringRef cipher, KvStringRef secret,
               bool isPassword, KvStringRef salt, KvStringRef iv, uint32_t bits) {
    context.clearResult();
    KvAutoString output;
    std::string error;
    uint32_t code = 0;
    bool ok = KvCryptoCipher(decrypt, cipher, data, secret, isPassword, salt, iv, bits, output.OutRef(), error, code);
    Finish(context, ok, output, error, code, kKvSecurityErrorCipherFailed);
}

void RunRsa(KvExecutionContext &context, bool encrypt, KvStringRef data, bool isPublic, KvStringRef key,
            KvStringRef passphrase) {
    context.clearResult();
    KvAutoString output;
    std::string error;
    uint32_t code = 0;
    bool ok = KvCryptoRsa(encrypt, isPublic, data, key, passphrase, output.OutRef(), error, code);
    Finish(context, ok, output, error, code, kKvSecurityErrorCipherFailed);
}

} // namespace

// The salt clause is accepted and not passed on: the output carries a fresh
// salt, as a password's output always does.
void KvSecurityExecEncryptWithPassword(KvExecutionContext &context, KvStringRef data, KvStringRef cipher,
                                       KvStringRef password, KvStringRef, KvStringRef iv, uint32_t bits) {
    RunCipher(context, false, data, cipher, password, true, nullptr, iv, bits);
}

void KvSecurityExecDecryptWithPassword(KvExecutionContext &context, KvStringRef data, KvStringRef cipher,
                                       KvStringRef password, KvStringRef, KvStringRef iv, uint32_t bits) {
    RunCipher(context, true, data, cipher, password, true, nullptr, iv, bits);
}

void KvSecurityExecEncryptWithKey(KvExecutionContext &context, KvStringRef data, KvStringRef cipher, KvStringRef key,
                                  KvStringRef iv, uint32_t bits) {
    RunCipher(context, false, data, cipher, key, false, nullptr, iv, bits);
}

void KvSecurityExecDecryptWithKey(KvExecutionContext &context, KvStringRef data, KvStringRef cipher, KvStringRef key,
                                  KvStringRef iv, uint32_t bits) {
    RunCipher(context, true, data, cipher, key, false, nullptr, iv, bits);
}

void KvSecurityExecRsaEncrypt(KvExecutionContext &context, KvStringRef data, bool isPublic, KvStringRef key,
                              KvStringRef passphrase) {
    RunRsa(context, true, data, isPublic, key, passphrase);
}

void KvSecurityExecRsaDecrypt(KvExecutionContext &context, KvStringRef data, bool isPublic, KvStringRef key,
                              KvStringRef passphrase) {
    RunRsa(context, false, data, isPublic, key, passphrase);
}

void KvSecurityEvalCipherNames(KvExecutionContext &context, KvStringRef &r_names) {
    std::string error;
    r_names = nullptr;
    if (!KvSslListCiphers(r_names, error) && r_names == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (!error.empty())
        context.storeResultCString(error.c_str());
}

void KvSecurityEvalRandomBytes(KvExecutionContext &context, uint32_t count, KvDataRef &r_bytes) {
    r_bytes = nullptr;
    if (!KvSslInitialize()) {
        context.throwError(kKvSecurityErrorNoRandomBytes);
        return;
    }
    if (KvSRandomData(count, r_bytes)) {
        context.clearResult();
        return;
    }
    KvErrorReset();
    r_bytes = static_cast<KvDataRef>(KvValueRetain(kKvEmptyData));
    context.storeResultCString("error: could not get random bytes");
}
