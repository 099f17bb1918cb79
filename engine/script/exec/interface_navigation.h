// Opening stacks in window modes and moving between cards: go (by card, in
// a window, home, recent, back and forth, start and finish), push and pop,
// the window-mode statements, close, revert and the save version text.
// Lookups that find nothing set the result ("No such card", "can't find
// stack") when it is still empty; the rest are execution errors.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvCard;
class KvExecutionContext;
class KvObject;
class KvStack;

// Errors of these operations.
enum : uint16_t {
    kKvInterfaceErrorRevertHome = 512,
    kKvInterfaceErrorGoWindow = 229,
    kKvInterfaceErrorGoMenu = 230,
    kKvInterfaceErrorAttachedParent = 582,
    kKvInterfaceErrorRevertNotStack = 888,
    kKvInterfaceErrorMenuNoTarget = 894,
};

// Go visibility.
enum : uint32_t {
    kKvGoVisibilityUnchanged = 0,
    kKvGoVisibilityVisible = 1,
    kKvGoVisibilityInvisible = 2,
};

// The stack whose rectangle places a new window: the default stack when it
// is open and visible, else the top stack when visible, else the fallback.
KvStack *KvInterfaceGetPlacementStack(KvStack *fallback);

// The core of go: the card's stack opened in the mode (16 its own), in the
// named window (text or none) or in the default stack's window.
void KvInterfaceGoCard(KvExecutionContext &context, KvCard *card, KvStringRef window, uint32_t mode,
                       bool inThisStack, uint32_t visibility);
void KvInterfaceExecGoCardAsMode(KvExecutionContext &context, KvCard *card, uint32_t mode, uint32_t visibility,
                                 bool inThisStack);
void KvInterfaceExecGoCardInWindow(KvExecutionContext &context, KvCard *card, KvStringRef window,
                                   uint32_t visibility, bool inThisStack);
void KvInterfaceExecGoHome(KvExecutionContext &context, KvCard *card);
void KvInterfaceExecGoRecentCard(KvExecutionContext &context);
void KvInterfaceExecGoBackOrForth(KvExecutionContext &context, bool forward, double count);
void KvInterfaceExecGoStartOrEnd(KvExecutionContext &context, bool start);

void KvInterfaceExecPushCurrentCard(KvExecutionContext &context);
void KvInterfaceExecPushRecentCard(KvExecutionContext &context);
void KvInterfaceExecPushCard(KvExecutionContext &context, KvCard *card);
// The top pushed card (the default stack's current card when none is
// pushed) made current and its stack opened; a deleted entry changes
// nothing.
void KvInterfaceExecPopCard(KvExecutionContext &context);
// The long id of the top pushed card, empty for a deleted one; nothing
// opens.
void KvInterfaceExecPopCardInto(KvExecutionContext &context, KvStringRef &r_longId);

// toplevel, modeless, palette and modal.
void KvInterfaceExecOpenStack(KvExecutionContext &context, KvStack *stack, uint32_t mode);
void KvInterfaceExecOpenStackByName(KvExecutionContext &context, KvStringRef name, uint32_t mode);
// pulldown (7), popup (8) and option (9): the stack opens as the popup
// menu of the target, over it (a popup at the point given); 894 without a
// target, 582 for the target's own stack. Nothing opens while another
// popup menu shows.
void KvInterfaceExecOpenMenuStack(KvExecutionContext &context, KvStack *stack, const KvPoint *at, uint32_t mode);
void KvInterfaceExecOpenMenuStackByName(KvExecutionContext &context, KvStringRef name, const KvPoint *at,
                                        uint32_t mode);
// sheet (6) and drawer (13): attached to the named parent, the default
// stack (inThisStack) or, without either, the default or top stack.
void KvInterfaceExecOpenAttachedStack(KvExecutionContext &context, KvStack *stack, KvStringRef parent,
                                      bool inThisStack, uint32_t mode, uint32_t edge, uint32_t alignment);
void KvInterfaceExecOpenAttachedStackByName(KvExecutionContext &context, KvStringRef name, KvStringRef parent,
                                            bool inThisStack, uint32_t mode, uint32_t edge, uint32_t alignment);

// Closes the stack's window and deletes it when no longer used.
void KvInterfaceExecCloseStack(KvExecutionContext &context, KvStack *stack);
// Reads the main stack's file again into a new stack; only when that works
// does the new stack replace the old one. An unreadable file keeps the
// stack and sets the error status. No stack does nothing.
void KvInterfaceRevertStack(KvExecutionContext &context, KvStack *stack);
// revert: the top stack; revert stack: 888 for an object that is no stack.
void KvInterfaceExecRevert(KvExecutionContext &context);
void KvInterfaceExecRevertStack(KvExecutionContext &context, KvObject *object);
