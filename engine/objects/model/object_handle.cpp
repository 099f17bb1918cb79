/*
 * Keeps a chain of deletion frames, linked from the innermost one to the root, and frees queued
 * objects when their frame is drained. An object takes a use of the current frame with
 * KvDeletionFrameAcquireCurrent and gives it back by releasing it or by scheduling its deletion,
 * which queues it in the nearest frame still open. Push and pop move s_current, the only frame
 * that is drained. A popped frame is closed but stays allocated until its uses reach zero. Until
 * the pool is initialised, and again after it is finalised, s_current is null and push and pop do
 * nothing.
 */
#include "engine/objects/model/object_handle.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"

void KvObjectHandle::invalidate() {
    if (m_object == nullptr)
        return;
    // Cleared before the release, which may delete this handle; no member may be touched
    // afterwards.
    m_object = nullptr;
    release();
}

void KvObjectHandle::assign(KvObjectHandle *&x_handle, KvObject *object) {
    KvObjectHandleAssign(x_handle, object);
}

struct KvDeletionFrame {
    // Counts the objects holding this frame plus the frames whose previous points at it.
    int32_t useCount;
    KvDeletionFrame *previous;
    // The queued objects hang off this node through their list links.
    KvDLListNode queue;
    // Set when the frame is popped; a closed frame takes no more objects and is freed at zero
    // uses.
    bool closed;
};

namespace {

KvDeletionFrame *s_current = nullptr;
KvDeletionFrame *s_root = nullptr;
// One retired frame kept for the next push, so a loop that pushes and pops repeatedly does not
// allocate each time.
KvDeletionFrame *s_spare = nullptr;
uint32_t s_disableCount = 0;

KvDeletionFrame *NewFrame(KvDeletionFrame *previous, int32_t useCount) {
    KvDeletionFrame *frame = s_spare;
    if (frame != nullptr)
        s_spare = nullptr;
    else
        frame = new (std::nothrow) KvDeletionFrame();
    if (frame == nullptr)
        return nullptr;
    // The queue is not reset: a reused frame was drained before it was closed, and closed frames
    // are never queued into.
    frame->useCount = useCount;
    frame->previous = previous;
    frame->closed = false;
    return frame;
}

void FreeFrame(KvDeletionFrame *frame) {
    if (s_spare == nullptr)
        s_spare = frame;
    else
        delete frame;
}

void Drain(KvDeletionFrame *frame) {
    // The head is read again on each pass, because deleting an object may queue others in this
    // same frame.
    while (!frame->queue.IsLone()) {
        KvObject *object = static_cast<KvObject *>(frame->queue.Next());
        object->Unlink();
        delete object;
    }
}

// Frees closed frames nobody uses any more, walking towards the root; the
// frame reached is answered.
KvDeletionFrame *Collapse(KvDeletionFrame *frame) {
    while (frame != nullptr && frame->closed && frame->useCount == 0) {
        KvDeletionFrame *previous = frame->previous;
        // The freed frame counted as one use of its parent, so giving that up may let a closed
        // parent go in the next pass.
        if (previous != nullptr)
            previous->useCount -= 1;
        FreeFrame(frame);
        frame = previous;
    }
    return frame;
}

} // namespace

bool KvDeletionPoolInitialize(void) {
    s_root = new (std::nothrow) KvDeletionFrame();
    if (s_root == nullptr)
        return false;
    // One use belongs to the first frame, linked below. The other is never given up by a frame, so
    // the count falls back to 1 once that frame is freed, which is what finalising tests for.
    s_root->useCount = 2;
    s_root->previous = nullptr;
    s_root->closed = false;
    s_current = new (std::nothrow) KvDeletionFrame();
    if (s_current == nullptr) {
        delete s_root;
        s_root = nullptr;
        return false;
    }
    s_current->useCount = 0;
    s_current->previous = s_root;
    s_current->closed = false;
    s_disableCount = 0;
    return true;
}

void KvDeletionPoolFinalize(void) {
    if (s_current == nullptr)
        return;
    // Must be zero before the loop: while disabled, pop returns at once and the loop would never
    // end.
    s_disableCount = 0;
    while (s_current->previous != nullptr)
        KvDeletionPoolPop(true);
    Drain(s_current);
    // Frames still used by live objects stay allocated; those objects no
    // longer reach them.
    if (s_current == s_root && s_root->useCount <= 1)
        delete s_root;
    delete s_spare;
    s_spare = nullptr;
    s_root = nullptr;
    s_current = nullptr;
}

void KvDeletionPoolDisable(void) { s_disableCount += 1; }

void KvDeletionPoolEnable(void) {
    if (s_disableCount > 0)
        s_disableCount -= 1;
}

void KvDeletionPoolPush(bool dispatching) {
    if (s_current == nullptr || s_disableCount > 0 || !dispatching)
        return;
    // Once a nested frame is current this one is not drained until it is popped back to, so its
    // queue is emptied first.
    Drain(s_current);
    KvDeletionFrame *frame = NewFrame(s_current, 0);
    if (frame == nullptr)
        return;
    s_current->useCount += 1;
    s_current = frame;
}

void KvDeletionPoolPop(bool dispatching) {
    if (s_current == nullptr || s_disableCount > 0 || !dispatching || s_current->previous == nullptr)
        return;
    Drain(s_current);
    KvDeletionFrame *old = s_current;
    s_current = old->previous;
    old->closed = true;
    Collapse(old);
    // Objects may have been queued in the outer frame while the inner one was current.
    Drain(s_current);
}

void KvDeletionPoolDrain(void) {
    if (s_current != nullptr)
        Drain(s_current);
    g_deferredActions &= ~kKvDeferredActionDeleteObjects;
}

bool KvDeletionPoolIsActive(void) { return s_current != nullptr; }

uint32_t KvDeletionPoolQueuedCount(void) {
    uint32_t count = 0;
    if (s_current != nullptr)
        for (KvDLListNode *node = s_current->queue.Next(); node != &s_current->queue; node = node->Next())
            count += 1;
    return count;
}

KvDeletionFrame *KvDeletionFrameAcquireCurrent(void) {
    if (s_current != nullptr)
        s_current->useCount += 1;
    return s_current;
}

void KvDeletionFrameReleaseUse(KvDeletionFrame *frame) {
    if (frame == nullptr)
        return;
    frame->useCount -= 1;
    Collapse(frame);
}

void KvDeletionFrameSchedule(KvDeletionFrame *frame, KvObject *object) {
    // Example: an object made in a frame since popped holds its last use. The count goes from 1 to
    // 0, Collapse frees that frame and answers its open parent, and the object is queued there.
    frame->useCount -= 1;
    KvDeletionFrame *open = Collapse(frame);
    while (open != nullptr && open->closed)
        open = open->previous;
    if (open == nullptr)
        open = s_current;
    if (open == nullptr) {
        // The pool is gone (engine closing): nothing will drain a queue.
        delete object;
        return;
    }
    object->Unlink();
    open->queue.InsertBefore(object);
    // A frame further out needs no request, since the pop that makes it current again drains it.
    if (open == s_current)
        g_deferredActions |= kKvDeferredActionDeleteObjects;
}

KvDeletionFrame *KvDeletionFrameLendParent(KvDeletionFrame *frame) {
    if (frame == nullptr || frame->previous == nullptr)
        return nullptr;
    // The added use belongs to the caller, who must give it back through KvDeletionFrameReleaseUse
    // or KvDeletionFrameSchedule.
    frame->previous->useCount += 1;
    return frame->previous;
}
