// Lists of control ids and names that card and group accessors answer.
#include <new>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_properties.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_value.h"

namespace {

// Walks the circular list once from first; false stops the walk.
template <typename Visit>
void ForEachChosen(KvObject *first, bool includeAll, uint32_t cardId, Visit visit) {
    // The test comes after the step, so first is visited although it is also the end mark: a list
    // of one object is visited once, a null first not at all. Without includeAll the filter
    // applies to cards only; other types pass.
    KvObject *object = first;
    do {
        if (object == nullptr)
            return;
        bool chosen = includeAll || object->getType() != kKvObjectTypeCard ||
                      static_cast<KvCard *>(object)->matchesFilter(cardId, false);
        if (chosen && !visit(object))
            return;
        object = static_cast<KvObject *>(object->Next());
    } while (object != first);
}

} // namespace

bool KvObjectCollectIds(KvExecutionContext &context, KvObject *first, bool includeAll, uint32_t cardId,
                        uint32_t &r_count, uint32_t *&r_ids) {
    std::vector<uint32_t> ids;
    ForEachChosen(first, includeAll, cardId, [&](KvObject *object) {
        ids.push_back(object->getId());
        return true;
    });
    r_count = uint32_t(ids.size());
    r_ids = nullptr;
    // An empty result is a success with a null array, unlike a failed allocation, which also gives
    // null but sets the error status.
    if (ids.empty())
        return true;
    // nothrow makes a failed allocation come back as null, so that it can be reported through the
    // context.
    r_ids = new (std::nothrow) uint32_t[ids.size()];
    if (r_ids == nullptr) {
        r_count = 0;
        context.status = kKvEngineStatusError;
        return false;
    }
    for (size_t i = 0; i < ids.size(); i++)
        r_ids[i] = ids[i];
    return true;
}

bool KvObjectCollectShortNames(KvExecutionContext &context, KvObject *first, bool includeAll, uint32_t cardId,
                               uint32_t &r_count, KvStringRef *&r_names) {
    std::vector<KvStringRef> names;
    bool made = true;
    ForEachChosen(first, includeAll, cardId, [&](KvObject *object) {
        KvStringRef name = nullptr;
        // made carries a failure out of the walk: returning it as false stops ForEachChosen at
        // that object.
        made = object->formatNameProperty(kKvNameCodeShortName, name);
        if (made)
            names.push_back(name);
        return made;
    });
    r_count = 0;
    r_names = nullptr;
    if (made && !names.empty()) {
        r_names = new (std::nothrow) KvStringRef[names.size()];
        made = r_names != nullptr;
    }
    if (!made) {
        // The names gathered before the failure have no other holder, so they are released here.
        // On success their references pass to the caller with the array.
        for (KvStringRef name : names)
            KvValueRelease(name);
        context.status = kKvEngineStatusError;
        return false;
    }
    for (size_t i = 0; i < names.size(); i++)
        r_names[i] = names[i];
    // Set last, so that each failure path leaves the count at 0 and the array null.
    r_count = uint32_t(names.size());
    return true;
}
