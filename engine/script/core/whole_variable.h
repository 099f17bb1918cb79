// A whole variable a reference names, worked out once from the node: a
// handler's local or parameter by its position in the running activation, or
// a variable the node holds directly. Arithmetic operands, the loop counter
// and put into a variable resolve it on every pass with a test or two
// instead of the node's own checks.
#pragma once

#include <cstdint>

#include "engine/script/core/script_handler.h"
#include "engine/script/core/variable_references.h"

class KvWholeVariable {
public:
    KvWholeVariable() = default;
    // Direct variables are read through the object's own fields.
    KvWholeVariable(const KvWholeVariable &) = delete;
    KvWholeVariable &operator=(const KvWholeVariable &) = delete;

    void bind(const KvVariableReferenceNode *node) {
        m_handler = node->handler;
        m_index = node->index;
        m_isLocal = false;
        if (node->subscriptCount != 0 && node->subscriptCount != kKvSubscriptsNotAllowed) {
            m_places = &kNoPlaces;
            m_index = 0;
        } else if (node->handler == nullptr) {
            m_direct = node->variable;
            m_directPlaces = &m_direct;
            m_places = &m_directPlaces;
            m_index = 0;
        } else if (node->isParameter) {
            m_places = node->handler->getParameterPlaces();
        } else {
            m_isLocal = true;
        }
    }

    // As the node's resolvePlainVariable: null for a reference with
    // subscripts and for a parameter bound to an element.
    [[gnu::always_inline]] KvScriptVariable *resolve() const {
        if (m_isLocal)
            return m_handler->getLocalVariable(m_index);
        // A parameter's position is in every activation of its handler.
        return (*m_places)[m_index];
    }

private:
    static inline KvScriptVariable *const kNoVariable[1] = {nullptr};
    static inline KvScriptVariable *const *const kNoPlaces = kNoVariable;

    const KvScriptHandler *m_handler = nullptr;
    // Where the variables are found: the running activation's parameters,
    // this object's direct variable, or none.
    KvScriptVariable *const *const *m_places = &kNoPlaces;
    KvScriptVariable *const *m_directPlaces = nullptr;
    KvScriptVariable *m_direct = nullptr;
    uint16_t m_index = 0;
    bool m_isLocal = false;
};
