// Weak object handles and deferred deletion. Holders other than an object's
// owner keep a handle, which reads null once the object is gone. Objects
// deleted while handlers may still run on them are queued in deletion frames
// that the dispatching wait loops open and close, and freed only when every
// loop that was running when they were last used has returned.
#pragma once

#include <cstdint>

class KvObject;

// The weak reference every non-owning holder of an object shares. The
// object clears it as it goes away; the record lives while referenced.
class KvObjectHandle {
public:
    explicit KvObjectHandle(KvObject *object) : m_references(1), m_object(object) {}
    KvObjectHandle(const KvObjectHandle &) = delete;
    KvObjectHandle &operator=(const KvObjectHandle &) = delete;

    KvObjectHandle *retain() {
        ++m_references;
        return this;
    }
    // Frees the record with its last reference.
    void release() {
        if (--m_references == 0)
            delete this;
    }
    // None once the object was deleted.
    KvObject *get() const { return m_object; }
    bool isValid() const { return m_object != nullptr; }
    // Clears the object pointer only; the caller keeps its reference.
    void detach() { m_object = nullptr; }
    // The object's own reference goes with its pointer; nothing happens to
    // a handle already cleared.
    void invalidate();
    uint32_t getReferenceCount() const { return m_references; }

    // Points a handle variable at the object's own handle (none clears it),
    // retaining the new one before releasing the old.
    static void assign(KvObjectHandle *&x_handle, KvObject *object);

private:
    ~KvObjectHandle() = default;

    uint32_t m_references;
    KvObject *m_object;
};

void KvObjectHandleAssign(KvObjectHandle *&x_handle, KvObject *object);
// Releases a held handle and clears the variable.
void KvObjectHandleClear(KvObjectHandle *&x_handle);
// The object a handle variable refers to, or none.
inline KvObject *KvObjectHandleGet(const KvObjectHandle *handle) {
    return handle != nullptr ? handle->get() : nullptr;
}

// Holds one reference to a handle for a scope.
class KvAutoObjectHandle {
public:
    explicit KvAutoObjectHandle(KvObject *object) : m_handle(nullptr) { KvObjectHandleAssign(m_handle, object); }
    ~KvAutoObjectHandle() { KvObjectHandleClear(m_handle); }
    KvAutoObjectHandle(const KvAutoObjectHandle &) = delete;
    KvAutoObjectHandle &operator=(const KvAutoObjectHandle &) = delete;

    KvObject *get() const { return KvObjectHandleGet(m_handle); }
    bool isValid() const { return get() != nullptr; }
    void assign(KvObject *object) { KvObjectHandleAssign(m_handle, object); }

private:
    KvObjectHandle *m_handle;
};

// A frame of deferred deletion; objects hold uses of the frame current when
// they were made, and queued objects wait in an open frame.
struct KvDeletionFrame;

// Bit of g_deferredActions asking the main loop to drain the current frame.
constexpr uint32_t kKvDeferredActionDeleteObjects = 4;

// At engine open and close; finalising frees every object still queued.
bool KvDeletionPoolInitialize(void);
void KvDeletionPoolFinalize(void);
// While disabled (the debugger's nested runs) push and pop do nothing.
void KvDeletionPoolDisable(void);
void KvDeletionPoolEnable(void);
// Around a wait loop; nothing unless dispatching.
void KvDeletionPoolPush(bool dispatching);
void KvDeletionPoolPop(bool dispatching);
// Frees every object queued in the current frame.
void KvDeletionPoolDrain(void);
// Between initialisation and finalisation.
bool KvDeletionPoolIsActive(void);

// The object side (the deletion frame field of objects).
KvDeletionFrame *KvDeletionFrameAcquireCurrent(void);
// Gives up a use; a closed frame without uses is freed.
void KvDeletionFrameReleaseUse(KvDeletionFrame *frame);
// Gives up the object's use and queues it in the nearest open frame.
void KvDeletionFrameSchedule(KvDeletionFrame *frame, KvObject *object);
// The frame below the given one, with one more use; none at the root.
KvDeletionFrame *KvDeletionFrameLendParent(KvDeletionFrame *frame);
// Number of objects queued in the current frame (for the tests).
uint32_t KvDeletionPoolQueuedCount(void);
