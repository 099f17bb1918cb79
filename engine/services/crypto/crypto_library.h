// Starting the crypto and TLS libraries once per engine run, their error
// texts, the cipher list, random bytes and the entropy feed. Engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kv_base.h"

// Binds both tables and seeds the library's generator; only the first
// success does work, a failure leaves everything for a later try.
bool KvSslInitialize(void);
// Engine close: unbinds both libraries when started.
void KvSslFinalize(void);
// Engine open: forgets that the libraries were started.
void KvSslReset(void);
bool KvSslIsStarted(void);
bool KvSslIsAvailable(void);

// "ssl library not found" when start-up fails, else the earliest queued
// error's text (at most 255 characters) or empty; true when there was one.
bool KvSslLastErrorString(std::string &r_text);
// The reason text of the earliest queued error, or empty; the queue is
// emptied either way.
std::string KvCryptoTakeErrorReason(void);

// "name,bits" lines, sorted; empty with r_error set when the library is
// missing, and empty when the library offers no name walk.
bool KvSslListCiphers(KvStringRef &r_list, std::string &r_error);

// True when the library filled the buffer.
bool KvCryptoRandomBytes(void *buffer, uint32_t count);

// Every window message, for the library's entropy pool. Gives up for good at
// the first call when the library has no such entry (OpenSSL 3 has none).
void KvSslFeedEntropy(uint32_t message, uintptr_t first, intptr_t second);
