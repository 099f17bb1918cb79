// The button's data model: construction, copying and destruction, styles,
// per-card hilites and families, the default ring, labels, mnemonics,
// icons, tabs, and the lookups that count buttons.
#include "engine/objects/controls/button.h"

#include <algorithm>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

// Keeps a button's data and its registrations with the card, the stack and the stack list in step.
// Hilites live in a ring of records keyed by card id, or by 0 when shared; the hilite bits in
// m_state are a cache for the card on show, loaded by open() and refreshed by storeHiliteForCard()
// and replaceCardData(). The first open() registers the default button, mnemonic and accelerator
// and prepares the entry field, tabs or menu; the last close() takes these down, and the
// destructor closes before it frees. Setters for label, name and enabled state drop the mnemonic
// and install it again.
uint8_t g_buttonTrackState = 0;
int16_t g_hoverTab = -1;
int16_t g_pressedTab = 0;

namespace {

constexpr uint32_t kPropertyHilite = 470;
constexpr uint32_t kLookMacintosh = 4;
// Lookup type that matches a button only when IsPulldownMenu() accepts it; the three lookups near
// the end test for it.
constexpr uint32_t kTypeMenu = 51;

// Bits a style change clears before it sets its own.
constexpr uint32_t kStyleBits = kKvButtonFlagStyleMask | kKvObjectFlagShowBorder | kKvObjectFlagOpaque |
                                kKvObjectFlagShadow | kKvObjectFlagAlignMask;
constexpr uint32_t kCentre = 0x200;

// One row of kStyleTable: the style asked for, and the flag bits that setStyle() puts in place of
// kStyleBits. Several rows carry no style number of their own, so getStyle() tells them apart by
// their border, opaque and shadow bits.
struct StyleBits {
    uint32_t style;
    uint32_t bits;
};

// What each script style sets after the clear.
constexpr StyleBits kStyleTable[] = {
    {kKvButtonStyleStandard, kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kCentre | kKvButtonFlagArmBorder |
                                 kKvButtonFlagHiliteFill | kKvButtonFlagHiliteBorder},
    {kKvButtonStyleRoundRect, 1 | kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kCentre | kKvButtonFlagHiliteFill},
    {kKvButtonStyleCheckbox, 3},
    {kKvButtonStyleRadio, 4},
    {kKvButtonStyleMenu, 5 | kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kCentre | kKvButtonFlagArmBorder},
    {kKvButtonStylePopup, 5 | kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kCentre | kKvButtonFlagArmBorder},
    {kKvButtonStyleOval, 6 | kKvButtonFlagHiliteFill},
    {kKvButtonStyleRectangle, 7 | kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kCentre | kKvButtonFlagArmBorder |
                                  kKvButtonFlagHiliteFill | kKvButtonFlagHiliteBorder},
    {kKvButtonStyleTransparent, kCentre},
    {kKvButtonStyleShadow, kKvObjectFlagShowBorder | kKvObjectFlagOpaque | kKvObjectFlagShadow | kCentre |
                               kKvButtonFlagArmBorder | kKvButtonFlagHiliteFill | kKvButtonFlagHiliteBorder},
    {kKvButtonStyleOpaque, kKvObjectFlagOpaque | kCentre | kKvButtonFlagArmBorder | kKvButtonFlagHiliteFill},
};

// Gives the copy its own reference, to be balanced by the Release() in the destructor; null stays
// null.
KvStringRef Retained(KvStringRef text) {
    return text != nullptr ? static_cast<KvStringRef>(KvValueRetain(text)) : nullptr;
}

void Release(KvValueRef value) {
    if (value != nullptr)
        KvValueRelease(value);
}

} // namespace

KvButton::KvButton() { initialise(); }

KvButton::KvButton(bool menu) {
    initialise();
    if (menu)
        m_flags = kKvButtonFlagsNewMenu;
}

// Takes one reference for each of the three strings, since the destructor releases each field
// separately even when they hold the same value.
void KvButton::initialise() {
    m_flags |= kKvButtonFlagsNew;
    label = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    menuString = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    acceleratorText = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Strings and the menu name are shared by taking a further reference, while icons and card records
// are duplicated, so that either button can free its own. Tabs are not carried over; open() splits
// them again from menuString for a tabbed menu.
KvButton::KvButton(const KvButton &source)
    : KvControl(source), label(Retained(source.label)),
      menuName(source.menuName != nullptr ? static_cast<KvNameRef>(KvValueRetain(source.menuName)) : nullptr),
      menuString(Retained(source.menuString)), acceleratorText(Retained(source.acceleratorText)),
      menuHistory(source.menuHistory), menuLines(source.menuLines), acceleratorKey(source.acceleratorKey),
      labelWidth(source.labelWidth), family(source.family), menuMouseButton(source.menuMouseButton),
      menuMode(source.menuMode), acceleratorModifiers(source.acceleratorModifiers), mnemonic(source.mnemonic),
      itemKind(source.itemKind), iconGravity(source.iconGravity), reportsName(source.reportsName) {
    if (source.icons != nullptr) {
        icons = new (std::nothrow) KvButtonIcons(*source.icons);
        if (icons != nullptr)
            icons->currentImage = nullptr;
        else
            m_flags &= ~(kKvButtonFlagHasIcons | kKvButtonFlagShowIcon);
    }
    if (!KvCardDataCopyList(source.m_cardHilites, m_cardHilites))
        m_cardHilites = nullptr;
}

KvButton::~KvButton() {
    // Every open has to be matched, because only the close() that brings the count to 0 removes
    // the registrations. It must run first, while the icons, tabs and strings it touches still
    // exist.
    while (m_openCount > 0)
        close();
    freeIcons();
    // A button deleted with its menu open takes the panel with it.
    if (isMenuShowing()) {
        m_state &= ~(kKvButtonStateMenuShowing | kKvButtonStateSticky);
        // The test keeps the unsigned depth from wrapping below 0 to 255.
        if (g_menuDepth > 0)
            g_menuDepth = uint8_t(g_menuDepth - 1);
    }
    freeMenu(true);
    // Passes no stack, unlike removeAccelerator(), which needs one and does nothing without it.
    if (acceleratorKey != 0 && g_stackList != nullptr)
        g_stackList->deleteAccelerator(this, nullptr);
    clearTabs();
    Release(label);
    Release(menuName);
    Release(menuString);
    Release(acceleratorText);
    KvCardDataDeleteList(m_cardHilites);
}

bool KvButton::visitSelf(KvObjectVisitor *visitor) { return visitor->onButton(this); }

// Returns null when memory runs out. With place false the copy is handed back without
// finishCreation(), so that step is left to the caller.
KvControl *KvButton::clone(bool place, uint32_t placement, bool invisible) {
    KvButton *copy = new (std::nothrow) KvButton(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

// --- where the button is --------------------------------------------------------

KvStack *KvButton::getOwnStack() {
    KvObject *stack = getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// This is the card the stack shows now, not necessarily one the button is on. Null when there is
// no stack or no current card.
KvCard *KvButton::getCard() {
    KvObject *stack = getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// Returns 0 when there is no card, which is also the key of the shared hilite record.
uint32_t KvButton::currentCardId() {
    KvCard *card = getCard();
    return card != nullptr ? card->getId() : 0;
}

bool KvButton::macLook() const { return g_lookAndFeel == kLookMacintosh; }

// Left and top edges are inside, right and bottom are not: with x 10 and width 80, 10 to 89 hit
// and 90 misses. The sums are done in 32 bits, so they cannot overflow the rectangle's 16-bit
// fields.
bool KvButton::insideRect(int32_t x, int32_t y) const {
    return x >= m_rect.x && y >= m_rect.y && x < m_rect.x + int32_t(m_rect.width) &&
           y < m_rect.y + int32_t(m_rect.height);
}

// --- open and close -------------------------------------------------------------

uint32_t KvButton::open() {
    bool first = m_openCount == 0;
    uint32_t oldState = m_state;
    uint32_t count = KvControl::open();
    // Runs on every open, not just the first, because the current card may have changed since the
    // cached bit was set.
    KvCardData *record = findCardRecord(hiliteKey(0));
    if (record != nullptr) {
        // The record of the card on show goes to the head of the ring, and resetCardData() keeps
        // whichever record is at the head.
        KvDLListMoveToFront(record, m_cardHilites);
        m_state = record->getHilite() ? m_state | kKvButtonStateHilited : m_state & ~kKvButtonStateHilited;
    }
    // Records hold only on or off, so a mixed state does not outlast a new open.
    m_state &= ~kKvButtonStateMixed;
    if (first || m_state != oldState)
        updateIcon();
    if (!first)
        return count;
    // The flag is the lasting setting; the ring bit in m_state exists only while the button is
    // open.
    if (getFlag(kKvButtonFlagDefault)) {
        KvCard *card = getCard();
        if (card != nullptr)
            card->setDefaultButton(this);
        m_state |= kKvButtonStateDefaultRing;
    }
    installMnemonic();
    createEntryField();
    // Tabbed menus need their labels split. Popup, option, cascade and combo box menus are not
    // resolved here, so resolveMenu(true) runs for the remaining modes, pulldown among them.
    if (getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeTabbed)
        splitTabs();
    else if (getStoredStyle() == kKvButtonStyleMenu && menuMode != kKvButtonMenuModePopup &&
             menuMode != kKvButtonMenuModeOption && menuMode != kKvButtonMenuModeCascade &&
             menuMode != kKvButtonMenuModeComboBox)
        resolveMenu(true);
    if (acceleratorKey != 0)
        installAccelerator(getStack());
    return count;
}

uint32_t KvButton::close() {
    uint32_t count = KvControl::close();
    // Still open elsewhere: the registrations and the menu stay until the last close.
    if (count > 0)
        return count;
    if (icons != nullptr)
        icons->currentImage = nullptr;
    // Only the state bit is cleared. kKvButtonFlagDefault stays, so the next open() claims the
    // ring again.
    m_state &= ~kKvButtonStateDefaultRing;
    KvCard *card = getCard();
    if (card != nullptr)
        card->dropDefaultButton(this);
    removeMnemonic();
    clearTabs();
    // A menu still showing closes with its button (a cascade's closes with
    // the panel it is an item of): its panel would go on holding the
    // pointer, and the run, with nothing left to choose for.
    KvStack *own = getOwnStack();
    if (isMenuShowing() && own != nullptr && !own->isMenuPanel()) {
        // closeMenu() may end up deleting this button. The handle shows whether it did, and in
        // that case no member may be touched again; count is a local and can still be returned.
        KvAutoObjectHandle self(this);
        closeMenu(false, true);
        if (!self.isValid())
            return count;
        if (KvObjectHandleGet(g_openMenuButton) == this)
            KvObjectHandleClear(g_openMenuButton);
    }
    removeEntryField();
    freeMenu(false);
    if (acceleratorKey != 0)
        removeAccelerator(getStack());
    // Otherwise the next open() would start with the hover icon although the pointer may be
    // elsewhere.
    mouseInside = 0;
    return count;
}

// --- per-card hilites -----------------------------------------------------------

uint32_t KvButton::hiliteKey(uint32_t cardId) {
    if (getFlag(kKvButtonFlagSharedHilite))
        return 0;
    return cardId != 0 ? cardId : currentCardId();
}

// Adds a record when none matches, so even a plain read such as getHiliteForCard() can grow the
// ring. Null means that memory ran out.
KvCardData *KvButton::findCardRecord(uint32_t key) {
    KvCardData *record = KvCardDataFind(m_cardHilites, key);
    if (record != nullptr)
        return record;
    record = new (std::nothrow) KvCardData(key);
    if (record != nullptr)
        KvDLListAppend(record, m_cardHilites);
    return record;
}

bool KvButton::getHiliteForCard(uint32_t cardId) {
    KvCardData *record = findCardRecord(hiliteKey(cardId));
    return record != nullptr && record->getHilite();
}

// The result says whether the state on show changed, not whether the record did, so that
// setHiliteForCard() repaints only when needed. Storing for a card that is not current updates its
// record and returns false.
bool KvButton::storeHiliteForCard(uint32_t cardId, uint32_t value) {
    uint32_t key = hiliteKey(cardId);
    KvCardData *record = findCardRecord(key);
    if (record == nullptr)
        return false;
    bool changed = record->getHilite() != (value != 0);
    record->setHilite(value != 0);
    bool cachedChanged = false;
    if (m_openCount > 0 && (key == 0 || key == currentCardId())) {
        // Value 1 shows as hilited and 2 as mixed, while the record takes both as on. Storing 2
        // over an unhilited record sets the record on and puts only the mixed bit in m_state.
        uint32_t set = value == 1 ? kKvButtonStateHilited : value == 2 ? kKvButtonStateMixed : 0u;
        cachedChanged = changeState(set, kKvButtonStateHilited | kKvButtonStateMixed);
    }
    if (changed)
        signalPropertyChanged(kPropertyHilite);
    return cachedChanged;
}

void KvButton::setHiliteForCard(uint32_t cardId, uint32_t value) {
    if (storeHiliteForCard(cardId, value)) {
        updateIcon();
        redrawAll();
    }
}

// The caller owns the record returned, whether new or taken out of the ring, and must expect null
// when memory runs out. Unlike in hiliteKey(), a cardId of 0 is not turned into the current card.
KvCardData *KvButton::copyCardData(uint32_t cardId, bool copy) {
    uint32_t key = getFlag(kKvButtonFlagSharedHilite) ? 0 : cardId;
    KvCardData *record = KvCardDataFind(m_cardHilites, key);
    if (record == nullptr)
        return new (std::nothrow) KvCardData(key);
    // The shared record serves all cards, so it is duplicated even when the caller asked to move
    // it; taking it out would lose the hilite for the others.
    if (copy || key == 0) {
        KvCardData *one = new (std::nothrow) KvCardData(key);
        if (one != nullptr)
            one->setHilite(record->getHilite());
        return one;
    }
    KvCardDataRemove(record, m_cardHilites);
    return record;
}

void KvButton::replaceCardData(KvCardData *&x_records, uint32_t cardId) {
    uint32_t key = getFlag(kKvButtonFlagSharedHilite) ? 0 : cardId;
    KvCardData *old = KvCardDataFind(m_cardHilites, key);
    // The old record goes first, so that the key never has two records in the ring.
    if (old != nullptr) {
        KvCardDataRemove(old, m_cardHilites);
        delete old;
    }
    if (x_records != nullptr) {
        // Moves just the head of x_records into this button, which then owns it; the rest stay
        // with the caller. It is given the new key because it may come from another card.
        KvCardData *first = x_records;
        KvCardDataRemove(first, x_records);
        first->setCardId(key);
        KvDLListAppend(first, m_cardHilites);
    }
    if (m_openCount == 0)
        return;
    KvCardData *current = findCardRecord(key != 0 ? key : hiliteKey(0));
    if (current != nullptr) {
        KvDLListMoveToFront(current, m_cardHilites);
        changeState(current->getHilite() ? kKvButtonStateHilited : 0u, kKvButtonStateHilited | kKvButtonStateMixed);
    }
    redrawAll();
}

// Drops records for cards that no longer hold the button, and all per-card records once the hilite
// is shared. The record with key 0 is kept in either case.
void KvButton::purgeCardData() {
    KvStack *stack = getOwnStack();
    // The id the cards list: the button's top-level owner below the card.
    KvObject *top = this;
    // Cards know a grouped button only through its outermost group. For button 12 in group 30 on
    // the card, cardHasObject() has to be asked about 30; asking about 12 would purge records
    // still in use.
    while (top->getOwner() != nullptr && top->getOwner()->getType() == kKvObjectTypeGroup)
        top = top->getOwner();
    bool shared = getFlag(kKvButtonFlagSharedHilite);
    KvCardData *record = m_cardHilites;
    if (record == nullptr)
        return;
    // Walk a snapshot: deletions change the ring.
    uint32_t count = 0;
    do {
        count++;
        record = record->next();
    } while (record != m_cardHilites);
    record = m_cardHilites;
    for (uint32_t i = 0; i < count; i++) {
        // Read before the record can be deleted. The count taken above ends the loop, since the
        // head it started from may itself be gone.
        KvCardData *next = record->next();
        uint32_t id = record->getCardId();
        if (id != 0 && (shared || (stack != nullptr && !stack->cardHasObject(id, top->getId())))) {
            KvCardDataRemove(record, m_cardHilites);
            delete record;
        }
        record = next;
    }
}

// Keeps the head record alone and gives it the current card's id. For a button that has been open,
// the head is the record last on show, so its hilite survives the reset.
void KvButton::resetCardData() {
    if (m_cardHilites == nullptr)
        return;
    KvCardData *first = m_cardHilites;
    KvCardDataRemove(first, m_cardHilites);
    KvCardDataDeleteList(m_cardHilites);
    if (!getFlag(kKvButtonFlagSharedHilite))
        first->setCardId(currentCardId());
    m_cardHilites = first;
}

// Turns off, on the current card, the other buttons with the same family number and the same
// owner. This button is left as it is, and family 0 means that it belongs to none.
void KvButton::unhiliteFamily() {
    if (family == 0)
        return;
    KvObject *owner = getOwner();
    auto unhilite = [&](KvObject *object) {
        KvButton *other = KvButtonCast(object);
        if (other == nullptr || other == this || other->family != family || other->getOwner() != owner)
            return;
        other->setHiliteForCard(0, 0);
    };
    // In a group the siblings form a ring of controls; on a card they are reached through its
    // references. Both walks are circular and stop on returning to the head.
    if (owner != nullptr && owner->getType() == kKvObjectTypeGroup) {
        KvControl *head = static_cast<KvGroup *>(owner)->getChildren();
        KvControl *child = head;
        if (child != nullptr) {
            do {
                unhilite(child);
                child = static_cast<KvControl *>(child->Next());
            } while (child != head);
        }
        return;
    }
    KvCard *card = getCard();
    KvCardObjectRef *head = card != nullptr ? card->getReferences() : nullptr;
    KvCardObjectRef *entry = head;
    if (entry == nullptr)
        return;
    do {
        unhilite(entry->getObject());
        entry = entry->next();
    } while (entry != head);
}

// --- styles -----------------------------------------------------------------------

uint32_t KvButton::getStyle() {
    uint32_t stored = getStoredStyle();
    if (stored == kKvButtonStyleMenu) {
        KvObject *stack = getStack();
        return g_stackNaming != nullptr && stack != nullptr && g_stackNaming->usesCardAddressing(stack)
                   ? kKvButtonStylePopup
                   : stored;
    }
    if (stored != kKvButtonStyleStandard)
        return stored;
    // The order of tests matters: no opaque bit gives transparent whatever else is set, then
    // shadow wins over border. After setStyle(kKvButtonStyleOpaque) the border and shadow bits are
    // clear and the opaque bit set, so the last line gives opaque back.
    if (!getFlag(kKvObjectFlagOpaque))
        return kKvButtonStyleTransparent;
    if (getFlag(kKvObjectFlagShadow))
        return kKvButtonStyleShadow;
    return getFlag(kKvObjectFlagShowBorder) ? kKvButtonStyleStandard : kKvButtonStyleOpaque;
}

void KvButton::setStyle(uint32_t style) {
    // The entry field is taken down while the old style still stands and made again after the
    // flags have changed.
    removeEntryField();
    uint32_t bits = 0;
    for (const StyleBits &row : kStyleTable)
        if (row.style == style)
            bits = row.bits;
    // A style without a row leaves bits at 0, so all the style bits are just cleared.
    m_flags = (m_flags & ~kStyleBits) | bits;
    // Radio buttons keep a hilite for each card, so from here on hiliteKey() gives card ids and no
    // longer 0.
    if (style == kKvButtonStyleRadio)
        m_flags &= ~kKvButtonFlagSharedHilite;
    createEntryField();
    if (getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeTabbed && m_openCount > 0)
        splitTabs();
    layerAttributesChanged();
    redrawAll();
}

// A class set on the object wins. Checkbox and radio come next, and the menu mode decides only for
// menu buttons and for buttons with a non-zero itemKind; other buttons get 1.
uint32_t KvButton::getThemeControlType() {
    if (m_themeClass != 0)
        return m_themeClass;
    uint32_t stored = getStoredStyle();
    if (stored == kKvButtonStyleCheckbox)
        return 2;
    if (stored == kKvButtonStyleRadio)
        return 3;
    if (stored != kKvButtonStyleMenu && itemKind == 0)
        return 1;
    switch (menuMode) {
    case kKvButtonMenuModeTabbed: return 5;
    case kKvButtonMenuModePulldown: return 12;
    case kKvButtonMenuModePopup: return 14;
    case kKvButtonMenuModeOption: return 11;
    case kKvButtonMenuModeComboBox: return 13;
    default: return 9;
    }
}

uint32_t KvButton::getThemeState() {
    uint32_t state = KvObject::getThemeState();
    if (getFlag(kKvButtonFlagDefault))
        state |= 0x40;
    // 0x20 is added only when the inherited state has 0x8 and the lowest bit of g_mouseButtons is
    // set.
    if ((state & 0x8) != 0 && (g_mouseButtons & 1) != 0)
        state |= 0x20;
    return state;
}

// --- the default ring -----------------------------------------------------------

void KvButton::setDefault(bool on) {
    if (getStateFlag(kKvButtonStateDefaultRing) == on)
        return;
    uint32_t outset = getTransientOutset();
    changeState(on ? kKvButtonStateDefaultRing : 0u, kKvButtonStateDefaultRing);
    // The larger outset covers the ring both when it appears and when it goes. Going from 0 to 4
    // with x 10 and width 80 marks from x 6 over a width of 88.
    uint32_t grown = std::max(outset, getTransientOutset());
    redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(grown)), int16_t(m_rect.y - int32_t(grown)),
                           uint16_t(m_rect.width + 2 * grown), uint16_t(m_rect.height + 2 * grown)});
}

void KvButton::changeDefaultFlag(bool on) {
    // On a closed button only the flag changes; open() later tells the card and sets the ring bit.
    if (!changeFlags(on ? kKvButtonFlagDefault : 0u, kKvButtonFlagDefault) || m_openCount == 0)
        return;
    uint32_t outset = getTransientOutset();
    KvCard *card = getCard();
    if (on) {
        if (card != nullptr)
            card->setDefaultButton(this);
        m_state |= kKvButtonStateDefaultRing;
    } else {
        if (card != nullptr)
            card->dropDefaultButton(this);
        m_state &= ~kKvButtonStateDefaultRing;
    }
    uint32_t grown = std::max(outset, getTransientOutset());
    redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(grown)), int16_t(m_rect.y - int32_t(grown)),
                           uint16_t(m_rect.width + 2 * grown), uint16_t(m_rect.height + 2 * grown)});
}

// --- label and mnemonic -----------------------------------------------------------

KvStringRef KvButton::getLabel() {
    // An empty label counts as none, and the button's name is shown instead. The string comes back
    // without an extra reference, so a caller that keeps it must retain it.
    if (getFlag(kKvButtonFlagHasLabel) && label != nullptr && !KvStringIsEmpty(label))
        return label;
    return m_name != nullptr ? KvNameGetString(m_name) : kKvEmptyString;
}

void KvButton::setLabel(KvStringRef text) {
    if (text == nullptr)
        text = kKvEmptyString;
    // Must come before the comparison, which reads the label this call may update.
    syncLabelFromEntryField();
    // Equal text alone is not enough to stop here: the flag must also agree with whether the text
    // is empty, or it would stay wrong.
    if (label != nullptr && KvStringIsEqualTo(label, text, kKvCompareExact) &&
        getFlag(kKvButtonFlagHasLabel) == !KvStringIsEmpty(text))
        return;
    KvStringRef copy = nullptr;
    // The old label is released only once the copy exists, so a failure leaves the button as it
    // was.
    if (!KvStringCopy(text, copy))
        return;
    Release(label);
    label = copy;
    changeFlags(KvStringIsEmpty(text) ? 0u : kKvButtonFlagHasLabel, kKvButtonFlagHasLabel);
    setEntryFieldText(text);
    removeMnemonic();
    installMnemonic();
    redrawAll();
}

void KvButton::installMnemonic() {
    // Disabled and closed buttons register no key, which is why setEnabled() and setDisabled()
    // remove and install again after the change.
    if (m_openCount == 0 || mnemonic == 0 || isDisabled())
        return;
    KvStringRef text = getFlag(kKvButtonFlagHasLabel) ? label : (m_name != nullptr ? KvNameGetString(m_name) : nullptr);
    if (text == nullptr || KvStringGetLength(text) < mnemonic)
        return;
    // The mnemonic is a position counted from 1, with 0 for none. With the label "Save" and
    // mnemonic 3 the character at index 2, "v", is the key; a position past the end was turned
    // away above.
    uint32_t key = KvStringGetCharAtIndex(text, uint32_t(mnemonic) - 1);
    // Capitals are registered as small letters, so "S" (83) becomes "s" (115).
    if (key < 127 && key >= 'A' && key <= 'Z')
        key += 'a' - 'A';
    KvStack *stack = getOwnStack();
    if (stack != nullptr)
        stack->addMnemonic(this, key);
    bool menuText = menuString != nullptr && !KvStringIsEmpty(menuString);
    bool named = menuName != nullptr && !KvStringIsEmpty(KvNameGetString(menuName));
    // Buttons with a menu are also entered in the stack list, besides their own stack.
    if ((menuText || named) && g_stackList != nullptr)
        g_stackList->addMnemonic(this, key);
}

// Asks both the stack and the stack list without looking at the menu, so an entry made while the
// button had one goes even if the menu has since been removed.
void KvButton::removeMnemonic() {
    if (mnemonic == 0)
        return;
    KvStack *stack = getOwnStack();
    if (stack != nullptr)
        stack->removeMnemonic(this);
    if (g_stackList != nullptr)
        g_stackList->deleteMnemonic(this);
}

void KvButton::setNameProperty(KvExecutionContext &context, KvStringRef value) {
    KvControl::setNameProperty(context, value);
    // The key may come from the name when there is no label, so a new name can mean a new key.
    removeMnemonic();
    installMnemonic();
}

void KvButton::setShowBorder(bool on) {
    KvControl::setShowBorder(on);
    redrawAll();
}

void KvButton::setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) {
    KvControl::setEnabled(context, partId, enabled);
    // The entry field is an object of its own and has to be given the same setting.
    if (m_entryField != nullptr)
        m_entryField->setEnabled(context, partId, enabled);
    removeMnemonic();
    installMnemonic();
}

void KvButton::setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) {
    KvControl::setDisabled(context, partId, disabled);
    if (m_entryField != nullptr)
        m_entryField->setDisabled(context, partId, disabled);
    removeMnemonic();
    installMnemonic();
}

void KvButton::setCantSelect(bool on) {
    if (m_entryField != nullptr)
        m_entryField->setCantSelect(on);
    KvControl::setCantSelect(on);
}

// --- icons (ids only until images exist: nothing resolves) ---------------------

void KvButton::freeIcons() {
    delete icons;
    icons = nullptr;
}

// Picks one of six icon ids from the state, in order of precedence: disabled, armed, hilited,
// hover, then visited or normal. Needs an open button; a closed one gets its image at the next
// open().
void KvButton::updateIcon() {
    if (m_openCount == 0 || icons == nullptr)
        return;
    uint32_t index;
    // Hover counts only if an icon is set for it, so that without one the visited icon can still
    // be chosen.
    bool hover = mouseInside != 0 && icons->ids[5] != 0;
    if (isDisabled())
        index = 1;
    else if (getStateFlag(kKvButtonStateArmed))
        index = (g_mouseButtons & 1) != 0 ? 2 : hover ? 5 : 0;
    else if (getStateFlag(kKvButtonStateHilited))
        index = 2;
    else if (hover)
        index = 5;
    else
        index = getStateFlag(kKvButtonStateVisited) ? 4 : 3;
    // Slot 3 stands in for an empty slot: a hilited button with ids[2] at 0 shows ids[3], and if
    // that is 0 too there is no image.
    if (icons->ids[index] == 0)
        index = 3;
    icons->currentImage = icons->ids[index] != 0 ? resolveImage(icons->ids[index]) : nullptr;
}

// An id of 0 empties the slot. The table is made with the first non-zero id and freed with the
// last one, and the two icon flags follow it.
void KvButton::setIcon(uint32_t index, uint32_t id) {
    if (index > 5)
        return;
    if (icons == nullptr && id != 0 && (icons = new (std::nothrow) KvButtonIcons()) == nullptr)
        return;
    if (icons != nullptr)
        icons->ids[index] = id;
    bool any = false;
    if (icons != nullptr)
        for (uint32_t one : icons->ids)
            any = any || one != 0;
    if (any) {
        m_flags |= kKvButtonFlagHasIcons | kKvButtonFlagShowIcon;
        updateIcon();
    } else {
        m_flags &= ~(kKvButtonFlagHasIcons | kKvButtonFlagShowIcon);
        freeIcons();
    }
    redrawAll();
}

bool KvButton::imageChanged(KvObject *image, bool forget) {
    if (icons == nullptr || image == nullptr || icons->currentImage != image)
        return false;
    // The pointer is dropped before the redraw, so that painting cannot reach an image that is
    // going away.
    if (forget)
        icons->currentImage = nullptr;
    redrawAll();
    return true;
}

// --- tabs -------------------------------------------------------------------------

void KvButton::clearTabs() {
    for (uint32_t i = 0; i < m_tabCount; i++)
        Release(m_tabs[i]);
    delete[] m_tabs;
    m_tabs = nullptr;
    m_tabCount = 0;
}

// Makes one tab for each line of menuString. A final newline starts no further tab: "One\nTwo\n"
// gives two, while an empty line in the middle gives an empty tab.
void KvButton::splitTabs() {
    clearTabs();
    if (menuString == nullptr || KvStringIsEmpty(menuString))
        return;
    uint32_t length = KvStringGetLength(menuString);
    uint32_t count = 1;
    for (uint32_t i = 0; i < length; i++)
        if (KvStringGetCharAtIndex(menuString, i) == '\n' && i + 1 < length)
            count++;
    // The array starts out as nulls, and m_tabCount rises only once a part is stored. If a copy
    // fails, clearTabs() therefore releases just what is there.
    m_tabs = new (std::nothrow) KvStringRef[count]();
    if (m_tabs == nullptr)
        return;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length && m_tabCount < count; i++) {
        if (i < length && KvStringGetCharAtIndex(menuString, i) != '\n')
            continue;
        if (i == length && start == length && m_tabCount > 0)
            break;
        KvStringRef part = nullptr;
        if (!KvStringCopySubstring(menuString, KvIndexRange{start, i - start}, part))
            break;
        m_tabs[m_tabCount++] = part;
        start = i + 1;
    }
}

// --- lookups ----------------------------------------------------------------------

static bool IsPulldownMenu(KvButton *button) {
    return button->getStoredStyle() == kKvButtonStyleMenu && button->menuMode == kKvButtonMenuModePulldown;
}

// Counts down across a series of calls: each match lowers x_count until it is 0, and that button
// is the answer. Starting at 2, the third match is returned.
KvControl *KvButton::findByNumber(uint32_t type, uint32_t &x_count) {
    if (type != kKvObjectTypeAnyControl && type != kKvObjectTypeButton && !(type == kTypeMenu && IsPulldownMenu(this)))
        return nullptr;
    if (x_count == 0)
        return this;
    x_count -= 1;
    return nullptr;
}

KvControl *KvButton::findByName(uint32_t type, KvNameRef name) {
    if (type != kKvObjectTypeAnyControl && type != kKvObjectTypeButton && !(type == kTypeMenu && IsPulldownMenu(this)))
        return nullptr;
    return KvObjectNameMatches(name, this) ? this : nullptr;
}

// The reverse of findByNumber(): adds one for each match, the target included, so from 0 the third
// match leaves 3. The target is reported even if its type was not counted.
bool KvButton::countUpTo(uint32_t type, KvObject *target, uint32_t &x_count) {
    if (type == kKvObjectTypeAnyControl || type == kKvObjectTypeButton || (type == kTypeMenu && IsPulldownMenu(this)))
        x_count += 1;
    return target == this;
}

// Only the tab strip of a tabbed button takes hits, except with the pointer tool, where the whole
// button does. The height is cut for the length of the base test and then put back, so nothing may
// return in between.
bool KvButton::maskHit(const KvRectangle &probe) {
    if (!isTabbed() || getEffectiveTool() == kKvToolPointer)
        return KvControl::maskHit(probe);
    KvRectangle saved = m_rect;
    KvGRectangle bounds;
    measureText(kKvEmptyString, bounds);
    // Adding 0.999 before the cast rounds up: with bounds.y at -11.2, 12.199 becomes 12, and the 8
    // added makes a strip of 20. The next line keeps it within the button's own height.
    int32_t strip = int32_t(-bounds.y + 0.999) + 8;
    m_rect.height = uint16_t(std::min<int32_t>(strip, m_rect.height));
    bool hit = KvControl::maskHit(probe);
    m_rect = saved;
    return hit;
}

// Does nothing unless there is a key, a stack list and a real stack. removeAccelerator() makes the
// same tests, so the two stay paired as long as key and stack do not change between them.
void KvButton::installAccelerator(KvObject *stack) {
    if (acceleratorKey == 0 || g_stackList == nullptr || stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return;
    g_stackList->addAccelerator(this, static_cast<KvStack *>(stack), acceleratorKey, acceleratorModifiers);
}

void KvButton::removeAccelerator(KvObject *stack) {
    if (acceleratorKey == 0 || g_stackList == nullptr || stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return;
    g_stackList->deleteAccelerator(this, static_cast<KvStack *>(stack));
}
