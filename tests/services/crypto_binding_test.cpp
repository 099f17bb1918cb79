// The crypto binding over zorsecurity.so and stubs of it that lack a name,
// the host-name rules, the certificate host check on certificates made here
// (names holding NUL bytes included), key sizes against OpenSSL's own EVP,
// and the accepting handshake against openssl s_client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/services/crypto/crypto_cipher.h"
#include "engine/services/crypto/crypto_library.h"
#include "engine/services/crypto/crypto_rsa.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/socket_readiness.h"
#include "engine/services/sockets/tls_checks.h"
#include "foundation/kv_array.h"
#include "foundation/kv_name.h"
#include "tests/support/engine_system_support.h"

namespace {

// Points "./zorsecurity" at the library and forgets an earlier start.
void UseLibrary(const char *path) {
    // The stop comes first so that the next start has to look the library up again through the new
    // mapping. Tests can therefore change libraries midway by calling this twice.
    KvSslFinalize();
    KvArrayRef mappings = nullptr;
    ASSERT_TRUE(KvArrayCreateMutable(mappings));
    KvAutoName key;
    // The count is the length of "zorsecurity" without its closing NUL; it has to change along
    // with the name.
    ASSERT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("zorsecurity"), 11, key.OutRef()));
    KvAutoString value(MakeString(path));
    ASSERT_TRUE(KvArrayStoreValue(mappings, false, key, value));
    // The global takes over the reference made by the create call, so the new array is not
    // released here. The array it replaces is let go first.
    KvValueRelease(g_libraryMappings);
    g_libraryMappings = mappings;
}

// There is no SetUp, because each test chooses its own library with UseLibrary before it uses the
// binding.
class CryptoBinding : public ::testing::Test {
protected:
    void TearDown() override {
        KvSslFinalize();
        KvValueRelease(g_libraryMappings);
        // Cleared because UseLibrary releases whatever this holds; a stale pointer would be
        // released a second time by the next test.
        g_libraryMappings = nullptr;
    }
};

// Encrypts with the key bytes as given, without password or salt. A failure comes back as
// "<failed>", so callers compare it like any output, and r_code is zeroed first so that an earlier
// call's code cannot be mistaken for this one's.
std::string Encrypted(const char *cipher, const std::string &key, const std::string &data, uint32_t bits,
                      uint32_t &r_code) {
    KvCipherRequest request = {false, cipher, data, key, false, bits, {}, {}};
    KvCryptoBytes output;
    r_code = 0;
    if (!KvCryptoCipherData(request, output, r_code))
        return "<failed>";
    return std::string(output.view());
}

TEST_F(CryptoBinding, TheLibraryBindsAndAnswers) {
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    ASSERT_TRUE(KvSslInitialize());
    KvAutoString list;
    std::string error;
    ASSERT_TRUE(KvSslListCiphers(list.OutRef(), error));
    EXPECT_EQ(error, "");
    // Each cipher is listed as its name, a comma, its key bits and a newline. Just one well-known
    // entry is looked for, since the whole list depends on how the library was built.
    EXPECT_NE(Utf8(list).find("aes-256-cbc,256\n"), std::string::npos);
    uint8_t bytes[32] = {};
    // Only success is checked, as random bytes have no expected value.
    EXPECT_TRUE(KvCryptoRandomBytes(bytes, sizeof bytes));
}

// Without one TLS name nothing of TLS, ciphers or RSA is offered.
TEST_F(CryptoBinding, ALibraryWithoutATlsNameIsUnavailable) {
    UseLibrary(HALVEX_TEST_ZORSECURITY_WITHOUT_SESSION_TIMEOUT);
    EXPECT_FALSE(KvSslInitialize());
    EXPECT_FALSE(KvSslIsStarted());
    std::string text;
    EXPECT_TRUE(KvNetSocketSslErrorText(text));
    EXPECT_EQ(text, "cannot load SSL library");
    KvAutoString list;
    std::string error;
    // The return value is left unchecked here; what counts is the empty list and the error text.
    KvSslListCiphers(list.OutRef(), error);
    EXPECT_EQ(Utf8(list), "");
    EXPECT_EQ(error, "ssl library not found");
    uint32_t code = 0;
    // Ciphers and RSA report the same missing library differently: the cipher call just fails,
    // while the RSA call below fills in an error text.
    EXPECT_EQ(Encrypted("aes-128-cbc", "0123456789abcdef", "x", 0, code), "<failed>");
    std::string output, rsaError;
    EXPECT_FALSE(KvCryptoRsaData(true, kKvRsaKeyPublic, "x", "key", nullptr, output, rsaError, code));
    EXPECT_EQ(rsaError, "error: ssl library initialization failed");
}

// The name walk may be missing: the library binds, and the list is empty.
TEST_F(CryptoBinding, ALibraryWithoutTheNameWalkBinds) {
    UseLibrary(HALVEX_TEST_ZORSECURITY_WITHOUT_NAME_WALK);
    ASSERT_TRUE(KvSslInitialize());
    KvAutoString list;
    std::string error;
    EXPECT_TRUE(KvSslListCiphers(list.OutRef(), error));
    EXPECT_EQ(Utf8(list), "");
    EXPECT_EQ(error, "");
    uint32_t code = 0;
    // Ciphers still work without the list: CBC padding turns empty input into one full block of 16
    // bytes.
    EXPECT_EQ(Encrypted("aes-128-cbc", "0123456789abcdef", "", 0, code).size(), 16u);
}

TEST_F(CryptoBinding, AMissingLibraryIsUnavailableAndTriedAgain) {
    UseLibrary("/nonexistent/zorsecurity.so");
    EXPECT_FALSE(KvSslInitialize());
    // UseLibrary also stops the binding, so the second start begins afresh and the earlier failure
    // must not stick.
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    EXPECT_TRUE(KvSslInitialize());
}

// The key buffer holds the key the context takes: rc4 up to 2048 bits,
// compared with OpenSSL's EVP setting the key length before the key.
TEST_F(CryptoBinding, LongRc4KeysMatchOpenSsl) {
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    // The sizes run from 5 to 256 bytes. OpenSSL's rc4 takes 16 bytes by default, so every size
    // but 128 bits depends on the key length being set.
    for (uint32_t bits : {40u, 128u, 1024u, 2048u}) {
        std::string key(bits / 8, '\0');
        // Since 7 is odd, even the 256 bytes of the longest key all differ (1, 8, 15 and so on),
        // so a shortened or shifted key would change the output.
        for (size_t index = 0; index < key.size(); index++)
            key[index] = char(index * 7 + 1);
        std::string data = "a message for a long key";
        uint32_t code = 0;
        std::string ours = Encrypted("rc4", key, data, bits, code);
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        // The cipher is set without a key first, because the length must be known before the key
        // is read. The last argument, 1, selects encryption.
        ASSERT_EQ(EVP_CipherInit_ex(context, EVP_rc4(), nullptr, nullptr, nullptr, 1), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(context, int(bits / 8)), 1);
        ASSERT_EQ(EVP_CipherInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                                    nullptr, 1),
                  1);
        // RC4 is a stream cipher: the output is as long as the input, and no final block has to be
        // fetched.
        std::string theirs(data.size(), '\0');
        int count = 0;
        ASSERT_EQ(EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(theirs.data()), &count,
                                   reinterpret_cast<const unsigned char *>(data.data()), int(data.size())),
                  1);
        EVP_CIPHER_CTX_free(context);
        EXPECT_EQ(ours, theirs) << bits << " bits";
    }
    uint32_t code = 0;
    // 257 bytes are 2056 bits, one byte more than the longest rc4 key. The request is refused and
    // the code stays 0.
    EXPECT_EQ(Encrypted("rc4", std::string(257, 'k'), "x", 2056, code), "<failed>");
    EXPECT_EQ(code, 0u);
}

// An explicit salt skips the header and derives the key from itself.
TEST_F(CryptoBinding, AnExplicitSaltReplacesTheHeaders) {
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    // The true after "p" marks it as a password to derive the key from, where Encrypted passes
    // false for a raw key.
    KvCipherRequest encrypt = {false, "aes-128-cbc", "", "p", true, 0, "abcdefgh", {}};
    KvCryptoBytes salted;
    uint32_t code = 0;
    ASSERT_TRUE(KvCryptoCipherData(encrypt, salted, code));
    // Eight bytes of "Salted__", eight of salt, and one 16-byte block of padding for the empty
    // text make 32.
    ASSERT_EQ(salted.view().size(), 32u);
    EXPECT_EQ(salted.view().substr(0, 16), "Salted__abcdefgh");
    KvCipherRequest decrypt = {true, "aes-128-cbc", salted.view(), "p", true, 0, "abcdefgh", {}};
    KvCryptoBytes plain;
    EXPECT_TRUE(KvCryptoCipherData(decrypt, plain, code));
    EXPECT_EQ(plain.view(), "");
    // The data still carries "abcdefgh" in its header, but the salt given here wins. It derives
    // another key, and the decryption fails. All inputs are fixed, so the outcome is the same on
    // every run.
    decrypt.salt = "otherslt";
    KvCryptoBytes wrong;
    EXPECT_FALSE(KvCryptoCipherData(decrypt, wrong, code));
    // Takes the reason the failed decryption left behind, so that it does not turn up in a later
    // test.
    KvCryptoTakeErrorReason();
}

TEST(HostNames, MatchLabelByLabel) {
    // A star stands for zero or more characters within one label and never crosses a dot, so "*"
    // matches "localhost" but not "local.host". "w*w" needs two separate w's: "ww" matches with an
    // empty star, "w" does not. Letter case and a trailing dot both count.
    struct Case {
        const char *pattern;
        const char *host;
        bool matches;
    } cases[] = {
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "a.b.example.com", false},
        {"www.example.com", "WWW.example.com", false},
        {"www.example.com", "www.example.com", true},
        {"w*w.example.com", "ww.example.com", true},
        {"w*w.example.com", "wxyzw.example.com", true},
        {"w*w.example.com", "w.example.com", false},
        {"*", "localhost", true},
        {"*", "local.host", false},
        {"f*o*r.example", "foobar.example", true},
        {"f*o*r.example", "foobaz.example", false},
        {"", "", true},
        {"example.com.", "example.com", false},
    };
    for (const Case &each : cases)
        EXPECT_EQ(KvSslMatchHostName(each.pattern, each.host), each.matches) << each.pattern << " " << each.host;
}

// A certificate for the names, signed by its own key.
X509 *Certificate(const std::string &commonName, const std::string &dnsName) {
    // The caller owns the returned certificate and frees it with X509_free.
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *certificate = X509_new();
    // Versions count from zero, so 2 means version 3, the one that allows extensions such as the
    // alternative names below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    // This points into the certificate itself: adding an entry changes the subject in place, and
    // the name must not be freed separately.
    X509_NAME *name = X509_get_subject_name(certificate);
    // As a UTF8String: the library's size limits for the name do not apply.
    if (!commonName.empty())
        X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char *>(commonName.data()), int(commonName.size()),
                                   -1, 0);
    // The issuer is a copy of the subject, so it is set only once the subject is complete.
    X509_set_issuer_name(certificate, name);
    // An empty DNS name leaves the extension out altogether, which lets the cases test a
    // certificate with only a common name.
    if (!dnsName.empty()) {
        GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
        GENERAL_NAME *entry = GENERAL_NAME_new();
        ASN1_IA5STRING *text = ASN1_IA5STRING_new();
        // The explicit length carries the bytes after a NUL into the certificate.
        ASN1_STRING_set(text, dnsName.data(), int(dnsName.size()));
        // The entry takes over the text, and the list then takes over the entry, so freeing the
        // list releases all three. The certificate holds its own encoded copy by then.
        GENERAL_NAME_set0_value(entry, GEN_DNS, text);
        sk_GENERAL_NAME_push(names, entry);
        X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, 0);
        GENERAL_NAMES_free(names);
    }
    // Signing comes last because the signature covers all the fields set above. The certificate
    // keeps its own public key, so the key pair can be freed afterwards.
    X509_sign(certificate, key, EVP_sha256());
    EVP_PKEY_free(key);
    return certificate;
}

TEST_F(CryptoBinding, TheHostCheckReadsWholeNames) {
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    ASSERT_TRUE(KvSslInitialize());
    // The names are std::string so that they can hold a NUL. "localhost", a NUL and
    // ".evil.example" make 9 + 1 + 13 = 23 bytes; read as a C string this would wrongly equal the
    // host. Likewise, 255 a's plus ".example" would match wrongly if cut at 255 bytes.
    struct Case {
        std::string commonName;
        std::string dnsName;
        std::string host;
        bool matches;
    } cases[] = {
        {"", "localhost", "localhost", true},
        {"localhost", "", "localhost", true},
        {"other.example", "", "localhost", false},
        // DNS names that do not match and no common name.
        {"", "other.example", "localhost", false},
        // A DNS name that does not match falls back to the common name.
        {"localhost", "other.example", "localhost", true},
        {"", std::string("localhost\0.evil.example", 23), "localhost", false},
        {std::string("localhost\0.evil.example", 23), "", "localhost", false},
        // A common name longer than 255 bytes is read whole.
        {std::string(250, 'a') + ".example", "", std::string(250, 'a') + ".example", true},
        {std::string(255, 'a') + ".example", "", std::string(255, 'a'), false},
    };
    for (const Case &each : cases) {
        X509 *certificate = Certificate(each.commonName, each.dnsName);
        // EXPECT rather than ASSERT, so a mismatch still reaches the free below and the remaining
        // cases still run.
        EXPECT_EQ(KvSslCertificateNamesHost(reinterpret_cast<KvX509 *>(certificate), each.host.c_str()), each.matches)
            << each.commonName.size() << " " << each.dnsName.size() << " " << each.host;
        X509_free(certificate);
    }
}

// The accepting side has no certificate to offer: its handshake fails
// cleanly, with the library's code as the error number.
TEST_F(CryptoBinding, AnAcceptingHandshakeWithoutACertificateFails) {
    UseLibrary(HALVEX_TEST_ZORSECURITY);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one; getsockname reads it back for the
    // client's command line.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the client does, so its connection can queue until accept is called.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The client's input and output all go to /dev/null, which keeps it off the test's terminal
    // and log.
    for (int stream : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    const char *arguments[] = {"openssl", "s_client", "-connect", target.c_str(), nullptr};
    pid_t client = 0;
    ASSERT_EQ(posix_spawnp(&client, "openssl", &actions, nullptr, const_cast<char *const *>(arguments), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int descriptor = accept(listener, nullptr, nullptr);
    ASSERT_GE(descriptor, 0);
    // Without this a handshake step could block inside the library. Now it returns, and the loop
    // waits with a time limit instead.
    fcntl(descriptor, F_SETFL, O_NONBLOCK);
    KvAutoName name;
    ASSERT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("peer"), 4, name.OutRef()));
    {
        // The inner block destroys the socket before the readiness thread is shut down below it.
        KvNetSocket accepted(name, nullptr, nullptr, nullptr, false, descriptor, false, false, true);
        // Puts the socket by hand into the state of a connected one about to start the accepting
        // handshake, so that sslAccept can be driven directly.
        accepted.connected = true;
        accepted.tlsState = kKvTlsAcceptHandshake;
        bool going = true;
        // The loop ends when a step fails, when the handshake state is left, or after 200 steps.
        // With at most 100 ms of waiting per step, a stuck client costs about 20 seconds rather
        // than hanging the run.
        for (int step = 0; going && step < 200 && (accepted.tlsState & kKvTlsAcceptHandshake) != 0; step++) {
            // Waits for the direction the last step asked for, since a TLS handshake may need to
            // write as well as read.
            pollfd ready = {descriptor, short(accepted.tlsWait == kKvTlsWaitWrite ? POLLOUT : POLLIN), 0};
            poll(&ready, 1, 100);
            going = accepted.sslAccept();
        }
        // False means that a step really failed: running out of steps would leave this true.
        EXPECT_FALSE(going);
        EXPECT_NE(errno, 0);
        EXPECT_EQ(accepted.tlsState & kKvTlsHandshakeFinished, 0u);
        std::string text;
        EXPECT_TRUE(KvNetSocketSslErrorText(text));
        EXPECT_FALSE(text.empty());
    }
    // The socket woke the player's select thread.
    KvSocketsReadinessFinalize();
    // The client may have exited already, but until waitpid collects it its process id cannot be
    // reused, so the signal cannot reach another process.
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    close(listener);
}

} // namespace
