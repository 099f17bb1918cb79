// The script side of networking: the socket statements and functions, the
// address and host-name functions, and the URL statements, whose remote
// schemes go to script handlers as messages. Sockets are found by name;
// an unknown name leaves "socket is not open" in the result.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

void KvNetworkExecOpenSocket(KvExecutionContext &context, KvNameRef name, KvStringRef localAddress,
                             KvNameRef message, bool datagram, bool secure, bool verify, KvNameRef host);
// Marks the open socket for TLS (once) and clears the result.
void KvNetworkExecSecureSocket(KvExecutionContext &context, KvNameRef name, bool verify, KvNameRef host);
void KvNetworkExecAccept(KvExecutionContext &context, uint32_t port, KvNameRef message, bool datagram, bool secure);
// Unit words: items, lines and words read to ",", line feed and space;
// characters read a count.
void KvNetworkExecReadFromSocketFor(KvExecutionContext &context, KvNameRef name, uint32_t count, uint32_t unit,
                                    KvNameRef message);
void KvNetworkExecReadFromSocketUntil(KvExecutionContext &context, KvNameRef name, KvStringRef terminator,
                                      KvNameRef message);
void KvNetworkExecWriteToSocket(KvExecutionContext &context, KvNameRef name, KvStringRef text, KvNameRef message);
void KvNetworkExecCloseSocket(KvExecutionContext &context, KvNameRef name);

void KvNetworkEvalOpenSockets(KvExecutionContext &context, KvStringRef &r_list);
void KvNetworkEvalHostName(KvExecutionContext &context, KvStringRef &r_name);
void KvNetworkEvalDnsServers(KvExecutionContext &context, KvStringRef &r_list);
void KvNetworkEvalHostAddress(KvExecutionContext &context, KvNameRef socket, KvStringRef &r_address);
void KvNetworkEvalPeerAddress(KvExecutionContext &context, KvNameRef socket, KvStringRef &r_address);
void KvNetworkEvalHostAddressToName(KvExecutionContext &context, KvStringRef address, KvStringRef &r_name);
void KvNetworkEvalHostNameToAddress(KvExecutionContext &context, KvStringRef host, KvNameRef message,
                                    KvStringRef &r_list);
// The proxy for the URL that the proxy script of the last three-argument
// call answers; empty without one.
void KvNetworkEvalHttpProxyForUrl(KvExecutionContext &context, KvStringRef url, KvStringRef host, KvStringRef &r_proxy);
// Replaces the proxy script (none when it is empty or does not run) first.
void KvNetworkEvalHttpProxyForUrlWithPac(KvExecutionContext &context, KvStringRef url, KvStringRef host,
                                         KvStringRef script, KvStringRef &r_proxy);
void KvNetworkEvalNetworkInterfaces(KvExecutionContext &context, KvStringRef &r_list);
void KvNetworkEvalCachedUrls(KvExecutionContext &context, KvStringRef &r_list);
void KvNetworkEvalUrlStatus(KvExecutionContext &context, KvStringRef url, KvStringRef &r_status);

void KvNetworkExecLoadUrl(KvExecutionContext &context, KvStringRef url, KvNameRef message);
void KvNetworkExecUnloadUrl(KvExecutionContext &context, KvStringRef url);
void KvNetworkExecPost(KvExecutionContext &context, KvValueRef data, KvStringRef url);
void KvNetworkExecDeleteUrl(KvExecutionContext &context, KvStringRef url);
