// What the card does for its buttons: the default-button fields and the
// hilited button of a radio family.
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

void KvCard::dropDefaultButton(KvObject *button) {
    if (m_currentDefaultButton == button)
        m_currentDefaultButton = nullptr;
    if (m_savedDefaultButton == button)
        m_savedDefaultButton = nullptr;
}

bool KvCard::describeHilitedButtonOfFamily(int32_t family, bool background, KvStringRef &r_text) {
    uint32_t layer = background ? kKvObjectTypeBackground : kKvObjectTypeCard;
    r_text = nullptr;
    for (uint32_t number = 1;; number++) {
        KvButton *button = KvButtonCast(getNthChild(number, kKvObjectTypeButton, layer));
        if (button == nullptr)
            break;
        if (button->family != family || !button->getHiliteForCard(m_id))
            continue;
        // Numbered among the buttons of the layer on the current card.
        KvObject *stack = getStack();
        KvObject *current = stack != nullptr ? stack->getCurrentCard() : nullptr;
        uint32_t count = 0;
        bool reached = false;
        if (current != nullptr && current->getType() == kKvObjectTypeCard)
            static_cast<KvCard *>(current)->countChildrenInLayer(kKvObjectTypeButton, layer, button, count, reached);
        if (!reached)
            count = number;
        return KvStringFormat(r_text, background ? "bkgnd button %d" : "card button %d", int(count));
    }
    return KvStringCopy(kKvEmptyString, r_text);
}
