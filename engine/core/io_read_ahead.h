// Bytes a read fetched from a stream that cannot seek (a pipe, a device) and
// did not use. The handle's next read takes them first; while they wait the
// handle is not at its end, so an ended child stays listed until its last
// bytes are read. Closing a handle drops its bytes, so they never pass to a
// later handle given the same address.
#pragma once

#include <string>

class KvIoHandle;

void KvIoHandleKeepBack(KvIoHandle *handle, std::string bytes);
// Moves the kept bytes out; empty when there are none.
void KvIoHandleTakeKeptBack(KvIoHandle *handle, std::string &r_bytes);
bool KvIoHandleHasKeptBack(KvIoHandle *handle);
void KvIoHandleDropKeptBack(KvIoHandle *handle);
