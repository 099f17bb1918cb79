// The pending visual effects: "visual effect" statements queue requests in
// order, and the next card change or unlock with effects plays and removes
// them.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Word codes of the visual effect table.
enum : uint32_t {
    kKvVisualEffectWordEffect = 1,
    kKvVisualEffectSpeedVerySlow = 30,
    kKvVisualEffectSpeedSlow = 31,
    kKvVisualEffectSpeedNormal = 32,
    kKvVisualEffectSpeedFast = 33,
    kKvVisualEffectSpeedVeryFast = 34,
};

// One "with name [id] value" pair; the value of an id pair is "id <text>".
struct KvVisualEffectArgument {
    KvStringRef name;
    KvStringRef value;
};

struct KvVisualEffectRequest {
    KvStringRef effectName;
    // Null when there is no sound.
    KvStringRef sound;
    KvVisualEffectArgument *arguments;
    uint32_t argumentCount;
    uint32_t effect;
    uint32_t direction;
    uint32_t speed;
    uint32_t image;
    KvVisualEffectRequest *next;

    // Frees the names, texts and the argument array (not the record).
    void releaseContents();
};

// Oldest first; new requests go to the tail.
extern KvVisualEffectRequest *g_visualEffectQueue;
// The card area "lock screen for visual effect" took, which an unlock with
// effects plays over.
extern KvRectangle g_visualEffectRect;

// The pair for an argument as written: name and evaluated text.
bool KvInterfaceEvalVisualEffectArgument(KvExecutionContext &context, KvStringRef name, KvStringRef value,
                                         bool withId, KvVisualEffectArgument &r_argument);
// Retains both halves.
void KvInterfaceCopyEffectArgument(const KvVisualEffectArgument &source, KvVisualEffectArgument &r_copy);

// A request from the statement's evaluated parts: the effect text is read
// again as effect words; its effect word and final image apply, and its
// direction and speed when it names them (else the statement's stay). An
// empty sound counts as none. The arguments are copied.
bool KvInterfaceMakeVisualEffectRequest(KvExecutionContext &context, KvStringRef effectText, KvStringRef sound,
                                        const KvVisualEffectArgument *arguments, uint32_t argumentCount,
                                        uint32_t direction, uint32_t speed, KvVisualEffectRequest *&r_request);
// Appends the request (the queue takes it over).
void KvInterfaceExecVisualEffect(KvExecutionContext &context, KvVisualEffectRequest *request);
// Empties the queue.
void KvVisualEffectQueueClear(void);
