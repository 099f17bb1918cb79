// The nodes that tie parsed scripts to variables: a reference to a variable
// with optional subscripts, and one actual parameter of a call.
#pragma once

#include <cstdint>

#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"

class KvParsedScript;

// subscriptCount when the reference takes no subscripts.
constexpr uint8_t kKvSubscriptsNotAllowed = 255;

class KvVariableReferenceNode;

// A subscript that is a whole variable followed by steps of + - * or mod by
// whole number tokens, read when parsed: what a pass needs to compute the
// index from the variable's number without walking the nodes.
struct KvIndexChain {
    static constexpr uint32_t kMaximumSteps = 4;
    struct Step {
        uint32_t code;
        int32_t operand;
    };
    KvVariableReferenceNode *variable = nullptr;
    uint32_t count = 0;
    Step steps[kMaximumSteps];
};

class KvVariableReferenceNode : public KvExpressionNode {
public:
    // A global, "msg", "each" or a script local held directly.
    explicit KvVariableReferenceNode(KvScriptVariable *variable);
    // A handler's local or parameter at a position, or a script local at a
    // position (behaviours may hold it per object).
    KvVariableReferenceNode(KvScriptHandler *handler, uint16_t index, bool isParameter);
    KvVariableReferenceNode(KvScriptVariable *variable, uint16_t index);
    ~KvVariableReferenceNode() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    bool evalContainer(KvExecutionContext &context, KvVariableTarget &r_target) override;
    KvVariableReferenceNode *getVariableReference() override { return this; }

    // While "[" follows: an expression in which commas join, then "]".
    bool parseSubscripts(KvScriptLexer &lexer);

    // Mode 0 into, 1 after, 2 before.
    bool set(KvExecutionContext &context, KvValueRef value, uint32_t mode);
    bool setTaggedValue(KvExecutionContext &context, const KvTaggedValue &value, uint32_t mode);
    // `put` into: as setTaggedValue, but a text or number held by the caller
    // moves into a whole variable instead of being copied (x_value is then
    // empty).
    bool putTakingValue(KvExecutionContext &context, KvTaggedValue &x_value);
    bool replaceRange(KvExecutionContext &context, KvValueRef value, KvIndexRange range);
    bool deleteRange(KvExecutionContext &context, KvIndexRange range);
    bool remove(KvExecutionContext &context);
    void endLiteralState(KvExecutionContext &context);

    // The variable this node stands for in the running context.
    KvScriptVariable *resolveVariable(KvExecutionContext &context, KvVariableTarget *r_parameterPath);
    // The same for a reference that is the whole variable (no subscripts, no
    // key path behind a parameter); null otherwise. Inline: arithmetic reads
    // its operands' numbers through here.
    KvScriptVariable *resolvePlainVariable() {
        if (subscriptCount != 0 && subscriptCount != kKvSubscriptsNotAllowed)
            return nullptr;
        if (handler == nullptr)
            return variable;
        if (!isParameter)
            return handler->getLocalVariable(index);
        return handler->getParameterVariable(index);
    }

    void disallowSubscripts() { subscriptCount = kKvSubscriptsNotAllowed; }
    bool hasOneSubscript() const { return subscriptCount == 1; }

    // A read through the one subscript: the element borrowed from the array
    // where it is found without making the key's name (the empty text for a
    // missing key or a variable that is no array), valid until a script
    // changes the variable; else (r_element null) the element's value in
    // r_value. False when it failed (the context says how).
    bool fetchOneSubscript(KvExecutionContext &context, KvValueRef &r_element, KvTaggedValue &r_value);

    KvScriptVariable *variable;
    KvScriptHandler *handler;
private:
    void evalOneSubscript(KvExecutionContext &context, KvTaggedValue &r_value);
    // setTaggedValue into the element under the one subscript, a join.
    bool setAtJoinedKey(KvExecutionContext &context, const KvTaggedValue &value);
    void readIndexChain();
    // Out of line: the quick path keeps a small frame.
    [[gnu::noinline]] bool fetchOneSubscriptGenerally(KvExecutionContext &context, KvValueRef &r_element,
                                                      KvTaggedValue &r_value);
    // The same through a parameter, whose target may hold a key path.
    bool fetchOneSubscriptOfParameter(KvExecutionContext &context, KvValueRef &r_element, KvTaggedValue &r_value);

public:
    KvExpressionNode **subscripts;
    uint16_t index;
    uint8_t subscriptCount;
    bool isParameter;
    bool isScriptLocal;
    // Owned; null unless the one subscript is such a chain.
    KvIndexChain *indexChain;
};

// The value a whole variable holds, for reading its number or text without
// evaluating the node; null for anything else (and for a variable that still
// holds its own name).
inline const KvTaggedValue *KvPlainVariableValue(KvExpressionNode *node) {
    if (node->shape != KvNodeShape::VariableReference)
        return nullptr;
    KvScriptVariable *variable = static_cast<KvVariableReferenceNode *>(node)->resolvePlainVariable();
    if (variable == nullptr || variable->holdsOwnName())
        return nullptr;
    return &variable->value;
}

// Where the expression parser finds the variables of a word: the running or
// parsed handler, else the script, else (free text) the globals. The node is
// new and owned by the caller; false when the name is unknown.
bool KvScriptFindVariable(KvScriptLexer &lexer, KvNameRef name, KvVariableReferenceNode *&r_node);
// Declares a new local for an unknown word: the initial value, or (null) the
// word itself as an unquoted literal.
bool KvScriptDeclareLocal(KvScriptLexer &lexer, KvNameRef name, KvValueRef initial,
                          KvVariableReferenceNode *&r_node);

// One actual parameter of a call.
class KvArgumentNode {
public:
    KvArgumentNode();
    ~KvArgumentNode();
    KvArgumentNode(const KvArgumentNode &) = delete;
    KvArgumentNode &operator=(const KvArgumentNode &) = delete;

    // One expression in which commas end the expression (error 265).
    bool parse(KvScriptLexer &lexer);

    // The expression's value (error 380); no expression gives empty.
    bool evalArgument(KvExecutionContext &context, KvValueRef &r_value);
    bool evalArgumentTagged(KvExecutionContext &context, KvTaggedValue &r_value);
    // For passing by reference.
    bool evalContainer(KvExecutionContext &context, KvVariableTarget &r_target);

    // Binding by the caller (the argument keeps a new reference).
    void setTarget(KvVariableTarget *target) { m_target = target; }
    KvVariableTarget *getTarget() const { return m_target; }
    void setValue(KvValueRef value);
    void setTaggedValue(const KvTaggedValue &value);
    void setReal(double value);
    bool setValueInContext(KvExecutionContext &context, KvValueRef value);
    void clearValue();

    // Reading by the called handler: a new reference.
    bool evalValue(KvExecutionContext &context, KvValueRef &r_value);
    bool evalTaggedValue(KvExecutionContext &context, KvTaggedValue &r_value);

    // The stored value, borrowed tagged form.
    const KvTaggedValue &storedValue() const { return m_value; }

    uint16_t line;
    uint16_t column;
    KvExpressionNode *expression;
    KvArgumentNode *next;

private:
    KvVariableTarget *m_target;
    KvTaggedValue m_value;
};

// Arguments with a variable reference behind them.
uint32_t KvArgumentCountReferences(KvArgumentNode *first);
// The stored value as a value with default delimiters; a new reference.
bool KvArgumentNodeGetValue(KvArgumentNode *argument, KvValueRef &r_value);
