// Marking cards, moving controls between layers, and finding the image an id
// or name denotes for an object. The forms that walk a stack's cards
// (all cards, where, by finding) belong to the stack's search and fail with
// 950 until it is built.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;
class KvObject;

// Errors of these operations.
enum : uint16_t {
    kKvInterfaceErrorMarkNotCard = 297,
    kKvInterfaceErrorMarkCondition = 298,
    kKvInterfaceErrorRelayerTargetNotContainer = 767,
    kKvInterfaceErrorRelayerNoTarget = 768,
    kKvInterfaceErrorRelayerObject = 769,
    kKvInterfaceErrorRelayerNotControl = 770,
    kKvInterfaceErrorRelayerOtherCard = 771,
    kKvInterfaceErrorRelayerLayer = 773,
    kKvInterfaceErrorRelayerTargetNotControl = 774,
    kKvInterfaceErrorRelayerIntoItself = 775,
    kKvInterfaceErrorRelayerMoveFailed = 776,
    kKvInterfaceErrorResolveImage = 813,
};

// The object must be a card (else 297); its mark property is set or cleared.
void KvInterfaceExecMarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId);
void KvInterfaceExecUnmarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId);
void KvInterfaceExecMarkAllCards(KvExecutionContext &context);
void KvInterfaceExecUnmarkAllCards(KvExecutionContext &context);
void KvInterfaceExecMarkCardsWhere(KvExecutionContext &context, KvExpressionNode *condition);
void KvInterfaceExecUnmarkCardsWhere(KvExecutionContext &context, KvExpressionNode *condition);
void KvInterfaceExecMarkCardsByFinding(KvExecutionContext &context, uint32_t mode, KvStringRef text,
                                       KvObject *field, uint32_t partId);
void KvInterfaceExecUnmarkCardsByFinding(KvExecutionContext &context, uint32_t mode, KvStringRef text,
                                         KvObject *field, uint32_t partId);
