// Host addresses: splitting host:port texts, the service-name table, looking
// host names up on worker threads (the answers come back to the engine
// thread through the notification queue), and addresses back to text. IPv4
// only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kv_base.h"

class KvExecutionContext;

// The resolver the worker threads call; tests put their own in its place.
// Both run on a worker thread and touch nothing of the engine.
struct KvNetworkResolver {
    // The IPv4 addresses of the host, in the resolver's order.
    bool (*resolveName)(const char *host, const char *service, int socketType, std::vector<sockaddr_in> &r_addresses);
    // The host name of the address.
    bool (*addressToName)(const sockaddr_in &address, std::string &r_name);
};
// None puts the system's resolver back.
void KvNetworkSetResolver(const KvNetworkResolver *resolver);

// The socket's text as native single-byte characters, and back.
std::string KvNetworkNativeText(KvStringRef text);
bool KvNetworkStringFromNative(const std::string &text, KvStringRef &r_string);

// The port of a service name (exact case); false when there is none.
bool KvNetworkLookupService(const char *service, uint16_t &r_port);
// "host[:port]": false with the result set to "not a valid host:port
// string" or "not a valid port". An empty host part gives an empty host.
bool KvNetworkParseHostPort(const std::string &text, std::string &r_host, bool &r_hasPort, uint16_t &r_port);

// Called on the engine thread for each address found (ok true, last on the
// final one) until it answers false, or once with ok false. Cancelled (the
// engine is closing) it is called once to free its context and must not
// touch the engine.
typedef bool (*KvNetworkNameCallback)(void *context, bool ok, bool last, const sockaddr_in *address,
                                      bool cancelled);
// Starts a look-up on a worker thread. Blocking: runs the engine's wait until
// the answer came and answers whether it found an address (the callback ran
// meanwhile). Not blocking: answers whether the look-up started.
bool KvNetworkResolveName(const char *host, const char *service, int socketType, bool blocking,
                          KvNetworkNameCallback callback, void *context);
// Engine close: every background look-up still running tells its callback
// (cancelled) now and reports nothing later.
void KvNetworkCancelLookUps(void);
// "host[:port][|id]" to an address (port 80 when none): with a callback the
// look-up runs in the background; without one it blocks and fills the
// address. False when the text is no address (the result may tell why).
bool KvNetworkResolveAddress(const std::string &name, sockaddr_in &r_address, KvNetworkNameCallback callback,
                             void *context);
bool KvNetworkResolveHostAndPortSync(const std::string &host, uint16_t port, sockaddr_in &r_address);

// The numeric text of the address, or its name looked up (blocking).
bool KvNetworkAddressToText(const sockaddr_in &address, bool lookUp, std::string &r_text);
std::string KvNetworkGetHostName(void);
// The name of the host part of the text; "invalid host address" in the
// result and empty when it has none.
bool KvNetworkHostAddressToName(const std::string &text, std::string &r_name);
// Without a message: the host's addresses, one a line. With one: answers
// empty at once and later sends the message to the context's object with
// the text and the addresses.
void KvNetworkHostNameToAddress(KvExecutionContext &context, const std::string &text, KvNameRef message,
                                std::string &r_list);
// The dotted IPv4 addresses of the machine's interfaces that are up, one a line.
std::string KvNetworkListInterfaces(void);
