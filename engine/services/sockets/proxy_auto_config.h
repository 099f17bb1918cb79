// Proxy auto-configuration: a proxy script runs in the display's
// "javascript" environment with the host functions __dnsResolve and
// __myIpAddress, and its __FindProxyForURL answers each URL.
#pragma once

#include "foundation/kv_base.h"

// Drops the current script; a script that is not empty then runs in a new
// environment, which is kept only when it ran.
void KvNetworkSetProxyScript(KvStringRef script);
// __FindProxyForURL(url, host) of the kept script; empty without one or an
// answer.
void KvNetworkProxyForUrl(KvStringRef url, KvStringRef host, KvStringRef &r_proxy);
// Engine close: the environment goes.
void KvNetworkProxyFinalize(void);
