/*
 * Keeps one list of timed messages sorted by due time and runs the screen's timers and script
 * messages from it. The screen's add methods insert entries, the cancel methods remove them, and
 * handlePendingMessages takes due ones from the front and delivers them. Entries are moved as raw
 * bytes, so a move changes no reference count; whoever takes an entry out must release it. Engine
 * timers carry id 0 and script messages a counted id, and that id decides what may run while
 * messages are not being dispatched.
 */
#include "engine/core/pending_messages.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/core/number_text.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

// Name and parameters are nulled after release, so the entry holds no stale pointers.
void KvPendingMessageRelease(KvPendingMessage &x_entry) {
    KvObjectHandleClear(x_entry.object);
    KvValueRelease(x_entry.message);
    x_entry.message = nullptr;
    KvMessageParameterListFree(x_entry.parameters);
    x_entry.parameters = nullptr;
}

bool KvPendingMessageList::reserveOneMore() {
    if (m_count < m_capacity)
        return true;
    // Doubling keeps a long list from being copied on every insertion.
    uint32_t capacity = m_capacity < 8 ? 8 : m_capacity * 2;
    // The reallocation works on a copy of the pointer, so a failure leaves the list and its
    // entries as they were.
    void *block = m_entries;
    if (!KvMemoryReallocate(block, capacity * sizeof(KvPendingMessage), &block))
        return false;
    m_entries = static_cast<KvPendingMessage *>(block);
    m_capacity = capacity;
    return true;
}

// The parameters belong to the list from the call on, even when it fails, so the caller must not
// touch them afterwards.
void KvPendingMessageList::insert(KvObject *object, KvNameRef message, double time,
                                  KvMessageParameter *parameters, uint32_t id) {
    if (!reserveOneMore()) {
        KvMessageParameterListFree(parameters);
        return;
    }
    // The first entry due later than the time.
    uint32_t index = 0;
    uint32_t end = m_count;
    // Binary search for the first later entry. For time 2 in 1, 2, 2, 5 the middle is 2, then 3,
    // and the index ends at 3, behind the equal times.
    while (index < end) {
        uint32_t middle = index + (end - index) / 2;
        if (m_entries[middle].time <= time)
            index = middle + 1;
        else
            end = middle;
    }
    memmove(&m_entries[index + 1], &m_entries[index], (m_count - index) * sizeof(KvPendingMessage));
    KvPendingMessage &entry = m_entries[index];
    // The slot still holds the bytes of the entry just moved up, or raw memory, so it must be null
    // before the handle is assigned.
    entry.object = nullptr;
    KvObjectHandleAssign(entry.object, object);
    entry.message = message != nullptr ? static_cast<KvNameRef>(KvValueRetain(message)) : nullptr;
    entry.time = time;
    entry.parameters = parameters;
    entry.id = id;
    m_count += 1;
}

// Searches forward only, so the new time must not be earlier than that of the entry before it.
// Moving index 0 of 1, 3, 5 to time 3 gives 3, 3, 5 and answers 1. No references change hands.
uint32_t KvPendingMessageList::reschedule(uint32_t index, double time) {
    KvPendingMessage entry = m_entries[index];
    uint32_t target = index;
    while (target + 1 < m_count && m_entries[target + 1].time <= time)
        target += 1;
    memmove(&m_entries[index], &m_entries[index + 1], (target - index) * sizeof(KvPendingMessage));
    entry.time = time;
    m_entries[target] = entry;
    return target;
}

// The index must be below the count. The gap is closed at once, so indexes behind it shift down by
// one.
KvPendingMessage KvPendingMessageList::take(uint32_t index) {
    KvPendingMessage entry = m_entries[index];
    memmove(&m_entries[index], &m_entries[index + 1], (m_count - index - 1) * sizeof(KvPendingMessage));
    m_count -= 1;
    return entry;
}

void KvPendingMessageList::removeAt(uint32_t index) {
    KvPendingMessage entry = take(index);
    KvPendingMessageRelease(entry);
}

namespace {

bool ParameterHolds(const KvMessageParameter *parameters, KvValueRef value) {
    if (parameters == nullptr || parameters->value == nullptr)
        return false;
    return KvValueIsEqualTo(parameters->value, value);
}

} // namespace

// A null name or parameter matches anything, and a parameter is compared with the entry's first
// one only. Entries whose object has gone are dropped whatever was asked for; those that never had
// an object go only with dropObjectless.
void KvPendingMessageList::removeMatching(KvObject *object, KvNameRef message, KvValueRef parameter,
                                          bool dropObjectless) {
    uint32_t index = 0;
    while (index < m_count) {
        const KvPendingMessage &entry = m_entries[index];
        KvObject *target = KvObjectHandleGet(entry.object);
        bool dead = entry.object != nullptr ? target == nullptr : dropObjectless;
        bool matches = target != nullptr && target == object &&
                       (message == nullptr ||
                        (entry.message != nullptr && KvNameIsEqualToCaseless(entry.message, message))) &&
                       (parameter == nullptr || ParameterHolds(entry.parameters, parameter));
        // After a removal the next entry stands at this index, so the index advances only when the
        // entry stays.
        if (dead || matches)
            removeAt(index);
        else
            index += 1;
    }
}

void KvPendingMessageList::removeFirstWithId(uint32_t id) {
    for (uint32_t index = 0; index < m_count; index++) {
        if (m_entries[index].id == id) {
            removeAt(index);
            return;
        }
    }
}

void KvPendingMessageList::clear() {
    // Removing from the back leaves nothing to move each time. The last id is kept, so ids go on
    // counting after a clear.
    while (m_count > 0)
        removeAt(m_count - 1);
    KvMemoryDeallocate(m_entries);
    m_entries = nullptr;
    m_capacity = 0;
}

// --- the display device's operations ---

void KvScreen::addTimer(KvObject *object, KvNameRef message, uint32_t delayMs) {
    // Any earlier entry of this object and name goes first, whatever its parameter, so setting a
    // timer again replaces it instead of adding a second.
    m_messages.removeMatching(object, message, nullptr, true);
    m_messages.insert(object, message, currentTime() + delayMs / 1000.0, nullptr, 0);
}

void KvScreen::addTimerWithParameter(KvObject *object, KvNameRef message, KvValueRef parameter, uint32_t delayMs) {
    // Only an entry with an equal first parameter is replaced, so one name can have several timers
    // running with different parameters.
    cancelMessage(object, message, parameter);
    KvMessageParameter *parameters = KvMessageParameterCreate(parameter);
    if (parameters == nullptr)
        return;
    m_messages.insert(object, message, currentTime() + delayMs / 1000.0, parameters, 0);
}

void KvScreen::cancelMessage(KvObject *object, KvNameRef message, KvValueRef parameter) {
    m_messages.removeMatching(object, message, parameter, false);
}

void KvScreen::cancelMessageById(uint32_t id) {
    m_messages.removeFirstWithId(id);
}

void KvScreen::addMessage(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters) {
    m_messages.insert(object, message, time, parameters, m_messages.takeNextId());
}

void KvScreen::addMessageWithArgs(KvObject *object, KvNameRef message, KvStringRef first, KvStringRef second) {
    KvMessageParameter *parameters = nullptr;
    if (first != nullptr) {
        parameters = KvMessageParameterCreate(first);
        if (parameters == nullptr)
            return;
        // A second argument counts only when there is a first. If it cannot be created, the list
        // made so far is freed here, because no one else owns it yet.
        if (second != nullptr) {
            parameters->next = KvMessageParameterCreate(second);
            if (parameters->next == nullptr) {
                KvMessageParameterListFree(parameters);
                return;
            }
        }
    }
    m_messages.insert(object, message, currentTime(), parameters, m_messages.takeNextId());
}

bool KvScreen::sendInTime(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters) {
    // Engine timers count towards the limit too. A list of exactly 65534 entries still takes one
    // more.
    if (m_messages.count() > kKvPendingMessageLimit) {
        KvMessageParameterListFree(parameters);
        return false;
    }
    addMessage(object, message, time, parameters);
    KvStringRef text = nullptr;
    // The last id is the one addMessage has just taken. If its text cannot be made the message is
    // queued all the same, so the answer stays true.
    if (!KvStringFormat(text, "%u", m_messages.lastId()))
        return true;
    KvEngineResultSet(text);
    KvValueRelease(text);
    return true;
}

// Writes one line per script message as id, time, name and the object's long id, in due order.
// Engine timers and entries whose object has gone are left out.
bool KvScreen::listMessages(KvExecutionContext &ctxt, KvStringRef &r_list) {
    KvStringRef list = nullptr;
    if (!KvStringCreateMutable(0, list))
        return false;
    bool first = true;
    for (uint32_t index = 0; index < m_messages.count(); index++) {
        const KvPendingMessage &entry = m_messages.at(index);
        KvObject *object = KvObjectHandleGet(entry.object);
        if (entry.id == 0 || object == nullptr)
            continue;
        // Both start as null because the chain below may stop before it fills them.
        KvStringRef time = nullptr;
        KvStringRef id = nullptr;
        bool ok = KvRealFormatAsString(entry.time, ctxt.numberFormatWidth, ctxt.numberFormatTrailing,
                                       ctxt.numberFormatForce, time) &&
                  object->getLongId(id) &&
                  KvStringAppendFormat(list, first ? "%u,%@,%@,%@" : "\n%u,%@,%@,%@", entry.id, time,
                                       entry.message != nullptr ? KvNameGetString(entry.message) : kKvEmptyString,
                                       id);
        KvValueRelease(time);
        KvValueRelease(id);
        if (!ok) {
            KvValueRelease(list);
            return false;
        }
        // Cleared only after a line was written, so skipped entries leave no empty lines.
        first = false;
    }
    return KvStringCopyAndRelease(list, r_list);
}

// Delivers at most one due message per call, then steps the moves, polls the sockets and lowers
// x_wake to the earliest time something needs attention. Without dispatching, script messages are
// passed over and stay queued, idle timers are put off, and other engine timers still run.
bool KvScreen::handlePendingMessages(double &x_now, double &x_wake, bool dispatching) {
    bool handled = false;
    uint32_t index = 0;
    while (index < m_messages.count()) {
        const KvPendingMessage &entry = m_messages.at(index);
        // The list is sorted, so nothing behind this entry is due either.
        if (entry.time > x_now)
            break;
        bool isIdle = entry.id == 0 && entry.message != nullptr &&
                      KvNameIsEqualToCaseless(entry.message, g_idleName);
        if (!dispatching && entry.id != 0) {
            index += 1;
            continue;
        }
        // With a rate of 200 and x_now at 10.0 the idle timer becomes due again at 10.2.
        if (!dispatching && isIdle) {
            // Go on with the entry that followed it, which now stands at
            // the index unless the timer stayed there.
            if (m_messages.reschedule(index, x_now + g_idleRate / 1000.0) == index)
                index += 1;
            continue;
        }
        // The entry leaves the list before delivery, because the handler may add or cancel
        // messages and so shift indexes or move the array.
        KvPendingMessage taken = m_messages.take(index);
        KvObject *object = KvObjectHandleGet(taken.object);
        if (object != nullptr) {
            KvLockState state;
            KvLockStateSave(state);
            KvLockStateReset(false);
            // The object takes the parameters over and frees them.
            KvMessageParameter *parameters = taken.parameters;
            // Cleared so that the release below does not free them a second time.
            taken.parameters = nullptr;
            object->deliverTimerMessage(taken.message, parameters);
            state.restore();
        }
        KvPendingMessageRelease(taken);
        // The handler may have run for a while, so the moves and sockets get a fresh time.
        x_now = currentTime();
        handled = true;
        break;
    }
    if (m_moves != nullptr)
        stepMoves(x_now, x_wake);
    double socketWake = KvSocketsPoll(x_now);
    if (socketWake < x_wake)
        x_wake = socketWake;
    // Without dispatching, a script message at the front cannot run; its due time must not shorten
    // the wait, or the caller would wake for nothing.
    if (m_messages.count() > 0 && (dispatching || m_messages.at(0).id == 0) && m_messages.at(0).time < x_wake)
        x_wake = m_messages.at(0).time;
    return handled;
}
