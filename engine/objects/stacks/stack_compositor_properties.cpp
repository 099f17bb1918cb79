// The stack's compositor rows: accelerated rendering and the tile cache's
// type, cache limit and tile size.
#include "engine/objects/stacks/stack_properties.h"

#include "engine/script/core/execution_context.h"
#include "graphics/kv_tile_cache.h"

namespace {

constexpr uint16_t kErrorEmptyCompositorValue = 354;
constexpr uint16_t kErrorBadTileSize = 744;
constexpr uint16_t kErrorUnsupportedCompositor = 746;

// The cast is unchecked: these functions may be used only for targets that are stacks.
KvStack *StackOf(const KvPropertyTarget &target) { return static_cast<KvStack *>(target.object); }

// Accepts 16, 32, 64, 128 and 256. A power of two shares no bit with the number below it: 64 & 63
// is 0, while 96 & 95 is 64, so 96 is refused.
bool IsTileSize(uint32_t size) { return size >= 16 && size <= 256 && (size & (size - 1)) == 0; }

// Empty without a cache.
void GetOptional(void *storage, bool present, uint32_t value) {
    // The storage holds a pointer to the number, not the number itself. Clearing that pointer
    // reports an empty value; otherwise the number is written through it.
    void *&slot = *static_cast<void **>(storage);
    if (!present)
        slot = nullptr;
    else
        *static_cast<uint32_t *>(slot) = value;
}

} // namespace

const KvPropertyEnumElement kKvCompositorTypeElements[] = {
    {"", kKvTileCacheCompositorTypeNone, false},
    {"Software", kKvTileCacheCompositorTypeSoftware, false},
    {"CoreGraphics", kKvTileCacheCompositorTypeCoreGraphics, false},
    {"opengl", kKvTileCacheCompositorTypeOpenGL, false},
    {"Static OpenGL", kKvTileCacheCompositorTypeStaticOpenGL, false},
    {"Dynamic OpenGL", kKvTileCacheCompositorTypeDynamicOpenGL, false},
};
// The count is taken from the table, so a new row needs no change here.
const KvPropertyEnumInfo kKvCompositorTypeInfo = {
    "Interface.CompositorType", uint32_t(sizeof(kKvCompositorTypeElements) / sizeof(kKvCompositorTypeElements[0])),
    kKvCompositorTypeElements};

// Rendering counts as accelerated exactly when the stack has a tile cache.
void KvStackGetAcceleratedRendering(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = StackOf(target)->hasTileCache();
}

void KvStackSetAcceleratedRendering(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setAcceleratedRendering(*static_cast<bool *>(storage));
}

void KvStackGetCompositorType(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = uint32_t(StackOf(target)->getCompositorType());
}

// An unsupported type raises an error and leaves the stack's compositor as it was.
void KvStackSetCompositorType(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    int32_t type = int32_t(*static_cast<uint32_t *>(storage));
    // The general OpenGL type is turned into a concrete one before it is stored: dynamic where
    // supported, otherwise static. The check below then applies to the type chosen.
    if (type == kKvTileCacheCompositorTypeOpenGL)
        type = KvTileCacheSupportsCompositorType(kKvTileCacheCompositorTypeDynamicOpenGL)
                   ? kKvTileCacheCompositorTypeDynamicOpenGL
                   : kKvTileCacheCompositorTypeStaticOpenGL;
    if (!KvTileCacheSupportsCompositorType(type)) {
        context.throwError(kErrorUnsupportedCompositor);
        return;
    }
    StackOf(target)->setCompositorType(type);
}

void KvStackGetCompositorCacheLimit(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // The limit is read even without a cache, but GetOptional then discards it and reports empty.
    GetOptional(storage, stack->hasTileCache(), stack->getCompositorCacheLimit());
}

void KvStackSetCompositorCacheLimit(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Unlike in the getter, storage here points straight at the number, and null means the script
    // gave an empty value.
    if (storage == nullptr) {
        context.throwError(kErrorEmptyCompositorValue);
        return;
    }
    KvStack *stack = StackOf(target);
    stack->setCompositorCacheLimit(*static_cast<uint32_t *>(storage));
    // The stack is redrawn in full after the new limit is set.
    stack->dirtyAll();
}

void KvStackGetCompositorTileSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    GetOptional(storage, stack->hasTileCache(), stack->getCompositorTileSize());
}

void KvStackSetCompositorTileSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (storage == nullptr) {
        context.throwError(kErrorEmptyCompositorValue);
        return;
    }
    uint32_t size = *static_cast<uint32_t *>(storage);
    // Checked before anything is stored, so a size such as 100 raises the error and keeps the old
    // tile size.
    if (!IsTileSize(size)) {
        context.throwError(kErrorBadTileSize);
        return;
    }
    KvStack *stack = StackOf(target);
    stack->setCompositorTileSize(size);
    stack->dirtyAll();
}
