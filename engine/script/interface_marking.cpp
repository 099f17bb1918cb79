/*
 * Marks or unmarks a single card by writing its mark property. Both commands go through one helper
 * that checks the target, wraps the new state as a tagged boolean and hands it to the card's
 * general property setter.
 */
#include "engine/script/interface_marking.h"

#include "engine/objects/object.h"
#include "engine/script/execution_context.h"
#include "engine/script/syntax_nodes.h"

namespace {

constexpr uint32_t kPropertyMark = 403;

void SetMark(KvExecutionContext &context, KvObject *card, uint32_t partId, bool mark) {
    // The null test has to come first, since the type is read from the object. Anything but a card
    // raises an error and no property is written.
    if (card == nullptr || card->getType() != kKvObjectTypeCard) {
        context.throwError(kKvInterfaceErrorMarkNotCard);
        return;
    }
    KvTaggedValue value = KvTaggedValueNone();
    // The kind tells readers of the value which slot member is in use, so it must agree with the
    // boolValue set next.
    value.kind = kKvTaggedValueKindBool;
    value.slot.boolValue = mark;
    card->setProperty(context, partId, kPropertyMark, nullptr, false, value);
}

void NotBuilt(KvExecutionContext &context) {
    context.throwError(kKvScriptErrorNodeNotImplemented);
}

} // namespace

void KvInterfaceExecMarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId) {
    SetMark(context, card, partId, true);
}

void KvInterfaceExecUnmarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId) {
    SetMark(context, card, partId, false);
}

void KvInterfaceExecMarkAllCards(KvExecutionContext &context) {
    NotBuilt(context);
}

void KvInterfaceExecUnmarkAllCards(KvExecutionContext &context) {
    NotBuilt(context);
}

void KvInterfaceExecMarkCardsWhere(KvExecutionContext &context, KvExpressionNode *) {
    NotBuilt(context);
}

void KvInterfaceExecUnmarkCardsWhere(KvExecutionContext &context, KvExpressionNode *) {
    NotBuilt(context);
}

void KvInterfaceExecMarkCardsByFinding(KvExecutionContext &context, uint32_t, KvStringRef, KvObject *, uint32_t) {
    NotBuilt(context);
}

void KvInterfaceExecUnmarkCardsByFinding(KvExecutionContext &context, uint32_t, KvStringRef, KvObject *,
                                         uint32_t) {
    NotBuilt(context);
}
