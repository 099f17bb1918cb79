// The CA certificates every TLS context trusts: the "sslcertificates" lines
// (files and folders of ".pem" files), or else the system's roots, read once
// per start-up and reused for every context.
#pragma once

#include <string>

#include "foundation/kv_base.h"

struct KvCryptoStack;
struct KvTlsContext;

// False with r_error "Error loading default CAs" or "Error loading CA file
// and/or directory <path>".
bool KvSslLoadCertificates(KvTlsContext *context, std::string &r_error);
// Loads every ".pem" file of the folder (any case), skipping those that fail;
// false when the folder cannot be listed.
bool KvSslLoadCertificateFolder(KvTlsContext *context, KvStringRef folder);
// Every certificate of a PEM file; false when it holds none.
bool KvSslLoadCertificateFile(KvTlsContext *context, KvStringRef path);
bool KvSslLoadSystemCertificates(KvTlsContext *context);
// Forgets the cached roots (start-up and close).
void KvSslClearSystemRoots(void);

// Frees every element, then the stack.
void KvSslFreeCertificateStack(KvCryptoStack *stack);
void KvSslFreeCrlStack(KvCryptoStack *stack);

// The system's trusted roots and withdrawn-certificate lists, from the
// player's platform layer: a new stack, or false (nothing kept).
bool KvSslReadSystemRootCertificates(KvCryptoStack *&r_stack);
bool KvSslReadSystemRootCrls(KvCryptoStack *&r_stack);
