// The script side of the crypto features: encrypt and decrypt with a named
// cipher or RSA, the cipher list and random bytes. Every encrypt and decrypt
// clears the result; the output goes into "it"; a failure's text goes into
// the result ("it" unchanged), a failure without text throws its code.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

enum : uint16_t {
    // Thrown for a cipher failure the library gave no reason for.
    kKvSecurityErrorCipherFailed = 368,
    kKvSecurityErrorNoRandomBytes = 720,
};

void KvSecurityExecEncryptWithPassword(KvExecutionContext &context, KvStringRef data, KvStringRef cipher,
                                       KvStringRef password, KvStringRef salt, KvStringRef iv, uint32_t bits);
void KvSecurityExecDecryptWithPassword(KvExecutionContext &context, KvStringRef data, KvStringRef cipher,
                                       KvStringRef password, KvStringRef salt, KvStringRef iv, uint32_t bits);
void KvSecurityExecEncryptWithKey(KvExecutionContext &context, KvStringRef data, KvStringRef cipher, KvStringRef key,
                                  KvStringRef iv, uint32_t bits);
void KvSecurityExecDecryptWithKey(KvExecutionContext &context, KvStringRef data, KvStringRef cipher, KvStringRef key,
                                  KvStringRef iv, uint32_t bits);
void KvSecurityExecRsaEncrypt(KvExecutionContext &context, KvStringRef data, bool isPublic, KvStringRef key,
                              KvStringRef passphrase);
void KvSecurityExecRsaDecrypt(KvExecutionContext &context, KvStringRef data, bool isPublic, KvStringRef key,
                              KvStringRef passphrase);

// One "name,bits" line per cipher; empty with the reason in the result when
// the library is missing.
void KvSecurityEvalCipherNames(KvExecutionContext &context, KvStringRef &r_names);
// Throws 720 when the library cannot start.
void KvSecurityEvalRandomBytes(KvExecutionContext &context, uint32_t count, KvDataRef &r_bytes);
