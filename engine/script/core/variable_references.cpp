/*
 * Turns a variable name in a script, with or without subscripts, into a place that can be read and
 * written, and implements the argument nodes that hold an expression and a value. A reference
 * finds its variable directly, among a handler's locals or through a parameter's target. It then
 * uses the variable itself, an element found without a key name, or a KvVariableTarget with the
 * full key path; the shortcuts fall back to the target where they do not apply. Lookup and
 * declaration pick the scope being parsed. Run-time failures travel through the context, parse
 * errors through g_parseErrors.
 */
#include "engine/script/core/variable_references.h"

#include <cstdlib>
#include <new>

#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// 442, 443 and 265 are listed in g_parseErrors while parsing; 380 and 620 are raised through the
// context while running.
enum : uint16_t {
    kErrorSubscriptParse = 442,
    kErrorSubscriptNotClosed = 443,
    kErrorArgumentParse = 265,
    kErrorArgumentEval = 380,
    kErrorSubscriptEval = 620,
};

// Appends one subscript value to the path: a name as it is, a sequence
// array element by element, anything else as a name.
bool AppendSubscript(KvExecutionContext &context, KvValueRef value, KvVariableTarget &x_target) {
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeName)
        return x_target.appendKey(static_cast<KvNameRef>(value));
    // A sequence spreads into several keys, so a subscript holding the list x, y reaches the same
    // element as a["x"]["y"]. An empty array fails this test and goes to coerceToName below like a
    // single value.
    if (KvValueIsArray(value) && !KvArrayIsEmpty(static_cast<KvArrayRef>(value))) {
        KvArrayRef array = static_cast<KvArrayRef>(value);
        if (!KvArrayIsSequence(array))
            return false;
        uint32_t count = KvArrayGetCount(array);
        // Sequence indexes start at 1. A failure part way leaves the earlier keys in the target,
        // so a caller must give the target up when this returns false.
        for (uint32_t i = 1; i <= count; i++) {
            KvValueRef element;
            if (!KvArrayFetchValueAtIndex(array, int32_t(i), element))
                return false;
            // Only one level is spread: a non-empty array inside the sequence is refused, while an
            // empty one is still passed to coerceToName.
            if (KvValueIsArray(element) && !KvArrayIsEmpty(static_cast<KvArrayRef>(element)))
                return false;
            KvAutoName key;
            if (!context.coerceToName(element, key.OutRef()) || !x_target.appendKey(key))
                return false;
        }
        return true;
    }
    KvAutoName key;
    return context.coerceToName(value, key.OutRef()) && x_target.appendKey(key);
}

// The element under an index key, or empty. Index keys are digits alone,
// which no case or caseless rule changes.
KvValueRef ElementAtIndex(KvArrayRef array, int32_t index) {
    // The result is borrowed, either from the array or as the shared empty string, so whoever
    // keeps it must copy it.
    KvValueRef element = nullptr;
    KvArrayFetchValueAtIndex(array, index, element);
    return element != nullptr ? element : kKvEmptyString;
}

bool WholeIndex(double x, int32_t &r_index) {
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. The test is written negated so that NaN, which fails both comparisons, is refused
    // too. 2.0 gives 2 and 2.5 is refused, since 2 converted back differs from 2.5.
    if (!(x >= -2147483648.0 && x <= 2147483647.0) || double(int32_t(x)) != x)
        return false;
    r_index = int32_t(x);
    return true;
}

// The element of an array under one evaluated subscript, found without
// making the key's name: a whole number reads the index key, a text the key
// of that text. False when the subscript needs the general path (a
// sequence, any other kind).
bool FetchWithoutName(KvExecutionContext &context, KvArrayRef array, const KvTaggedValue &subscript,
                      KvValueRef &r_element) {
    int32_t index;
    // Integer, double and number kinds only set the index and meet at the bottom; string and name
    // kinds return from inside the switch.
    switch (subscript.kind) {
    case kKvTaggedValueKindInteger:
        index = subscript.slot.integerValue;
        break;
    case kKvTaggedValueKindDouble:
        if (!WholeIndex(subscript.slot.doubleValue, index))
            return false;
        break;
    case kKvTaggedValueKindNumber:
        if (!KvNumberStrictFetchAsIndex(static_cast<KvNumberRef>(subscript.slot.valueRef), index))
            return false;
        break;
    case kKvTaggedValueKindString:
        // A missing text key leaves null here, unlike the index path, which already gives the
        // empty string; FetchFromWhole evens this out.
        r_element = nullptr;
        KvArrayFetchValueWithText(array, context.isCaseSensitive(), static_cast<KvStringRef>(subscript.slot.valueRef),
                                  r_element);
        return true;
    case kKvTaggedValueKindName:
        r_element = nullptr;
        KvArrayFetchValue(array, context.isCaseSensitive(), static_cast<KvNameRef>(subscript.slot.valueRef),
                          r_element);
        return true;
    default:
        return false;
    }
    r_element = ElementAtIndex(array, index);
    return true;
}

// A subscript evaluated as evaluateNode does it, except that a
// concatenation with native text gives the text (r_text present) instead of
// a string: a key read or made from it needs none.
bool EvaluateSubscript(KvExecutionContext &context, KvExpressionNode *node, KvJoinedText &r_text,
                       KvTaggedValue &r_value) {
    // Cleared first because evaluateNode knows nothing of r_text, and callers test present to
    // learn which of the two results to use.
    r_text.present = false;
    if (node == nullptr || node->shape != KvNodeShape::Concat)
        return context.evaluateNode(node, kErrorSubscriptEval, r_value);
    r_value = KvTaggedValueNone();
    static_cast<KvConcatOperator *>(node)->evalJoinedText(context, r_text, r_value);
    // evalJoinedText reports failure only through the context. The value is emptied before the
    // error is raised, so a caller has nothing to release.
    if (context.isFailed()) {
        KvTaggedValueRelease(r_value);
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    return true;
}

// The variable behind a one-subscript reference and its subscript
// evaluated, or null with the error set.
KvScriptVariable *ResolveWithFirstSubscript(KvVariableReferenceNode &node, KvExecutionContext &context,
                                            KvJoinedText &r_text, KvTaggedValue &r_value) {
    // Passes no path, so keys that a parameter's target already carries would be lost. The callers
    // here therefore send only references that are not parameters; fetchOneSubscriptOfParameter
    // does the same work with the path.
    KvScriptVariable *resolved = node.resolveVariable(context, nullptr);
    if (resolved == nullptr) {
        context.status = kKvEngineStatusError;
        return nullptr;
    }
    return EvaluateSubscript(context, node.subscripts[0], r_text, r_value) ? resolved : nullptr;
}

// Appends an evaluated subscript's key, after starting to fetch the array's
// slot for a text: the key's name is looked for in the name table before
// the array is probed, so the two misses overlap.
bool AppendEvaluatedSubscript(KvExecutionContext &context, KvScriptVariable *resolved, KvValueRef key,
                              KvVariableTarget &x_target) {
    // Only the first key is looked up in the variable's own array. For a["x"]["y"] the prefetch
    // helps with "x", while "y" belongs to the array found under it.
    if (x_target.keyCount == 0 && resolved->isArray() && KvValueGetTypeCode(key) == kKvValueTypeCodeString)
        KvArrayPrefetchText(static_cast<KvArrayRef>(resolved->value.slot.valueRef), static_cast<KvStringRef>(key));
    if (!AppendSubscript(context, key, x_target)) {
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    return true;
}

// The same for a subscript evaluated to a tagged value (taken): its key is
// what evaluating it as a value gives.
bool AppendTaggedSubscript(KvExecutionContext &context, KvScriptVariable *resolved, KvTaggedValue &x_tagged,
                           KvVariableTarget &x_target) {
    KvTaggedValueSlot converted;
    converted.bits = 0;
    if (!context.coerceTaggedValue(x_tagged.kind, x_tagged.slot, kKvTaggedValueKindValue, converted) ||
        context.isFailed()) {
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    // The converted reference is owned from here, so it is released whether or not the key can be
    // appended; the target gets its key through AppendSubscript.
    KvAutoValue key(static_cast<KvValueRef>(converted.valueRef));
    return AppendEvaluatedSubscript(context, resolved, key, x_target);
}

// The string the concatenation would have given for the text.
bool MakeSubscriptString(const KvJoinedText &text, KvTaggedValue &r_value) {
    KvStringRef made;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.chars), text.length, made))
        return false;
    // The string is given the number the joined text already carries, so that it need not be read
    // from the characters again.
    if (text.whole)
        KvStringSetNumericValue(made, text.number);
    // Hands the new reference to r_value without releasing what was there, so r_value must hold
    // nothing when this is called.
    KvTaggedValueSetFromValueRef(r_value, made);
    return true;
}

// The chain a subscript is when it is a whole variable followed by + - * or
// mod by whole number tokens, innermost first (`(i mod 5) + 1`); false when
// it is anything else or longer. A bare number token is none: its key is its
// spelling ("1.0").
bool ReadIndexChain(KvExpressionNode *node, KvIndexChain &x_chain) {
    // Parentheses only group, so they are stepped through at each level; the operand of a grouping
    // is its right child.
    while (node != nullptr && node->shape == KvNodeShape::Grouping)
        node = node->right;
    if (node == nullptr)
        return false;
    if (node->shape == KvNodeShape::VariableReference) {
        // Borrowed from the subscript's tree: the chain is usable only as long as that subscript
        // node lives.
        x_chain.variable = static_cast<KvVariableReferenceNode *>(node);
        return true;
    }
    if (node->shape != KvNodeShape::Arithmetic || node->left == nullptr || node->right == nullptr ||
        node->right->shape != KvNodeShape::NumberLiteral)
        return false;
    uint32_t code = static_cast<KvArithmeticOperator *>(node)->code;
    int32_t operand;
    // The operand must be whole, so i + 1.5 is left to the general evaluation. For mod, 0 has no
    // remainder, and -1 is refused because INT32_MIN % -1 overflows in C++.
    if (!WholeIndex(static_cast<KvLiteralNode *>(node->right)->number, operand) ||
        (code != kKvOperatorPlus && code != kKvOperatorMinus && code != kKvOperatorTimes &&
         (code != kKvOperatorMod || operand == 0 || operand == -1)))
        return false;
    // The left side is read before this node's own step is added, which puts the innermost step
    // first: (i mod 5) + 1 stores mod 5, then + 1. The step limit is tested here, just before the
    // array is written.
    if (!ReadIndexChain(node->left, x_chain) || x_chain.count == KvIndexChain::kMaximumSteps)
        return false;
    x_chain.steps[x_chain.count++] = {code, operand};
    return true;
}

// The chain's index when its variable holds a whole real and every step
// stays within 32 bits: there the reals' arithmetic is exact, so this is the
// number the general evaluation computes (a zero's sign aside, which no index
// keeps). False (nothing evaluated) otherwise.
bool ChainIndex(const KvIndexChain &chain, int32_t &r_index) {
    const KvTaggedValue *value = KvPlainVariableValue(chain.variable);
    int32_t start;
    // Only a variable that holds a double right now qualifies. Its kind can change between runs,
    // so this is tested at each read and not when the chain is built.
    if (value == nullptr || value->kind != kKvTaggedValueKindDouble || !WholeIndex(value->slot.doubleValue, start))
        return false;
    // Sums and products are formed in 64 bits, where two 32-bit factors cannot overflow. With i at
    // 12, (i mod 5) + 1 goes 12, 2, 3 and reads index 3.
    int64_t number = start;
    for (uint32_t i = 0; i < chain.count; i++) {
        int32_t operand = chain.steps[i].operand;
        switch (chain.steps[i].code) {
        case kKvOperatorPlus: number += operand; break;
        case kKvOperatorMinus: number -= operand; break;
        case kKvOperatorTimes: number *= operand; break;
        // Mod is the only other code ReadIndexChain lets in. The cast loses nothing because the
        // number was within 32 bits after the previous step.
        default: number = int32_t(number) % operand; break;
        }
        // Tested after each step, not just at the end: 2147483647 + 1 - 1 is given up at the first
        // step although its result would fit.
        if (number < INT32_MIN || number > INT32_MAX)
            return false;
    }
    r_index = int32_t(number);
    return true;
}

// The element of the variable's whole value under an evaluated subscript,
// found without making the key's name; false when the key needs it.
bool FetchFromWhole(KvExecutionContext &context, KvScriptVariable *resolved, const KvJoinedText &text,
                    const KvTaggedValue &subscript, KvValueRef &r_element) {
    // isArray and the array, without the calls.
    bool holdsArray = resolved->value.kind == kKvTaggedValueKindArray && !resolved->holdsOwnName() &&
                      resolved->value.slot.valueRef != nullptr;
    KvValueRef whole = holdsArray ? resolved->value.slot.valueRef : resolved->getValueRef();
    if (!holdsArray && !KvValueIsArray(whole)) {
        // Not an array: every element is empty, once the key is known to be
        // one.
        if (text.present ||
            (subscript.kind != kKvTaggedValueKindArray && subscript.kind != kKvTaggedValueKindValue)) {
            r_element = kKvEmptyString;
            return true;
        }
        return false;
    }
    if (text.present) {
        const KvNativeChar *chars = reinterpret_cast<const KvNativeChar *>(text.chars);
        // The hash may have been worked out while the text was joined; it is computed here only
        // when it was not.
        uint32_t hash = text.hashed ? text.hash : KvArrayHashKeyChars(chars, text.length);
        KvArrayFetchValueWithHashedChars(static_cast<KvArrayRef>(whole), context.isCaseSensitive(), chars,
                                         text.length, hash, r_element);
    } else if (!FetchWithoutName(context, static_cast<KvArrayRef>(whole), subscript, r_element)) {
        return false;
    }
    // A key that is absent reads as empty. Null must not leave here with true, because
    // evalOneSubscript takes a null element to mean that r_value is already filled.
    if (r_element == nullptr)
        r_element = kKvEmptyString;
    return true;
}

// The element through the target with the subscript's key (the subscript is
// taken).
bool FetchThroughTarget(KvExecutionContext &context, const KvJoinedText &text, KvAutoTaggedValue &subscript,
                        KvVariableTarget &target, KvTaggedValue &r_value) {
    // With text present the tagged value is still empty, so the string is made now and then
    // treated like any other subscript.
    if (text.present && !MakeSubscriptString(text, *subscript)) {
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    KvAutoValue key;
    if (!context.makeValueFromTaggedValue(subscript->kind, subscript->slot, key.OutRef())) {
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    // The conversion has taken the reference over, so the holder is emptied without a release;
    // otherwise its destructor would release the value a second time.
    subscript.Take();
    if (!AppendSubscript(context, key, target)) {
        context.throwError(kErrorSubscriptEval);
        return false;
    }
    // Reads through the whole key path, including keys the target already had before this
    // subscript was added.
    if (!target.fetchTaggedValue(context, r_value)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return true;
}

} // namespace

// A reference bound straight to its variable. With no handler set, resolveVariable returns that
// variable as it is.
KvVariableReferenceNode::KvVariableReferenceNode(KvScriptVariable *variable_)
    : variable(variable_), handler(nullptr), subscripts(nullptr), index(0), subscriptCount(0), isParameter(false),
      isScriptLocal(false), indexChain(nullptr) {
    shape = KvNodeShape::VariableReference;
}

// A reference by position in a handler. The variable stays null because it is looked up through
// the handler each time the reference is resolved.
KvVariableReferenceNode::KvVariableReferenceNode(KvScriptHandler *handler_, uint16_t index_, bool isParameter_)
    : variable(nullptr), handler(handler_), subscripts(nullptr), index(index_), subscriptCount(0),
      isParameter(isParameter_), isScriptLocal(false), indexChain(nullptr) {
    shape = KvNodeShape::VariableReference;
}

// A script local keeps its index but is resolved through the variable, as no handler is set.
KvVariableReferenceNode::KvVariableReferenceNode(KvScriptVariable *variable_, uint16_t index_)
    : variable(variable_), handler(nullptr), subscripts(nullptr), index(index_), subscriptCount(0),
      isParameter(false), isScriptLocal(true), indexChain(nullptr) {
    shape = KvNodeShape::VariableReference;
}

KvVariableReferenceNode::~KvVariableReferenceNode() {
    // The marker for references that take no subscripts sits in the count itself. Without this
    // test it would be taken for a number of nodes to delete.
    if (subscriptCount != kKvSubscriptsNotAllowed)
        KvDeleteNodeArray(subscripts, subscriptCount);
    free(subscripts);
    delete indexChain;
}

uint32_t KvVariableReferenceNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    return parseSubscripts(lexer) ? 1 : 0;
}

bool KvVariableReferenceNode::parseSubscripts(KvScriptLexer &lexer) {
    // Each round reads one bracketed subscript, so a[1][2] takes two rounds. The first token that
    // is not "[" is put back for the caller, and the index chain is read once all subscripts are
    // known.
    for (;;) {
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken) {
            readIndexChain();
            return true;
        }
        if (type != kKvCharClassLeftBracket) {
            lexer.ungetToken();
            readIndexChain();
            return true;
        }
        // The second test stops one short of the marker: another subscript would raise the count
        // to kKvSubscriptsNotAllowed and make the node look like one without any.
        if (subscriptCount == kKvSubscriptsNotAllowed || subscriptCount == kKvSubscriptsNotAllowed - 1) {
            g_parseErrors->addAtToken(kErrorSubscriptParse, lexer);
            return false;
        }
        KvExpressionNode *subscript = nullptr;
        if (lexer.parseExpression(false, true, subscript) != 1) {
            g_parseErrors->addAtToken(kErrorSubscriptParse, lexer);
            return false;
        }
        // The result goes to a separate pointer because a failed realloc leaves the old block in
        // place, and the destructor still has to free it.
        KvExpressionNode **grown =
            static_cast<KvExpressionNode **>(realloc(subscripts, (subscriptCount + 1) * sizeof(KvExpressionNode *)));
        if (grown == nullptr) {
            delete subscript;
            return false;
        }
        subscripts = grown;
        // Stored before the "]" is checked, so on a missing bracket the destructor deletes the
        // subscript and no delete is needed here.
        subscripts[subscriptCount++] = subscript;
        if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassRightBracket) {
            g_parseErrors->addAtToken(kErrorSubscriptNotClosed, lexer);
            return false;
        }
    }
}

// Without memory for the chain the subscript takes the general way.
void KvVariableReferenceNode::readIndexChain() {
    // Any earlier chain is dropped first, since it points into a subscript tree that parsing may
    // have extended. Two or more subscripts get no chain, because the quick path reads a single
    // element of the variable's own array.
    delete indexChain;
    indexChain = nullptr;
    KvIndexChain chain;
    if (subscriptCount == 1 && ReadIndexChain(subscripts[0], chain))
        indexChain = new (std::nothrow) KvIndexChain(chain);
}

// A script local is the variable itself: behaviours keep no per-object
// copies of their script locals yet.
KvScriptVariable *KvVariableReferenceNode::resolveVariable(KvExecutionContext &,
                                                           KvVariableTarget *r_parameterPath) {
    if (handler == nullptr)
        return variable;
    if (!isParameter)
        return handler->getLocalVariable(index);
    KvVariableTarget *target = handler->getParameterTarget(index);
    if (target == nullptr)
        return nullptr;
    // The path matters when a parameter stands for an element: if its target is a["x"], a
    // reference p["y"] must end up with the keys x and y. Callers that want only the variable pass
    // null.
    if (r_parameterPath != nullptr && !r_parameterPath->copyFrom(*target))
        return nullptr;
    // The target's variable, not a copy, so writes through the parameter reach the variable the
    // target names.
    return target->variable;
}

bool KvVariableReferenceNode::evalContainer(KvExecutionContext &context, KvVariableTarget &r_target) {
    // Emptied before resolving, because a parameter's path is copied in there and the node's own
    // subscripts are appended behind it.
    r_target.release();
    KvScriptVariable *resolved = resolveVariable(context, isParameter ? &r_target : nullptr);
    if (resolved == nullptr) {
        context.status = kKvEngineStatusError;
        return false;
    }
    r_target.variable = resolved;
    // The marker for references without subscripts counts as none here, so such a node gives the
    // variable with no keys.
    uint32_t count = subscriptCount == kKvSubscriptsNotAllowed ? 0 : subscriptCount;
    for (uint32_t i = 0; i < count; i++) {
        // Concatenations are handled apart so that a joined text becomes a key name directly,
        // without a string in between. The null test comes first because shape is read from the
        // node.
        if (subscripts[i] != nullptr && subscripts[i]->shape == KvNodeShape::Concat) {
            KvJoinedText text;
            KvTaggedValue tagged;
            if (!EvaluateSubscript(context, subscripts[i], text, tagged))
                return false;
            if (text.present) {
                // The array is passed along only for the first key and is null otherwise: later
                // keys belong to nested arrays, not to the variable's own.
                KvArrayRef array = r_target.keyCount == 0 && resolved->isArray()
                                       ? static_cast<KvArrayRef>(resolved->value.slot.valueRef)
                                       : nullptr;
                KvAutoName name;
                if (!KvArrayCreateKeyWithNativeChars(array, reinterpret_cast<const KvNativeChar *>(text.chars),
                                                     text.length, name.OutRef()) ||
                    !r_target.appendKey(name)) {
                    context.throwError(kErrorSubscriptEval);
                    return false;
                }
                continue;
            }
            if (!AppendTaggedSubscript(context, resolved, tagged, r_target))
                return false;
            continue;
        }
        KvAutoValue key;
        if (!context.evaluateNodeAsValue(subscripts[i], kErrorSubscriptEval, key.OutRef()) ||
            !AppendEvaluatedSubscript(context, resolved, key, r_target))
            return false;
    }
    return true;
}

// `put v into a["k" & i]`: the key's text goes to the variable, which
// stores it without a target or, where the array keeps it as text, a name.
bool KvVariableReferenceNode::setAtJoinedKey(KvExecutionContext &context, const KvTaggedValue &value) {
    KvJoinedText text;
    KvTaggedValue tagged;
    KvScriptVariable *resolved = ResolveWithFirstSubscript(*this, context, text, tagged);
    if (resolved == nullptr)
        return false;
    // Ended only after the subscript has been evaluated, so a subscript that reads the same
    // variable still sees its earlier state, and a failing subscript leaves the variable
    // untouched.
    resolved->endLiteralState();
    if (text.present) {
        const KvNativeChar *chars = reinterpret_cast<const KvNativeChar *>(text.chars);
        uint32_t hash = text.hashed ? text.hash : KvArrayHashKeyChars(chars, text.length);
        return resolved->setTaggedValueAtKey(context, value, chars, text.length, hash);
    }
    // The concatenation gave a tagged value and no text, so the key is built in the ordinary way
    // and stored through a target with that single key.
    KvVariableTarget target;
    target.variable = resolved;
    return AppendTaggedSubscript(context, resolved, tagged, target) && target.storeTaggedValue(context, value, 0);
}

void KvVariableReferenceNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    // Plain references skip the target: the common case of every read.
    if (subscriptCount == 0 || subscriptCount == kKvSubscriptsNotAllowed) {
        // Null means the reference has no plain variable to read; it then falls through to the
        // target at the end.
        KvScriptVariable *resolved = resolvePlainVariable();
        if (resolved != nullptr) {
            if (!resolved->copyTaggedValue(r_value))
                context.status = kKvEngineStatusError;
            return;
        }
    }
    // Parameters come this way too; fetchOneSubscriptGenerally tells them apart.
    if (subscriptCount == 1) {
        evalOneSubscript(context, r_value);
        return;
    }
    KvVariableTarget target;
    if (!evalContainer(context, target) || !target.fetchTaggedValue(context, r_value))
        context.status = kKvEngineStatusError;
}

// An element read through one subscript (`a[k]`), the common case of arrays:
// the key's name is neither made nor held.
void KvVariableReferenceNode::evalOneSubscript(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvValueRef element;
    // Three outcomes: false is a failure already reported, true with a null element means that
    // r_value was filled through the target, and true with an element gives a borrowed reference
    // that still has to be copied.
    if (!fetchOneSubscript(context, element, r_value) || element == nullptr)
        return;
    KvValueRef copy;
    if (!KvValueCopy(element, copy)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The copy's reference passes to r_value, with the kind chosen from the element's own type.
    KvTaggedValueSetFromValueRef(r_value, copy);
}

bool KvVariableReferenceNode::fetchOneSubscript(KvExecutionContext &context, KvValueRef &r_element,
                                                KvTaggedValue &r_value) {
    KvScriptVariable *resolved;
    int32_t quickIndex;
    // The variable is found in the conditions themselves, by the same rule resolveVariable uses
    // for references that are not parameters. ChainIndex evaluates nothing when it declines, so
    // the general path can start afresh without running the subscript twice.
    if (indexChain != nullptr && !isParameter &&
        (resolved = handler == nullptr ? variable : handler->getLocalVariable(index)) != nullptr &&
        ChainIndex(*indexChain, quickIndex)) {
        // isArray, without the call.
        bool holdsArray = resolved->value.kind == kKvTaggedValueKindArray && !resolved->holdsOwnName() &&
                      resolved->value.slot.valueRef != nullptr;
        KvArrayRef array = holdsArray ? static_cast<KvArrayRef>(resolved->value.slot.valueRef) : nullptr;
        // A variable that holds no array reads as empty under any index, as in FetchFromWhole.
        r_element = array != nullptr ? ElementAtIndex(array, quickIndex) : kKvEmptyString;
        return true;
    }
    return fetchOneSubscriptGenerally(context, r_element, r_value);
}

bool KvVariableReferenceNode::fetchOneSubscriptGenerally(KvExecutionContext &context, KvValueRef &r_element,
                                                         KvTaggedValue &r_value) {
    // Set to null up front so that a return through the target is recognised by evalOneSubscript.
    r_element = nullptr;
    if (isParameter)
        return fetchOneSubscriptOfParameter(context, r_element, r_value);
    // A variable's own element: a target only when the key needs its name.
    KvAutoTaggedValue subscript;
    KvJoinedText text;
    KvScriptVariable *resolved = ResolveWithFirstSubscript(*this, context, text, *subscript);
    if (resolved == nullptr)
        return false;
    // The element is borrowed from the variable's array, not from the subscript, so it outlives
    // the subscript released at the end of this function.
    if (FetchFromWhole(context, resolved, text, *subscript, r_element))
        return true;
    KvVariableTarget target;
    target.variable = resolved;
    return FetchThroughTarget(context, text, subscript, target, r_value);
}

bool KvVariableReferenceNode::fetchOneSubscriptOfParameter(KvExecutionContext &context, KvValueRef &r_element,
                                                           KvTaggedValue &r_value) {
    KvVariableTarget target;
    KvScriptVariable *resolved = resolveVariable(context, &target);
    if (resolved == nullptr) {
        context.status = kKvEngineStatusError;
        return false;
    }
    target.variable = resolved;
    KvAutoTaggedValue subscript;
    KvJoinedText text;
    if (!EvaluateSubscript(context, subscripts[0], text, *subscript))
        return false;
    // Only a parameter that stands for a whole variable can use the direct lookup. If its target
    // has keys, the subscript applies to the element below them and not to the variable's own
    // array.
    if (target.keyCount == 0 && FetchFromWhole(context, resolved, text, *subscript, r_element))
        return true;
    return FetchThroughTarget(context, text, subscript, target, r_value);
}

bool KvVariableReferenceNode::set(KvExecutionContext &context, KvValueRef value, uint32_t mode) {
    KvVariableTarget target;
    if (!evalContainer(context, target))
        return false;
    // Mode 0 replaces the value; the other modes are passed on to the target's store.
    if (mode == 0)
        return target.setValue(context, value);
    return target.store(context, value, mode);
}

bool KvVariableReferenceNode::setTaggedValue(KvExecutionContext &context, const KvTaggedValue &value,
                                             uint32_t mode) {
    // The empty key span means the variable as a whole. Mode 0 ends the literal state before
    // storing; for other modes it is left as it is here.
    if (KvScriptVariable *resolved = resolvePlainVariable()) {
        if (mode == 0)
            resolved->endLiteralState();
        return resolved->setTaggedValue(context, value, KvNameSpan{nullptr, 0}, mode);
    }
    // Parameters are kept out because setAtJoinedKey resolves without a path and would write to
    // the variable instead of the element the parameter stands for. Modes other than 0 need the
    // target's store.
    if (mode == 0 && subscriptCount == 1 && !isParameter && subscripts[0] != nullptr &&
        subscripts[0]->shape == KvNodeShape::Concat)
        return setAtJoinedKey(context, value);
    KvVariableTarget target;
    if (!evalContainer(context, target))
        return false;
    // Comes after evalContainer, so the subscripts were evaluated with the literal state still in
    // force.
    if (mode == 0)
        target.variable->endLiteralState();
    return target.storeTaggedValue(context, value, mode);
}

bool KvVariableReferenceNode::putTakingValue(KvExecutionContext &context, KvTaggedValue &x_value) {
    KvScriptVariable *resolved = resolvePlainVariable();
    // Without a plain variable the value is stored through a const reference, so x_value still
    // belongs to the caller afterwards.
    if (resolved == nullptr)
        return setTaggedValue(context, x_value, 0);
    if (resolved->holdsOwnName())
        resolved->endLiteralState();
    // Only a present string or number is handed over without a copy. Other kinds are stored by
    // setTaggedValue, which leaves x_value to the caller, so a caller must still release whatever
    // x_value holds on return.
    bool movable = (x_value.kind == kKvTaggedValueKindString || x_value.kind == kKvTaggedValueKindNumber) &&
                   x_value.slot.valueRef != nullptr;
    if (!movable)
        return resolved->setTaggedValue(context, x_value, KvNameSpan{nullptr, 0}, 0);
    return resolved->takeValue(x_value, &context);
}

bool KvVariableReferenceNode::replaceRange(KvExecutionContext &context, KvValueRef value, KvIndexRange range) {
    KvVariableTarget target;
    // The target carries a parameter's own keys as well as the subscripts, so the edit applies to
    // the element the reference names. If evalContainer fails, nothing is edited; the same holds
    // for deleteRange and remove below.
    return evalContainer(context, target) && target.replaceRange(context, value, range);
}

bool KvVariableReferenceNode::deleteRange(KvExecutionContext &context, KvIndexRange range) {
    KvVariableTarget target;
    return evalContainer(context, target) && target.deleteRange(context, range);
}

bool KvVariableReferenceNode::remove(KvExecutionContext &context) {
    KvVariableTarget target;
    return evalContainer(context, target) && target.remove(context);
}

void KvVariableReferenceNode::endLiteralState(KvExecutionContext &context) {
    // Acts on the variable as a whole, so no path is asked for, and a reference that cannot be
    // resolved is passed over without an error.
    KvScriptVariable *resolved = resolveVariable(context, nullptr);
    if (resolved != nullptr)
        resolved->endLiteralState();
}

bool KvScriptFindVariable(KvScriptLexer &lexer, KvNameRef name, KvVariableReferenceNode *&r_node) {
    // The innermost scope decides alone: once there is a handler, its answer is final and globals
    // are not tried here. The handler list is asked only outside a handler.
    if (lexer.getHandler() != nullptr)
        return lexer.getHandler()->findVariable(name, r_node);
    if (lexer.getHandlerList() != nullptr)
        return lexer.getHandlerList()->findVariable(name, false, r_node);
    // Free text has no declarations: its variables are the globals, and a
    // "$" name is the environment's.
    KvStringRef text = KvNameGetString(name);
    // A lone "$" is an ordinary name, as at least one character must follow the sign. An
    // environment name such as $HOME is created when absent, while any other name must already be
    // a global.
    bool environment = KvStringGetLength(text) > 1 && KvStringGetCharAtIndex(text, 0) == '$';
    KvScriptVariable *global =
        environment ? KvScriptVariableFindOrCreateGlobal(name) : KvScriptVariableFindGlobal(name);
    // False is returned both for an unknown name and, below, when no reference node could be made.
    if (global == nullptr)
        return false;
    r_node = global->newReference();
    return r_node != nullptr;
}

bool KvScriptDeclareLocal(KvScriptLexer &lexer, KvNameRef name, KvValueRef initial,
                          KvVariableReferenceNode *&r_node) {
    // Uses the same order of scopes as KvScriptFindVariable, so a name declared here is found
    // again by a lookup from the same place.
    if (lexer.getHandler() != nullptr)
        return lexer.getHandler()->newLocal(name, initial, r_node);
    // Declarations read while the script parses take over preserved locals.
    if (lexer.getHandlerList() != nullptr)
        return lexer.getHandlerList()->newLocal(name, initial, r_node, false);
    // Outside any script a declaration makes a global, or reuses the one with that name, whose
    // value is then replaced.
    KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(name);
    if (global == nullptr)
        return false;
    if (initial != nullptr) {
        if (!global->setValue(initial))
            return false;
    } else {
        // With no initial value the variable is put into the unquoted literal state instead of
        // being set to empty.
        global->makeUnquotedLiteral();
    }
    r_node = global->newReference();
    return r_node != nullptr;
}

KvArgumentNode::KvArgumentNode()
    : line(0), column(0), expression(nullptr), next(nullptr), m_target(nullptr), m_value(KvTaggedValueNone()) {}

KvArgumentNode::~KvArgumentNode() {
    // The target is only pointed to and the next argument is left alone, so neither is deleted
    // here; KvArgumentListDelete frees a whole list.
    delete expression;
    KvTaggedValueRelease(m_value);
}

bool KvArgumentNode::parse(KvScriptLexer &lexer) {
    // The position is saved before the expression is read, so the error points at the start of the
    // argument and not at the token where parsing stopped.
    line = lexer.getLine();
    column = lexer.getTokenColumn();
    if (lexer.parseExpression(false, false, expression) != 1) {
        g_parseErrors->add(kErrorArgumentParse, line, column);
        return false;
    }
    return true;
}

bool KvArgumentNode::evalArgument(KvExecutionContext &context, KvValueRef &r_value) {
    if (expression == nullptr) {
        // An argument without an expression counts as empty. The shared string is retained because
        // the caller releases r_value like any other result.
        r_value = KvRetain(kKvEmptyString);
        return true;
    }
    return context.evaluateNodeAsValue(expression, kErrorArgumentEval, r_value);
}

bool KvArgumentNode::evalArgumentTagged(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (expression == nullptr) {
        KvTaggedValueSetFromValueRef(r_value, KvRetain(kKvEmptyString));
        return true;
    }
    return context.evaluateNode(expression, kErrorArgumentEval, r_value);
}

bool KvArgumentNode::evalContainer(KvExecutionContext &context, KvVariableTarget &r_target) {
    // An argument without an expression, or whose expression cannot be assigned to, gives false,
    // and the base expression class raises no error for it.
    return expression != nullptr && expression->evalContainer(context, r_target);
}

void KvArgumentNode::setValue(KvValueRef value) {
    KvTaggedValueRelease(m_value);
    KvTaggedValueSetFromValueRef(m_value, KvValueRetain(value));
}

void KvArgumentNode::setTaggedValue(const KvTaggedValue &value) {
    KvTaggedValueRelease(m_value);
    // If the value cannot be copied, the argument ends up empty instead of keeping its former
    // value.
    if (!value.copyAsValue(m_value))
        m_value = KvTaggedValueNone();
}

void KvArgumentNode::setReal(double value) {
    KvTaggedValueRelease(m_value);
    // The double sits in the slot itself, so no number value is created; evalValue makes one only
    // if a value reference is asked for.
    m_value.slot.doubleValue = value;
    m_value.kind = kKvTaggedValueKindDouble;
}

bool KvArgumentNode::setValueInContext(KvExecutionContext &, KvValueRef value) {
    // The context is not used and storing a retained reference has no failure to report, hence the
    // constant true.
    setValue(value);
    return true;
}

void KvArgumentNode::clearValue() {
    // Only forgets the target, which the argument does not own. It must be cleared as well as the
    // value, because a target left set would win over any value stored later.
    m_target = nullptr;
    KvTaggedValueRelease(m_value);
}

bool KvArgumentNode::evalValue(KvExecutionContext &context, KvValueRef &r_value) {
    // A target takes precedence over the stored value and is read at the time of the call, so the
    // result reflects what its variable holds now.
    if (m_target != nullptr)
        return m_target->copyValue(context, r_value);
    if (m_value.kind == kKvTaggedValueKindNone) {
        r_value = KvRetain(kKvEmptyString);
        return true;
    }
    // The conversion is given a copy because it takes over the reference it is passed; the
    // argument keeps its own value and can be read again.
    KvTaggedValue copy;
    if (!m_value.copyAsValue(copy))
        return false;
    return context.makeValueFromTaggedValue(copy.kind, copy.slot, r_value);
}

bool KvArgumentNode::evalTaggedValue(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (m_target != nullptr)
        return m_target->fetchTaggedValue(context, r_value);
    // An argument without a value stays at kind 0 here, whereas evalValue turns it into the empty
    // string.
    return m_value.copyAsValue(r_value);
}

uint32_t KvArgumentCountReferences(KvArgumentNode *first) {
    uint32_t count = 0;
    // Omitted arguments and expressions that answer null, as the base class does, are not counted.
    for (KvArgumentNode *argument = first; argument != nullptr; argument = argument->next)
        if (argument->expression != nullptr && argument->expression->getVariableReference() != nullptr)
            count++;
    return count;
}

bool KvArgumentNodeGetValue(KvArgumentNode *argument, KvValueRef &r_value) {
    // For callers that have no context of their own. An error raised during the read stays in this
    // temporary context, so the returned bool is the only sign of it.
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    return argument->evalValue(context, r_value);
}

void KvArgumentListDelete(KvArgumentNode *first) {
    while (first != nullptr) {
        // Read before the delete, since the node holding the link is gone afterwards. An empty
        // list is accepted.
        KvArgumentNode *next = first->next;
        delete first;
        first = next;
    }
}
