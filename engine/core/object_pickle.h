// Object pickles: the clipboard form of copied objects. One block per
// object, "ZORA2700" with sections for 2700, 5500 and 7000 when the object
// fits 7000, else "ZORA8100" with one section; a reader keeps the newest
// section it can read.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "foundation/kv_base.h"

class KvObject;

// What pickles ask of objects; the object model installs it.
class KvObjectPickleObjects {
public:
    // The lowest version able to hold the object.
    virtual uint32_t getMinimumVersion(KvObject *object) = 0;
    // Fills the context's font table from the object and part.
    virtual bool collectFonts(KvObject *object, uint32_t part, KvStackFileContext &context) = 0;
    // The record starting with its tag byte; a card also writes the
    // controls it references.
    virtual KvIoStatus save(KvObject *object, uint32_t part, KvIoHandle *handle, uint32_t version,
                            KvStackFileContext &context) = 0;
    // A new object for a record tag (3 a stack, 25 styled text); none for an
    // unknown tag.
    virtual KvObject *createForTag(uint8_t tag) = 0;
    // The record after its tag; a card then reads its referenced controls.
    virtual KvIoStatus load(KvObject *object, uint8_t tag, KvIoHandle *handle, uint32_t version,
                            KvStackFileContext &context) = 0;
    // Attaches each unshared field text to the target stack's current card
    // (card id 0 when the object is a card).
    virtual void attachFieldTexts(KvObject *object, KvObject *targetStack) = 0;
    virtual void destroy(KvObject *object) = 0;

protected:
    virtual ~KvObjectPickleObjects() = default;
};

// None until the object model installs it: writes fail and reads give none.
extern KvObjectPickleObjects *g_objectPickleObjects;

struct KvObjectPickle;

// A writer; none when memory runs out.
KvObjectPickle *KvObjectPickleCreate(bool multiVersion);
// Appends one block; a failure marks the writer failed.
void KvObjectPickleWrite(KvObjectPickle *writer, KvObject *object, uint32_t part);
// The bytes written (none when the writer failed); frees the writer.
bool KvObjectPickleFinish(KvObjectPickle *writer, KvDataRef &r_data);
// One "ZORA8100" block.
bool KvObjectPickleEncode(KvObject *object, uint32_t part, KvDataRef &r_data);

// The objects of every block in order, linked in one circular list whose
// head is given; false (nothing kept) when any block is damaged or the data
// is empty.
bool KvObjectPickleRead(KvDataRef data, KvObject *targetStack, KvObject *&r_objects);
// The same over raw bytes.
bool KvObjectPickleReadBytes(const void *bytes, uint32_t length, KvObject *targetStack, KvObject *&r_objects);

KvIoStatus KvObjectPickleWriteSection(KvIoHandle *handle, uint32_t version, KvObject *object, uint32_t part);
KvIoStatus KvObjectPickleReadSection(KvIoHandle *handle, uint32_t version, KvObject *targetStack,
                                     KvObject *&r_object);
