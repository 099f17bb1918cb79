// Marking cards, moving controls between layers (within an owner, or into
// and out of groups), and finding the image an id or name denotes for an
// object.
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

// How relayer places a control against its target.
enum KvRelayerRelation : uint8_t {
    kKvRelayerNone = 0,
    kKvRelayerBefore = 1,
    kKvRelayerAfter = 2,
    kKvRelayerToFront = 3,
    kKvRelayerToBack = 4,
};

// Moves the control (of the card its part id names) against the target:
// before or after it, or to the front or back of a card or group. The layer
// order is unchanged on failure.
void KvInterfaceExecRelayer(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                            uint32_t partId, KvObject *target, uint32_t targetPartId);
// The target is the object at layer 1..65535 of the control's card (773
// outside that range, 768 when no object is there).
void KvInterfaceExecRelayerToLayer(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                   uint32_t partId, int32_t layer);
// A null target gives 768.
void KvInterfaceExecRelayerToObject(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                    uint32_t partId, KvObject *target, uint32_t targetPartId);
void KvInterfaceExecRelayerToOwner(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                   uint32_t partId);

// "it" becomes the long id of the image the id or name denotes for the
// object, or empty when there is none; nothing is thrown for a missing one.
void KvInterfaceExecResolveImageById(KvExecutionContext &context, KvObject *object, uint32_t id);
void KvInterfaceExecResolveImageByName(KvExecutionContext &context, KvObject *object, KvStringRef name);
