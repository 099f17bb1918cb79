/*
 * Reads and writes the engine-wide state of the paint and drawing tools through property functions
 * that take a context for errors and a storage pointer for the value. Shapes and patterns are held
 * as image ids but read back as small numbers, so their getters undo the offset the setters add.
 * The setters for shapes, patterns and dashes first obtain whatever may fail and only then change
 * the globals, so a refused write keeps the old setting. Pattern handles are counted in the shared
 * cache, and the colour setters give back the handle they replace.
 */
#include "engine/objects/model/paint_settings.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/interface_settings.h"
#include "engine/objects/model/setting_accessors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_format.h"

using namespace KvSettingAccess;

namespace {

constexpr uint32_t kShapeBase = 100;
constexpr uint32_t kShapeCount = 36;
constexpr uint32_t kNoPattern = 136;
constexpr uint32_t kBuiltInPatterns = 164;

// Held 101 to 136 reads as 1 to 36, the reverse of WriteToolShape; another number, such as 1005,
// passes unchanged.
uint32_t ReadShape(uint32_t held) {
    return held > kShapeBase && held <= kShapeBase + kShapeCount ? held - kShapeBase : held;
}

// Held 137 to 300 reads as 1 to 164, so 138 gives 2 and 2005 stays 2005. No pattern sets the slot
// to null instead of writing a number.
void ReadPattern(uint32_t held, void *storage) {
    void *&slot = OptionalSlot(storage);
    if (held == kNoPattern)
        slot = nullptr;
    else
        UnsignedAt(slot) = held > kNoPattern && held <= kNoPattern + kBuiltInPatterns ? held - kNoPattern : held;
}

// Empty or 0 holds no pattern; else the pattern must be found from the
// object running the script, or nothing changes.
void WritePattern(KvExecutionContext &context, void *storage, uint32_t &x_held, void *&x_pattern,
                  uint16_t missingError) {
    uint32_t number = storage != nullptr ? UnsignedAt(storage) : 0;
    if (number == 0) {
        x_held = kNoPattern;
        KvPatternCacheRelease(g_patternCache, x_pattern);
        return;
    }
    // Numbers 1 to 164 move up to 137 to 300, so 3 is held as 139; a larger number is looked up as
    // it stands.
    if (number <= kBuiltInPatterns)
        number += kNoPattern;
    // The new pattern is acquired before the old one is released. When both come from the same
    // image and this is its only user, the count goes from 1 to 2 and back to 1, so the pattern is
    // not freed and made again.
    void *pattern = KvPatternCacheAcquire(g_patternCache, number, context.object);
    if (pattern == nullptr) {
        context.throwError(missingError);
        return;
    }
    x_held = number;
    KvPatternCacheRelease(g_patternCache, x_pattern);
    x_pattern = pattern;
}

// Built-in shapes are images too (ids 101 to 136); a shape whose image is
// not found changes nothing.
void WriteToolShape(KvExecutionContext &context, void *storage, uint32_t &x_held, uint32_t code) {
    uint32_t number = UnsignedAt(storage);
    // 1 is held as 101 and 36 as 136; from 37 up the number is taken as an image id directly.
    if (number <= kShapeCount)
        number += kShapeBase;
    KvImage *image = KvImageFindById(context.object, number);
    if (image == nullptr) {
        context.throwError(kKvPaintErrorNoToolImage);
        return;
    }
    x_held = number;
    image->installPaintToolImage(code);
    // A script may run without an object, or its object may have no stack; then no cursor is
    // reset.
    if (KvObject *stack = context.object != nullptr ? context.object->getStack() : nullptr)
        stack->resetCursor(true);
}

} // namespace

uint16_t KvPaintClampPolySides(uint32_t requested, uint16_t maximumPoints) {
    // The lower bound is applied last, so it wins even over a maximum below 3. With a maximum of
    // 100, a request for 500 gives 100 and a request for 2 gives 3.
    uint32_t sides = requested < maximumPoints ? requested : maximumPoints;
    return uint16_t(sides < 3 ? 3 : sides);
}

namespace KvPaintSettings {

void getTool(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (!KvStringFormat(*reinterpret_cast<KvStringRef *>(storage), "%s tool", KvEngineToolName(g_currentTool)))
        context.status = kKvEngineStatusError;
}

void setTool(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvAutoName name;
    if (!KvNameCreate(static_cast<KvStringRef>(ValueAt(storage)), name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvEngineSetToolByIndex(context, name, 0);
}

void getBrush(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = ReadShape(g_brush);
}
void getSpray(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = ReadShape(g_spray);
}
void getEraser(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = ReadShape(g_eraser);
}

void setBrush(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    WriteToolShape(context, storage, g_brush, kKvPaintToolBrush);
}
void setSpray(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    WriteToolShape(context, storage, g_spray, kKvPaintToolSpray);
}
void setEraser(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    WriteToolShape(context, storage, g_eraser, kKvPaintToolEraser);
}

void getBrushColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvInterfaceSettings::GetNamedColor(g_brushColor, g_brushColorName, storage);
}
// A new colour drops the pattern acquired for it; the pattern's number stays.
void setBrushColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvPatternCacheRelease(g_patternCache, g_brushPatternHandle);
    KvInterfaceSettings::SetNamedColor(g_brushColor, g_brushColorName, storage);
}
void getPenColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvInterfaceSettings::GetNamedColor(g_penColor, g_penColorName, storage);
}
void setPenColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // As with the brush, the handle goes but g_penPattern keeps its number, so getPenPattern still
    // reports it after a colour is set.
    KvPatternCacheRelease(g_patternCache, g_penPatternHandle);
    KvInterfaceSettings::SetNamedColor(g_penColor, g_penColorName, storage);
}

void getBrushPattern(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    ReadPattern(g_brushPattern, storage);
}
void setBrushPattern(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    WritePattern(context, storage, g_brushPattern, g_brushPatternHandle, kKvPaintErrorNoBrushPattern);
}
void getPenPattern(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    ReadPattern(g_penPattern, storage);
}
void setPenPattern(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    WritePattern(context, storage, g_penPattern, g_penPatternHandle, kKvPaintErrorNoPenPattern);
}

void setPolySides(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Without a screen the maximum is taken as 3, so every write then stores 3.
    g_polySides = KvPaintClampPolySides(UnsignedAt(storage), g_screen != nullptr ? g_screen->getMaxPoints() : 3);
}
void setStartAngle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // A start of 360 is the same place on the circle as 0, and 725 is stored as 5.
    g_startAngle = uint16_t(UnsignedAt(storage) % 360);
}
void setArcAngle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The modulus is 361 so that a full circle of 360 is kept; 361 wraps to 0.
    g_arcAngle = uint16_t(UnsignedAt(storage) % 361);
}

void getDashes(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvPropertyList &list = *static_cast<KvPropertyList *>(storage);
    // The stored bytes are widened to the 32-bit elements of the list. With no dashes no array is
    // made and the list gets a count of 0 with null elements; otherwise the array leaves in the
    // list and is not freed here.
    uint32_t *numbers = g_dashCount != 0 ? new (std::nothrow) uint32_t[g_dashCount] : nullptr;
    if (g_dashCount != 0 && numbers == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    for (uint32_t i = 0; i < g_dashCount; i++)
        numbers[i] = g_dashes[i];
    list = {g_dashCount, numbers};
}

// Dashes are kept as bytes; lengths that add up to nothing draw solid.
void setDashes(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    const KvPropertyList &list = *static_cast<const KvPropertyList *>(storage);
    const uint32_t *numbers = static_cast<const uint32_t *>(list.elements);
    uint32_t sum = 0;
    // Every length is checked before anything is allocated or stored, so a single value of 256 or
    // more leaves the old dashes in place.
    for (uint32_t i = 0; i < list.count; i++) {
        if (numbers[i] >= 256) {
            context.throwError(kKvPaintErrorBadDash);
            return;
        }
        sum += numbers[i];
    }
    // g_dashCount has 16 bits, so a longer list is cut at 65535. The list 0,0 sums to 0 and is
    // stored as no dashes, while 4,0 keeps both entries.
    uint32_t count = sum == 0 ? 0 : list.count > 65535 ? 65535 : list.count;
    void *block = nullptr;
    if (count != 0 && !KvMemoryAllocate(count, &block)) {
        context.status = kKvEngineStatusError;
        return;
    }
    uint8_t *bytes = static_cast<uint8_t *>(block);
    for (uint32_t i = 0; i < count; i++)
        bytes[i] = uint8_t(numbers[i]);
    // The new block is complete by now, so the old one can go; a failed allocation has already
    // returned with the old dashes intact. With a count of 0, g_dashes becomes null.
    KvMemoryDeallocate(g_dashes);
    g_dashes = bytes;
    g_dashCount = uint16_t(count);
}

} // namespace KvPaintSettings
