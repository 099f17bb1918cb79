// The set-up the object pickle fuzz targets share: the foundation on
// halvex-mac's record and stand-in objects whose record is a typed value,
// so the pickle reader runs without the object model; styled text is the
// real holder of paragraphs.
#pragma once

#include <cstdlib>

#include "engine/core/object_pickle.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_values.h"
#include "engine/objects/model/object.h"
#include "engine/text/styled_text.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/platform_record.h"

class FuzzPickleObject : public KvObject {
public:
    bool visitSelf(KvObjectVisitor *) override { return true; }
};

class FuzzPickleObjects : public KvObjectPickleObjects {
public:
    uint32_t getMinimumVersion(KvObject *) override { return kKvStackFileVersion2400; }
    bool collectFonts(KvObject *, uint32_t, KvStackFileContext &) override { return true; }
    KvIoStatus save(KvObject *object, uint32_t part, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &context) override {
        if (dynamic_cast<KvStyledText *>(object) != nullptr)
            return object->save(handle, part, false, version, context);
        return kKvIoStatusError;
    }
    KvObject *createForTag(uint8_t tag) override {
        if (tag == kKvObjectTagStyledText)
            return new KvStyledText();
        return tag == kKvObjectTagButton || tag == kKvObjectTagField ? new FuzzPickleObject() : nullptr;
    }
    KvIoStatus load(KvObject *object, uint8_t tag, KvIoHandle *handle, uint32_t version,
                    KvStackFileContext &context) override {
        if (tag == kKvObjectTagStyledText)
            return object->load(handle, version, context);
        KvAutoValue value;
        return KvIoReadValue(value.OutRef(), handle, context.read);
    }
    void attachFieldTexts(KvObject *, KvObject *) override {}
    void destroy(KvObject *object) override { delete object; }
};

inline void FuzzPickleInitialize() {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    g_objectPickleObjects = new FuzzPickleObjects();
}

// Destroys every object of a list the reader returned.
inline void FuzzPickleDestroy(KvObject *objects) {
    while (objects != nullptr) {
        KvObject *object = objects;
        KvDLListRemove(object, objects);
        g_objectPickleObjects->destroy(object);
    }
}
