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
    void bind(const KvVariableReferenceNode *node) {
        m_handler = node->handler;
        m_direct = node->variable;
        m_index = node->index;
        if (node->subscriptCount != 0 && node->subscriptCount != kKvSubscriptsNotAllowed)
            m_kind = Kind::None;
        else if (node->handler == nullptr)
            m_kind = Kind::Direct;
        else
            m_kind = node->isParameter ? Kind::Parameter : Kind::Local;
    }

    // As the node's resolvePlainVariable: null for a reference with
    // subscripts and for a parameter bound to an element.
    [[gnu::always_inline]] KvScriptVariable *resolve() const {
        if (m_kind == Kind::Local)
            return m_handler->getLocalVariable(m_index);
        if (m_kind == Kind::Direct)
            return m_direct;
        if (m_kind == Kind::Parameter)
            return m_handler->getParameterVariable(m_index);
        return nullptr;
    }

private:
    enum class Kind : uint8_t { None, Local, Parameter, Direct };

    const KvScriptHandler *m_handler = nullptr;
    KvScriptVariable *m_direct = nullptr;
    uint16_t m_index = 0;
    Kind m_kind = Kind::None;
};
