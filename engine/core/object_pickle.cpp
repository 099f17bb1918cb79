// Object pickles: writing each object as one block of sections, and reading
// blocks back, keeping the newest section a block offers.
#include "engine/core/object_pickle.h"

#include <cstdlib>
#include <new>

#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object.h"
#include "foundation/kv_data.h"
#include "foundation/platform_record.h"

KvObjectPickleObjects *g_objectPickleObjects = nullptr;

// Header and length word before a block's sections.
static const uint32_t kBlockHeaderLength = kKvStackFileHeaderLength + 4;

// The writer owns its handle from KvObjectPickleCreate until KvObjectPickleFinish, which frees
// both, so no pointer to it may be used after that.
struct KvObjectPickle {
    KvIoHandle *handle;
    bool multiVersion;
    // Sticky: once set, later writes do nothing and the finish step gives no data, so a
    // half-written block never reaches the caller.
    bool failed;
};

KvObjectPickle *KvObjectPickleCreate(bool multiVersion) {
    KvIoHandle *handle = KvIoHandleCreateForWriting();
    if (handle == nullptr)
        return nullptr;
    KvObjectPickle *writer = new (std::nothrow) KvObjectPickle{handle, multiVersion, false};
    // With no writer to own it, the handle has to be closed here or it would leak.
    if (writer == nullptr)
        KvIoHandleClose(handle);
    return writer;
}

// A section is the charset byte, the font table, the object's record and an end tag.
// KvObjectPickleReadSection consumes them in the same order, so a change to one needs the same
// change in the other.
KvIoStatus KvObjectPickleWriteSection(KvIoHandle *handle, uint32_t version, KvObject *object, uint32_t part) {
    if (g_objectPickleObjects == nullptr)
        return kKvIoStatusError;
    KvStackFileContext context;
    // True for the 2700 and 5500 sections, false for 7000 and 8100.
    context.cutLongTexts = version < kKvStackFileVersion7000;
    KvIoStatus status = KvIoWriteUInt8(KvPlatformRecordGet().stackFileCharset, handle);
    // Fonts are collected first because the table goes out ahead of the record, and the record is
    // saved with the same context.
    if (status == kKvIoStatusNormal && !g_objectPickleObjects->collectFonts(object, part, context))
        status = kKvIoStatusError;
    if (status == kKvIoStatusNormal)
        status = KvFontTableWrite(context.fontTable, handle, version);
    if (status == kKvIoStatusNormal)
        status = g_objectPickleObjects->save(object, part, handle, version, context);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(kKvObjectTagEnd, handle);
    // Failures above fall through on the status instead of returning, so the font table is cleared
    // on those paths too.
    KvFontTableClear(context.fontTable);
    return status;
}

// Writes the header, a zero length word and the sections, then goes back and fills in the length.
// The caller must have checked g_objectPickleObjects, which is used here without a test.
static KvIoStatus WriteBlock(KvIoHandle *handle, bool multiVersion, KvObject *object, uint32_t part) {
    // An object whose minimum is exactly 7000 still gets three sections; one needing anything
    // higher gets the single 8100 section even from a multi-version writer.
    bool threeSections = multiVersion && g_objectPickleObjects->getMinimumVersion(object) <= kKvStackFileVersion7000;
    const char *header;
    uint32_t headerLength;
    KvStackFileGetHeader(threeSections ? kKvStackFileVersion2700 : kKvStackFileVersion8100, header, headerLength);
    KvIoStatus status = KvIoWriteBytes(header, headerLength, handle);
    // Placeholder: the length is unknown until the sections have been written.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(0, handle);
    // The first byte after the length word, so the word itself sits at start - 4.
    int64_t start = KvIoHandleTell(handle);
    if (threeSections) {
        static const uint32_t kVersions[] = {kKvStackFileVersion2700, kKvStackFileVersion5500,
                                             kKvStackFileVersion7000};
        // Oldest first, as ReadBlock expects: it reads the section matching the header, then tries
        // 5500 and 7000.
        for (uint32_t version : kVersions)
            if (status == kKvIoStatusNormal)
                status = KvObjectPickleWriteSection(handle, version, object, part);
    } else if (status == kKvIoStatusNormal) {
        status = KvObjectPickleWriteSection(handle, kKvStackFileVersion8100, object, part);
    }
    int64_t end = KvIoHandleTell(handle);
    // The lower bound on start keeps start - 4 from going negative, and the upper limit keeps the
    // length within a signed 32-bit value.
    if (status != kKvIoStatusNormal || start < 4 || end < start || end - start > INT32_MAX)
        return kKvIoStatusError;
    uint32_t length = uint32_t(end - start);
    // Big-endian, as ReadBigEndian32 takes it: a length of 0x00012345 becomes 00 01 23 45.
    uint8_t word[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    return KvIoHandleWriteAt(word, 4, uint32_t(start - 4), handle);
}

void KvObjectPickleWrite(KvObjectPickle *writer, KvObject *object, uint32_t part) {
    if (writer == nullptr || writer->failed)
        return;
    // The null tests must come first, since WriteBlock uses both pointers at once.
    if (g_objectPickleObjects == nullptr || object == nullptr ||
        WriteBlock(writer->handle, writer->multiVersion, object, part) != kKvIoStatusNormal)
        writer->failed = true;
}

bool KvObjectPickleFinish(KvObjectPickle *writer, KvDataRef &r_data) {
    if (writer == nullptr)
        return false;
    void *buffer = nullptr;
    uint32_t length = 0;
    // The buffer is taken even from a failed writer, so that it is freed below in either case.
    bool taken = KvIoHandleTakeBuffer(writer->handle, buffer, length) == kKvIoStatusNormal;
    bool made = taken && !writer->failed &&
                KvDataCreateWithBytes(static_cast<const uint8_t *>(buffer), length, r_data);
    free(buffer);
    delete writer;
    return made;
}

bool KvObjectPickleEncode(KvObject *object, uint32_t part, KvDataRef &r_data) {
    KvObjectPickle *writer = KvObjectPickleCreate(false);
    if (writer == nullptr)
        return false;
    // A failed write needs no test here, because the finish step reports it and frees the writer.
    KvObjectPickleWrite(writer, object, part);
    return KvObjectPickleFinish(writer, r_data);
}

// --- reading -----------------------------------------------------------------------

KvIoStatus KvObjectPickleReadSection(KvIoHandle *handle, uint32_t version, KvObject *targetStack,
                                     KvObject *&r_object) {
    // Cleared first, so every failure below leaves the caller with no object.
    r_object = nullptr;
    if (g_objectPickleObjects == nullptr)
        return kKvIoStatusError;
    KvStackFileContext context;
    uint8_t charset, tag, end;
    KvIoStatus status = KvIoReadUInt8(charset, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The charset byte decides how the rest is read, so the state must exist before the font table
    // is loaded.
    context.read = KvStackFileReadState::ForFileCharset(charset);
    status = KvFontTableRead(context.fontTable, handle, version, context.read);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt8(tag, handle);
    // The tag is consumed here, which is why load receives it as an argument. An earlier read
    // failure takes the same null path as an unknown tag.
    KvObject *object = status == kKvIoStatusNormal ? g_objectPickleObjects->createForTag(tag) : nullptr;
    if (object == nullptr) {
        KvFontTableClear(context.fontTable);
        return kKvIoStatusError;
    }
    status = g_objectPickleObjects->load(object, tag, handle, version, context);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt8(end, handle);
    // A record that load read too short or too long usually shows up here, as the next byte is
    // then not the end tag.
    if (status == kKvIoStatusNormal && end != kKvObjectTagEnd)
        status = kKvIoStatusError;
    KvFontTableClear(context.fontTable);
    if (status != kKvIoStatusNormal) {
        g_objectPickleObjects->destroy(object);
        return status;
    }
    // Done only once the whole section has checked out, so a damaged one never touches the target
    // stack.
    g_objectPickleObjects->attachFieldTexts(object, targetStack);
    r_object = object;
    return kKvIoStatusNormal;
}

// The casts come before the shifts, so a first byte of 0x80 or more does not shift into the sign
// bit of an int.
static uint32_t ReadBigEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// One block's object: its first section, then for a multi-version block the
// later sections while they read.
static KvObject *ReadBlock(const uint8_t *bytes, uint32_t length, uint32_t version, KvObject *targetStack) {
    // The reader gets this block's bytes alone, so a section cannot run on into the next block.
    KvIoHandle *reader = KvIoHandleCreateForReading(bytes, length);
    if (reader == nullptr)
        return nullptr;
    KvObject *object = nullptr;
    if (KvObjectPickleReadSection(reader, version, targetStack, object) == kKvIoStatusNormal &&
        version == kKvStackFileVersion2700) {
        static const uint32_t kLaterVersions[] = {kKvStackFileVersion5500, kKvStackFileVersion7000};
        for (uint32_t later : kLaterVersions) {
            KvObject *newer = nullptr;
            // A later section that fails does not fail the block: the loop ends and the object
            // from the last good section is kept.
            if (KvObjectPickleReadSection(reader, later, targetStack, newer) != kKvIoStatusNormal)
                break;
            // The older object goes only after its replacement has loaded.
            g_objectPickleObjects->destroy(object);
            object = newer;
        }
    }
    KvIoHandleClose(reader);
    return object;
}

static void DestroyList(KvObject *&x_list) {
    while (x_list != nullptr) {
        KvObject *object = x_list;
        // Unlinked before it is destroyed, so the list head never points at a dead object.
        KvDLListRemove(object, x_list);
        g_objectPickleObjects->destroy(object);
    }
}

bool KvObjectPickleReadBytes(const void *data, uint32_t length, KvObject *targetStack, KvObject *&r_objects) {
    r_objects = nullptr;
    if (g_objectPickleObjects == nullptr || data == nullptr || length == 0)
        return false;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // Built locally and handed over only when every block has been read.
    KvObject *list = nullptr;
    uint32_t offset = 0;
    while (offset < length) {
        uint32_t remaining = length - offset;
        uint32_t version = 0;
        // The size test comes first, so the header and the length word are read only when both lie
        // inside the data.
        if (remaining < kBlockHeaderLength ||
            !KvStackFileParseVersion(reinterpret_cast<const char *>(bytes + offset), version) ||
            version < kKvStackFileVersion2700 || version > kKvStackFileVersion8100) {
            DestroyList(list);
            return false;
        }
        uint32_t blockLength = ReadBigEndian32(bytes + offset + kKvStackFileHeaderLength);
        // Compared by subtraction because offset plus a damaged length such as 0xFFFFFFFF could
        // wrap around and pass.
        if (blockLength > remaining - kBlockHeaderLength) {
            DestroyList(list);
            return false;
        }
        KvObject *object = ReadBlock(bytes + offset + kBlockHeaderLength, blockLength, version, targetStack);
        if (object == nullptr) {
            DestroyList(list);
            return false;
        }
        KvDLListAppend(object, list);
        // Cannot pass the end after the test above, and moves by at least the header length, so
        // the loop finishes.
        offset += kBlockHeaderLength + blockLength;
    }
    r_objects = list;
    return true;
}

bool KvObjectPickleRead(KvDataRef data, KvObject *targetStack, KvObject *&r_objects) {
    if (data == nullptr)
        return false;
    return KvObjectPickleReadBytes(KvDataGetBytePtr(data), KvDataGetLength(data), targetStack, r_objects);
}
