// The display device's pending messages: engine timers (id 0) and script
// messages sent in time (ids from 1), kept sorted by due time so that the
// wait loop only looks at the front.
#pragma once

#include <cstdint>

#include "engine/objects/model/object_interface.h"
#include "foundation/kv_base.h"

struct KvPendingMessage {
    KvObjectHandle *object;  // retained, or none
    KvNameRef message;       // retained, or none
    double time;             // due, in seconds of the system clock
    KvMessageParameter *parameters;  // owned, or none
    uint32_t id;             // 0 for an engine timer
};

// Script messages beyond this count are refused.
constexpr uint32_t kKvPendingMessageLimit = 65534;

class KvPendingMessageList {
public:
    KvPendingMessageList() = default;
    KvPendingMessageList(const KvPendingMessageList &) = delete;
    KvPendingMessageList &operator=(const KvPendingMessageList &) = delete;
    ~KvPendingMessageList() { clear(); }

    uint32_t count() const { return m_count; }
    const KvPendingMessage &at(uint32_t index) const { return m_entries[index]; }

    // Before the first entry due later, so equal times keep their order. The
    // object and name are retained, the parameters pass to the list (and are
    // freed when memory runs out).
    void insert(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters, uint32_t id);
    // The next script message id: 1 first, never reused.
    uint32_t takeNextId() { return ++m_lastId; }
    uint32_t lastId() const { return m_lastId; }

    // Moves the entry behind every later one due no later than the time;
    // answers its new index.
    uint32_t reschedule(uint32_t index, double time);
    // Hands the entry's object, name and parameters to the caller.
    KvPendingMessage take(uint32_t index);
    void removeAt(uint32_t index);

    // Drops the object's entries (of the name, and holding the first
    // parameter, when given) together with those whose object is gone or
    // was never given.
    void removeMatching(KvObject *object, KvNameRef message, KvValueRef parameter, bool dropObjectless);
    void removeFirstWithId(uint32_t id);
    void clear();

private:
    bool reserveOneMore();

    KvPendingMessage *m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_lastId = 0;
};

// Frees what an entry taken from the list still holds.
void KvPendingMessageRelease(KvPendingMessage &x_entry);
