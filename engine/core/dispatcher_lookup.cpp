// The dispatcher's searches by id and window, the default stack's file, the
// cursor flush, the font pass over the open stacks and the loading of
// externals.
#include <cstdarg>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

KvExternalLibraryLoader g_externalLibraryLoader = nullptr;

namespace {

// The first stack of the ring (main stacks and their families) for which
// the test answers an object.
template <typename Test>
KvObject *FirstInRing(KvObject *head, Test test) {
    if (head == nullptr)
        return nullptr;
    KvObject *node = head;
    do {
        if (KvObject *found = test(static_cast<KvStack *>(node)))
            return found;
        node = static_cast<KvObject *>(node->Next());
    } while (node != head);
    return nullptr;
}

} // namespace

KvObject *KvDispatcher::findStackById(uint32_t id) {
    if (id == 0)
        return nullptr;
    return FirstInRing(m_stacks, [id](KvStack *stack) -> KvObject * { return stack->findStackById(id); });
}

KvObject *KvDispatcher::findStackByWindowId(KvWindowId window) {
    if (window == 0)
        return nullptr;
    auto ownsWindow = [window](KvStack *stack) -> KvObject * { return stack->getWindow() == window ? stack : nullptr; };
    // A substack shown in a window of its own (a palette, a menu named by
    // a button) takes that window's events too.
    auto familyOwnsWindow = [&ownsWindow](KvStack *stack) -> KvObject * {
        if (KvObject *found = ownsWindow(stack))
            return found;
        return FirstInRing(stack->getSubstacks(), ownsWindow);
    };
    if (KvObject *stack = FirstInRing(m_stacks, familyOwnsWindow))
        return stack;
    if (KvObject *stack = FirstInRing(m_menuStacks, ownsWindow))
        return stack;
    return FirstInRing(m_internalStacks, ownsWindow);
}

KvObject *KvDispatcher::findObjectById(uint32_t type, uint32_t id) {
    return FirstInRing(m_stacks,
                       [type, id](KvStack *stack) -> KvObject * { return stack->findInFamilyById(type, id); });
}

bool KvDispatcherDefaultStackFilename(KvStringRef &r_filename) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack || g_stackFileStacks == nullptr)
        return false;
    KvStringRef name = g_stackFileStacks->getFileName(stack);
    if (name == nullptr)
        name = g_stackFileStacks->getFileName(static_cast<KvStack *>(stack)->getMainStack());
    if (name == nullptr)
        return false;
    r_filename = static_cast<KvStringRef>(KvValueRetain(name));
    return true;
}

void KvDispatcher::flushCursors() {
    if (g_scriptCursor < kKvStandardCursorCount)
        g_scriptCursor = kKvCursorNone;
    if (g_scriptDefaultCursor < kKvStandardCursorCount)
        g_scriptDefaultCursor = kKvCursorNone;
    forEachStack(
        [](KvObject *stack, void *) {
            stack->resetCursor(true);
            return true;
        },
        nullptr);
}

bool KvDispatcher::recomputeFonts(KvFont *, bool force) {
    bool own = KvObject::recomputeFonts(nullptr, force);
    struct Pass {
        KvFont *font;
        bool force;
        bool changed;
    } pass = {m_font, force, own};
    forEachStack(
        [](KvObject *stack, void *context) {
            Pass &state = *static_cast<Pass *>(context);
            state.changed = stack->recomputeFonts(state.font, state.force) || state.changed;
            return true;
        },
        &pass);
    return pass.changed;
}

bool KvDispatcher::loadExternal(KvStringRef name) {
    return g_externalLibraryLoader != nullptr && g_externalLibraryLoader(name);
}

bool KvOpenFormattedPath(KvStringRef &r_path, KvIoHandle *&r_handle, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KvAutoString path;
    bool formatted = KvStringFormatV(path.OutRef(), format, arguments);
    va_end(arguments);
    if (!formatted)
        return false;
    KvIoHandle *handle = KvSysOpenFile(path, kKvOpenRead, false, false, 0);
    if (handle == nullptr)
        return false;
    r_path = path.Take();
    r_handle = handle;
    return true;
}
