/*
 * Reads the system's certificate bundle into an in-memory store and answers the Win32 enumeration
 * and validity calls. CertOpenSystemStoreW builds the store, which LoadBundle fills only for the
 * name ROOT in any case; the handle is the store's own address. Enumeration hands out contexts
 * that the store owns, so none may be used after CertCloseStore. The validity checks need no
 * store: they compare times as 64-bit tick counts.
 */
#include "platform/windows/standin/win_certificates.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/windows/standin/certificate_bundle.h"
#include "platform/windows/standin/win_posix.h"

namespace {

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The context points at this object's own info and encoded bytes, so an entry must keep its
// address. The store holds entries through unique_ptr, and growth of its vector moves only the
// pointers.
struct StoredCertificate {
    std::vector<BYTE> encoded;
    CERT_INFO info;
    CERT_CONTEXT context;
};

struct CertificateStore {
    std::vector<std::unique_ptr<StoredCertificate>> certificates;
};

ULONGLONG Ticks(const FILETIME &time) {
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ULONGLONG NowTicks(const FILETIME *time) {
    if (time != nullptr)
        return Ticks(*time);
    // 100-nanosecond units since 1601.
    return (ULONGLONG(std::time(nullptr)) + 11644473600ULL) * 10000000ULL;
}

FILETIME FileTime(ULONGLONG ticks) {
    return FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

void LoadBundle(CertificateStore &store) {
    FILE *file = fopen(kSystemBundle, "rb");
    if (file == nullptr)
        return;
    std::string text;
    char chunk[65536];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    fclose(file);
    for (const KvStandinBundleEntry &entry : KvStandinReadCertificateBundle(text)) {
        std::unique_ptr<StoredCertificate> stored(new (std::nothrow) StoredCertificate{});
        if (stored == nullptr)
            return;
        stored->encoded = entry.encoded;
        stored->info.NotBefore = FileTime(entry.notBefore);
        stored->info.NotAfter = FileTime(entry.notAfter);
        // Made after encoded is filled, because a later assignment could move the bytes it points
        // at.
        stored->context = CERT_CONTEXT{X509_ASN_ENCODING, stored->encoded.data(), DWORD(stored->encoded.size()),
                                       &stored->info, &store};
        store.certificates.push_back(std::move(stored));
    }
}

} // namespace

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY, LPCWSTR name) {
    CertificateStore *store = new (std::nothrow) CertificateStore();
    if (store == nullptr)
        return nullptr;
    if (name != nullptr && strcasecmp(KvStandinUtf8FromWide(name).c_str(), "ROOT") == 0)
        LoadBundle(*store);
    return store;
}

BOOL CertCloseStore(HCERTSTORE store, DWORD) {
    delete static_cast<CertificateStore *>(store);
    return TRUE;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE handle, PCCERT_CONTEXT previous) {
    CertificateStore *store = static_cast<CertificateStore *>(handle);
    if (store == nullptr)
        return nullptr;
    size_t next = 0;
    if (previous != nullptr) {
        while (next < store->certificates.size() && &store->certificates[next]->context != previous)
            next++;
        // Steps past the match. A context that is not in this store leaves next at size + 1, which
        // ends the enumeration with null.
        next++;
    }
    return next < store->certificates.size() ? &store->certificates[next]->context : nullptr;
}

PCCRL_CONTEXT CertEnumCRLsInStore(HCERTSTORE, PCCRL_CONTEXT) {
    return nullptr;
}

LONG CertVerifyTimeValidity(const FILETIME *time, const CERT_INFO *info) {
    ULONGLONG now = NowTicks(time);
    if (now < Ticks(info->NotBefore))
        return -1;
    // Both ends belong to the period: a time equal to NotAfter gives 0, one tick later gives 1.
    return now > Ticks(info->NotAfter) ? 1 : 0;
}

LONG CertVerifyCRLTimeValidity(const FILETIME *time, const CRL_INFO *info) {
    ULONGLONG now = NowTicks(time);
    if (now < Ticks(info->ThisUpdate))
        return -1;
    // A NextUpdate of zero sets no end, so such a list is never reported as past its period.
    ULONGLONG next = Ticks(info->NextUpdate);
    return next != 0 && now > next ? 1 : 0;
}
