// Images and clips by name across the open stacks, and the images made from
// the contents of URLs named where an image is expected (an image source in
// field text, an icon): each URL is fetched once and its image kept here
// while something shows it.
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/url_path.h"
#include "engine/media/image.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

std::vector<KvImage *> g_urlImages;

bool NameIsUrl(KvNameRef name) {
    KvStringRef text = KvNameGetString(name);
    uint32_t length = KvStringGetLength(text);
    for (uint32_t i = 0; i < length; i++)
        if (KvStringGetCharAtIndex(text, i) == ':')
            return true;
    return false;
}

// The kept image of the URL; images nothing shows any more go on the way.
KvImage *FindUrlImage(KvNameRef name) {
    KvImage *found = nullptr;
    for (size_t i = 0; i < g_urlImages.size();) {
        KvImage *image = g_urlImages[i];
        if (found == nullptr && KvObjectNameMatches(name, image)) {
            found = image;
            i++;
            continue;
        }
        if (!image->hasUsers()) {
            g_urlImages.erase(g_urlImages.begin() + ptrdiff_t(i));
            delete image;
            continue;
        }
        i++;
    }
    return found;
}

// A new image showing the URL's contents, or null when the fetch fails.
KvImage *FetchUrlImage(KvNameRef name) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    // A failed fetch leaves its message in the result, which is the
    // script's again afterwards.
    KvAutoValue scriptResult;
    if (KvEngineResultGet() != nullptr)
        scriptResult.Retain(KvEngineResultGet());
    KvEngineResultClear();
    KvAutoValue contents;
    bool fetched = KvUrlGetContents(&context, KvNameGetString(name), contents.OutRef()) && contents.Get() != nullptr;
    KvValueRef result = KvEngineResultGet();
    if (result != nullptr && !(KvValueGetTypeCode(result) == kKvValueTypeCodeString &&
                               KvStringIsEmpty(static_cast<KvStringRef>(result))))
        fetched = false;
    KvEngineResultSet(scriptResult.Get());
    if (!fetched)
        return nullptr;
    KvAutoData data;
    if (!context.coerceToData(contents.Get(), data.OutRef()) || KvDataGetLength(data) == 0)
        return nullptr;
    KvImage *image = new (std::nothrow) KvImage();
    if (image == nullptr)
        return nullptr;
    image->setName(name);
    image->setTextData(context, data);
    if (image->getRep() == nullptr) {
        delete image;
        return nullptr;
    }
    g_urlImages.push_back(image);
    return image;
}

} // namespace

KvObject *KvDispatcher::findImageOrClipByName(uint32_t type, KvNameRef name) {
    KvObject *stacks = m_stacks;
    if (stacks != nullptr) {
        KvObject *node = stacks;
        do {
            if (KvObject *found = static_cast<KvStack *>(node)->findInFamilyByName(type, name))
                return found;
            node = static_cast<KvObject *>(node->Next());
        } while (node != stacks);
    }
    if (type != kKvObjectTypeImage || !NameIsUrl(name))
        return nullptr;
    if (KvImage *kept = FindUrlImage(name))
        return kept;
    return FetchUrlImage(name);
}

void KvDispatcher::freeUrlImages() {
    for (KvImage *image : g_urlImages)
        delete image;
    g_urlImages.clear();
}
