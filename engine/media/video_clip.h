// The video clip: a movie file's bytes kept inside a stack, with the scale
// and frame rate a player is to show it at. The engine never decodes the
// bytes; they are stored in the stack file and read back as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/model/object.h"

// Bits of the object flags the clip gives meaning to.
enum : uint32_t {
    kKvVideoClipFlagFrameRate = 0x4000,
    kKvVideoClipFlagScale = 0x8000,
    kKvVideoClipFlagDontRefresh = 0x10000,
};

extern const KvPropertyTable kKvVideoClipPropertyTable;

class KvVideoClip : public KvObject {
public:
    KvVideoClip();
    // Scale, frame rate and the bytes.
    KvVideoClip(const KvVideoClip &source);
    ~KvVideoClip() override;

    uint32_t getType() override { return kKvObjectTypeVideoClip; }
    const char *getTypeString() override { return "videoclip"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    // Takes the clip out of its stack's list ("deleteVideoclip" first).
    bool deleteObject() override;

    // Takes a copy of the bytes; false (the clip unchanged) when out of
    // memory or beyond 32 bits.
    bool setData(const uint8_t *bytes, size_t count);
    // A movie file's bytes, the clip named after the path's last component
    // (no path: the name is left); false (the clip unchanged) as setData.
    bool import(KvStringRef path, const uint8_t *bytes, size_t count);

    // The bytes in a new temporary file; false without bytes or when the
    // file cannot be made or written (nothing is left behind then).
    bool writeTemporaryFile(KvStringRef &r_path);

    double scale = 1.0;
    uint16_t frameRate = 0;
    uint8_t *data = nullptr;
    uint32_t size = 0;
};

KvVideoClip *KvVideoClipCast(KvObject *object);
// The bytes of a clip in a new temporary file, as writeTemporaryFile.
bool KvVideoClipWriteTemporaryFile(const uint8_t *bytes, uint32_t count, KvStringRef &r_path);
