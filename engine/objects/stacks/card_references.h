// One entry of a card's control list: the id of a control of the card's
// stack and a weak handle to it, resolved when first needed. Only ids are
// stored, so a card can be read before its controls and copied by ids.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/io_handle.h"

class KvObject;
class KvObjectHandle;
class KvObjectVisitor;

// Tag byte of a reference record inside a card record.
constexpr uint8_t kKvCardReferenceTag = 7;

class KvCardObjectRef : public KvDLListNode {
public:
    KvCardObjectRef();
    ~KvCardObjectRef() override;

    // The id as a big-endian 32-bit value (after the tag byte).
    KvIoStatus load(KvIoHandle *handle);
    // The tag byte, then the id.
    KvIoStatus save(KvIoHandle *handle);

    void attach(KvObject *card);
    // The control's handle, resolving the id through the card's stack first
    // when none is held; a new reference, or none.
    KvObjectHandle *getObjectHandle();
    // None when the control cannot be resolved or was deleted.
    KvObject *getObject();
    void setObject(KvObject *control);
    // Forgets the resolved control; the next lookup resolves the new id.
    void setId(uint32_t id);
    void clearObject();
    uint32_t getId() const { return m_id; }
    // An entry whose control cannot be resolved answers true.
    bool visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor);

    KvCardObjectRef *next() const { return static_cast<KvCardObjectRef *>(Next()); }
    KvCardObjectRef *prev() const { return static_cast<KvCardObjectRef *>(Prev()); }

private:
    uint32_t m_id;
    KvObjectHandle *m_control;
    KvObjectHandle *m_card;
};
