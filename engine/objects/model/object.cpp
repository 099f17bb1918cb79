/*
 * Holds the state common to engine objects and the default behaviour their classes start from:
 * visiting, opening and closing, focus, flags, ownership, properties and the native layer. Others
 * refer to an object through its handle, which reads as none once removeReferences or the
 * destructor has cut it. Opening is counted, so patterns, font and layer are taken at the first
 * open and given back at the last close. Deletion goes through a frame taken at construction:
 * releaseDeletionFrame schedules the object there, and a running message lends it the parent frame
 * meanwhile. Changes that can alter a message's route bump the shared route number.
 */
#include "engine/objects/model/object.h"

#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/native_layer.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/object_script.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/model/property_table.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

struct TypeWord {
    uint32_t type;
    const char *word;
};

// The magnifier keeps the base word.
const TypeWord kTypeWords[] = {
    {kKvObjectTypeControl, "control"},      {kKvObjectTypeStack, "stack"},
    {kKvObjectTypeAudioClip, "audioclip"},  {kKvObjectTypeVideoClip, "videoclip"},
    {kKvObjectTypeCard, "card"},            {kKvObjectTypeGroup, "group"},
    {kKvObjectTypeButton, "button"},        {kKvObjectTypeScrollbar, "scrollbar"},
    {kKvObjectTypePlayer, "player"},        {kKvObjectTypeImage, "image"},
    {kKvObjectTypeGraphic, "graphic"},      {kKvObjectTypeEps, "EPS"},
    {kKvObjectTypeMagnifier, "control"},    {kKvObjectTypeColorPalette, "colorPalette"},
    {kKvObjectTypeWidget, "widget"},        {kKvObjectTypeField, "field"},
};

constexpr uint16_t kErrorCantDelete = 347;
constexpr uint32_t kMinimumStackFileVersion = 2400;
constexpr uint32_t kHighestStackFileVersion = 8100;
constexpr uint32_t kLongNameCode = 220;

// An empty table in place of null, so the property lookup always gets a mode table, also from
// classes that have none.
const KvPropertyTable kEmptyModePropertyTable = {nullptr, 0, nullptr};

// What an object's handle becomes once its references are removed, so that
// handles taken afterwards read the object as gone. Never freed.
KvObjectHandle *DeadHandle() {
    // One handle serves all removed objects. The static keeps a reference of its own, so the
    // releases of those who took one do not free it.
    static KvObjectHandle *const s_dead = new KvObjectHandle(nullptr);
    return s_dead->retain();
}

// The list is a ring: the walk starts at the given entry and ends on coming back to it. Entries
// are marked and not unlinked, so a walk in progress keeps its links, and an object listed twice
// has both entries marked.
void MarkScriptListEntries(KvScriptListEntry *list, KvObject *object) {
    if (list == nullptr)
        return;
    KvScriptListEntry *entry = list;
    do {
        if (KvObjectHandleGet(entry->m_object) == object)
            entry->m_removed = true;
        entry = entry->next();
    } while (entry != list);
}

// Keeps the highest version seen, starting from the lowest one. Returning false ends the visit:
// with objects of 2400, 7000 and 8100 the walk stops at the third, as the highest version has been
// reached.
class MinimumVersionVisitor : public KvObjectVisitor {
public:
    bool onObject(KvObject *object) override {
        uint32_t version = object->getMinimumStackFileVersion();
        if (version > maximum)
            maximum = version;
        return maximum < kHighestStackFileVersion;
    }
    uint32_t maximum = kMinimumStackFileVersion;
};

} // namespace

// A type without a row in the table also gives "control".
const char *KvObjectTypeGetString(uint32_t type) {
    for (const TypeWord &row : kTypeWords)
        if (row.type == type)
            return row.word;
    return "control";
}

// Each method returns true to go on and false to end the visit. The defaults lead from the special
// to the general: onButton calls onControl, which calls onObject, so a visitor that overrides only
// onObject still meets buttons, cards and stacks. Paragraphs and blocks do not lead there and must
// be overridden on their own.
bool KvObjectVisitor::onObject(KvObject *) { return true; }
bool KvObjectVisitor::onControl(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onStack(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onAudioClip(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onVideoClip(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onCard(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onGroup(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onField(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onButton(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onImage(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onScrollbar(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onPlayer(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onGraphic(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onEps(KvObject *object) { return onControl(object); }
bool KvObjectVisitor::onParagraph(KvParagraph *) { return true; }
bool KvObjectVisitor::onBlock(KvBlock *) { return true; }
bool KvObjectVisitor::onStyledText(KvObject *object) { return onObject(object); }
bool KvObjectVisitor::onWidget(KvObject *object) { return onControl(object); }

// The shared empty name and strings are retained like any other value, because the destructor and
// setName release whatever is held. The id stays 0 until the object is first opened, and the
// handle exists from the start.
KvObject::KvObject()
    : m_id(0), m_owner(nullptr), m_name(static_cast<KvNameRef>(KvValueRetain(kKvEmptyName))),
      m_flags(kKvObjectFlagsDefault), m_rect{0, 0, 0, 0}, m_colors(nullptr), m_colorNames(nullptr),
      m_script(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString))), m_patterns(nullptr), m_handlers(nullptr),
      m_customProperties(nullptr), m_state(0), m_busyCount(0), m_textHeight(0), m_colorPatternMask(0),
      m_colorCount(0), m_patternCount(0), m_altId(0), m_handlerFlags(0), m_borderWidth(2), m_shadowOffset(4),
      m_ink(3), m_extraFlags(0), m_opacity(100), m_textAttributeFlags(0), m_listenerFlags(0), m_internalFlags(0),
      m_theme(0), m_themeClass(0), m_tooltip(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString))),
      m_parentScript(nullptr), m_handle(new KvObjectHandle(this)), m_openCount(0), m_font(nullptr),
      m_textAttributes(nullptr), m_deletionFrame(nullptr), m_nativeLayer(nullptr) {
    acquireDeletionFrame();
}

// Copies the settings but not what belongs to one living object: id, handle, parsed handlers, open
// count, busy count, font, listeners and native layer start afresh. The flags for being selected,
// being a behaviour and having lent a frame are removed.
KvObject::KvObject(const KvObject &source)
    : KvDLListNode(), m_id(0), m_owner(nullptr), m_name(static_cast<KvNameRef>(KvValueRetain(source.m_name))),
      m_flags(source.m_flags), m_rect(source.m_rect), m_colors(nullptr), m_colorNames(nullptr),
      m_script(static_cast<KvStringRef>(KvValueRetain(source.m_script))), m_patterns(nullptr),
      m_handlers(nullptr), m_customProperties(nullptr), m_state(source.m_state & ~kKvObjectStateSelected),
      m_busyCount(0), m_textHeight(source.m_textHeight), m_colorPatternMask(source.m_colorPatternMask),
      m_colorCount(0), m_patternCount(0), m_altId(source.m_altId), m_handlerFlags(0),
      m_borderWidth(source.m_borderWidth), m_shadowOffset(source.m_shadowOffset), m_ink(source.m_ink),
      m_extraFlags(source.m_extraFlags), m_opacity(source.m_opacity),
      m_textAttributeFlags(source.m_textAttributeFlags), m_listenerFlags(0),
      m_internalFlags(uint8_t(source.m_internalFlags & ~(kKvObjectInternalIsBehaviour | kKvObjectInternalFrameLent))),
      m_theme(source.m_theme), m_themeClass(source.m_themeClass),
      m_tooltip(static_cast<KvStringRef>(KvValueRetain(source.m_tooltip))), m_parentScript(nullptr),
      m_handle(new KvObjectHandle(this)), m_openCount(0), m_font(nullptr), m_textAttributes(nullptr),
      m_deletionFrame(nullptr), m_nativeLayer(nullptr) {
    acquireDeletionFrame();
    // The copy shares the owner handle of the source. A source without an owner gives a copy owned
    // by the default stack.
    if (source.getOwner() != nullptr)
        m_owner = source.m_owner->retain();
    else
        KvObjectHandleAssign(m_owner, KvObjectHandleGet(g_defaultStack));
    // The count is set only after both arrays were made. If memory runs out it stays 0, so no code
    // walks names that were never filled in, and the destructor still frees an array that was
    // made.
    if (source.m_colorCount > 0 &&
        KvMemoryAllocateCopy(source.m_colors, source.m_colorCount * sizeof(KvColor),
                             reinterpret_cast<void **>(&m_colors)) &&
        KvMemoryAllocate(source.m_colorCount * sizeof(KvStringRef), reinterpret_cast<void **>(&m_colorNames))) {
        m_colorCount = source.m_colorCount;
        for (uint16_t i = 0; i < m_colorCount; i++) {
            // Each name gets its own reference, as source and copy release theirs separately; a
            // null entry stays null.
            m_colorNames[i] = source.m_colorNames[i] != nullptr
                                  ? static_cast<KvStringRef>(KvValueRetain(source.m_colorNames[i]))
                                  : nullptr;
        }
    }
    if (source.m_patternCount > 0 &&
        KvMemoryAllocate(source.m_patternCount * sizeof(KvObjectPattern), reinterpret_cast<void **>(&m_patterns))) {
        m_patternCount = source.m_patternCount;
        // Only the pattern ids are carried over. The second field starts null, and open calls
        // acquirePatterns.
        for (uint16_t i = 0; i < m_patternCount; i++)
            m_patterns[i] = KvObjectPattern{source.m_patterns[i].id, nullptr};
    }
    // The copy needs a use of its own, since each object destroys its use in the destructor.
    if (source.m_parentScript != nullptr)
        m_parentScript = source.m_parentScript->clone(this);
    copyCustomPropertySets(source);
    copyTextAttributes(source);
    KvBitmapEffects::copy(m_bitmapEffects, source.m_bitmapEffects);
}

// Undoes in turn what the object holds. It is closed first, while its layer, font and patterns
// still exist, and the handle is cut late, so it can still be found by handle during the steps
// before.
KvObject::~KvObject() {
    if (g_breakpointCount != 0)
        KvDebuggerClearBreakpoints(this);
    // Each call takes one off the count; with a count of 3 the first two only count down and the
    // third gives back the resources.
    while (m_openCount > 0)
        close();
    KvParentScriptUseDestroy(m_parentScript);
    m_parentScript = nullptr;
    KvObject *errorObject = KvObjectHandleGet(g_errorObject);
    // A handle whose object is already gone is cleared as well, so that no stale error object
    // stays behind.
    if (errorObject == this || errorObject == nullptr)
        KvObjectHandleClear(g_errorObject);
    m_state &= ~kKvObjectStateSelected;
    if (g_openSocketCount > 0)
        KvSocketsCloseOwnedBy(this);
    freeHandlers();
    for (uint16_t i = 0; i < m_colorCount; i++)
        KvValueRelease(m_colorNames[i]);
    KvMemoryDeallocate(m_colors);
    KvMemoryDeallocate(m_colorNames);
    releasePatterns();
    KvMemoryDeallocate(m_patterns);
    freeCustomPropertySets();
    releaseFont();
    freeTextAttributes();
    setBitmapEffects(nullptr);
    KvValueRelease(m_script);
    KvValueRelease(m_tooltip);
    // removeReferences clears this flag after making the same call, so the behaviour's users are
    // not told twice.
    if ((m_internalFlags & kKvObjectInternalIsBehaviour) != 0)
        KvParentScriptObjectDeleted(this);
    delete m_nativeLayer;
    // A handle that still leads here is invalidated, and its other holders then read none. If
    // removeReferences came first, this is the shared dead handle, and only the object's reference
    // to it is given back.
    if (m_handle != nullptr && m_handle->get() == this)
        m_handle->invalidate();
    else if (m_handle != nullptr)
        m_handle->release();
    m_handle = nullptr;
    releaseDeletionFrameUse();
    KvValueRelease(m_name);
    KvObjectHandleClear(m_owner);
}

void KvObject::referenceDeleted() {}
uint32_t KvObject::getType() { return kKvObjectTypeControl; }
const char *KvObject::getTypeString() { return KvObjectTypeGetString(getType()); }
const KvPropertyTable *KvObject::getPropertyTable() { return &kKvObjectPropertyTable; }
const KvPropertyTable *KvObject::getModePropertyTable() { return &kEmptyModePropertyTable; }

// The object comes before its children unless childrenFirst is set, and the children only with the
// recurse option. A false from any step ends the visit at once and is handed up, so an outer visit
// stops too.
bool KvObject::visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    bool childrenFirst = (options & kKvVisitOptionChildrenFirst) != 0;
    if (!childrenFirst && !visitSelf(visitor))
        return false;
    if ((options & kKvVisitOptionRecurse) != 0 && !visitChildren(options, part, visitor))
        return false;
    return !childrenFirst || visitSelf(visitor);
}

// Classes without an entry of their own count as plain controls.
bool KvObject::visitSelf(KvObjectVisitor *visitor) { return visitor->onControl(this); }
bool KvObject::visitChildren(uint32_t, uint32_t, KvObjectVisitor *) { return true; }

uint32_t KvObject::open() {
    // Only the step from 0 to 1 goes on; an object already open just counts, and a second open
    // returns 2. Each open needs its own close.
    if (m_openCount++ > 0)
        return m_openCount;
    // A closed card's messages go the long way (takesMessagesOwnScriptFirst).
    KvMessageRoutesChanged();
    // Ids are given out late, by the stack, at the first open of an object that has an owner. A
    // stack does not number itself here, and the base takeNextId gives 0, which leaves the object
    // without an id.
    if (m_id == 0 && getOwner() != nullptr) {
        KvObject *stack = getStack();
        if (stack != nullptr && stack != this)
            m_id = stack->takeNextId();
    }
    // Starts the repetition; deliverTimerMessage adds the next timer after each idle message that
    // ran without an error.
    if ((m_handlerFlags & kKvHandlerFlagIdle) != 0 && g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_idleRate);
    acquirePatterns();
    // A font mapped before the object was opened is kept.
    if (m_font == nullptr)
        mapFont(false);
    layerOpened();
    return m_openCount;
}

uint32_t KvObject::close() {
    // Closing a closed object does nothing, so the count cannot go below 0.
    if (m_openCount == 0)
        return 0;
    // The object stays open for its other users; only the last close goes past this point.
    if (--m_openCount > 0)
        return m_openCount;
    KvMessageRoutesChanged();
    releasePatterns();
    releaseFont();
    layerClosed();
    if ((m_state & kKvObjectStateMenuShowing) != 0)
        closeMenu(false, true);
    m_state &= ~kKvObjectStateSelected;
    // An object that is closed can no longer take part in a drag, so neither end of the drag may
    // go on pointing at it.
    if (KvObjectHandleGet(g_dragTarget) == this)
        KvObjectHandleClear(g_dragTarget);
    if (KvObjectHandleGet(g_dragSource) == this)
        KvObjectHandleClear(g_dragSource);
    // The handlers are freed only when none of them is running; otherwise a script that closes its
    // own object would lose the code being executed. They are parsed again when next needed.
    if (m_busyCount == 0 && m_handlers != nullptr && !KvParsedScriptIsRunning(m_handlers))
        freeHandlers();
    return 0;
}

uint32_t KvObject::takeNextId() { return 0; }

void KvObject::focusIn() {}

// Only tests whether the object may take the focus and changes nothing. An object that already has
// it answers false, so the search moves on to the next one; a hidden object qualifies only while
// the stack shows invisibles.
bool KvObject::takeFocusNext() {
    if ((m_flags & kKvObjectFlagTraversalOn) == 0 || (m_state & kKvObjectStateFocused) != 0)
        return false;
    if ((m_flags & kKvObjectFlagVisible) == 0 && !stackShowsInvisibles())
        return false;
    return (m_flags & kKvObjectFlagDisabled) == 0;
}

bool KvObject::takeFocusPrevious() { return takeFocusNext(); }
void KvObject::focusOut() {}

// Handed up from owner to owner until a class with its own version takes it; without an owner the
// call has no effect.
void KvObject::setMouseChild(KvObject *child) {
    KvObject *owner = getOwner();
    if (owner != nullptr)
        owner->setMouseChild(child);
}

void KvObject::mouseLeave() {}

void KvObject::beginDrag() {
    // The drag start handler may delete the object, so it is looked up again through the handle
    // before it is recorded as the start of the drag.
    KvAutoObjectHandle held(this);
    KvObject::message(this, g_dragStartName, nullptr, true, false, false);
    if (held.get() != nullptr)
        KvObjectHandleAssign(g_dragStartObject, this);
}

bool KvObject::mouseDoubleDown(uint32_t) { return false; }
bool KvObject::mouseDoubleUp(uint32_t) { return false; }
uint32_t KvObject::getTransientOutset() { return 0; }
void KvObject::setRect(const KvRectangle &rectangle) { m_rect = rectangle; }
void KvObject::select() { m_state |= kKvObjectStateSelected; }
void KvObject::deselect() { m_state &= ~kKvObjectStateSelected; }
bool KvObject::deleteObject() { return true; }
void KvObject::paste() {}
void KvObject::undo(KvUndoRecord &) {}
void KvObject::freeUndo() {}

// Cuts the object off from the engine while its memory may still be in use: waiting messages are
// cancelled, its front and back script entries marked, its users as a behaviour told, and its
// handle made to read none.
void KvObject::removeReferences() {
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, nullptr, nullptr);
    MarkScriptListEntries(g_frontScripts, this);
    MarkScriptListEntries(g_backScripts, this);
    if ((m_internalFlags & kKvObjectInternalIsBehaviour) != 0) {
        KvParentScriptObjectDeleted(this);
        // Cleared so that the destructor does not report the same behaviour as deleted again.
        m_internalFlags &= ~kKvObjectInternalIsBehaviour;
    }
    if (m_handle != nullptr && m_handle->get() == this) {
        m_handle->invalidate();
        // getHandle goes on giving a usable handle, which reads as none. renewHandle can later
        // give the object a live one.
        m_handle = DeadHandle();
    }
}

// Climbs the owners until a class answers for itself. An object without an owner gives the default
// stack, which can be none, so callers test the result.
KvObject *KvObject::getStack() {
    KvObject *owner = getOwner();
    if (owner != nullptr)
        return owner->getStack();
    return KvObjectHandleGet(g_defaultStack);
}

void KvObject::relayout() {}
void KvObject::parentPropertyChanged() {}

// This and the following layer methods pass an event to the native layer and do nothing for an
// object without one.
void KvObject::layerToolChanged(uint32_t tool) {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onToolChanged(tool);
}

void KvObject::layerRelayered() {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onLayerChanged();
}

void KvObject::layerVisibilityChanged(bool visible) {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onVisibilityChanged(visible);
}

void KvObject::layerGeometryChanged() {
    // The layer gets the rectangle in its own coordinates; the base mapToLayer returns it
    // unchanged.
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onGeometryChanged(mapToLayer(m_rect));
}

void KvObject::layerClipChanged(const KvRectangle &clip) {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onViewportGeometryChanged(clip);
}

void KvObject::layerReapplyGeometry() {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->refreshGeometry();
}

void KvObject::layerOpened() { layerAttach(); }
void KvObject::layerClosed() { layerDetach(); }

void KvObject::layerAttach() {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onAttach();
}

void KvObject::layerDetach() {
    if (m_nativeLayer != nullptr)
        m_nativeLayer->onDetach();
}

// The base shape is the plain rectangle. It has no mask, which is why releaseShape has nothing to
// free.
bool KvObject::getShape(KvObjectShape &r_shape) {
    r_shape.kind = 3;
    r_shape.rectangle = m_rect;
    r_shape.mask = nullptr;
    return true;
}

void KvObject::releaseShape(KvObjectShape &) {}

bool KvObject::getProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                           bool effective, KvTaggedValue &r_value) {
    // Both tables come from the getters, so a class adds properties by giving its own table and
    // need not replace the lookup.
    return KvPropertyTableGetProperty(context, this, getPropertyTable(), getModePropertyTable(), partId, propertyId,
                                      index, effective, r_value);
}

bool KvObject::setProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                           bool effective, const KvTaggedValue &value) {
    return KvPropertyTableSetProperty(context, this, getPropertyTable(), getModePropertyTable(), partId, propertyId,
                                      index, effective, value);
}

KvRectangle KvObject::getRectangle(bool effective) {
    if (!effective)
        return m_rect;
    // The outset is added on all four sides, so width and height grow by twice its value: 10, 20,
    // 100, 50 with an outset of 4 becomes 6, 16, 108, 58. The base outset is 0, which leaves the
    // rectangle as it is.
    int32_t outset = int32_t(getTransientOutset());
    KvRectangle grown = m_rect;
    grown.x = int16_t(grown.x - outset);
    grown.y = int16_t(grown.y - outset);
    grown.width = uint16_t(grown.width + 2 * outset);
    grown.height = uint16_t(grown.height + 2 * outset);
    return grown;
}

void KvObject::relayerChild(KvObject *, KvObject *) {}
void KvObject::removeChild(KvObject *) {}
void KvObject::insertChild(KvObject *, KvObject *) {}
KvRectangle KvObject::mapToLayer(const KvRectangle &rectangle) { return rectangle; }

// Gives the object up for deletion unless keep is set. The object may be gone on return, so the
// caller must not use it afterwards.
void KvObject::releaseDeletionFrame(bool keep) {
    if (keep)
        return;
    if (m_deletionFrame == nullptr) {
        // Made while no pool ran: nothing defers it.
        if (!KvDeletionPoolIsActive())
            delete this;
        return;
    }
    KvDeletionFrame *frame = m_deletionFrame;
    // Emptied before scheduling: the destructor then finds no frame to give back, and
    // restoreDeletionFrame can tell that the object was scheduled during a message.
    m_deletionFrame = nullptr;
    KvDeletionFrameSchedule(frame, this);
}

// Refuses an object that has no owner, is running a script or shows its menu. The refusal adds an
// error with the object's long name to the execution errors, so a caller need not report it again.
bool KvObject::canDelete() {
    bool menuShowing = (m_state & kKvObjectStateMenuShowing) != 0;
    if (getOwner() != nullptr && m_busyCount == 0 && !menuShowing)
        return true;
    KvStringRef longName = nullptr;
    if (formatNameProperty(kLongNameCode, longName) && g_executionErrors != nullptr)
        g_executionErrors->addValue(kErrorCantDelete, 0, 0, longName);
    KvValueRelease(longName);
    return false;
}

bool KvObject::imageChanged(KvObject *, bool) { return false; }
uint32_t KvObject::getMinimumStackFileVersion() { return kMinimumStackFileVersion; }
uint32_t KvObject::getThemeControlType() { return 0; }
uint32_t KvObject::getThemeControlPart() { return 0; }

KvObjectHandle *KvObject::getHandle() { return m_handle; }

// Brings an object back after removeReferences gave it the dead handle. Handles taken before do
// not come back to life; only those taken from now on lead to the object.
void KvObject::renewHandle() {
    if (m_handle != nullptr && m_handle->get() == this)
        return;
    KvObjectHandle *old = m_handle;
    m_handle = new KvObjectHandle(this);
    if (old != nullptr)
        old->release();
}
uint32_t KvObject::getTypeCode() { return getType(); }
bool KvObject::getLongId(KvStringRef &r_id) { return formatNameProperty(kKvNameCodeLongId, r_id); }
bool KvObject::getShortName(KvStringRef &r_name) { return formatNameProperty(kKvNameCodeShortName, r_name); }

KvEngineStatus KvObject::message(KvNameRef name, KvMessageParameter *parameters) {
    return KvObject::message(this, name, parameters, true, false, false);
}

KvEngineStatus KvObject::messageWithValue(KvNameRef name, KvValueRef value) {
    return KvObject::messageWithValue(this, name, value);
}

KvEngineStatus KvObject::handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) {
    // The null passing object keeps the message at this object and its behaviours; it does not
    // climb to the owners.
    return handleMessage(kind, name, parameters, nullptr);
}

KvRectangle KvObject::getRect() { return m_rect; }
void KvObject::setWindowRect(const KvRectangle &rectangle) { setRect(rectangle); }
void KvObject::setRectWithRedraw(const KvRectangle &rectangle) { applyRect(rectangle); }

uint32_t KvObject::getEffectiveTool() {
    KvObject *stack = getStack();
    // The stack may have a tool of its own. The test against this object keeps a stack that uses
    // this base version from calling itself without end; it then takes the global tool.
    if (stack != nullptr && stack != this)
        return stack->getEffectiveTool();
    return g_currentTool;
}

KvObject *KvObject::getCurrentCard() { return nullptr; }
void KvObject::resetCursor(bool) {}
KvPoint KvObject::windowToStackLoc(const KvPoint &point) { return point; }
KvPoint KvObject::stackToWindowLoc(const KvPoint &point) { return point; }
void KvObject::resolveButtonMenus() {}
void KvObject::redrawIfOpenControl() {}
void KvObject::mouseEnter() {}
void KvObject::setScaleFactor(float) {}
void KvObject::viewReconfigure() {}

// Only the bits in mask change, and they take their value from set. With flags 1100, set 0001 and
// mask 0101 in binary, the result is 1001. The return value tells whether anything differs, so
// callers can skip work when it does not.
bool KvObject::changeFlags(uint32_t set, uint32_t mask) {
    uint32_t flags = (m_flags & ~mask) | (set & mask);
    bool changed = flags != m_flags;
    m_flags = flags;
    return changed;
}

bool KvObject::changeState(uint32_t set, uint32_t mask) {
    uint32_t state = (m_state & ~mask) | (set & mask);
    bool changed = state != m_state;
    m_state = state;
    return changed;
}

bool KvObject::setExtendedFlags(uint8_t set, uint8_t mask) {
    // The cast is needed because the operators widen the 8-bit values to int.
    uint8_t flags = uint8_t((m_extraFlags & ~mask) | (set & mask));
    bool changed = flags != m_extraFlags;
    m_extraFlags = flags;
    return changed;
}

// With effective the groups around the object must be visible as well. The climb ends at the first
// owner that is not a group, so a hidden card or stack does not count.
bool KvObject::isVisible(bool effective) {
    if ((m_flags & kKvObjectFlagVisible) == 0)
        return false;
    if (!effective)
        return true;
    for (KvObject *owner = getOwner(); owner != nullptr && owner->getType() == kKvObjectTypeGroup;
         owner = owner->getOwner())
        if (!owner->isVisible(false))
            return false;
    return true;
}

// ownOnly looks at the object alone; otherwise one owner that cannot be selected is enough to
// refuse. The climb goes on only while the owner's type is at or above kKvObjectTypeBackground.
bool KvObject::isSelectable(bool ownOnly) {
    if ((m_extraFlags & kKvObjectExtraCantSelect) != 0)
        return false;
    if (ownOnly)
        return true;
    for (KvObject *owner = getOwner(); owner != nullptr && owner->getType() >= kKvObjectTypeBackground;
         owner = owner->getOwner())
        if ((owner->m_extraFlags & kKvObjectExtraCantSelect) != 0)
            return false;
    return true;
}

// An object counts as owned by itself. Beyond that, the owners are searched only when this object
// is a group.
bool KvObject::isOwnedBy(KvObject *object) {
    if (object == this)
        return true;
    if (getType() != kKvObjectTypeGroup)
        return false;
    for (KvObject *owner = getOwner(); owner != nullptr; owner = owner->getOwner())
        if (owner == object)
            return true;
    return false;
}

bool KvObject::stackShowsInvisibles() { return g_showInvisibles; }

bool KvObject::hasName(KvNameRef name) const { return KvNameIsEqualToCaseless(m_name, name); }

void KvObject::setName(KvNameRef name) {
    // Retained before the old name is released, so that setting the name already held does not
    // free it in between.
    KvValueRetain(name);
    KvValueRelease(m_name);
    m_name = name;
}

bool KvObject::setNameFromCString(const char *chars) {
    KvNameRef name;
    // A name that cannot be made leaves the old one in place.
    if (!KvNameCreateWithNativeChars(chars, uint32_t(strlen(chars)), name))
        return false;
    // The new name already comes with a reference of its own, so it is stored without another
    // retain.
    KvValueRelease(m_name);
    m_name = name;
    return true;
}

void KvObject::setOwner(KvObject *owner) {
    // Whether the object has an owner decides whether its script counts.
    KvMessageRoutesChanged();
    KvObjectHandleAssign(m_owner, owner);
}

void KvObject::applyRect(const KvRectangle &rectangle) {
    setRect(rectangle);
    layerGeometryChanged();
}

// Sets a property from engine code, without a running script. The context made here has no handler
// and serves to collect the outcome.
bool KvObject::setPropertyValue(uint32_t propertyId, KvValueRef value) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, this, nullptr, nullptr);
    KvTaggedValue tagged = KvTaggedValueNone();
    // The tagged value releases what it holds below, so it gets its own reference and the caller
    // keeps the one it had.
    KvTaggedValueSetFromValueRef(tagged, value != nullptr ? KvValueRetain(value) : nullptr);
    setProperty(context, 0, propertyId, nullptr, false, tagged);
    KvTaggedValueRelease(tagged);
    // Success is read from the context, where a failing property setter leaves its error status.
    return context.status != kKvEngineStatusError;
}

void KvObject::signalPropertyChanged(uint32_t propertyId) {
    constexpr uint32_t kCustomPropertySet = 363;
    // Bit 0 says that someone listens; without it nothing is recorded. Bit 1 notes a changed
    // property until it is collected, and g_objectsChanged tells that there is something to
    // collect. Changes to the custom property set are left out.
    if ((m_listenerFlags & 1) != 0 && propertyId != kCustomPropertySet) {
        m_listenerFlags |= 2;
        g_objectsChanged = true;
    }
}

void KvObject::signalLayerChanged(uint8_t mask) {
    if ((m_listenerFlags & 1) != 0) {
        // The low six bits of the mask move up by one to bits 1 to 6, which leaves the listening
        // bit 0 alone. A mask of 1 sets the same bit as a changed property, and 0x20 becomes 0x40.
        m_listenerFlags |= uint8_t((mask & 0x3f) << 1);
        g_objectsChanged = true;
    }
}

// Visits the object and everything below it; the result is never lower than the minimum version,
// even if all objects ask for less.
uint32_t KvObject::computeMinimumStackFileVersion() {
    MinimumVersionVisitor visitor;
    visit(kKvVisitOptionRecurse, 0, &visitor);
    return visitor.maximum;
}

void KvObject::acquireDeletionFrame() {
    m_deletionFrame = KvDeletionFrameAcquireCurrent();
    // A frame just acquired is the object's own, so no loan is open.
    m_internalFlags &= ~kKvObjectInternalFrameLent;
}

void KvObject::releaseDeletionFrameUse() {
    KvDeletionFrame *frame = m_deletionFrame;
    m_deletionFrame = nullptr;
    KvDeletionFrameReleaseUse(frame);
}

// Puts the object into the parent frame while a message runs, so that a deletion during the
// message is scheduled there and not in its own frame. The caller keeps the returned frame and
// must hand it to restoreDeletionFrame. Null means nothing changed: the frame was already lent, or
// there is no frame or no parent.
KvDeletionFrame *KvObject::lendDeletionFrame() {
    if ((m_internalFlags & kKvObjectInternalFrameLent) != 0 || m_deletionFrame == nullptr)
        return nullptr;
    KvDeletionFrame *parent = KvDeletionFrameLendParent(m_deletionFrame);
    if (parent == nullptr)
        return nullptr;
    KvDeletionFrame *saved = m_deletionFrame;
    m_deletionFrame = parent;
    // Keeps a nested message to the same object from lending again, which would move it up one
    // more level.
    m_internalFlags |= kKvObjectInternalFrameLent;
    return saved;
}

// Ends the loan made by lendDeletionFrame; null is accepted and means there was none.
void KvObject::restoreDeletionFrame(KvDeletionFrame *saved) {
    if (saved == nullptr)
        return;
    // If the object still has the lent frame, that use is given back and its own frame returns. An
    // empty field means it was scheduled for deletion meanwhile, so only the use of the saved
    // frame is left to give up.
    if (m_deletionFrame != nullptr) {
        KvDeletionFrameReleaseUse(m_deletionFrame);
        m_deletionFrame = saved;
    } else {
        KvDeletionFrameReleaseUse(saved);
    }
    m_internalFlags &= ~kKvObjectInternalFrameLent;
}
