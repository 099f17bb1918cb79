// How readiness reaches the sockets: a platform service waits on the
// descriptors and hands what is ready back to the engine thread. The
// engine thread builds the descriptor sets and runs every socket step;
// the service sees descriptors only.
#pragma once

#include <sys/select.h>

// A platform's readiness service. Engine thread only: socketsChanged is
// called whenever what a socket waits for may have changed (forced when a
// descriptor was closed, even if the sets come out the same); finalize once
// at engine close, after every socket went.
class KvSocketReadiness {
public:
    virtual ~KvSocketReadiness() = default;
    virtual void socketsChanged(bool force) = 0;
    virtual void finalize() = 0;
};

// Installs the service (none: sockets are serviced only by explicit select
// steps); the caller keeps it.
void KvSocketsSetReadiness(KvSocketReadiness *readiness);
void KvSocketsReadinessChanged(bool force = false);
void KvSocketsReadinessFinalize(void);

// Adds every socket that waits for something to the sets and raises the
// highest descriptor; true when a socket had activity since the last call
// (which clears it). A descriptor the sets cannot hold is never listed:
// sockets refuse such descriptors when they are made.
bool KvSocketsFillSelectSets(int &x_maxDescriptor, fd_set *r_read, fd_set *r_write, fd_set *r_error);
// Runs the steps a select result asks for, socket by socket in list order.
void KvSocketsHandleSelectSets(const fd_set *read, const fd_set *write, const fd_set *error);
// True when the sets can hold the descriptor.
bool KvSocketsDescriptorFits(int descriptor);
