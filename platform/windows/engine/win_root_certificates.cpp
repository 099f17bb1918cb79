// The system's trusted roots from the "ROOT" certificate store: each one
// within its validity period, decoded by the crypto library.
#include "engine/services/crypto/crypto_binding.h"
#include "engine/services/crypto/crypto_certificates.h"
#include "platform/windows/standin/win_certificates.h"

namespace {

const WCHAR kRootStore[] = u"ROOT";

// A decoding or push failure fails the whole read: no partial stack.
template <typename Context, typename Element>
bool ReadStore(Context (*next)(HCERTSTORE, Context), bool (*current)(Context), Element *(*decode)(Context),
               void (*freeStack)(KvCryptoStack *), void (*freeElement)(Element *), KvCryptoStack *&r_stack) {
    // Stays null until the whole store has been read, so a failed read hands out nothing.
    r_stack = nullptr;
    KvCryptoStack *stack = g_crypto.OPENSSL_sk_new(nullptr);
    if (stack == nullptr)
        return false;
    HCERTSTORE store = CertOpenSystemStoreW(0, kRootStore);
    if (store == nullptr) {
        // Nothing has been pushed yet, so freeing the bare stack is enough.
        g_crypto.OPENSSL_sk_free(stack);
        return false;
    }
    bool ok = true;
    // Enumeration starts from null, and next releases the context it is given, so a skipped entry
    // needs no release of its own and a decoded element must not point into its context.
    for (Context context = next(store, nullptr); ok && context != nullptr; context = next(store, context)) {
        if (!current(context))
            continue;
        Element *element = decode(context);
        // An element that could not be pushed does not belong to the stack and is freed
        // separately; those already pushed go with freeStack.
        if (element == nullptr || g_crypto.OPENSSL_sk_push(stack, element) <= 0) {
            if (element != nullptr)
                freeElement(element);
            ok = false;
        }
    }
    CertCloseStore(store, 0);
    if (!ok) {
        freeStack(stack);
        return false;
    }
    r_stack = stack;
    return true;
}

bool CertificateIsCurrent(PCCERT_CONTEXT context) {
    // Null stands for the current time. The result is 0 inside the validity period, negative
    // before it and positive after it.
    return CertVerifyTimeValidity(nullptr, context->pCertInfo) == 0;
}

KvX509 *DecodeCertificate(PCCERT_CONTEXT context) {
    // d2i_X509 advances the pointer it is given, so it gets a local copy and the context keeps its
    // own.
    const unsigned char *bytes = context->pbCertEncoded;
    return g_crypto.d2i_X509(nullptr, &bytes, long(context->cbCertEncoded));
}

bool CrlIsCurrent(PCCRL_CONTEXT context) {
    return CertVerifyCRLTimeValidity(nullptr, context->pCrlInfo) == 0;
}

KvX509Crl *DecodeCrl(PCCRL_CONTEXT context) {
    const unsigned char *bytes = context->pbCrlEncoded;
    return g_crypto.d2i_X509_CRL(nullptr, &bytes, long(context->cbCrlEncoded));
}

void FreeCertificate(KvX509 *certificate) {
    g_crypto.X509_free(certificate);
}

void FreeCrl(KvX509Crl *list) {
    g_crypto.X509_CRL_free(list);
}

} // namespace

// On success the caller owns the stack and its certificates.
bool KvSslReadSystemRootCertificates(KvCryptoStack *&r_stack) {
    return ReadStore<PCCERT_CONTEXT, KvX509>(CertEnumCertificatesInStore, CertificateIsCurrent, DecodeCertificate,
                                             KvSslFreeCertificateStack, FreeCertificate, r_stack);
}

// The same walk over the same store, for revocation lists.
bool KvSslReadSystemRootCrls(KvCryptoStack *&r_stack) {
    return ReadStore<PCCRL_CONTEXT, KvX509Crl>(CertEnumCRLsInStore, CrlIsCurrent, DecodeCrl, KvSslFreeCrlStack,
                                               FreeCrl, r_stack);
}
