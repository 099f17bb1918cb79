/*
 * Keeps an object's own colours and patterns in packed arrays and works out what to draw when a
 * slot is unset. One 16-bit mask tells which slots are set, colours in the low eight bits and
 * patterns in the high eight, and a slot's array index is the number of set bits below its own
 * within its half. Mask, counts and arrays must therefore change together, which the insert and
 * remove helpers see to for the setters. Lookups for drawing climb the owners and end in the
 * colours of the screen or the engine.
 */
#include "engine/objects/model/object_colours.h"

#include <cstring>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/platform_hooks.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/theme.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint32_t kMaxOwnerDepth = 256;

// Gives a slot's place in a packed array. With the mask 1101 in binary and bit 3, bits 0 and 2 are
// set below it, so the result is 2.
uint16_t BitsBelow(uint16_t mask, uint32_t bit) {
    uint16_t count = 0;
    for (uint32_t i = 0; i < bit; i++)
        if ((mask & (1u << i)) != 0)
            count++;
    return count;
}

// The dispatcher counts as being above the chain, so the lookups here stop before it and go on to
// the default colours.
bool AtTopOfChain(KvObject *object) {
    KvObject *owner = object->getOwner();
    return owner == nullptr || (g_dispatcher != nullptr && owner == static_cast<KvObject *>(g_dispatcher));
}

// Takes the screen's getter as a member pointer, so that one test covers the case where no screen
// exists yet and the fixed colour has to serve.
KvColor DeviceColor(const KvColor &(KvScreen::*getter)() const, const KvColor &fallback) {
    return g_screen != nullptr ? (g_screen->*getter)() : fallback;
}

const KvColor kWhite = {0xffff, 0xffff, 0xffff};
const KvColor kBlack = {0, 0, 0};
const KvColor kGray = {0x8080, 0x8080, 0x8080};
const KvColor kBackground = {0xc0c0, 0xc0c0, 0xc0c0};

bool IsOpaque(KvObject *object) { return object->getFlag(kKvObjectFlagOpaque); }

} // namespace

// Maps a derived slot to the one whose setting it follows: 13 uses the foreground, 14 the
// background and 12 the hilite. Other numbers come back unchanged, including those above 14.
uint32_t KvColorSlotGetBase(uint32_t slot) {
    switch (slot) {
    case 8:
    case 10:
    case 13:
        return kKvColorSlotForeground;
    case 9:
    case 11:
    case 14:
        return kKvColorSlotBackground;
    case 12:
        return kKvColorSlotHilite;
    default:
        return slot;
    }
}

// On false r_index is left unset, so callers must not use it before an insert has given them one.
bool KvObject::getColorIndex(uint32_t slot, uint16_t &r_index) const {
    if (slot >= kKvColorSlotCount || (m_colorPatternMask & (1u << slot)) == 0)
        return false;
    r_index = BitsBelow(m_colorPatternMask, slot);
    return true;
}

bool KvObject::getPatternIndex(uint32_t slot, uint16_t &r_index) const {
    if (slot >= kKvColorSlotCount || (m_colorPatternMask & (1u << (slot + 8))) == 0)
        return false;
    // Patterns have an array of their own, so the colour bits are taken off the count. With the
    // mask 0x0503, slot 2 has three set bits below bit 10, two of them colours, which gives index
    // 1.
    r_index = uint16_t(BitsBelow(m_colorPatternMask, slot + 8) - BitsBelow(m_colorPatternMask, 8));
    return true;
}

// The slot must not be set yet, as a second insert would add an entry that the mask does not
// count. The new entry is black without a name, for the caller to fill.
uint16_t KvObject::insertColorSlot(uint32_t slot) {
    uint16_t index = BitsBelow(m_colorPatternMask, slot);
    KvColor *colors = nullptr;
    KvStringRef *names = nullptr;
    uint32_t count = m_colorCount + 1u;
    if (!KvMemoryAllocate(count * sizeof(KvColor), reinterpret_cast<void **>(&colors)) ||
        !KvMemoryAllocate(count * sizeof(KvStringRef), reinterpret_cast<void **>(&names))) {
        // Nothing in the object has changed so far, so a failure leaves its colours as they were.
        KvMemoryDeallocate(colors);
        return UINT16_MAX;
    }
    // Copies the old entries around a gap at index; from moves on only when an old entry was
    // copied, so it falls one behind i after the gap.
    for (uint32_t i = 0, from = 0; i < count; i++) {
        if (i == index) {
            colors[i] = KvColor{0, 0, 0};
            names[i] = nullptr;
            continue;
        }
        colors[i] = m_colors[from];
        names[i] = m_colorNames[from];
        from++;
    }
    // Only the arrays are freed. The name references moved to the new array and must not be
    // released here.
    KvMemoryDeallocate(m_colors);
    KvMemoryDeallocate(m_colorNames);
    m_colors = colors;
    m_colorNames = names;
    m_colorCount = uint16_t(count);
    // The bit is set last, after index was counted and both arrays are in place.
    m_colorPatternMask |= uint16_t(1u << slot);
    return index;
}

void KvObject::removeColorSlot(uint32_t slot, uint16_t index) {
    // The entry's name reference is dropped before the shift below overwrites it.
    KvValueRelease(m_colorNames[index]);
    for (uint32_t i = index; i + 1 < m_colorCount; i++) {
        m_colors[i] = m_colors[i + 1];
        m_colorNames[i] = m_colorNames[i + 1];
    }
    // The arrays keep their size; the next insert allocates afresh from the count.
    m_colorCount--;
    m_colorPatternMask &= uint16_t(~(1u << slot));
}

uint16_t KvObject::insertPatternSlot(uint32_t slot) {
    uint16_t index = 0;
    // The bit is set first because getPatternIndex finds an index only for a set slot. It must be
    // cleared again if the allocation fails, or the mask would name an entry that does not exist.
    m_colorPatternMask |= uint16_t(1u << (slot + 8));
    if (!getPatternIndex(slot, index))
        return UINT16_MAX;
    KvObjectPattern *patterns = nullptr;
    uint32_t count = m_patternCount + 1u;
    if (!KvMemoryAllocate(count * sizeof(KvObjectPattern), reinterpret_cast<void **>(&patterns))) {
        m_colorPatternMask &= uint16_t(~(1u << (slot + 8)));
        return UINT16_MAX;
    }
    // The new entry gets a null pattern, which tells the setters that there is no cache reference
    // to release.
    for (uint32_t i = 0, from = 0; i < count; i++)
        patterns[i] = i == index ? KvObjectPattern{0, nullptr} : m_patterns[from++];
    KvMemoryDeallocate(m_patterns);
    m_patterns = patterns;
    m_patternCount = uint16_t(count);
    return index;
}

// Does not release the entry's cache reference. The setters do that before they call this, while
// the entry can still be reached.
void KvObject::removePatternSlot(uint32_t slot, uint16_t index) {
    for (uint32_t i = index; i + 1 < m_patternCount; i++)
        m_patterns[i] = m_patterns[i + 1];
    m_patternCount--;
    m_colorPatternMask &= uint16_t(~(1u << (slot + 8)));
}

bool KvObject::setColor(uint32_t slot, const KvColor &color, KvStringRef name) {
    if (slot >= kKvColorSlotCount)
        return false;
    uint16_t index;
    // A slot set here holds a colour or a pattern, not both. The pattern goes first, so it is lost
    // even if making room for the colour then fails.
    if (getPatternIndex(slot, index)) {
        if (m_patterns[index].pattern != nullptr)
            KvPatternCacheRelease(g_patternCache, m_patterns[index].pattern);
        removePatternSlot(slot, index);
    }
    if (!getColorIndex(slot, index) && (index = insertColorSlot(slot)) == UINT16_MAX)
        return false;
    m_colors[index] = color;
    KvValueRelease(m_colorNames[index]);
    // An empty name is stored as null, the form for a colour without a name. The entry holds its
    // own reference, so the caller keeps and releases its own.
    m_colorNames[index] =
        name != nullptr && !KvStringIsEmpty(name) ? static_cast<KvStringRef>(KvValueRetain(name)) : nullptr;
    return true;
}

// The name is handed out without a new reference and may be null. It is valid only as long as the
// slot keeps this colour.
bool KvObject::getColor(uint32_t slot, KvColor &r_color, KvStringRef &r_name) const {
    uint16_t index;
    if (!getColorIndex(slot, index))
        return false;
    r_color = m_colors[index];
    r_name = m_colorNames[index];
    return true;
}

void KvObject::removeColor(uint32_t slot) {
    uint16_t index;
    if (getColorIndex(slot, index))
        removeColorSlot(slot, index);
}

// Gives the id as stored, with the built-in offset still in it.
bool KvObject::getPatternId(uint32_t slot, uint32_t &r_id) const {
    uint16_t index;
    if (!getPatternIndex(slot, index))
        return false;
    r_id = m_patterns[index].id;
    return true;
}

uint32_t KvObject::getPixelColor(uint32_t slot) {
    KvObject *object = this;
    // Only colours count in this walk; an object with just a pattern in the slot is passed over in
    // favour of its owners.
    for (uint32_t depth = 0; depth < kMaxOwnerDepth; depth++) {
        KvColor color;
        KvStringRef name;
        // The top byte is full alpha, so even an explicit black gives 0xFF000000 and differs from
        // the 0 returned below for no colour.
        if (object->getColor(slot, color, name))
            return 0xFF000000u | uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 |
                   uint32_t(color.blue >> 8);
        if (AtTopOfChain(object))
            break;
        object = object->getOwner();
    }
    // Just three slots have a default here. The others return 0, so a caller can tell that nothing
    // was set.
    KvColor color;
    switch (slot) {
    case kKvColorSlotBackground:
        color = DeviceColor(&KvScreen::getLightGray, kBackground);
        break;
    case kKvColorSlotHilite:
        color = g_hiliteColor;
        break;
    case kKvColorSlotFocus:
        color = g_accentColor;
        break;
    default:
        return 0;
    }
    return 0xFF000000u | uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8);
}

// An unset background under the Mac theme is the window's own, by the mode
// of the stack it shows in.
static bool ThemeWindowBackground(KvStack *stack, void *&r_pattern) {
    KvPattern *pattern = nullptr;
    // The platform hook is optional and is tested before it is called. r_pattern is written only
    // when the hook reports success, so a refusal leaves the caller's value alone.
    if (stack == nullptr || g_platformWindowBackgroundPattern == nullptr || g_theme == nullptr ||
        g_theme->getThemeId() != kKvThemeIdMac ||
        !g_platformWindowBackgroundPattern(stack->getWindowMode(), true, pattern))
        return false;
    r_pattern = pattern;
    return true;
}

// No platform theme reports colours here, so the chain ends in the device's
// and the engine's colours.
bool KvObject::getColorOrPattern(uint32_t slot, bool reversed, bool themed, KvColor &r_color, void *&r_pattern,
                                 int32_t &r_originX, int32_t &r_originY, KvObject *themeObject, bool) {
    // True means that r_color holds the answer. False means a pattern and its origin, or nothing
    // at all, in which case the outputs are untouched; callers should set r_pattern to null
    // beforehand to tell the two apart.
    KvObject *object = this;
    KvStack *stack = nullptr;
    // Settings are looked up under the base slot, but slot itself is kept, since some rules below
    // hold for the plain background and not for the slots derived from it.
    uint32_t base = KvColorSlotGetBase(slot);
    for (uint32_t depth = 0; depth < kMaxOwnerDepth; depth++) {
        // Remembers the first stack on the way up, whose window mode decides the themed
        // background.
        if (stack == nullptr && object->getType() == kKvObjectTypeStack)
            stack = static_cast<KvStack *>(object);
        uint16_t index;
        // An explicit colour is tested first, so it wins over a pattern on the same object and
        // over the grey of a disabled one.
        if (object->getColorIndex(base, index)) {
            r_color = object->m_colors[index];
            return true;
        }
        if (object->getPatternIndex(base, index)) {
            // The pattern can be null here when the object is closed, as only the id is kept then.
            r_pattern = object->m_patterns[index].pattern;
            bool isStack = object->getType() == kKvObjectTypeStack;
            // The origin is the corner of the object that owns the pattern, not of the one being
            // drawn, so children that inherit it line up with their owner. A stack starts at 0, 0.
            r_originX = isStack ? 0 : object->m_rect.x;
            r_originY = isStack ? 0 : object->m_rect.y;
            return false;
        }
        // Tested at each step of the walk, so an enabled object without a foreground of its own
        // also turns grey when it meets a disabled owner before an explicit setting.
        if (base == kKvColorSlotForeground && object->isDisabled()) {
            r_color = DeviceColor(&KvScreen::getGray, kGray);
            return true;
        }
        // Comparing slot and not base keeps the derived slots 9, 11 and 14 out of this rule; they
        // go on up the chain.
        if (g_lookAndFeel != 2 && themed && IsOpaque(object) && !object->isDisabled() &&
            slot == kKvColorSlotBackground) {
            r_color = DeviceColor(&KvScreen::getWhite, kWhite);
            return true;
        }
        if (AtTopOfChain(object))
            break;
        object = object->getOwner();
    }
    // Slots past the last derived one have no default, so the caller gets false with nothing
    // filled in.
    if (slot > kKvColorSlotLastDerived)
        return false;
    if (slot == kKvColorSlotBackground && ThemeWindowBackground(stack, r_pattern)) {
        r_originX = r_originY = 0;
        return false;
    }
    // Reversed swaps black and white: the foreground and bottom turn white and the top turns
    // black. The other slots ignore it.
    switch (base) {
    case kKvColorSlotForeground:
    case kKvColorSlotBottom:
        r_color = reversed ? DeviceColor(&KvScreen::getWhite, kWhite) : DeviceColor(&KvScreen::getBlack, kBlack);
        break;
    case kKvColorSlotTop:
        r_color = reversed ? DeviceColor(&KvScreen::getBlack, kBlack) : DeviceColor(&KvScreen::getWhite, kWhite);
        break;
    case kKvColorSlotBackground:
        r_color = DeviceColor(&KvScreen::getLightGray, kBackground);
        break;
    case kKvColorSlotHilite:
        // Depends on the object being drawn, passed as themeObject, and not on the owner where the
        // walk ended.
        r_color = themeObject != nullptr && themeObject->getType() == kKvObjectTypeButton ? g_accentColor
                                                                                           : g_hiliteColor;
        break;
    case kKvColorSlotFocus:
        r_color = g_accentColor;
        break;
    default:
        r_color = DeviceColor(&KvScreen::getBlack, kBlack);
        break;
    }
    return true;
}

bool KvObjectGetForegroundPaint(KvObject *object, KvGPaintRef &r_paint) {
    KvColor color{};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    // A foreground that is a pattern gives false too, so no paint is made and r_paint stays as it
    // was.
    if (object == nullptr ||
        !object->getColorOrPattern(kKvColorSlotForeground, false, false, color, pattern, x, y, object, false))
        return false;
    // Dividing by 65535 brings a 16-bit channel into the range 0 to 1: 0x8080 becomes about 0.502
    // and 0xffff exactly 1.
    return KvGPaintCreateWithRGBAColor(color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, 1.0f,
                                       &r_paint);
}

// Patterns hold cache references only while the object is open.
static bool HoldsPatternReferences(KvObject *object) { return object->getOpenCount() > 0; }

bool KvObject::setPattern(uint32_t slot, KvStringRef text) {
    if (slot >= kKvColorSlotCount)
        return false;
    uint16_t index;
    // Empty or null text clears the slot and counts as success, even if no pattern was set.
    if (text == nullptr || KvStringIsEmpty(text)) {
        if (getPatternIndex(slot, index)) {
            if (m_patterns[index].pattern != nullptr)
                KvPatternCacheRelease(g_patternCache, m_patterns[index].pattern);
            removePatternSlot(slot, index);
        }
        return true;
    }
    KvNumberRef parsed = nullptr;
    // Starting at -1 sends text that is no integer down the same error path as a negative number.
    int32_t number = -1;
    if (KvNumberParseInteger(text, parsed) && parsed != nullptr && KvNumberIsInteger(parsed))
        number = KvNumberFetchAsInteger(parsed);
    KvValueRelease(parsed);
    if (number < 0) {
        if (g_executionErrors != nullptr)
            g_executionErrors->addValue(kKvErrorBadPattern, 0, 0, text);
        return false;
    }
    uint32_t id = uint32_t(number);
    // Numbers below the base are taken as built-in ones and raised: 5 is stored as the base plus
    // 5, while an id at or above the base is kept.
    if (id < kKvBuiltInPatternBase)
        id += kKvBuiltInPatternBase;
    if (!getPatternIndex(slot, index)) {
        if ((index = insertPatternSlot(slot)) == UINT16_MAX)
            return false;
    } else if (m_patterns[index].pattern != nullptr) {
        KvPatternCacheRelease(g_patternCache, m_patterns[index].pattern);
    }
    m_patterns[index].id = id;
    // A closed object stores the id alone and gets its cache reference later from acquirePatterns.
    if (HoldsPatternReferences(this))
        m_patterns[index].pattern = KvPatternCacheAcquire(g_patternCache, id, this);
    // Removed only once the pattern is in place, so a failed insert leaves the colour as it was.
    removeColor(slot);
    return true;
}

bool KvObject::setPatterns(KvStringRef text) {
    KvProperListRef lines = nullptr;
    KvStringRef lineFeed = nullptr;
    if (!KvStringCreateWithCString("\n", lineFeed))
        return false;
    bool ok = KvStringSplitByDelimiter(text, lineFeed, kKvCompareExact, lines);
    KvValueRelease(lineFeed);
    uint32_t count = ok ? KvProperListGetLength(lines) : 0;
    // Slots without a line are cleared, so the text 3, empty, 7 sets slots 0 and 2 and clears the
    // rest. The first bad line stops the loop, and the slots before it keep their new values.
    for (uint32_t slot = 0; ok && slot < kKvColorSlotCount; slot++)
        ok = setPattern(slot, slot < count ? static_cast<KvStringRef>(KvProperListFetchElementAtIndex(lines, slot))
                                           : nullptr);
    KvValueRelease(lines);
    return ok;
}

// Entries that already hold a pattern are skipped, so a second call takes no second reference on
// them.
void KvObject::acquirePatterns() {
    for (uint16_t i = 0; i < m_patternCount; i++)
        if (m_patterns[i].pattern == nullptr)
            m_patterns[i].pattern = KvPatternCacheAcquire(g_patternCache, m_patterns[i].id, this);
}

// The entries and their ids stay in place; only the cache references are given back.
void KvObject::releasePatterns() {
    for (uint16_t i = 0; i < m_patternCount; i++)
        if (m_patterns[i].pattern != nullptr)
            KvPatternCacheRelease(g_patternCache, m_patterns[i].pattern);
}

// Images are looked up through the object's stack.
KvObject *KvObject::resolveImage(uint32_t id) {
    KvObject *stack = getStack();
    // The type is checked before the cast below, because getStack returns a plain object pointer
    // that may also be null.
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return nullptr;
    return static_cast<KvStack *>(stack)->getObjectById(kKvObjectTypeImage, id);
}

// Finds an image by name under the same rule as resolveImage: without a real stack above the
// object the result is null.
KvObject *KvObject::resolveImageByName(KvNameRef name) {
    KvObject *stack = getStack();
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return nullptr;
    return static_cast<KvStack *>(stack)->getObjectByName(kKvObjectTypeImage, name);
}
