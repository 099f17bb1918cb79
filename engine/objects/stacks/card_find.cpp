// The card's share of the find command: searching its fields in order.
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"

namespace {

bool UnderDontSearchGroup(KvObject *field) {
    for (KvObject *owner = field->getParent(); owner != nullptr && owner->getType() == kKvObjectTypeGroup;
         owner = owner->getParent())
        if (owner->getFlag(kKvGroupFlagDontSearch))
            return true;
    return false;
}

} // namespace

bool KvCard::searchFields(KvExecutionContext &context, uint32_t mode, KvStringRef text, bool continuing) {
    if (getFlag(kKvObjectFlagDontSearch))
        return false;
    checkObjectReferences();
    uint32_t count = 0;
    countChildren(kKvObjectTypeField, nullptr, count);
    KvObject *last = continuing ? KvObjectHandleGet(g_foundField) : nullptr;
    // The search resumes at the field of the last match when it is here.
    uint32_t first = 1;
    for (uint32_t n = 1; last != nullptr && n <= count; n++)
        if (getNthChild(n, kKvObjectTypeField, 0) == last)
            first = n;
    for (uint32_t n = first; n <= count; n++) {
        KvField *field = KvFieldCast(getNthChild(n, kKvObjectTypeField, 0));
        if (field == nullptr || UnderDontSearchGroup(field))
            continue;
        // Only the field of the last match resumes after it.
        if (field != last && KvObjectHandleGet(g_foundField) == field)
            field->clearFound();
        if (field->find(context, getId(), mode, text, true))
            return true;
    }
    return false;
}
