// Making sockets: clients that connect to host:port (with a message the name
// is looked up in the background), listeners on a port, and the
// connections a listener accepts. Failures of an open set the result and
// answer none; later failures reach the owner as "socketError".
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvNetSocket;
class KvObject;

KvNetSocket *KvNetSocketOpen(KvNameRef name, KvStringRef localAddress, bool datagram, KvObject *owner,
                             KvNameRef message, bool secure, bool verify, KvNameRef verifyHostName);
KvNetSocket *KvNetSocketOpenListener(uint16_t port, KvObject *owner, KvNameRef message, bool datagram, bool secure);
