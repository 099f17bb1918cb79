// Weak handles and deferred deletion: handles read null as soon as an object
// is gone, and queued objects are freed only when the wait loops that may
// still use them have returned.
#include "tests/support/script_object_support.h"

namespace {

class ObjectHandleTest : public ObjectModelTest {};

// Records its own destruction.
class MortalObject : public ScriptObject {
public:
    // The flag is held by reference and must outlive the object. Clearing it here means that a
    // later true can come only from this object's destructor.
    explicit MortalObject(bool &destroyed, KvObject *owner = nullptr)
        : ScriptObject(kKvObjectTypeButton, "M", owner), m_destroyed(destroyed) {
        m_destroyed = false;
    }
    ~MortalObject() override { m_destroyed = true; }

private:
    bool &m_destroyed;
};

// Neither call frees the object. Afterwards handles read it as gone, while its destructor waits
// for the deletion pool.
void Delete(KvObject *object) {
    object->removeReferences();
    object->scheduleDeletion();
}

TEST_F(ObjectHandleTest, HandlesCountAndOutliveTheirObject) {
    auto *object = new ScriptObject(kKvObjectTypeButton);
    KvObjectHandle *held = nullptr;
    KvObjectHandleAssign(held, object);
    // One reference belongs to the object itself and one to held. Deleting the object drops its
    // own, which leaves 1, so the handle stays readable until it is cleared.
    EXPECT_EQ(held->getReferenceCount(), 2u);
    EXPECT_EQ(held->get(), object);
    delete object;
    EXPECT_FALSE(held->isValid());
    EXPECT_EQ(held->getReferenceCount(), 1u);
    KvObjectHandleClear(held);
    EXPECT_EQ(held, nullptr);

    KvObjectHandle *none = nullptr;
    KvObjectHandle::assign(none, nullptr);
    EXPECT_EQ(KvObjectHandleGet(none), nullptr);
}

TEST_F(ObjectHandleTest, RemovedObjectReadsGoneBeforeItIsFreed) {
    bool destroyed = false;
    auto *object = new MortalObject(destroyed);
    KvAutoObjectHandle handle(object);
    // No frame was pushed here, so the object waits in the queue, with the deferred action
    // flagged, until the explicit drain.
    Delete(object);
    EXPECT_FALSE(handle.isValid());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(KvDeletionPoolQueuedCount(), 1u);
    EXPECT_NE(g_deferredActions & kKvDeferredActionDeleteObjects, 0u);
    KvDeletionPoolDrain();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_deferredActions & kKvDeferredActionDeleteObjects, 0u);
}

TEST_F(ObjectHandleTest, ObjectOfAnInnerLoopWaitsForTheNearestOpenFrame) {
    bool destroyed = false;
    KvDeletionPoolPush(true);
    KvDeletionPoolPush(true);
    // The object is made in the inner frame, which closes before the object is deleted. It must
    // then wait for the outer frame, whose pop frees it.
    auto *object = new MortalObject(destroyed);
    KvDeletionPoolPop(true);
    Delete(object);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(KvDeletionPoolQueuedCount(), 1u);
    KvDeletionPoolPop(true);
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectHandleTest, NonDispatchingWaitsLeaveFramesAlone) {
    bool destroyed = false;
    KvDeletionPoolPush(true);
    auto *object = new MortalObject(destroyed);
    // A push and pop with false open no frame, so this pop doesn't free an object that the
    // enclosing loop may still use.
    KvDeletionPoolPush(false);
    Delete(object);
    KvDeletionPoolPop(false);
    EXPECT_FALSE(destroyed);
    KvDeletionPoolPop(true);
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectHandleTest, DisabledPoolStillQueuesAndDrains) {
    bool destroyed = false;
    KvDeletionPoolDisable();
    KvDeletionPoolPush(true);
    auto *object = new MortalObject(destroyed);
    Delete(object);
    // While the pool is disabled this pop frees nothing. The object stays queued until the pool is
    // enabled and drained.
    KvDeletionPoolPop(true);
    EXPECT_FALSE(destroyed);
    KvDeletionPoolEnable();
    KvDeletionPoolDrain();
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectHandleTest, LentFrameKeepsAnObjectPastItsOwnLoop) {
    bool destroyed = false;
    KvDeletionPoolPush(true);
    auto *object = new MortalObject(destroyed);
    // Lending hands back the object's own frame for the later restore. A second lend returns null,
    // which tells a nested caller that it has nothing to restore.
    KvDeletionFrame *saved = object->lendDeletionFrame();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(object->lendDeletionFrame(), nullptr);
    Delete(object);
    KvDeletionPoolDrain();
    EXPECT_FALSE(destroyed);
    object->restoreDeletionFrame(saved);
    // Restoring the frame does not free the object at once; that is left to the pop of the frame.
    EXPECT_FALSE(destroyed);
    KvDeletionPoolPop(true);
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectHandleTest, LendingWithoutDeletionRestoresTheFrame) {
    KvDeletionPoolPush(true);
    ScriptObject object(kKvObjectTypeButton);
    KvDeletionFrame *own = object.getDeletionFrame();
    KvDeletionFrame *saved = object.lendDeletionFrame();
    EXPECT_EQ(saved, own);
    EXPECT_NE(object.getDeletionFrame(), own);
    object.restoreDeletionFrame(saved);
    EXPECT_EQ(object.getDeletionFrame(), own);
    EXPECT_EQ(object.getInternalFlags() & kKvObjectInternalFrameLent, 0);
    KvDeletionPoolPop(true);
}

TEST_F(ObjectHandleTest, FinalisingFreesWhatIsStillQueued) {
    bool destroyed = false;
    KvDeletionPoolPush(true);
    auto *object = new MortalObject(destroyed);
    // The object's own frame closes before it is deleted, and the frame opened last is not popped.
    // Finalising has to free the object all the same.
    KvDeletionPoolPush(true);
    KvDeletionPoolPop(true);
    KvDeletionPoolPop(true);
    KvDeletionPoolPush(true);
    Delete(object);
    KvDeletionPoolFinalize();
    EXPECT_TRUE(destroyed);
    // The pool is set up again because the fixture's teardown and later tests expect it to exist.
    ASSERT_TRUE(KvDeletionPoolInitialize());
}

} // namespace
