// The accessors behind the rows of the stack's property table.
#pragma once

#include <cstdint>

#include "engine/objects/model/object.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"

// Declares the getters and setters that the stack's property rows point at, and defines the
// smaller ones as templates. Apart from the two link colour functions, the accessors share one
// signature: context, target and untyped storage. A getter writes its value through storage and a
// setter reads it from there, so the type in the row has to agree with the type the accessor uses.
// The templates turn a bit or a colour index into a function of that signature. Plain flag and
// state bits go straight to the object, while decorations and the bits a window shows also refresh
// the window after the new value is stored.
extern const KvPropertyTable kKvStackPropertyTable;

// Marks every open stack for a full redraw (what substacks inherit changed).
void KvStackRedrawOpenStacks();

// The link colours (named colours) and the underline of links.
void KvStackGetLinkColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t which, bool effective,
                         void *storage);
// Takes no effective argument because the effective rows carry a null setter: a colour is set
// through the plain row and may then be read through either.
void KvStackSetLinkColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t which, void *storage);
// Serves the plain row of id 177, whose type is an optional bool, so storage is not a bare bool
// here.
void KvStackGetUnderlineLinks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Serves the effective row of the same id, which is typed as a plain bool. The two getters expect
// different storage and cannot be swapped between the rows.
void KvStackGetEffectiveUnderlineLinks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Reads an optional bool, matching the plain getter rather than the effective one.
void KvStackSetUnderlineLinks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Fixes the colour index and the effective choice at compile time, because a row's getter receives
// just context, target and storage. For example, KvStackGetLinkColorOf<2, true> passes which = 2
// and effective = true, and serves the effective row of id 176.
template <uint32_t kWhich, bool kEffective>
void KvStackGetLinkColorOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvStackGetLinkColor(c, t, kWhich, kEffective, s);
}
// The setter's counterpart binds the index alone. Indexes 0, 1 and 2 belong to ids 174, 175 and
// 176, so getter and setter in a row must use the same index.
template <uint32_t kWhich> void KvStackSetLinkColorOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvStackSetLinkColor(c, t, kWhich, s);
}

// Has no getter declared beside it: the row reads the bit with
// KvStackGetFlag<kKvStackFlagCantModify> and comes here for writing instead of using
// KvStackSetFlag.
void KvStackSetCantModify(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Split in the same way: KvStackGetFlag<kKvStackFlagResizable> does the reading in the row.
void KvStackSetResizable(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetSaveCompressed(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetSaveCompressed(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetIconic(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetIconic(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetScriptOnly(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetScriptOnly(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Style travels through an enum row, so its numbers must be among those listed in kStyleElements
// to have a name.
void KvStackGetStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMode(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The row for this pair is typed as data, while the plain label pair is typed as string, so the
// two pairs are not interchangeable in the table.
void KvStackGetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Handles the whole set of decorations as one string; KvStackGetDecoration and
// KvStackSetDecoration below work on a single bit as a bool.
void KvStackGetDecorations(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetDecorations(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetShadow(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetShadow(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetDraggable(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetDraggable(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The four size limits use unsigned 32-bit rows, so a negative limit cannot be represented in
// storage.
void KvStackGetMinWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMaxWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMinHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMaxHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMinWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMaxWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMinHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMaxHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetNumber(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Belongs to the effective row of id 310; writing goes through the plain row and
// KvStackSetFileName.
void KvStackGetEffectiveFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMainStack(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMainStack(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetSubstacks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetCardIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetCardNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetBackgroundIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetBackgroundNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetSharedGroupIds(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetSharedGroupNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetCurrentCard(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetCurrentCard(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetEditBackground(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetEditBackground(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetExternals(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetExternals(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetExternalPackages(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetExternalCommands(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetExternalFunctions(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetStackFiles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetStackFiles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMenubar(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetMenubar(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetMinStackFileVersion(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetWindowId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Shared by the rows for ids 349 and 356, both unsigned 32-bit, so a change here alters both
// properties.
void KvStackGetZero(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetScreen(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetVScroll(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Has no setter: the row is a read-only enum that takes its names from kCharsetInfo.
void KvStackGetCharset(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetIcon(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetIcon(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetWindowShape(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetWindowShape(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetFullscreen(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetFullscreen(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetFullscreenMode(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetFullscreenMode(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Exchanges a double, unlike the integer and bool rows around it.
void KvStackGetScaleFactor(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetScaleFactor(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Whether the screen is locked; true locks it, false unlocks it and lets
// the queued visual effects go.
void KvStackGetLockScreen(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetLockScreen(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The plain and effective getters of this property both use bool rows, so neither reports an unset
// state through its type.
void KvStackGetDeferScreenUpdates(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetEffectiveDeferScreenUpdates(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetDeferScreenUpdates(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The plain row is an optional bool and the effective one a bool, the same split as for underlined
// links.
void KvStackGetShowInvisibles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetEffectiveShowInvisibles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetShowInvisibles(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Printing fonts follow the flag on an open stack.
void KvStackSetFormatForPrinting(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Flag-like rows: one accessor pair per bit.
template <uint32_t kBit>
inline void KvStackGetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = target.object->getFlag(kBit);
}

// Stores the bit and does nothing more. A flag whose change needs further work takes a setter of
// its own, as the rows for kKvStackFlagResizable and kKvStackFlagFormatForPrinting do.
template <uint32_t kBit>
inline void KvStackSetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The second argument names the bit to change and the first its new value. For kBit = 1u <<
    // 16, true passes (0x10000, 0x10000) and false passes (0, 0x10000), which leaves the other
    // flags alone.
    target.object->changeFlags(*static_cast<bool *>(storage) ? kBit : 0u, kBit);
}

// The cast to KvStack is unchecked, so these accessors belong in the stack's own table, where the
// target is a stack. The comparison with 0 reduces a high bit to a proper bool.
template <uint32_t kBit>
inline void KvStackGetState2(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = (static_cast<KvStack *>(target.object)->getState2() & kBit) != 0;
}

template <uint32_t kBit>
inline void KvStackSetState2(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The result is dropped here, so an open window is not told of the change;
    // KvStackSetWindowState2 is the variant for bits that the window shows.
    static_cast<KvStack *>(target.object)->setState2Bit(*static_cast<bool *>(storage), kBit);
}

// A state bit the stack's window shows (the modified mark, ignoring the
// mouse).
template <uint32_t kBit>
inline void KvStackSetWindowState2(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = static_cast<KvStack *>(target.object);
    // The order of the tests matters. setState2Bit comes first so that the bit is stored even for
    // a stack without a window or when no platform is installed; the window flags are applied just
    // when it returns true and both of the others exist. Moving the window test to the front would
    // lose the value for a stack that has no window yet.
    if (stack->setState2Bit(*static_cast<bool *>(storage), kBit) && stack->getWindow() != 0 &&
        g_stackWindowPlatform != nullptr)
        g_stackWindowPlatform->applyWindowFlags(stack, stack->getWindow());
}

// State bits are kept apart from the flags and from the second state word, so the same bit number
// means something different in each of the three template families.
template <uint32_t kBit>
inline void KvStackGetState(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = target.object->getStateFlag(kBit);
}

template <uint32_t kBit>
inline void KvStackSetState(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Uses the same value and mask pair as KvStackSetFlag, but on the state bits: false passes 0
    // with the mask, which clears the one bit.
    target.object->changeState(*static_cast<bool *>(storage) ? kBit : 0u, kBit);
}

// A bit counts just when the stack's decorations were given explicitly. With that flag on and a
// mask of 0x18, bits 0x10 and 0x8 read true and 0x4 reads false; with the flag off all three read
// false, whatever the mask holds.
template <uint16_t kBit>
inline void KvStackGetDecoration(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = static_cast<KvStack *>(target.object);
    *static_cast<bool *>(storage) = stack->getFlag(kKvStackFlagDecorationsGiven) && (stack->getDecorations() & kBit) != 0;
}

// Changes one bit by reading the whole mask, editing it and writing it back, so the other
// decorations keep their values.
template <uint16_t kBit>
inline void KvStackSetDecoration(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStack *stack = static_cast<KvStack *>(target.object);
    // Must come before the mask is read: the edit below has to start from the mask this call
    // leaves behind, and the getter reports false for as long as the decorations are not marked as
    // given.
    stack->makeDecorationsExplicit();
    uint16_t decorations = stack->getDecorations();
    // From a mask of 0x18, setting 0x4 gives 0x1c and clearing 0x8 gives 0x10. The casts bring the
    // result back to 16 bits, since the operators work on int.
    decorations = *static_cast<bool *>(storage) ? uint16_t(decorations | kBit) : uint16_t(decorations & ~kBit);
    stack->setDecorationsValue(decorations, true);
    // A stack that is not open just keeps the new mask; an open one has its window updated after
    // the mask is stored, so that the update sees the new value.
    if (stack->getOpenCount() > 0)
        stack->updateWindow();
}

// The compositor rows (stack_compositor_properties.cpp).
extern const KvPropertyEnumInfo kKvCompositorTypeInfo;
void KvStackGetAcceleratedRendering(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetAcceleratedRendering(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Goes with kKvCompositorTypeInfo, declared extern above because the row needs its address while
// its definition lives in another source file.
void KvStackGetCompositorType(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetCompositorType(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The row's type is an optional unsigned integer, so storage can also express that no limit is set
// and must not be treated as a bare uint32_t.
void KvStackGetCompositorCacheLimit(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetCompositorCacheLimit(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Optional in the same way as the cache limit, for both the getter and the setter.
void KvStackGetCompositorTileSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackSetCompositorTileSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
