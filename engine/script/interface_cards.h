// show cards: the default stack shows a number of its cards in turn, all of
// them, or its marked ones. The abort key stops the walk with 488.
#pragma once

#include <cstdint>

class KvExecutionContext;

enum : uint16_t {
    kKvInterfaceErrorShowCardsAborted = 488,
};

void KvInterfaceExecShowCards(KvExecutionContext &context, uint32_t count);
void KvInterfaceExecShowAllCards(KvExecutionContext &context);
void KvInterfaceExecShowMarkedCards(KvExecutionContext &context);
