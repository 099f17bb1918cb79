/*
 * Builds, copies, searches and takes apart stacks, and keeps their names unique among the main
 * stacks. Cards, controls and substacks hang in circular lists, so the walks here advance first
 * and stop when they are back at the head. Deletion runs in stages: canDeleteChecked asks the
 * whole tree, deleteObject closes it and sends the message, removeReferences unlinks it from its
 * owner and the engine's handles, and the destructor later frees what is left. The open count and
 * the resources-held bit together decide when inherited resources are let go, so the two must
 * change in step.
 */
#include "engine/objects/stacks/stack.h"

#include <ctime>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint16_t kErrorCantDelete = 347;
constexpr uint16_t kNewStackUnits = 32;

// Unnamed copies made within one second are told apart by a counter.
time_t s_lastCopySecond = 0;
uint32_t s_copiesInSecond = 0;

// The first copy in a second gets the bare time and the counter starts at 1, so the next is number
// 2: three copies at time 1000 become "Stack 1000", "Stack 1000.2" and "Stack 1000.3". False when
// the text or the name cannot be made.
bool MakeCopyName(KvNameRef &r_name) {
    time_t now = time(nullptr);
    KvAutoString text;
    bool made;
    if (now == s_lastCopySecond) {
        s_copiesInSecond += 1;
        made = KvStringFormat(text.OutRef(), "Stack %d.%d", int(now), int(s_copiesInSecond));
    } else {
        s_lastCopySecond = now;
        s_copiesInSecond = 1;
        made = KvStringFormat(text.OutRef(), "Stack %d", int(now));
    }
    return made && KvNameCreate(text, r_name);
}

// Without an error list, or when the long name cannot be made, nothing is recorded; the caller
// refuses the deletion all the same.
void ReportCantDelete(KvObject *object) {
    KvAutoString longName;
    if (g_executionErrors != nullptr && object->formatNameProperty(kKvNameCodeLongName, longName.OutRef()))
        g_executionErrors->addValue(kErrorCantDelete, 0, 0, longName.Get());
}

// Each node is unlinked before it is deleted, so the head never points at a freed object while a
// destructor runs.
template <typename T>
void DeleteList(T *&x_head) {
    while (x_head != nullptr) {
        T *node = x_head;
        KvDLListRemove(node, x_head);
        delete node;
    }
}

// Handles of the engine that move off a stack going away.
void MoveEngineHandlesOff(KvObject *stack) {
    // The order matters, because each handle falls back on the one settled before it. If all three
    // name this stack, the top stack is cleared first and the other two then find no stack there;
    // if the top stack is another one, both move to that.
    if (KvObjectHandleGet(g_topStack) == stack)
        KvObjectHandleClear(g_topStack);
    if (KvObjectHandleGet(g_lastTopLevelStack) == stack)
        KvObjectHandleAssign(g_lastTopLevelStack, KvObjectHandleGet(g_topStack));
    if (KvObjectHandleGet(g_defaultStack) == stack)
        KvObjectHandleAssign(g_defaultStack, KvObjectHandleGet(g_lastTopLevelStack));
}

struct NameSearch {
    KvNameRef name;
    bool found;
};

// The result turns false once a match is recorded, which asks the walk to stop. The flag is never
// reset, so a later stack without the name cannot undo a match.
bool MainStackHasName(KvObject *stack, void *context) {
    NameSearch *search = static_cast<NameSearch *>(context);
    if (KvObjectNameMatches(search->name, stack))
        search->found = true;
    return !search->found;
}

// A null name is never taken, since KvObjectNameMatches refuses it; without a dispatcher no name
// is.
bool NameIsTaken(KvNameRef name) {
    NameSearch search{name, false};
    if (g_dispatcher != nullptr)
        g_dispatcher->forEachStack(MainStackHasName, &search);
    return search.found;
}

} // namespace

// An object without a name matches nothing, so two unnamed objects do not count as having the same
// name.
bool KvObjectNameMatches(KvNameRef name, KvObject *object) {
    return name != nullptr && object->getName() != nullptr && KvNameIsEqualToCaseless(name, object->getName());
}

KvStack::KvStack()
    : m_substacks(nullptr), m_cards(nullptr), m_currentCard(nullptr), m_controls(nullptr),
      m_editedBackground(nullptr), m_audioClips(nullptr), m_videoClips(nullptr), m_backgroundFilter(0), m_mode(0),
      m_title(nullptr), m_icon(0), m_windowShape(0), m_minWidth(g_minimumStackSize), m_minHeight(g_minimumStackSize),
      m_maxWidth(65535), m_maxHeight(65535), m_decorations(kKvStackDecorationsDefault), m_menuItemOffset(0),
      m_appliedBlendLevel(100), m_externals(nullptr), m_fileName(nullptr), m_menubar(nullptr), m_state2(0),
      m_parentWindowStack(nullptr), m_scrollOffset(0), m_flags3(0), m_lineEnding(0), m_showInvisibles(0),
      m_themedBackground(false), m_idCache(nullptr), m_window(0), m_windowTitle(nullptr), m_cursor(kKvCursorNone),
      m_positionCode(0), m_alignmentCode(0), m_keepCursor(false), m_menuFullHeight(0), m_menuScrollState(0),
      m_stackFiles(nullptr), m_mnemonics(nullptr), m_mnemonicCount(0) {
    // The id doubles as the counter for new objects, and newObjectId raises it first, so the first
    // object made in a new stack gets 1002.
    m_id = kKvStackFirstId;
    m_flags = kKvStackFlagsDefault;
    m_state = 0;
    m_rect = KvRectangle{0, 0, uint16_t(kNewStackUnits * g_controlSizeUnit), uint16_t(kNewStackUnits * g_controlSizeUnit)};
}

// Copies settings, controls and cards, but not substacks, clips, file name, window or open state.
// Shared strings and names are retained because each stack's destructor releases its own
// reference.
KvStack::KvStack(const KvStack &source)
    : KvObject(source), m_substacks(nullptr), m_cards(nullptr), m_currentCard(nullptr), m_controls(nullptr),
      m_editedBackground(nullptr), m_audioClips(nullptr), m_videoClips(nullptr), m_backgroundFilter(0), m_mode(0),
      m_title(source.m_title != nullptr ? static_cast<KvStringRef>(KvValueRetain(source.m_title)) : nullptr),
      m_icon(0), m_windowShape(source.m_windowShape), m_minWidth(source.m_minWidth), m_minHeight(source.m_minHeight),
      m_maxWidth(source.m_maxWidth), m_maxHeight(source.m_maxHeight), m_decorations(source.m_decorations),
      m_menuItemOffset(source.m_menuItemOffset), m_appliedBlendLevel(uint8_t(100 - source.m_opacity)),
      m_externals(source.m_externals != nullptr ? static_cast<KvStringRef>(KvValueRetain(source.m_externals))
                                                : nullptr),
      m_fileName(nullptr),
      m_menubar(source.m_menubar != nullptr ? static_cast<KvNameRef>(KvValueRetain(source.m_menubar)) : nullptr),
      m_state2(0), m_parentWindowStack(nullptr), m_scrollOffset(0),
      m_flags3(uint8_t(source.m_flags3 & kKvStackFlags3ScriptOnly)), m_lineEnding(source.m_lineEnding),
      m_showInvisibles(source.m_showInvisibles), m_themedBackground(source.m_themedBackground), m_idCache(nullptr),
      m_window(0), m_windowTitle(nullptr), m_cursor(kKvCursorNone), m_positionCode(source.m_positionCode),
      m_alignmentCode(source.m_alignmentCode), m_keepCursor(false), m_menuFullHeight(0), m_menuScrollState(0),
      m_stackFiles(source.m_stackFiles != nullptr ? static_cast<KvStringRef>(KvValueRetain(source.m_stackFiles))
                                                  : nullptr),
      m_mnemonics(nullptr), m_mnemonicCount(0), m_view(source.m_view) {
    // The view was copied whole, so whatever belongs to the source's window is reset. Keeping the
    // tile cache pointer would leave two stacks destroying one cache.
    m_view.updateRegion = KvRectangle{0, 0, 0, 0};
    m_view.regionPending = false;
    m_view.tileCache = nullptr;
    m_view.sceneryLayerId = 0;
    // Taking over the counter keeps ids given later in the copy clear of those its copied objects
    // bring along.
    m_id = source.m_id;
    if (m_name == nullptr || KvNameIsEmpty(m_name)) {
        KvAutoName name;
        if (MakeCopyName(name.OutRef()))
            setName(name);
    }
    // The copy starts with a scroll offset of 0, so its height takes in the source's offset: 200
    // with an offset of 40 becomes 240.
    m_rect.height = uint16_t(m_rect.height + source.m_scrollOffset);

    for (KvControl *control = source.m_controls; control != nullptr;) {
        // A control that cannot be cloned is left out and the copying goes on. The id is set
        // afterwards so that the copy answers to the same id as the original.
        KvControl *copy = control->clone(false, 0, false);
        if (copy != nullptr) {
            copy->setId(control->getId());
            copy->setOwner(this);
            KvDLListAppend(copy, m_controls);
        }
        control = static_cast<KvControl *>(control->Next());
        if (control == source.m_controls)
            break;
    }
    for (KvCard *card = source.m_cards; card != nullptr;) {
        KvCard *copy = new KvCard(*card);
        copy->setId(card->getId());
        copy->setOwner(this);
        KvDLListAppend(copy, m_cards);
        card = static_cast<KvCard *>(card->Next());
        if (card == source.m_cards)
            break;
    }
    // The copy starts on its first card, whichever card the source was showing.
    m_currentCard = m_cards;
    copyLinkColors(source);
}

KvStack::~KvStack() {
    // This flag asks for destruction once a stack is closed and unused; it goes before the closing
    // below so that a stack already being destroyed is not queued for it again.
    m_flags &= ~kKvStackFlagDestroyStack;
    m_state |= kKvStackStateDeleting;
    // A stack going away runs no more scripts.
    bool savedLock = g_lockMessages;
    // The previous lock is saved and put back, so a caller that had already locked messages still
    // has them locked afterwards.
    g_lockMessages = true;
    while (m_openCount > 0)
        close();
    g_lockMessages = savedLock;
    if (g_stackList != nullptr)
        g_stackList->remove(this);
    if (g_pendingDeleteStacks != nullptr)
        g_pendingDeleteStacks->remove(this);
    // A stack still in use goes without its releaseStack: nothing may reach it.
    KvStacksInUseRemove(this);
    if (g_recentCards != nullptr)
        g_recentCards->removeStack(this);
    releaseWindow();
    releaseWindowShape();
    setEffectBeforeImage(nullptr);
    destroyTileCache();
    releaseAttachments();
    KvValueRelease(m_windowTitle);
    KvValueRelease(m_stackFiles);
    // The array is plain memory without destructors, so each handle must be cleared before the
    // block is freed.
    for (uint16_t i = 0; i < m_mnemonicCount; i++)
        KvObjectHandleClear(m_mnemonics[i].control);
    KvMemoryDeallocate(m_mnemonics);
    releaseResourcesForSubstacks(false);
    while (m_substacks != nullptr) {
        KvStack *substack = m_substacks;
        KvDLListRemove(substack, m_substacks);
        delete substack;
    }
    KvObjectHandleClear(m_parentWindowStack);
    KvValueRelease(m_title);
    delete m_idCache;
    // Nulled at once, so that anything the deletions below ask of the stack finds no cache instead
    // of a freed one.
    m_idCache = nullptr;
    DeleteList(m_controls);
    DeleteList(m_audioClips);
    DeleteList(m_videoClips);
    // Cleared before the cards go: from here getCurrentCard falls back on the head of the list,
    // which is always a card not yet deleted.
    m_currentCard = nullptr;
    DeleteList(m_cards);
    KvValueRelease(m_externals);
    // Repeated here for stacks destroyed without removeReferences, such as the substacks deleted
    // above.
    MoveEngineHandlesOff(this);
    KvValueRelease(m_fileName);
    KvValueRelease(m_menubar);
}

bool KvStack::visitSelf(KvObjectVisitor *visitor) { return visitor->onStack(this); }

// Option bit 4 chooses between two walks. With it, each card gets a full visit, only controls
// owned directly by the stack follow, and then the substacks; without it, cards are visited alone,
// then every control in the stack's list, and no substacks. The first visit that gives false ends
// the walk.
bool KvStack::visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    bool byCard = (options & 4) != 0;
    for (KvCard *card = m_cards; card != nullptr;) {
        if (!(byCard ? card->visit(options, part, visitor) : card->visitSelf(visitor)))
            return false;
        card = static_cast<KvCard *>(card->Next());
        if (card == m_cards)
            break;
    }
    for (KvControl *control = m_controls; control != nullptr;) {
        if ((!byCard || control->getOwner() == this) && !control->visit(options, part, visitor))
            return false;
        control = static_cast<KvControl *>(control->Next());
        if (control == m_controls)
            break;
    }
    if (!byCard)
        return true;
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (!substack->visit(options, part, visitor))
            return false;
        substack = static_cast<KvStack *>(substack->Next());
        if (substack == m_substacks)
            break;
    }
    return true;
}

KvObject *KvStack::getCurrentCard() { return m_currentCard != nullptr ? m_currentCard : m_cards; }

uint32_t KvStack::getThemeControlType() {
    uint32_t type = KvObject::getThemeControlType();
    return type != 0 ? type : 21;
}

// The argument waives only this stack's own cantDelete flag; substacks are always asked with the
// flag in force. The dispatcher's first stack and a stack whose background is being edited are
// refused either way.
bool KvStack::canDeleteChecked(bool checkCantDelete) {
    if (!KvObject::canDelete())
        return false;
    bool refused = (checkCantDelete && getFlag(kKvObjectFlagCantDelete)) ||
                   (g_dispatcher != nullptr && g_dispatcher->getStacks() == this) || isEditingBackground();
    if (refused) {
        ReportCantDelete(this);
        return false;
    }
    for (KvCard *card = m_cards; card != nullptr;) {
        // The qualified call asks only the base class's check and bypasses any override in the
        // card class.
        if (!card->KvObject::canDelete())
            return false;
        card = static_cast<KvCard *>(card->Next());
        if (card == m_cards)
            break;
    }
    for (KvControl *control = m_controls; control != nullptr;) {
        if (!control->canDelete())
            return false;
        control = static_cast<KvControl *>(control->Next());
        if (control == m_controls)
            break;
    }
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (!substack->canDeleteChecked(true))
            return false;
        substack = static_cast<KvStack *>(substack->Next());
        if (substack == m_substacks)
            break;
    }
    return true;
}

// The whole tree is asked before anything changes. Should a substack still refuse later, the
// result is false and this stack stays, but substacks already deleted do not come back.
bool KvStack::deleteObject() {
    if (!canDelete())
        return false;
    // The loop always takes the head and ends only because each deletion unlinks its substack
    // through removeReferences and removeSubstack.
    while (m_substacks != nullptr) {
        KvStack *substack = m_substacks;
        if (!substack->deleteObject())
            return false;
        // removeReferences took it off the list.
        substack->scheduleDeletion();
    }
    m_state |= kKvStackStateDeleting;
    while (m_openCount > 0)
        close();
    // The message goes out after closing but before removeReferences, while the stack can still be
    // reached through its owner or the dispatcher.
    KvObject *card = getCurrentCard();
    if (card != nullptr)
        card->message(g_deleteStackName, nullptr);
    removeReferences();
    return KvObject::deleteObject();
}

void KvStack::removeReferences() {
    for (KvControl *control = m_controls; control != nullptr;) {
        control->removeReferences();
        control = static_cast<KvControl *>(control->Next());
        if (control == m_controls)
            break;
    }
    for (KvCard *card = m_cards; card != nullptr;) {
        card->removeReferences();
        card = static_cast<KvCard *>(card->Next());
        if (card == m_cards)
            break;
    }
    KvObject *owner = getOwner();
    // The dispatcher's lists are tried before the owner, because a main stack may also have a
    // stack as owner: pasteAsNew gives it the dispatcher's first one. Testing the owner first
    // would look for a main stack among that stack's substacks.
    if (g_dispatcher != nullptr && g_dispatcher->hasStack(this))
        g_dispatcher->removeStack(this);
    else if (g_dispatcher != nullptr && g_dispatcher->hasInternalStack(this))
        g_dispatcher->removeInternalStack(this);
    else if (owner != nullptr && owner->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(owner)->removeSubstack(this);
    MoveEngineHandlesOff(this);
    KvObject::removeReferences();
}

// Naming comes before the stack joins the dispatcher, or its own name would count as taken. When a
// new name cannot be made, the stack is neither added nor opened.
void KvStack::pasteAsNew() {
    KvNameRef base = m_name;
    KvAutoName unnamed;
    if (base == nullptr || KvNameIsEmpty(base)) {
        KvAutoString text;
        if (KvStringCreateWithCString("Unnamed", text.OutRef()) && KvNameCreate(text, unnamed.OutRef()))
            base = unnamed.Get();
    }
    if (m_name != nullptr && NameIsTaken(m_name)) {
        KvAutoString text;
        KvAutoName candidate;
        // With "Map" taken, the names tried are "Copy of Map", "Copy (2) of Map", "Copy (3) of
        // Map" and so on until one is free.
        for (uint32_t counter = 1;; counter++) {
            bool made = counter == 1 ? KvStringFormat(text.OutRef(), "Copy of %@", KvNameGetString(base))
                                     : KvStringFormat(text.OutRef(), "Copy (%d) of %@", int(counter),
                                                      KvNameGetString(base));
            if (!made || !KvNameCreate(text, candidate.OutRef()))
                return;
            if (!NameIsTaken(candidate))
                break;
        }
        setName(candidate);
    }
    if (g_dispatcher != nullptr) {
        // The owner is read before the append; in a dispatcher with no stacks yet, the first stack
        // could afterwards be this one, which would then own itself.
        setOwner(g_dispatcher->getStacks());
        g_dispatcher->appendStack(this);
    }
    open();
}

// A closed stack reports 0 whatever mode is stored, and an iconic one 12, while m_mode keeps the
// mode it returns to.
uint32_t KvStack::getWindowMode() const {
    if (m_openCount == 0)
        return 0;
    return isIconic() ? 12 : m_mode;
}

void KvStack::setScriptOnly(bool on) {
    m_flags3 = uint8_t(on ? m_flags3 | kKvStackFlags3ScriptOnly : m_flags3 & ~kKvStackFlags3ScriptOnly);
}

// The new path is made canonical before the old one is released, so a failure keeps the old name.
// Null clears the name.
void KvStack::setFileName(KvStringRef path) {
    KvStringRef canonical = nullptr;
    if (path != nullptr && !KvPathCanonicalise(path, canonical))
        return;
    KvValueRelease(m_fileName);
    m_fileName = canonical;
}

// The result says whether the word changed, so a caller can skip work when the bit already had
// that value.
bool KvStack::setState2Bit(bool on, uint32_t bit) {
    uint32_t updated = on ? m_state2 | bit : m_state2 & ~bit;
    bool changed = updated != m_state2;
    m_state2 = updated;
    return changed;
}

// The current card is tried by its own id as well, for when the lookup does not find it.
bool KvStack::cardHasObject(uint32_t cardId, uint32_t objectId) {
    KvCard *card = getCardById(cardId);
    if (card == nullptr && m_currentCard != nullptr && m_currentCard->getId() == cardId)
        card = m_currentCard;
    return card != nullptr && card->hasObjectId(objectId);
}

void KvStack::setParentWindowStack(KvStack *stack) { KvObjectHandleAssign(m_parentWindowStack, stack); }

// Once the stack it names is gone, the handle is dropped on the next call, so the answer stays
// none until a new parent is set.
KvStack *KvStack::getParentWindowStack() {
    KvObject *stack = KvObjectHandleGet(m_parentWindowStack);
    if (stack == nullptr)
        KvObjectHandleClear(m_parentWindowStack);
    return static_cast<KvStack *>(stack);
}

// Opens only the base object, then takes back the count this added, so the resources are held
// while the stack still counts as closed: from 0 the count goes to 1 and back to 0. The state bit
// keeps a second call from holding them twice.
void KvStack::holdResourcesForSubstacks(bool force) {
    if ((m_substacks == nullptr && !force) || (m_state2 & kKvStackState2ResourcesHeld) != 0)
        return;
    m_state2 |= kKvStackState2ResourcesHeld;
    KvObject::open();
    m_openCount -= 1;
}

// Mirrors the hold: the count is raised first because the base close takes one off. Without force,
// nothing is released while a substack remains.
void KvStack::releaseResourcesForSubstacks(bool force) {
    if ((m_substacks != nullptr && !force) || (m_state2 & kKvStackState2ResourcesHeld) == 0)
        return;
    m_state2 &= ~kKvStackState2ResourcesHeld;
    m_openCount += 1;
    KvObject::close();
}

// Checks only this stack, by its name and then by its whole file path, both without regard to
// case.
KvStack *KvStack::isRelatedStackNamed(uint32_t type, KvNameRef name) {
    if (type != kKvObjectTypeStack)
        return nullptr;
    if (KvObjectNameMatches(name, this))
        return this;
    KvAutoName fileName;
    if (m_fileName != nullptr && KvNameCreate(m_fileName, fileName.OutRef()) &&
        KvNameIsEqualToCaseless(fileName, name))
        return this;
    return nullptr;
}

// The type is checked first because ids alone are ambiguous: after a new stack makes its first
// object, both the object and the stack have id 1002.
KvStack *KvStack::isStackWithId(uint32_t type, uint32_t id, bool alternate) {
    if (type != kKvObjectTypeStack)
        return nullptr;
    return id == m_id || (alternate && id == m_altId) ? this : nullptr;
}

// Reaches this stack and its direct substacks, not deeper ones. The next link is read after the
// callback returns, so the callback must not unlink or delete the substack it is given.
bool KvStack::forEachInFamily(bool (*callback)(KvStack *stack, void *data), void *data) {
    if (!callback(this, data))
        return false;
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (!callback(substack, data))
            return false;
        substack = static_cast<KvStack *>(substack->Next());
        if (substack == m_substacks)
            break;
    }
    return true;
}

void KvStack::appendSubstack(KvStack *substack) {
    substack->setOwner(this);
    KvDLListAppend(substack, m_substacks);
}

// Only unlinks: the substack is not deleted and its owner is left as it was. When the last one
// goes, the resources held for substacks are released.
void KvStack::removeSubstack(KvStack *substack) {
    KvDLListRemove(substack, m_substacks);
    if (m_substacks == nullptr)
        releaseResourcesForSubstacks(false);
}

// A stack as owner is not enough to make this a substack, since a main stack can be owned by the
// dispatcher's first stack; membership in the dispatcher's list settles it.
KvStack *KvStack::getMainStack() {
    KvObject *owner = getOwner();
    if (owner == nullptr || owner->getType() != kKvObjectTypeStack || (g_dispatcher != nullptr && g_dispatcher->hasStack(this)))
        return this;
    return static_cast<KvStack *>(owner);
}
