// Colour and pattern properties of every object: the eight slots as named
// colours, as 24-bit pixels and as pattern ids, the "colors" and "patterns"
// line lists and the pen and brush synonyms, plain or inherited up the
// owner chain.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

// Bounds the climb through the owners, so a damaged chain that loops still ends.
constexpr uint32_t kMaxOwnerDepth = 256;
// The last built-in number is included: 164 is stored as the base plus 164.
constexpr uint32_t kLastBuiltInPattern = kKvBuiltInPatternBase + 164;

// The dispatcher is not walked as an owner. Its colours come in later, through DefaultColor.
bool AtTopOfChain(KvObject *object) {
    KvObject *owner = object->getOwner();
    return owner == nullptr || (g_dispatcher != nullptr && owner == static_cast<KvObject *>(g_dispatcher));
}

// Returns void so that a void caller can write "return Fail(context)" and leave in one statement.
void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

// The first explicit colour of the slot from the object up; false when no
// object of the chain sets one.
bool InheritedColor(KvObject *object, uint32_t slot, KvColor &r_color, KvStringRef &r_name) {
    for (uint32_t depth = 0; object != nullptr && depth < kMaxOwnerDepth; depth++) {
        if (object->getColor(slot, r_color, r_name))
            return true;
        if (AtTopOfChain(object))
            break;
        object = object->getOwner();
    }
    return false;
}

// The engine's colour of the slot: the dispatcher's own, else black, or
// white for the background and hilite.
void DefaultColor(uint32_t slot, KvColor &r_color, KvStringRef &r_name) {
    // Asks the dispatcher directly, because the owner walk stops just below it.
    if (g_dispatcher != nullptr && static_cast<KvObject *>(g_dispatcher)->getColor(slot, r_color, r_name))
        return;
    bool white = slot == kKvColorSlotBackground || slot == kKvColorSlotHilite;
    r_color = white ? KvColor{0xffff, 0xffff, 0xffff} : KvColor{0, 0, 0};
    r_name = white ? KvNameGetString(KvNAME("white")) : KvNameGetString(KvNAME("black"));
}

// The slot's named colour; a plain read of an unset slot gives the empty
// name (no colour).
void ReadColor(KvObject *object, uint32_t slot, bool effective, KvInterfaceNamedColor &r_color) {
    KvColor color{0, 0, 0};
    KvStringRef name = nullptr;
    if (object->getColor(slot, color, name)) {
        KvInterfaceNamedColorMake(color, name, r_color);
        return;
    }
    // The empty name is the mark for "no colour" that HasColor tests; the black passed with it is
    // only a filler.
    if (!effective) {
        KvInterfaceNamedColorMake(color, kKvEmptyString, r_color);
        return;
    }
    // The object itself was tested above, so the search starts at its owner. At the top there is
    // no owner, the search fails at once and the default is used.
    KvObject *owner = AtTopOfChain(object) ? nullptr : object->getOwner();
    if (!InheritedColor(owner, slot, color, name))
        DefaultColor(slot, color, name);
    KvInterfaceNamedColorMake(color, name, r_color);
}

// Keeps the high byte of each 16-bit channel. Green needs no shift, as its high byte already sits
// in bits 8 to 15: red 0x1234, green 0x5678 and blue 0x9abc give 0x12569a.
uint32_t PixelOf(const KvInterfaceNamedColor &color) {
    return uint32_t(color.red >> 8) << 16 | uint32_t(color.green & 0xff00) | uint32_t(color.blue >> 8);
}

// A null name is still a colour, one known by its channels alone, such as a colour set as a pixel.
// Only a name that is present and empty means none.
bool HasColor(const KvInterfaceNamedColor &color) {
    return color.name == nullptr || !KvStringIsEmpty(color.name);
}

// Built-in pattern numbers are stored above the image ids they would clash
// with.
uint32_t PatternNumber(uint32_t stored) {
    // Undoes the offset added when a pattern is set, so the base plus 5 reads back as 5. Ids
    // outside the built-in range pass through unchanged.
    return stored >= kKvBuiltInPatternBase && stored <= kLastBuiltInPattern ? stored - kKvBuiltInPatternBase : stored;
}

// A plain read looks at the object alone, an effective one climbs to the first owner with a
// pattern. r_id is in the script's numbering, and on false it keeps the caller's value.
bool ReadPattern(KvObject *object, uint32_t slot, bool effective, uint32_t &r_id) {
    for (uint32_t depth = 0; object != nullptr && depth < kMaxOwnerDepth; depth++) {
        if (object->getPatternId(slot, r_id)) {
            r_id = PatternNumber(r_id);
            return true;
        }
        if (!effective || AtTopOfChain(object))
            break;
        object = object->getOwner();
    }
    return false;
}

// A null text is split as if it were empty. False means that the line feed string or the list
// could not be made.
bool SplitLines(KvStringRef text, KvAutoProperList &r_lines) {
    KvAutoString lineFeed;
    return KvStringCreateWithCString("\n", lineFeed.OutRef()) &&
           KvStringSplitByDelimiter(text != nullptr ? text : kKvEmptyString, lineFeed, kKvCompareExact,
                                    r_lines.OutRef());
}

KvStringRef LineAt(KvProperListRef lines, uint32_t index) {
    return static_cast<KvStringRef>(KvProperListFetchElementAtIndex(lines, index));
}

// The line feed goes before a line, not after it, so the text has no trailing one. A null line
// still adds its separator, which keeps later lines on their slots.
bool AppendLine(KvStringRef text, KvStringRef line, bool first) {
    return (first || KvStringAppendChar(text, '\n')) && (line == nullptr || KvStringAppend(text, line));
}

} // namespace

// --- base setters -------------------------------------------------------------

void KvObject::setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) {
    // An empty colour name clears the slot. A real colour goes through setColor, which also drops
    // a pattern held in the same slot.
    if (!HasColor(color)) {
        removeColor(slot);
    } else if (!setColor(slot, KvColor{color.red, color.green, color.blue}, color.name)) {
        return Fail(context);
    }
    redrawIfOpenControl();
}

void KvObject::setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) {
    if (pixel == nullptr || slot >= kKvColorSlotCount)
        return;
    uint16_t index;
    // An unset slot gets a new entry first; UINT16_MAX is the sign that no memory was left. Either
    // way index is valid below.
    if (!getColorIndex(slot, index) && (index = insertColorSlot(slot)) == UINT16_MAX)
        return Fail(context);
    uint32_t value = *pixel;
    // Multiplying by 257 repeats the byte in both halves of the channel: 0x80 becomes 0x8080 and
    // 0xff becomes 0xffff. PixelOf then gives back the same pixel that was set.
    m_colors[index] = KvColor{uint16_t(((value >> 16) & 0xff) * 257), uint16_t(((value >> 8) & 0xff) * 257),
                              uint16_t((value & 0xff) * 257)};
    // The old name belonged to the old colour, so it is released and the entry becomes a colour
    // without a name.
    KvValueRelease(m_colorNames[index]);
    m_colorNames[index] = nullptr;
    redrawIfOpenControl();
}

void KvObject::setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) {
    if (slot >= kKvColorSlotCount)
        return;
    uint16_t index;
    // Cache references are taken only while the object is open. A closed one keeps just the id,
    // from which acquirePatterns can fetch the pattern later.
    bool cached = m_openCount > 0;
    // Null and 0 both clear the slot, so pattern number 0 cannot be set here.
    if (id == nullptr || *id == 0) {
        if (getPatternIndex(slot, index)) {
            if (m_patterns[index].pattern != nullptr)
                KvPatternCacheRelease(g_patternCache, m_patterns[index].pattern);
            // removePatternSlot only closes the gap in the array, so the cache reference has to be
            // released before it.
            removePatternSlot(slot, index);
        }
    } else {
        if (!getPatternIndex(slot, index)) {
            // A new entry starts with a null pattern, so only the branch for an existing entry has
            // something to release.
            if ((index = insertPatternSlot(slot)) == UINT16_MAX)
                return Fail(context);
        } else if (m_patterns[index].pattern != nullptr) {
            KvPatternCacheRelease(g_patternCache, m_patterns[index].pattern);
        }
        // Numbers 1 to 164 are moved up to the built-in range: 5 is stored as the base plus 5,
        // while 200 is kept as an image id.
        uint32_t stored = *id <= kLastBuiltInPattern - kKvBuiltInPatternBase ? *id + kKvBuiltInPatternBase : *id;
        m_patterns[index].id = stored;
        m_patterns[index].pattern = cached ? KvPatternCacheAcquire(g_patternCache, stored, this) : nullptr;
        // Lookups test an object's colour before its pattern, so a colour left in this slot would
        // hide the new pattern. It goes last, after the steps that can fail.
        removeColor(slot);
    }
    redrawIfOpenControl();
}

// --- colours --------------------------------------------------------------------

void KvObjectGetColor(KvExecutionContext &, const KvPropertyTarget &target, uint32_t slot, bool effective,
                      void *storage) {
    ReadColor(target.object, slot, effective, *static_cast<KvInterfaceNamedColor *>(storage));
}

void KvObjectSetColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage) {
    target.object->setColorSlot(context, slot, *static_cast<const KvInterfaceNamedColor *>(storage));
}

void KvObjectGetPixel(KvExecutionContext &, const KvPropertyTarget &target, uint32_t slot, bool effective,
                      void *storage) {
    KvInterfaceNamedColor color;
    ReadColor(target.object, slot, effective, color);
    // An unset slot reads as 0, the same pixel as black.
    uint32_t pixel = HasColor(color) ? PixelOf(color) : 0;
    // The pixel is worked out before this, as the colour must not be used once it is released.
    KvInterfaceNamedColorRelease(color);
    // The two reads treat storage differently: an effective read writes the pixel straight into
    // it, while a plain read finds there a pointer to the place to write.
    if (effective) {
        *static_cast<uint32_t *>(storage) = pixel;
        return;
    }
    *static_cast<uint32_t *>(*static_cast<void **>(storage)) = pixel;
}

void KvObjectSetPixel(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage) {
    target.object->setPixelSlot(context, slot, static_cast<const uint32_t *>(storage));
}

void KvObjectGetPattern(KvExecutionContext &, const KvPropertyTarget &target, uint32_t slot, bool effective,
                        void *storage) {
    // Storage holds a pointer to the result for both kinds of read. Setting that pointer to null
    // tells the caller that there is no pattern, which 0 alone would not show.
    void *&out = *static_cast<void **>(storage);
    uint32_t id = 0;
    if (!ReadPattern(target.object, slot, effective, id)) {
        out = nullptr;
        return;
    }
    *static_cast<uint32_t *>(out) = id;
}

void KvObjectSetPattern(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage) {
    target.object->setPatternSlot(context, slot, static_cast<const uint32_t *>(storage));
}

// --- the line lists ------------------------------------------------------------

void KvObjectGetColors(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    for (uint32_t slot = 0; slot < kKvColorSlotCount; slot++) {
        KvInterfaceNamedColor color;
        ReadColor(target.object, slot, effective, color);
        KvAutoString line;
        // A slot without a colour skips the formatting and leaves line null, which AppendLine
        // turns into an empty line.
        bool ok = !HasColor(color) || KvInterfaceNamedColorFormat(context, color, line.OutRef());
        // Released before the result is checked, so the failing path gives the colour back too.
        KvInterfaceNamedColorRelease(color);
        if (!ok || !AppendLine(text, line.Get(), slot == 0))
            return Fail(context);
    }
    KvStringRef result = nullptr;
    // Take hands the mutable text over to the call, which leaves an immutable string in result.
    // Storage is written only after that has worked.
    if (!KvStringCopyAndRelease(text.Take(), result))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = result;
}

void KvObjectSetColors(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoProperList lines;
    if (!SplitLines(*static_cast<KvStringRef *>(storage), lines))
        return Fail(context);
    KvObject *object = target.object;
    uint32_t count = KvProperListGetLength(lines);
    bool bad = false;
    // Slots beyond the last line keep their colours, and lines beyond the last slot are ignored.
    for (uint32_t slot = 0; slot < kKvColorSlotCount && slot < count; slot++) {
        KvStringRef line = LineAt(lines, slot);
        if (KvStringIsEmpty(line)) {
            object->removeColor(slot);
            continue;
        }
        // Past a line that is not a colour only empty lines still act.
        KvInterfaceNamedColor color;
        // Once bad is set the parser is not called again. With the lines red, a bad word, blue and
        // an empty one, slot 0 is set, slots 1 and 2 stay as they were and slot 3 is cleared.
        if (bad || !KvInterfaceNamedColorParse(context, line, color)) {
            bad = true;
            continue;
        }
        bool stored = object->setColor(slot, KvColor{color.red, color.green, color.blue}, color.name);
        // setColor retains the name for itself, so the parsed colour is released whether or not it
        // was stored.
        KvInterfaceNamedColorRelease(color);
        if (!stored)
            return Fail(context);
    }
    if (bad) {
        context.status = kKvEngineStatusError;
        return;
    }
    object->redrawIfOpenControl();
}

void KvObjectGetPatterns(KvExecutionContext &context, const KvPropertyTarget &target, bool effective,
                         void *storage) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    for (uint32_t slot = 0; slot < kKvColorSlotCount; slot++) {
        uint32_t id = 0;
        // The separator is written even when the slot has no pattern, so line n always belongs to
        // slot n - 1.
        bool ok = (slot == 0 || KvStringAppendChar(text, '\n')) &&
                  (!ReadPattern(target.object, slot, effective, id) || KvStringAppendFormat(text, "%u", id));
        if (!ok)
            return Fail(context);
    }
    KvStringRef result = nullptr;
    if (!KvStringCopyAndRelease(text.Take(), result))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = result;
}

// Every line that is a number is applied; a line that is not fails the
// write once the others are in place.
void KvObjectSetPatterns(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoProperList lines;
    if (!SplitLines(*static_cast<KvStringRef *>(storage), lines))
        return Fail(context);
    KvObject *object = target.object;
    uint32_t count = KvProperListGetLength(lines);
    KvStringRef badLine = nullptr;
    for (uint32_t slot = 0; slot < kKvColorSlotCount && slot < count; slot++) {
        KvStringRef line = LineAt(lines, slot);
        // An empty line leaves its slot alone; a line of 0 clears it, through setPatternSlot.
        if (KvStringIsEmpty(line))
            continue;
        int32_t number = 0;
        // Negative numbers are refused here, before the cast would turn them into very large ids.
        if (!KvStringToInt32(line, number) || number < 0) {
            // Only the last bad line is reported. It is read from the list, which lives until the
            // function returns, so it is still valid when the error is thrown.
            badLine = line;
            continue;
        }
        uint32_t id = uint32_t(number);
        object->setPatternSlot(context, slot, &id);
        // A failed slot ends the write at once; the slots before it keep their new patterns.
        if (context.isFailed())
            return;
    }
    if (badLine != nullptr)
        context.throwError(kKvErrorBadPattern, badLine);
}

// --- pen and brush ------------------------------------------------------------

void KvObjectGetNoPattern(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<void **>(storage) = nullptr;
}

void KvObjectSetForegroundPattern(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setPatternSlot(context, kKvColorSlotForeground, static_cast<const uint32_t *>(storage));
}

// Leaves storage untouched, so the caller sees whatever it put there before the call.
void KvObjectGetNothing(KvExecutionContext &, const KvPropertyTarget &, void *) {}

void KvObjectSetNothing(KvExecutionContext &, const KvPropertyTarget &, void *) {}
