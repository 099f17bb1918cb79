// Font files loaded at run time. Each load or unload changes which faces the
// platform finds, so every cached font is rebuilt and the open stacks take
// their fonts again.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/text/font_cache.h"
#include "engine/text/font_internal.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

struct LoadedFontFile {
    LoadedFontFile *next;
    KvStringRef path;
    bool globally;
    void *handle;
};

// Newest first.
LoadedFontFile *g_loadedFontFiles = nullptr;

// Hands back the link that points at the entry rather than the entry itself, so that Unlink can
// splice it out without a second walk. Paths compare without regard to case. The link is good only
// until the list next changes.
LoadedFontFile **FindEntry(KvStringRef path) {
    for (LoadedFontFile **link = &g_loadedFontFiles; *link != nullptr; link = &(*link)->next)
        if (KvStringIsEqualTo((*link)->path, path, kKvCompareCaseless))
            return link;
    return nullptr;
}

// The cache comes first, because the stacks take their fonts from it again.
void FontsChanged() {
    KvFontRecreateAll();
    if (g_stackList != nullptr)
        g_stackList->recomputeFonts();
}

void Unlink(LoadedFontFile **link) {
    LoadedFontFile *entry = *link;
    *link = entry->next;
    KvValueRelease(entry->path);
    delete entry;
}

} // namespace

void KvFontFilesInitialize(void) {
    // Drops the head without releasing the entries, so it belongs before the first load;
    // KvFontUnloadAllFiles is what empties a list in use.
    g_loadedFontFiles = nullptr;
}

bool KvFontLoadFile(KvStringRef path, bool globally) {
    if (LoadedFontFile **link = FindEntry(path)) {
        // One path has one entry. The same scope needs no work, while a change of scope unloads
        // the file first and fails if that fails.
        if ((*link)->globally == globally)
            return true;
        if (!KvFontUnloadFile(path))
            return false;
    }
    // Made before the device is asked, so running out of memory leaves no loaded font to undo.
    LoadedFontFile *entry = new (std::nothrow) LoadedFontFile{nullptr, nullptr, globally, nullptr};
    if (entry == nullptr)
        return false;
    if (g_screen == nullptr || !g_screen->loadFont(path, globally, entry->handle)) {
        delete entry;
        return false;
    }
    // Retained only after the load succeeded, which is why the failure path above can delete the
    // entry without a release.
    entry->path = static_cast<KvStringRef>(KvValueRetain(path));
    entry->next = g_loadedFontFiles;
    g_loadedFontFiles = entry;
    FontsChanged();
    return true;
}

bool KvFontUnloadFile(KvStringRef path) {
    LoadedFontFile **link = FindEntry(path);
    if (link == nullptr)
        return true;
    LoadedFontFile *entry = *link;
    // A refusal keeps the entry listed, so a later call can try again.
    if (g_screen == nullptr || !g_screen->unloadFont(entry->path, entry->globally, entry->handle))
        return false;
    Unlink(link);
    FontsChanged();
    return true;
}

bool KvFontListLoadedFiles(uint32_t &r_count, KvStringRef *&r_paths) {
    uint32_t count = 0;
    for (LoadedFontFile *entry = g_loadedFontFiles; entry != nullptr; entry = entry->next)
        count++;
    // Set before the allocation, so a failure leaves the caller with zero and null.
    r_count = 0;
    r_paths = nullptr;
    if (count == 0)
        return true;
    KvStringRef *paths;
    if (!KvMemoryAllocate(count * sizeof(KvStringRef), reinterpret_cast<void **>(&paths)))
        return false;
    uint32_t i = 0;
    // The caller gets one reference to each path as well as the array.
    for (LoadedFontFile *entry = g_loadedFontFiles; entry != nullptr; entry = entry->next)
        paths[i++] = static_cast<KvStringRef>(KvValueRetain(entry->path));
    r_count = count;
    r_paths = paths;
    return true;
}

void KvFontUnloadAllFiles(void) {
    // A file the device will not unload still leaves the list, or close
    // would never end.
    while (g_loadedFontFiles != nullptr) {
        if (!KvFontUnloadFile(g_loadedFontFiles->path))
            Unlink(&g_loadedFontFiles);
    }
}
