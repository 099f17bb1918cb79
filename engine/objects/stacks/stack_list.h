// The open stacks in window order, front first, and the engine-wide tables
// of button accelerators and mnemonics. g_stackList keeps the open stacks
// and decides the top stack; g_pendingDeleteStacks holds stacks waiting to
// be deleted after the current event.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/screen.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
class KvObjectHandle;
class KvStack;

class KvStackListNode : public KvDLListNode {
public:
    explicit KvStackListNode(KvStack *stack) : m_stack(stack) {}
    KvStack *getStack() const { return m_stack; }

private:
    KvStack *m_stack;
};

class KvStackList {
public:
    explicit KvStackList(bool managesTop);
    ~KvStackList();
    KvStackList(const KvStackList &) = delete;
    KvStackList &operator=(const KvStackList &) = delete;

    void add(KvStack *stack);
    void remove(KvStack *stack);
    // Brings the stack forward within its layer (palettes and modal stacks
    // stay ahead of it) and recomputes the top stack; none only recomputes.
    void top(KvStack *stack);
    bool isEmpty() const { return m_nodes == nullptr; }
    bool contains(KvStack *stack) const;
    // 1-based, skipping menu panels of buttons and the dispatcher's internal
    // stacks; none past the end.
    KvStack *getNth(uint32_t n) const;
    // The front stack, or none.
    KvStack *getFront() const;
    // Each stack, front first, held across the visit (which may close it).
    void forEach(void (*visit)(KvObject *stack, void *context), void *context) const;
    // One line per listed stack, front first: the property's value. False
    // when a property read failed.
    bool listNames(KvExecutionContext &context, uint32_t propertyId, KvStringRef &r_list);
    void deletePending();
    void closeAll();
    KvWindowId topPalettes(KvStack *activated);
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    void restartIdle();
    void recomputeFonts();
    void updateAllWindows();

    // --- accelerators and mnemonics ---
    void addAccelerator(KvObject *button, KvStack *stack, uint32_t key, uint16_t modifiers);
    void deleteAccelerator(KvObject *button, KvStack *stack);
    void changeAccelerator(KvObject *button, uint32_t key, uint16_t modifiers);
    // Activates the matching button; false when no entry
    // matches.
    bool handleAccelerator(uint32_t key);
    void addMnemonic(KvObject *button, uint32_t key);
    void deleteMnemonic(KvObject *button);
    KvObject *findMnemonic(uint32_t key);

    KvStackListNode *getNodes() const { return m_nodes; }

private:
    KvStackListNode *findNode(KvStack *stack) const;
    void recomputeTopStack();
    bool isListed(KvStack *stack) const;

    struct Mnemonic {
        uint32_t key;
        KvObject *button;
    };
    struct Accelerator {
        uint32_t key;
        uint16_t modifiers;
        KvObject *button;
        KvStack *stack;
    };

    KvStackListNode *m_nodes;
    Mnemonic *m_mnemonics;
    uint16_t m_mnemonicCount;
    Accelerator *m_accelerators;
    uint16_t m_acceleratorCount;
    bool m_changed;
    bool m_managesTop;
};

extern KvStackList *g_stackList;
extern KvStackList *g_pendingDeleteStacks;


// Makes both lists (once) and deletes them.
void KvStackListsCreate(void);
void KvStackListsDestroy(void);
