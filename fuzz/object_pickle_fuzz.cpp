// Feeds arbitrary bytes to the object pickle reader: block headers, lengths,
// the sections of multi-version blocks and their font tables, over objects
// whose record is a typed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/object_pickle.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_values.h"
#include "engine/objects/object.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"

namespace {

class FuzzObject : public KvObject {
public:
    bool visitSelf(KvObjectVisitor *) override { return true; }
};

class FuzzObjects : public KvObjectPickleObjects {
public:
    uint32_t getMinimumVersion(KvObject *) override { return kKvStackFileVersion2400; }
    bool collectFonts(KvObject *, uint32_t, KvStackFileContext &) override { return true; }
    KvIoStatus save(KvObject *, uint32_t, KvIoHandle *, uint32_t, KvStackFileContext &) override {
        return kKvIoStatusError;
    }
    KvObject *createForTag(uint8_t tag) override {
        return tag == kKvObjectTagButton || tag == kKvObjectTagField ? new FuzzObject() : nullptr;
    }
    KvIoStatus load(KvObject *, uint8_t, KvIoHandle *handle, uint32_t, KvStackFileContext &context) override {
        KvAutoValue value;
        return KvIoReadValue(value.OutRef(), handle, context.read);
    }
    void attachFieldTexts(KvObject *, KvObject *) override {}
    void destroy(KvObject *object) override { delete object; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    g_objectPickleObjects = new FuzzObjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvObject *objects = nullptr;
    if (KvObjectPickleReadBytes(data, uint32_t(size), nullptr, objects)) {
        while (objects != nullptr) {
            KvObject *object = objects;
            KvDLListRemove(object, objects);
            g_objectPickleObjects->destroy(object);
        }
    }
    KvErrorRef pending = nullptr;
    if (KvErrorCatch(pending))
        KvValueRelease(pending);
    return 0;
}
