// Told of every handle just before KvIoHandleClose closes it, so that state
// kept beside a handle (bytes a read fetched ahead from a pipe) never passes
// to a later handle given the same address. At most one observer.
#pragma once

class KvIoHandle;

extern void (*g_ioHandleCloseObserver)(KvIoHandle *handle);
