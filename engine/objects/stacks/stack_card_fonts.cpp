// Fonts passed down from a stack to its current card and open substacks,
// and from a card to its controls.
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/font_cache.h"

// True when the stack is formatted for printing, or when it is effectively fullscreen in a mode
// other than none and no-scale.
bool KvStack::usesPrintingFonts() {
    if (getFlag(kKvStackFlagFormatForPrinting))
        return true;
    int32_t mode = getViewFullscreenMode();
    return isEffectivelyFullscreen() && mode != kKvFullscreenModeNone && mode != kKvFullscreenModeNoScale;
}

// False means the inherited recompute reported no change, and then nothing is passed down. The
// printing branch always goes on.
bool KvStack::recomputeFonts(KvFont *ownerFont, bool force) {
    if (usesPrintingFonts()) {
        // Its own font with printer metrics, whatever the owner has.
        KvFont *old = m_font;
        m_font = nullptr;
        mapFont(false);
        KvFontRelease(old);
    } else if (!KvObject::recomputeFonts(ownerFont, force)) {
        return false;
    }
    // A closed stack updates only its own font.
    if (getOpenCount() == 0)
        return true;
    if (KvCard *card = m_currentCard)
        card->recomputeFonts(m_font, force);
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (substack->getOpenCount() > 0)
            substack->recomputeFonts(m_font, force);
        // Substacks form a ring; the walk ends when the next one is the first.
        KvStack *next = static_cast<KvStack *>(substack->Next());
        substack = next == m_substacks ? nullptr : next;
    }
    return true;
}

void KvStack::adoptOwnerFont() {
    KvObject *owner = getOwner();
    recomputeFonts(owner != nullptr ? owner->getFont() : nullptr, true);
    dirtyAll();
}

// The caller passes what usesPrintingFonts returned before its change. Fonts are recomputed only
// if the answer has flipped, say from false to true.
void KvStack::changePrintingFontState(bool before) {
    if (m_openCount > 0 && before != usesPrintingFonts())
        adoptOwnerFont();
}

bool KvCard::recomputeFonts(KvFont *ownerFont, bool force) {
    if (!KvObject::recomputeFonts(ownerFont, force))
        return false;
    bool changed = false;
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        // The call stands left of the ||, so controls after the first changed one are still
        // recomputed.
        if (KvObject *control = entry->getObject())
            changed = control->recomputeFonts(m_font, force) || changed;
        KvCardObjectRef *next = entry->next();
        entry = next == m_references ? nullptr : next;
    }
    // Reports whether a control changed, not whether the card's own font did.
    return changed;
}
