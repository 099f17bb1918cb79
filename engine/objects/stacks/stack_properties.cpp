// The accessors behind the stack's property rows and the stack's overrides
// of the object's id and name setters.
#include "engine/objects/stacks/stack_properties.h"

#include <cstring>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_externals.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

// Reads and writes a stack's properties through untyped storage pointers and carries out the side
// effects each change needs. Each accessor takes the stack from the target, casts the storage to
// the type it expects, and calls the stack's own methods; failures go into the execution context
// as a status or a thrown error. Text results pass through shared helpers that store a string or a
// copy of it, and the object lists share one ring walk. Many setters store the new value first and
// then touch the window only if the stack is open. Decorations, shadow, dragging and window shape
// all share one bit field plus a flag saying whether it was given.
enum : uint16_t {
    kErrorUnknownDecoration = 556,
    kErrorIdBelowCounter = 557,
    kErrorNotMainStack = 566,
    kErrorScaleFactor = 802,
};

// Bit 15 marks decorations that were set as a number. It decides whether they read back as a
// number or as a list of names, and it is masked off with 0x7FFF before the number is shown.
constexpr uint32_t kDecorationsExplicit = 0x8000;
// The bits of title, menu, minimize, maximize and close together: 0x1 | 0x2 | 0x4 | 0x8 | 0x10 =
// 0x1F. Bit 15 is clear, so a stack given this value reads back as names.
constexpr uint32_t kDecorationsDefaultExplicit = 0x1F;
// Kept in step with the menubar name by KvStackSetMenubar: set while the name is not empty,
// cleared otherwise.
constexpr uint32_t kFlagMenubar = 1u << 17;

// The cast is unchecked, so these accessors may only be used with a target whose object is a
// KvStack.
KvStack *StackOf(const KvPropertyTarget &target) { return static_cast<KvStack *>(target.object); }

// These helpers reinterpret the caller's storage without a check. The type an accessor picks must
// match the variable the caller passes, or the read or write covers the wrong bytes.
bool &BoolAt(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &UnsignedAt(void *storage) { return *static_cast<uint32_t *>(storage); }
int32_t &IntegerAt(void *storage) { return *static_cast<int32_t *>(storage); }

// Stores the string reference itself, without copying it, so the caller hands over what it has
// just made. On failure the storage keeps its former content and only the status reports the
// error.
void StoreText(KvExecutionContext &context, void *storage, bool made, KvStringRef text) {
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvStringRef *>(storage) = text;
}

// Treats a null string as empty, so text fields that hold null for "not set" still read back as a
// real string. The copy keeps the result separate from the string held by the stack.
void StoreCopy(KvExecutionContext &context, void *storage, KvStringRef text) {
    KvStringRef copy = nullptr;
    bool made = KvStringCopy(text != nullptr ? text : kKvEmptyString, copy);
    StoreText(context, storage, made, copy);
}

// Both callers pass the result straight to StoreCopy, so the name's own string is not what ends up
// in the storage.
KvStringRef NameText(KvNameRef name) { return name != nullptr ? KvNameGetString(name) : kKvEmptyString; }

// Appends one line (a newline before every line but the first).
bool AppendLine(KvStringRef lines, KvStringRef text) {
    return (KvStringGetLength(lines) == 0 || KvStringAppendChar(lines, '\n')) && KvStringAppend(lines, text);
}

// The objects form a ring, so the last one leads back to the head. Turning that step into null
// lets callers use an ordinary loop that ends after one round.
template <typename T>
T *NextOf(T *item, T *head) {
    T *next = static_cast<T *>(item->Next());
    return next == head ? nullptr : next;
}

// One line per object of the ring that passes the test: its id or its short
// name.
template <typename T, typename Test>
void ListObjects(KvExecutionContext &context, T *head, bool ids, Test passes, void *storage) {
    // Lines are collected in a mutable string first, so a failure halfway leaves the storage
    // untouched instead of holding a partial list.
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // A null head skips the loop and the result is an empty string. With ids 1003 and 1007 passing
    // the test, the result is "1003", a newline, then "1007", with no newline at the end.
    for (T *item = head; item != nullptr; item = NextOf(item, head)) {
        if (!passes(item))
            continue;
        // Declared inside the loop so that every object starts with a fresh string to write into.
        KvAutoString text;
        bool made = ids ? KvStringFormat(text.OutRef(), "%u", unsigned(item->getId()))
                        : item->formatNameProperty(kKvPropertyIdShortName, text.OutRef());
        if (!made || !AppendLine(lines, text)) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    // Hands out a copy rather than the local mutable string the lines were built in.
    StoreCopy(context, storage, lines);
}

// The flag is a negative one: a group counts as a background unless it is marked as not being one.
bool IsBackgroundGroup(KvControl *control) {
    return control->getType() == kKvObjectTypeGroup && !control->getFlag(kKvGroupFlagNotBackground);
}

bool IsSharedGroup(KvControl *control) {
    return control->getType() == kKvObjectTypeGroup && control->getFlag(kKvGroupFlagShared);
}

// bits is what naming the decoration sets, and readBit is the single bit that proves it when
// reading. They differ where a decoration brings the title along: "close" sets 0x11 but is
// recognised by 0x10, so setting just "close" reads back as "title,close".
struct DecorationName {
    const char *name;
    uint16_t bits;
    uint16_t readBit;
};

// Reading lists the bit names in this order; setting adds the bits.
const DecorationName kDecorationNames[] = {
    {"title", 0x1, 0x1},       {"menu", 0x3, 0x2},    {"minimize", 0x5, 0x4},
    {"maximize", 0x9, 0x8},    {"close", 0x11, 0x10}, {"metal", 0x40, 0x40},
    {"system", 0x100, 0x100},  {"noshadow", 0x80, 0x80}, {"forcetaskbar", 0x400, 0x400},
};

} // namespace

// Marks the whole area of each stack in the global list as dirty. It does nothing before that list
// exists.
void KvStackRedrawOpenStacks() {
    if (g_stackList == nullptr)
        return;
    // The nodes form a ring, so the loop has to stop on coming back to the first node; the null
    // test only covers an empty list.
    for (KvStackListNode *node = g_stackList->getNodes(); node != nullptr;) {
        node->getStack()->dirtyAll();
        node = static_cast<KvStackListNode *>(node->Next());
        if (node == g_stackList->getNodes())
            break;
    }
}

// Stores the plain pointer without taking a reference, and passing null clears it. The window
// title is marked dirty on each call, even if the group is the same as before.
void KvStack::setEditedBackground(KvObject *group) {
    m_editedBackground = group;
    dirtyWindowTitle();
}

// An empty string is stored as null, so "no externals" has a single form inside the stack; the
// getter turns it back into an empty string.
void KvStack::setExternals(KvStringRef externals) {
    KvStringRef old = m_externals;
    // The new string is retained before the old one is released. In the other order, assigning the
    // string already held could free it before it is retained.
    m_externals = externals != nullptr && KvStringGetLength(externals) > 0
                      ? static_cast<KvStringRef>(KvValueRetain(externals))
                      : nullptr;
    KvValueRelease(old);
}

// Returns whether the caller should refresh anything. The comparison is exact, so a change of case
// alone counts as a change, and a null name returns true even if no name was set.
bool KvStack::setMenubarName(KvNameRef name) {
    if (name != nullptr && m_menubar != nullptr && KvNameIsEqualTo(name, m_menubar, kKvCompareExact))
        return false;
    KvNameRef old = m_menubar;
    m_menubar = name != nullptr ? static_cast<KvNameRef>(KvValueRetain(name)) : nullptr;
    KvValueRelease(old);
    return true;
}

// Keeps the bits and the "given" flag together. With the flag clear, the bits are still stored,
// but the decorations property reads as "default".
void KvStack::setDecorationsValue(uint16_t decorations, bool given) {
    m_decorations = decorations;
    changeFlags(given ? kKvStackFlagDecorationsGiven : 0u, kKvStackFlagDecorationsGiven);
}

// Needed before changing a single decoration bit: a stack still on the default gets the standard
// set 0x1F first, so that the other decorations are not lost when the value becomes explicit.
void KvStack::makeDecorationsExplicit() {
    if (!getFlag(kKvStackFlagDecorationsGiven))
        setDecorationsValue(kDecorationsDefaultExplicit, true);
}

// The four limit setters keep minimum <= maximum by letting the value set last win. With limits
// 100 to 400, a minimum of 500 also raises the maximum to 500.
void KvStack::setMinWidth(uint16_t width) {
    m_minWidth = width;
    if (m_maxWidth < width)
        m_maxWidth = width;
}

// The reverse case: with limits 100 to 400, a maximum of 50 also lowers the minimum to 50.
void KvStack::setMaxWidth(uint16_t width) {
    m_maxWidth = width;
    if (m_minWidth > width)
        m_minWidth = width;
}

void KvStack::setMinHeight(uint16_t height) {
    m_minHeight = height;
    if (m_maxHeight < height)
        m_maxHeight = height;
}

void KvStack::setMaxHeight(uint16_t height) {
    m_maxHeight = height;
    if (m_minHeight > height)
        m_minHeight = height;
}

// A stack's id can only go up. Setting the present id does nothing, a lower one throws and leaves
// the id alone, and a higher one is stored before the message goes out, so handlers already see
// the new id.
void KvStack::setIdProperty(KvExecutionContext &context, uint32_t, uint32_t newId) {
    if (newId == m_id)
        return;
    if (newId < m_id) {
        context.throwError(kErrorIdBelowCounter);
        return;
    }
    uint32_t oldId = m_id;
    m_id = newId;
    KvObject::messageWithIntegers2(this, g_idChangedName, int32_t(oldId), int32_t(newId));
}

// Cleans the text first, then leaves the actual renaming to KvObject. A null or empty name becomes
// "Untitled", and commas become underscores, so "a,b" is stored as "a_b".
void KvStack::setNameProperty(KvExecutionContext &context, KvStringRef value) {
    KvAutoString text;
    if (value == nullptr || KvStringGetLength(value) == 0) {
        if (!KvStringCreateWithCString("Untitled", text.OutRef())) {
            context.status = kKvEngineStatusError;
            return;
        }
    } else if (!KvStringMutableCopy(value, text.OutRef()) ||
               !KvStringFindAndReplaceChar(text, ',', '_', kKvCompareExact)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Holds its own reference to the old name, because the base setter replaces m_name and the
    // comparison below needs both.
    KvAutoName oldName;
    oldName.Retain(m_name);
    KvObject::setNameProperty(context, text);
    // A failed rename must leave before the title and the behaviour state are touched.
    if (context.status == kKvEngineStatusError)
        return;
    dirtyWindowTitle();
    // The state bit is dropped only if the name really changed; setting the same name again keeps
    // it.
    if ((m_state2 & kKvStackState2HasBehaviours) != 0 && !KvNameIsEqualTo(oldName, m_name, kKvCompareExact))
        m_state2 &= ~kKvStackState2HasBehaviours;
}

// --- flags ---

void KvStackSetCantModify(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The flag is changed on closed stacks too, but the mode, editing, title and cursor work below
    // applies only to open ones. If changeFlags returns false, none of it runs.
    KvStack *stack = StackOf(target);
    if (!stack->changeFlags(BoolAt(storage) ? kKvStackFlagCantModify : 0u, kKvStackFlagCantModify))
        return;
    if (stack->getOpenCount() == 0)
        return;
    // Only the two top-level modes are swapped for each other. A stack open in another mode, such
    // as a palette, keeps that mode.
    uint32_t mode = stack->getStoredMode();
    if (mode == kKvStackModeTopLevel || mode == kKvStackModeTopLevelLocked)
        stack->setStoredMode(BoolAt(storage) ? kKvStackModeTopLevelLocked : kKvStackModeTopLevel);
    stack->stopEditingBackground();
    stack->dirtyWindowTitle();
    stack->resetCursor(true);
    if (g_stackList != nullptr)
        g_stackList->top(stack);
}

void KvStackSetResizable(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // The flag is changed first in the condition, so it is stored for closed stacks as well; only
    // the window update depends on the stack being open.
    if (stack->changeFlags(BoolAt(storage) ? kKvStackFlagResizable : 0u, kKvStackFlagResizable) &&
        stack->getOpenCount() > 0)
        stack->updateWindow();
}

// Reads as true for every stack, and the setter below accepts a value and discards it, so scripts
// that set the property still run.
void KvStackGetSaveCompressed(KvExecutionContext &, const KvPropertyTarget &, void *storage) { BoolAt(storage) = true; }
void KvStackSetSaveCompressed(KvExecutionContext &, const KvPropertyTarget &, void *) {}

void KvStackGetIconic(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    BoolAt(storage) = StackOf(target)->isIconic();
}

void KvStackSetIconic(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    bool on = BoolAt(storage);
    if (on == stack->isIconic())
        return;
    // The state is recorded even without a window. The screen is asked to act only when the stack
    // is open, a screen exists and a window has been created.
    stack->setIconic(on);
    if (stack->getOpenCount() > 0 && g_screen != nullptr && stack->getWindow() != 0) {
        if (on)
            g_screen->iconifyWindow(stack->getWindow());
        else
            g_screen->uniconifyWindow(stack->getWindow());
    }
}

void KvStackGetScriptOnly(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    BoolAt(storage) = StackOf(target)->isScriptOnly();
}

void KvStackSetScriptOnly(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setScriptOnly(BoolAt(storage));
}

// --- style and mode ---

void KvStackGetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Stored styles 1 to 4 map to the values 3 to 6 by adding 2. Style 0 and anything above 4 read
    // as top level.
    uint32_t style = StackOf(target)->getStyle();
    UnsignedAt(storage) = style >= 1 && style <= 4 ? style + 2 : uint32_t(kKvStackModeTopLevel);
}

void KvStackSetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    uint32_t value = UnsignedAt(storage);
    // Sheet and modal both store style 3, so the difference between them is not kept in the flags.
    // Any value not listed here stores 0, which reads back as top level.
    uint32_t style = value == kKvStackModeModeless ? 1u : value == kKvStackModePalette ? 2u
                     : value == kKvStackModeModal || value == kKvStackModeSheet     ? 3u
                                                                                     : 0u;
    // The style occupies the low three flag bits, and the mask 7 clears the old style while
    // leaving the other flags alone.
    stack->changeFlags(style, 7);
    if (stack->getOpenCount() > 0) {
        // An open stack goes back to the top-level stored mode before the window update, so the
        // former mode does not linger beside the new style.
        stack->setStoredMode(kKvStackModeTopLevel);
        stack->updateWindow();
    }
}

void KvStackGetMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    IntegerAt(storage) = int32_t(StackOf(target)->getWindowMode());
}

// --- title and decorations ---

void KvStackGetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, StackOf(target)->getTitle());
}

void KvStackSetLabel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setTitle(*static_cast<KvStringRef *>(storage));
}

// The title as UTF-16 units in native byte order.
void KvStackGetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // A missing title gives data of length 0, not an error. Each unit takes two bytes, so a title
    // of three units gives 6 bytes.
    KvStringRef title = StackOf(target)->getTitle();
    uint32_t length = title != nullptr ? KvStringGetLength(title) : 0;
    std::vector<KvUnichar> units(length);
    if (length > 0)
        KvStringGetChars(title, KvIndexRange{0, length}, units.data());
    KvDataRef data = nullptr;
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units.data()), uint32_t(length * sizeof(KvUnichar)),
                               data)) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvDataRef *>(storage) = data;
}

void KvStackSetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvDataRef data = *static_cast<KvDataRef *>(storage);
    // Counts whole units only: 5 bytes give 2 units and the last byte is ignored. Null data gives
    // an empty title.
    uint32_t count = data != nullptr ? KvDataGetLength(data) / uint32_t(sizeof(KvUnichar)) : 0;
    std::vector<KvUnichar> units(count);
    // Copying the bytes avoids reading them through a KvUnichar pointer, which would need suitable
    // alignment.
    if (count > 0)
        memcpy(units.data(), KvDataGetBytePtr(data), count * sizeof(KvUnichar));
    KvAutoString title;
    if (!KvStringCreateWithChars(units.data(), count, title.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    StackOf(target)->setTitle(title);
}

// Has three forms: "default" while no decorations were given, a number if bit 15 is set, and
// otherwise a comma-separated list of names. The bits 0x19 read as "title,maximize,close".
void KvStackGetDecorations(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    uint16_t decorations = stack->getDecorations();
    KvAutoString text;
    bool made;
    if (!stack->getFlag(kKvStackFlagDecorationsGiven)) {
        made = KvStringCreateWithCString("default", text.OutRef());
    } else if ((decorations & kDecorationsExplicit) != 0) {
        made = KvStringFormat(text.OutRef(), "%u", unsigned(decorations & 0x7FFF));
    } else {
        made = KvStringCreateMutable(0, text.OutRef());
        for (const DecorationName &entry : kDecorationNames) {
            // Once an append has failed, the remaining entries are skipped and the failure is
            // reported after the loop.
            if (!made || (decorations & entry.readBit) == 0)
                continue;
            made = (KvStringGetLength(text) == 0 || KvStringAppendChar(text, ',')) &&
                   KvStringAppendNativeChars(text, reinterpret_cast<const KvNativeChar *>(entry.name),
                                             uint32_t(strlen(entry.name)));
        }
    }
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    StoreCopy(context, storage, text);
}

// Accepts "default", a non-negative integer or a comma-separated list of names. All parsing
// finishes before the stack is changed, so a failure leaves the old decorations in place.
void KvStackSetDecorations(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    KvStringRef value = *static_cast<KvStringRef *>(storage);
    // Both old values are taken before the store, since the comparison at the end decides whether
    // the window has to change.
    uint16_t oldDecorations = stack->getDecorations();
    bool oldGiven = stack->getFlag(kKvStackFlagDecorationsGiven);
    uint32_t decorations = 0;
    bool given = true;
    double number = 0;
    if (KvStringIsEqualToCString(value, "default", kKvCompareCaseless)) {
        given = false;
        // The old bits are kept and only the "given" flag is cleared, so the default is a matter
        // of the flag and not of the bits.
        decorations = oldDecorations;
    } else if (KvStringIsInteger(value) && KvStringGetNumericValue(value, number) && number >= 0) {
        // The value 5 is stored as 0x8005 and reads back as "5". A negative number does not get
        // here: it goes on to the list branch, where it is not a known name and throws.
        decorations = (uint32_t(number) & 0x7FFF) | kDecorationsExplicit;
    } else {
        KvAutoArray items;
        if (!KvStringSplit(value, kKvCommaString, nullptr, kKvCompareExact, items.OutRef())) {
            context.status = kKvEngineStatusError;
            return;
        }
        // The array is indexed from 1, so the loop includes the count itself.
        for (uint32_t i = 1; i <= KvArrayGetCount(items); i++) {
            KvValueRef element = nullptr;
            KvArrayFetchValueAtIndex(items, int32_t(i), element);
            KvStringRef item = static_cast<KvStringRef>(element);
            // Spaces are skipped only in front of a name: "title, menu" is accepted, while "title
            // ,menu" fails on the word "title" with its trailing space.
            uint32_t start = 0;
            while (start < KvStringGetLength(item) && KvStringGetCharAtIndex(item, start) == ' ')
                start++;
            KvAutoString word;
            if (!KvStringCopySubstring(item, KvIndexRange{start, KvStringGetLength(item) - start}, word.OutRef())) {
                context.status = kKvEngineStatusError;
                return;
            }
            bool known = false;
            for (const DecorationName &entry : kDecorationNames) {
                if (KvStringIsEqualToCString(word, entry.name, kKvCompareCaseless)) {
                    // The bits are combined, so order and repeats do not matter. "minimize,close"
                    // gives 0x5 | 0x11 = 0x15, which reads back as "title,minimize,close".
                    decorations |= entry.bits;
                    known = true;
                }
            }
            if (!known) {
                // One unknown name rejects the whole list, including the names already matched.
                context.throwError(kErrorUnknownDecoration);
                return;
            }
        }
    }
    stack->setDecorationsValue(uint16_t(decorations), given);
    // Both parts must match to skip the window work, because switching to "default" changes the
    // flag but not the bits.
    if (oldGiven == given && oldDecorations == uint16_t(decorations))
        return;
    // An open stack updates its window in place; a closed one lets go of its window, so none with
    // the former decorations is kept.
    if (stack->getOpenCount() > 0)
        stack->updateWindow();
    else
        stack->releaseWindow();
}

void KvStackGetShadow(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // The stored bit means "no shadow", so the answer is inverted. A stack with default
    // decorations reports a shadow whatever its bits hold.
    BoolAt(storage) = !stack->getFlag(kKvStackFlagDecorationsGiven) || (stack->getDecorations() & 0x80) == 0;
}

void KvStackSetShadow(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Comes before the bits are read. Turning the shadow off on a default stack thus goes from
    // 0x1F to 0x9F, instead of building on bits that were not in use.
    stack->makeDecorationsExplicit();
    uint16_t decorations = stack->getDecorations();
    decorations = BoolAt(storage) ? uint16_t(decorations & ~0x80) : uint16_t(decorations | 0x80);
    stack->setDecorationsValue(decorations, true);
    if (stack->getOpenCount() > 0)
        stack->updateWindow();
}

void KvStackGetDraggable(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Judged by the title bit, and only if decorations were given, so a default stack reads as
    // false.
    BoolAt(storage) = stack->getFlag(kKvStackFlagDecorationsGiven) && (stack->getDecorations() & 0x1) != 0;
}

void KvStackSetDraggable(KvExecutionContext &, const KvPropertyTarget &target, void *) {
    KvStack *stack = StackOf(target);
    stack->makeDecorationsExplicit();
    if (stack->getOpenCount() > 0)
        stack->updateWindow();
}

// --- sizes ---

void KvStackGetMinWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getMinWidth();
}
void KvStackGetMaxWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getMaxWidth();
}
void KvStackGetMinHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getMinHeight();
}
void KvStackGetMaxHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getMaxHeight();
}
void KvStackSetMinWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Goes through the stack's setter rather than the field, so this may move the maximum as well.
    StackOf(target)->setMinWidth(uint16_t(UnsignedAt(storage)));
}
void KvStackSetMaxWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setMaxWidth(uint16_t(UnsignedAt(storage)));
}
void KvStackSetMinHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setMinHeight(uint16_t(UnsignedAt(storage)));
}
void KvStackSetMaxHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setMaxHeight(uint16_t(UnsignedAt(storage)));
}

// --- family, files and cards ---

void KvStackGetNumber(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Gives a substack its position, counted from 1, in its main stack's ring. The main stack
    // itself is 0, and so is a stack not found in the ring.
    KvStack *stack = StackOf(target);
    KvStack *main = stack->getMainStack();
    uint32_t number = 0;
    if (main != stack) {
        uint32_t index = 0;
        for (KvStack *substack = main->getSubstacks(); substack != nullptr;
             substack = NextOf(substack, main->getSubstacks())) {
            index++;
            if (substack == stack) {
                number = index;
                break;
            }
        }
    }
    UnsignedAt(storage) = number;
}

void KvStackGetLayer(KvExecutionContext &, const KvPropertyTarget &, void *storage) { UnsignedAt(storage) = 0; }

void KvStackGetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The stack's own file name, which reads as empty if it has none; the effective form below
    // takes the main stack's name instead.
    StoreCopy(context, storage, StackOf(target)->getFileName());
}

void KvStackGetEffectiveFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, StackOf(target)->getMainStack()->getFileName());
}

void KvStackSetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Only a stack that the dispatcher reports as its own may have a file name; for others, or
    // before the dispatcher exists, this throws and nothing changes.
    if (g_dispatcher == nullptr || !g_dispatcher->hasStack(stack)) {
        context.throwError(kErrorNotMainStack);
        return;
    }
    KvStringRef path = *static_cast<KvStringRef *>(storage);
    // An empty path is passed on as null, which clears the file name.
    stack->setFileName(path != nullptr && KvStringGetLength(path) > 0 ? path : nullptr);
}

void KvStackGetMainStack(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, NameText(StackOf(target)->getMainStack()->getName()));
}

void KvStackGetSubstacks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Lists short names, one per line, and the test accepts each substack. A stack without
    // substacks gives an empty string.
    ListObjects(context, stack->getSubstacks(), false, [](KvStack *) { return true; }, storage);
}

void KvStackGetCardIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ListObjects(context, StackOf(target)->getCards(), true, [](KvCard *) { return true; }, storage);
}

void KvStackGetCardNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ListObjects(context, StackOf(target)->getCards(), false, [](KvCard *) { return true; }, storage);
}

void KvStackGetBackgroundIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Walks the controls of the stack itself and keeps only the background groups, so the list
    // does not depend on the current card.
    ListObjects(context, StackOf(target)->getControls(), true, IsBackgroundGroup, storage);
}

void KvStackGetBackgroundNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ListObjects(context, StackOf(target)->getControls(), false, IsBackgroundGroup, storage);
}

void KvStackGetSharedGroupIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ListObjects(context, StackOf(target)->getControls(), true, IsSharedGroup, storage);
}

void KvStackGetSharedGroupNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ListObjects(context, StackOf(target)->getControls(), false, IsSharedGroup, storage);
}

void KvStackGetCurrentCard(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvObject *card = StackOf(target)->getCurrentCard();
    KvStringRef text = nullptr;
    // Without a current card the result is an empty string, not an error. Both branches make a new
    // string, so it is stored without a second copy.
    bool made = card != nullptr ? card->formatNameProperty(kKvPropertyIdShortName, text)
                                : KvStringCopy(kKvEmptyString, text);
    StoreText(context, storage, made, text);
}

void KvStackSetCurrentCard(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    KvCard *card = stack->getCard(kKvOrdinalByExpression, *static_cast<KvStringRef *>(storage), kKvObjectTypeCard);
    // Text that matches no card leaves the current card as it is and raises no error.
    if (card != nullptr)
        stack->setCurrentCard(card, true, false);
}

void KvStackGetEditBackground(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    BoolAt(storage) = StackOf(target)->isEditingBackground();
}

void KvStackSetEditBackground(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Editing a background needs an open stack. This test comes first, so turning the mode off on
    // a closed stack is an error too.
    if (stack->getOpenCount() == 0) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (!BoolAt(storage)) {
        stack->stopEditingBackground();
        return;
    }
    // Prefers the first background on the current card and falls back to the first one in the
    // stack. If there is neither, the request has no effect.
    KvObject *card = stack->getCurrentCard();
    KvObject *group = card != nullptr ? static_cast<KvCard *>(card)->getFirstBackground() : nullptr;
    if (group == nullptr)
        group = stack->getBackgroundByOrdinal(kKvOrdinalFirst);
    if (group != nullptr)
        stack->startEditingBackground(group);
}

void KvStackGetExternals(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, StackOf(target)->getExternals());
}

void KvStackSetExternals(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setExternals(*static_cast<KvStringRef *>(storage));
}

namespace {

// Kind 0 lists the externals, 1 and 2 the commands and functions; empty
// while the stack has loaded none.
void StoreExternalNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage, uint32_t kind) {
    KvExternalHandlerIndex *index = StackOf(target)->getExternalHandlers();
    if (index == nullptr) {
        StoreCopy(context, storage, kKvEmptyString);
        return;
    }
    KvStringRef list = nullptr;
    // The list functions fill in a new string that goes into the storage as it is; if they fail,
    // the storage is left alone.
    bool made = kind == 0 ? index->listExternals(list) : index->listHandlers(kind, list);
    StoreText(context, storage, made, list);
}

} // namespace

void KvStackGetExternalPackages(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreExternalNames(context, target, storage, 0);
}

void KvStackGetExternalCommands(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreExternalNames(context, target, storage, 1);
}

void KvStackGetExternalFunctions(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreExternalNames(context, target, storage, 2);
}

void KvStackGetStackFiles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, StackOf(target)->getStackFiles());
}

void KvStackSetStackFiles(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->setStackFiles(*static_cast<KvStringRef *>(storage));
}

void KvStackGetMenubar(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreCopy(context, storage, NameText(StackOf(target)->getMenubar()));
}

void KvStackSetMenubar(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    KvAutoName name;
    if (!KvNameCreate(*static_cast<KvStringRef *>(storage), name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // An unchanged name stops here, which spares an open stack the menubar update and full redraw
    // below.
    if (!stack->setMenubarName(name))
        return;
    stack->changeFlags(KvNameIsEmpty(name) ? 0u : kFlagMenubar, kFlagMenubar);
    if (stack->getOpenCount() > 0) {
        stack->syncFromWindow(false);
        stack->updateMenubar();
        stack->dirtyAll();
    }
}

void KvStackGetMinStackFileVersion(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t version = StackOf(target)->computeMinimumStackFileVersion();
    // Versions below 7000 are raised to it, so the lowest answer is "7.0".
    if (version < 7000)
        version = 7000;
    KvStringRef text = nullptr;
    // The thousands are the major number and the hundreds the minor one: 8100 gives "8.1". The
    // third part appears only if the last two digits are not both zero, so 7010 gives "7.0.1".
    bool made = version % 100 == 0
                    ? KvStringFormat(text, "%d.%d", int(version / 1000), int(version / 100 % 10))
                    : KvStringFormat(text, "%d.%d.%d", int(version / 1000), int(version / 100 % 10),
                                     int(version / 10 % 10));
    StoreText(context, storage, made, text);
}

// --- window ---

void KvStackGetWindowId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Reads as 0 until the stack has a window and a screen exists.
    UnsignedAt(storage) =
        stack->getWindow() != 0 && g_screen != nullptr ? uint32_t(g_screen->getWindowNativeId(stack->getWindow())) : 0;
}

void KvStackGetZero(KvExecutionContext &, const KvPropertyTarget &, void *storage) { UnsignedAt(storage) = 0; }
// A fixed figure; the size of the stack is not measured.
void KvStackGetSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) { UnsignedAt(storage) = 10000; }

void KvStackGetScreen(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    const KvDisplayInfo *display = g_screen != nullptr ? g_screen->getNearestDisplay(StackOf(target)->getRect())
                                                        : nullptr;
    // Displays are indexed from 0 but numbered from 1 for scripts, which leaves 0 to mean that no
    // display was found.
    IntegerAt(storage) = display != nullptr ? int32_t(display->index) + 1 : 0;
}

void KvStackGetVScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    IntegerAt(storage) = StackOf(target)->getScrollOffset();
}

void KvStackGetCharset(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Turns a single state bit of the object into the number 0 or 1.
    UnsignedAt(storage) = target.object->getStateFlag(1u << 28) ? 1 : 0;
}

void KvStackGetIcon(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getIcon();
}

void KvStackSetIcon(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // On a closed stack the new icon is ignored, not kept for later.
    if (stack->getOpenCount() > 0)
        stack->setIconId(UnsignedAt(storage));
}

void KvStackGetWindowShape(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    UnsignedAt(storage) = StackOf(target)->getWindowShape();
}

void KvStackSetWindowShape(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    uint32_t id = UnsignedAt(storage);
    // A shape sets bit 0x20 and keeps only the "no shadow" bit of the old decorations, so 0x9F
    // becomes 0xA0. Id 0 clears bit 0x20 and returns the stack to default decorations.
    if (id != 0)
        stack->setDecorationsValue(uint16_t(0x20 | (stack->getDecorations() & 0x80)), true);
    else
        stack->setDecorationsValue(uint16_t(stack->getDecorations() & ~0x20), false);
    stack->setWindowShapeId(id);
    // A shaped window only takes the new picture.
    if (id != 0 && stack->getWindowShapeRecord() != nullptr && stack->resolveImage(id) != nullptr) {
        stack->loadWindowShape();
        return;
    }
    // The old shape is released before the update, so the window is not refreshed with it still
    // attached.
    if (id == 0)
        stack->releaseWindowShape();
    if (stack->getOpenCount() > 0)
        stack->updateWindow();
}

// --- view ---

void KvStackGetFullscreen(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    BoolAt(storage) = StackOf(target)->isViewFullscreen();
}

void KvStackSetFullscreen(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    bool on = BoolAt(storage);
    // Also protects restoreRect: turning fullscreen on a second time would otherwise overwrite the
    // saved rectangle with the one in use during fullscreen.
    if (on == stack->isViewFullscreen())
        return;
    // The rectangle is saved before entering fullscreen and put back before leaving it, so both
    // steps happen ahead of the switch itself.
    if (on)
        stack->getView().restoreRect = stack->getRect();
    else
        stack->setRect(stack->getView().restoreRect);
    stack->setViewFullscreen(on);
}

void KvStackSetFormatForPrinting(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    // Taken before the flag changes, because changePrintingFontState is given the earlier state
    // and could not learn it afterwards.
    bool printing = stack->usesPrintingFonts();
    stack->changeFlags(BoolAt(storage) ? kKvStackFlagFormatForPrinting : 0u, kKvStackFlagFormatForPrinting);
    stack->changePrintingFontState(printing);
}

void KvStackGetFullscreenMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    int32_t mode = StackOf(target)->getViewFullscreenMode();
    // A stored 0 means that no mode was set, and it is reported as the "none" mode.
    UnsignedAt(storage) = mode == 0 ? uint32_t(kKvFullscreenModeNone) : uint32_t(mode);
}

void KvStackSetFullscreenMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = StackOf(target);
    if (int32_t(UnsignedAt(storage)) != stack->getViewFullscreenMode())
        stack->setViewFullscreenMode(int32_t(UnsignedAt(storage)));
}

void KvStackGetScaleFactor(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<double *>(storage) = StackOf(target)->getContentScale();
}

void KvStackSetScaleFactor(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    double scale = *static_cast<double *>(storage);
    // Zero and negative scales throw and leave the old scale. Accepted values are narrowed to
    // float, so one such as 0.1 loses some digits.
    if (scale <= 0) {
        context.throwError(kErrorScaleFactor);
        return;
    }
    StackOf(target)->setContentScale(float(scale));
}

void KvStackGetLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The screen lock is shared by the whole engine, so the answer is the same for any stack, and
    // the setter likewise ignores its target.
    BoolAt(storage) = KvScreenIsLocked();
}

void KvStackSetLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    if (BoolAt(storage))
        KvScreenLock();
    else
        KvScreenUnlockWithEffects();
}

void KvStackGetDeferScreenUpdates(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Reports the setting as stored, whether or not it takes effect; the effective form below
    // answers false for each stack.
    BoolAt(storage) = StackOf(target)->getView().deferScreenUpdates;
}

// Without a tile cache the deferral has no effect.
void KvStackGetEffectiveDeferScreenUpdates(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = false;
}

void KvStackSetDeferScreenUpdates(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    StackOf(target)->getView().deferScreenUpdates = BoolAt(storage);
}

// The setting has three states: 0 for not set, 1 for on and 2 for off. Here the storage holds a
// pointer to a bool: the pointer is set to null for "not set", and otherwise the bool it points to
// is filled in.
void KvStackGetShowInvisibles(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    void *&slot = *static_cast<void **>(storage);
    uint32_t stored = StackOf(target)->getShowInvisiblesSetting();
    if (stored == 0)
        slot = nullptr;
    else
        *static_cast<bool *>(slot) = stored == 1;
}

void KvStackGetEffectiveShowInvisibles(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    BoolAt(storage) = StackOf(target)->showsInvisibles();
}

void KvStackSetShowInvisibles(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Unlike in the getter, the storage points straight at the bool, and a null storage pointer
    // clears the setting. True is stored as 1 and false as 2, which keeps "off" apart from "not
    // set".
    StackOf(target)->setShowInvisibles(storage == nullptr ? 0 : (BoolAt(storage) ? 1 : 2));
}
