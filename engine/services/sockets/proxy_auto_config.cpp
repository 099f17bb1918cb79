/*
 * Keeps at most one script environment in s_environment, which the whole file shares. Setting a
 * script drops the old environment, defines the two host functions in a new one and runs the
 * script there; only a successful run stores the environment. Each proxy question then passes URL
 * and host as UTF-8 to that environment and turns the C string it answers into a string for the
 * caller. Without an environment, questions still succeed with an empty string.
 */
#include "engine/services/sockets/proxy_auto_config.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>

#include "engine/core/screen.h"
#include "engine/services/sockets/host_resolution.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Holds one reference, given back by KvNetworkProxyFinalize; null while no script is kept.
KvScriptEnvironment *s_environment = nullptr;

// The callers' texts are locals, so the answer has to be a heap copy that outlives them.
char *Answer(const std::string &text) {
    return strdup(text.c_str());
}

// The host name's address as dotted text; none when it does not resolve.
char *DnsResolve(const char *const *arguments, uint32_t count) {
    sockaddr_in address;
    std::string text;
    if (count < 1 || !KvNetworkResolveHostAndPortSync(arguments[0], 0, address) ||
        !KvNetworkAddressToText(address, false, text))
        return nullptr;
    return Answer(text);
}

// The first address of an interface that is up, the loopback one last.
char *MyIpAddress(const char *const *, uint32_t) {
    std::string list = KvNetworkListInterfaces(), loopback;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        std::string address = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (address.rfind("127.", 0) != 0 && !address.empty())
            return Answer(address);
        // Only the first loopback address is kept; if the list has no address at all, this stays
        // empty and so does the answer.
        if (loopback.empty())
            loopback = address;
        start = end == std::string::npos ? list.size() : end + 1;
    }
    return Answer(loopback);
}

} // namespace

void KvNetworkProxyFinalize(void) {
    if (s_environment != nullptr)
        s_environment->release();
    s_environment = nullptr;
}

void KvNetworkSetProxyScript(KvStringRef script) {
    // The old environment goes before the new script is tried, so an empty or failing script
    // leaves none rather than the previous one.
    KvNetworkProxyFinalize();
    if (g_screen == nullptr || script == nullptr || KvStringIsEmpty(script))
        return;
    KvScriptEnvironment *environment = g_screen->createScriptEnvironment(KvNameGetString(KvNAME("javascript")));
    if (environment == nullptr)
        return;
    // The functions are defined before the run because the script's top-level code may already
    // call them. The run's own result is not used.
    KvAutoString result;
    if (!environment->define("__dnsResolve", DnsResolve) || !environment->define("__myIpAddress", MyIpAddress) ||
        !environment->run(script, result.OutRef())) {
        environment->release();
        return;
    }
    s_environment = environment;
}

void KvNetworkProxyForUrl(KvStringRef url, KvStringRef host, KvStringRef &r_proxy) {
    r_proxy = nullptr;
    char *answer = nullptr;
    // Both start as null because a failed first conversion skips the second, yet both are
    // deallocated below.
    char *texts[2] = {nullptr, nullptr};
    if (s_environment != nullptr && KvStringConvertToUTF8String(url, texts[0]) &&
        KvStringConvertToUTF8String(host, texts[1]))
        answer = s_environment->call("__FindProxyForURL", texts, 2);
    KvMemoryDeallocate(texts[0]);
    KvMemoryDeallocate(texts[1]);
    if (answer == nullptr || !KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(answer),
                                                      uint32_t(std::strlen(answer)), kKvTextEncodingUTF8, false,
                                                      r_proxy))
        r_proxy = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    // The answer is a C heap block, hence free and not KvMemoryDeallocate; its text was already
    // copied into r_proxy.
    std::free(answer);
}
