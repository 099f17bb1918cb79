// The stand-in's certificate stores: the PEM bundle reader (validity periods
// in both time forms, damaged blocks left out) and the "ROOT" store over the
// system bundle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/windows/standin/certificate_bundle.h"
#include "platform/windows/standin/win_certificates.h"

namespace {

// Certificates made on the spot by the openssl command are fed to the bundle reader, whole or
// damaged, and the system's bundle file is compared with what the "ROOT" store enumerates. The
// tests therefore need both that command and that file. Times are FILETIME ticks of 100
// nanoseconds, so a day is 24 * 3600 * 10,000,000 = 864,000,000,000 of them.
constexpr uint64_t kTicksPerDay = 864000000000ULL;

// A file that can't be opened gives an empty string, so callers have to check for that.
std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A self-signed certificate valid for the days from now, in PEM.
std::string MadeCertificate(int days) {
    std::string path = testing::TempDir() + "/standin_certificate_" + std::to_string(days) + ".pem";
    std::string command = "openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=standin -days " +
                          std::to_string(days) + " -out " + path + " 2>/dev/null";
    // An ASSERT can't be used in a function that returns a value. On failure the text is normally
    // empty and the caller's own count check fails.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string text = ReadText(path);
    std::remove(path.c_str());
    return text;
}

// Counts the opening lines only, without decoding anything, so the result is independent of the
// bundle reader.
size_t CountBlocks(const std::string &text) {
    size_t count = 0;
    for (size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1))
        count++;
    return count;
}

// The low half comes first in FILETIME.
FILETIME FileTime(uint64_t ticks) {
    return FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

TEST(StandinCertificates, TheBundleReaderTakesValidityPeriods) {
    // 2 days ends in UTCTime, 36500 days (past 2049) in GeneralizedTime.
    for (int days : {2, 36500}) {
        std::vector<KvStandinBundleEntry> entries = KvStandinReadCertificateBundle(MadeCertificate(days));
        ASSERT_EQ(entries.size(), 1u) << days;
        // 0x30 is the DER tag of a SEQUENCE, which shows that the entry holds decoded bytes and
        // not PEM text.
        EXPECT_EQ(entries[0].encoded[0], 0x30);
        // Only the length is compared, since the start depends on when openssl ran. For 2 days it
        // is 1,728,000,000,000 ticks.
        EXPECT_EQ(entries[0].notAfter - entries[0].notBefore, uint64_t(days) * kTicksPerDay) << days;
    }
}

TEST(StandinCertificates, DamagedBlocksAreLeftOut) {
    std::string good = MadeCertificate(2);
    // Half of the text gets an END line of its own, so the block is closed but its content is cut
    // short.
    std::string truncated = good.substr(0, good.size() / 2) + "\n-----END CERTIFICATE-----\n";
    // The good certificate stands after three damaged blocks and before one without an END line,
    // so the reader has to carry on past damage to find it.
    std::string bundle = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" + truncated +
                         "-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n" + good +
                         "-----BEGIN CERTIFICATE-----\nMIIB";
    EXPECT_EQ(KvStandinReadCertificateBundle(bundle).size(), 1u);
    EXPECT_TRUE(KvStandinReadCertificateBundle("").empty());
}

TEST(StandinCertificates, TheRootStoreHoldsTheSystemBundle) {
    std::string bundle = ReadText("/etc/ssl/certs/ca-certificates.crt");
    // Without this stop, an absent bundle could let two zero counts agree below.
    ASSERT_FALSE(bundle.empty());
    HCERTSTORE store = CertOpenSystemStoreW(0, u"ROOT");
    ASSERT_NE(store, nullptr);
    size_t count = 0;
    // Each call takes over the previous context and frees it, so the body must not free it or keep
    // it. Running on to null leaves nothing to release.
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr); context != nullptr;
         context = CertEnumCertificatesInStore(store, context)) {
        EXPECT_EQ(context->dwCertEncodingType, DWORD(X509_ASN_ENCODING));
        EXPECT_GT(context->cbCertEncoded, 0u);
        count++;
    }
    EXPECT_EQ(count, CountBlocks(bundle));
    EXPECT_EQ(CertEnumCRLsInStore(store, nullptr), nullptr);
    EXPECT_TRUE(CertCloseStore(store, 0));

    // A store of another name still opens, but is empty.
    HCERTSTORE other = CertOpenSystemStoreW(0, u"MY");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CertEnumCertificatesInStore(other, nullptr), nullptr);
    CertCloseStore(other, 0);
}

TEST(StandinCertificates, TimeValidity) {
    CERT_INFO info = {FileTime(100 * kTicksPerDay), FileTime(200 * kTicksPerDay)};
    FILETIME before = FileTime(50 * kTicksPerDay), within = FileTime(150 * kTicksPerDay),
             after = FileTime(250 * kTicksPerDay);
    EXPECT_EQ(CertVerifyTimeValidity(&before, &info), -1);
    EXPECT_EQ(CertVerifyTimeValidity(&within, &info), 0);
    EXPECT_EQ(CertVerifyTimeValidity(&after, &info), 1);
    // Now is within a period from 1601 to far ahead.
    CERT_INFO always = {FileTime(0), FileTime(~0ULL)};
    // A null time stands for the current time.
    EXPECT_EQ(CertVerifyTimeValidity(nullptr, &always), 0);
}

} // namespace
