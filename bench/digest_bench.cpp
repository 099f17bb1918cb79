// Each digest over one 16 MB buffer against OpenSSL's EVP digest of the same
// buffer in the same run. The engine side reports the ratio of its time to
// OpenSSL's as the counter "ratio": the goal is 2 or less for MD5, SHA-512
// and SHA3-256; SHA-1 and SHA-256 are only reported (OpenSSL uses the CPU's
// SHA instructions where it has them).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/script/exec/message_digests.h"

namespace {

const size_t kBufferSize = KvBenchSize<size_t>(16 * 1024 * 1024);

const std::vector<uint8_t> &Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> bytes(kBufferSize);
        uint32_t seed = 12345;
        for (uint8_t &byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            // The byte comes from bits 16 to 23, as the lowest bits of this generator repeat after
            // a few steps.
            byte = uint8_t(seed >> 16);
        }
        return bytes;
    }();
    return buffer;
}

template <typename F>
double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The digest's lookup by name is inside the timed part, and DoNotOptimize keeps the compiler from
// dropping a result nobody reads.
double OpenSsl(const char *name) {
    const std::vector<uint8_t> &buffer = Buffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return Seconds([&] {
        EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_get_digestbyname(name), nullptr);
        benchmark::DoNotOptimize(digest);
    });
}

// The digest functions are template arguments rather than parameters, so each instantiation is a
// plain function without arguments that Compare can take as a pointer. A new context goes through
// Init, one Append of the whole buffer and Finish in each run.
template <typename Context, void (*Init)(Context &), void (*Append)(Context &, const void *, size_t),
          void (*Finish)(Context &, uint8_t *)>
double Engine() {
    const std::vector<uint8_t> &buffer = Buffer();
    // 64 bytes hold the longest results used here, the 512-bit ones.
    uint8_t digest[64];
    return Seconds([&] {
        Context context;
        Init(context);
        Append(context, buffer.data(), buffer.size());
        Finish(context, digest);
        benchmark::DoNotOptimize(digest);
    });
}

// Engine takes a finish function of exactly this type, context first and a uint8_t pointer second,
// since a function pointer passed as a template argument is not converted between signatures.
void Md5Finish(KvMd5Context &context, uint8_t *digest) {
    KvMd5Final(context, digest);
}
void Sha1Finish(KvSha1Context &context, uint8_t *digest) {
    KvSha1Finish(context, digest);
}

// The fastest run of each side gives the ratio.
void Compare(benchmark::State &state, double (*engine)(), const char *openSslName) {
    // Filling the buffer here keeps its cost out of the first timed run.
    Buffer();
    double bestEngine = 1e9, bestOpenSsl = 1e9;
    for (auto _ : state) {
        double ours = engine();
        double theirs = OpenSsl(openSslName);
        // The reported time and the bytes per second are the engine's alone, as OpenSSL's time is
        // only kept for the counters.
        state.SetIterationTime(ours);
        bestEngine = std::min(bestEngine, ours);
        bestOpenSsl = std::min(bestOpenSsl, theirs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
    state.counters["engine_ms"] = bestEngine * 1000;
    state.counters["openssl_ms"] = bestOpenSsl * 1000;
    state.counters["ratio"] = bestEngine / bestOpenSsl;
    std::printf("%s: engine / OpenSSL time ratio %.2f\n", openSslName, bestEngine / bestOpenSsl);
}

// The variable arguments carry the context type and its three functions, whose commas would
// otherwise split them into separate macro parameters. The label Md5, for example, defines BM_Md5
// and registers it for three rounds.
#define KV_DIGEST_BENCH(label, openSslName, ...)                                                        \
    void BM_##label(benchmark::State &state) { Compare(state, Engine<__VA_ARGS__>, openSslName); }      \
    BENCHMARK(BM_##label)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Related digests share a context and differ in how it is started: SHA-224 runs on the SHA-256
// context, SHA-384 on the SHA-512 one, and the four SHA-3 sizes on one context with an Init each.
KV_DIGEST_BENCH(Md5, "MD5", KvMd5Context, KvMd5Init, KvMd5Update, Md5Finish)
KV_DIGEST_BENCH(Sha1, "SHA1", KvSha1Context, KvSha1Init, KvSha1Append, Sha1Finish)
KV_DIGEST_BENCH(Sha224, "SHA224", KvSha256Context, KvSha224Init, KvSha256Append, KvSha256Finish)
KV_DIGEST_BENCH(Sha256, "SHA256", KvSha256Context, KvSha256Init, KvSha256Append, KvSha256Finish)
KV_DIGEST_BENCH(Sha384, "SHA384", KvSha512Context, KvSha384Init, KvSha512Append, KvSha512Finish)
KV_DIGEST_BENCH(Sha512, "SHA512", KvSha512Context, KvSha512Init, KvSha512Append, KvSha512Finish)
KV_DIGEST_BENCH(Sha3_224, "SHA3-224", KvSha3Context, KvSha3Init224, KvSha3Append, KvSha3Finish)
KV_DIGEST_BENCH(Sha3_256, "SHA3-256", KvSha3Context, KvSha3Init256, KvSha3Append, KvSha3Finish)
KV_DIGEST_BENCH(Sha3_384, "SHA3-384", KvSha3Context, KvSha3Init384, KvSha3Append, KvSha3Finish)
KV_DIGEST_BENCH(Sha3_512, "SHA3-512", KvSha3Context, KvSha3Init512, KvSha3Append, KvSha3Finish)

} // namespace
