// System certificate stores: "ROOT" holds the certificates of the system
// bundle of the ca-certificates package (no withdrawn-certificate lists);
// every other store is empty.
#pragma once

#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_types.h"

typedef void *HCERTSTORE;
typedef uintptr_t HCRYPTPROV_LEGACY;

// Only the validity period of a certificate's fields.
struct CERT_INFO {
    FILETIME NotBefore;
    FILETIME NotAfter;
};

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE *pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO *pCertInfo;
    HCERTSTORE hCertStore;
};
typedef const CERT_CONTEXT *PCCERT_CONTEXT;

// Only the validity period of a list's fields.
struct CRL_INFO {
    FILETIME ThisUpdate;
    FILETIME NextUpdate;
};

struct CRL_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE *pbCrlEncoded;
    DWORD cbCrlEncoded;
    CRL_INFO *pCrlInfo;
    HCERTSTORE hCertStore;
};
typedef const CRL_CONTEXT *PCCRL_CONTEXT;

enum : DWORD {
    X509_ASN_ENCODING = 0x1,
};

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY provider, LPCWSTR name);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
// The entry after the previous one (null: the first); null after the last.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
PCCRL_CONTEXT CertEnumCRLsInStore(HCERTSTORE store, PCCRL_CONTEXT previous);
// -1 before the period, 1 after it, 0 within (null time: now).
LONG CertVerifyTimeValidity(const FILETIME *time, const CERT_INFO *info);
LONG CertVerifyCRLTimeValidity(const FILETIME *time, const CRL_INFO *info);
