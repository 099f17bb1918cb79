// Functions that ask about objects, the mouse and the screen: exists, owner,
// the target, the selected chunk, line, location, text and button, the
// mouse, the screenRect(s), the topStack, the control at a point, within,
// intersect and textHeightSum; and the screenRect entries of the working
// function forms.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_functions.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/existence_ops.h"
#include "engine/script/exec/interface_state.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// KvInterfaceFunctionCreate switches on these codes. The names are private to this namespace, so a
// caller can only agree on the numbers themselves; renumbering an entry here alone would build the
// wrong node or none.
enum : uint32_t {
    kFunctionExists = 64,
    kFunctionIntersect = 99,
    kFunctionMouse = 132,
    kFunctionOwner = 159,
    kFunctionScreenRect = 187,
    kFunctionScreenRects = 188,
    kFunctionSelectedButton = 193,
    kFunctionSelectedChunk = 194,
    kFunctionSelectedLine = 197,
    kFunctionSelectedLoc = 198,
    kFunctionSelectedText = 199,
    kFunctionTarget = 220,
    kFunctionTextHeightSum = 236,
    kFunctionTopStack = 242,
    kFunctionWithin = 258,
    kFunctionControlAtLoc = 268,
    kFunctionControlAtScreenLoc = 269,
};

// The kParse numbers go to the parse error list through FailAt, the kExec numbers to the execution
// context while a script runs. kPropertyFormattedHeight is the odd one out: it is a property
// number handed to getProperty, not an error.
enum : uint16_t {
    kParseSelectedButtonFamilyNumber = 122,
    kParseSelectedButtonOf = 123,
    kParseOpenParen = 124,
    kParseCloseParen = 125,
    kParseObject = 142,
    kParseIntersect = 202,
    kParseSelectedButtonFamily = 367,
    kParseSelectedButtonObject = 368,
    kParseMouse = 246,
    kParseTopStack = 421,
    kParseWithinObject = 451,
    kParseWithinPoint = 452,
    kParseControlAtLoc = 522,
    kExecIntersectObject = 267,
    kExecMouseButton = 323,
    kExecSelectedObject = 525,
    kExecSelectedButtonFamily = 526,
    kExecSelectedButtonObject = 527,
    kExecTextHeightSumObject = 590,
    kPropertyFormattedHeight = 562,
    kExecTopStack = 598,
    kExecWithinObject = 627,
    kExecWithinPoint = 628,
    kExecIntersectThreshold = 747,
    kExecControlAtLocPoint = 777,
};

// Takes the next token only if it has the wanted class. When the lexer gives no token the answer
// is also false, but then nothing is put back.
bool NextIs(KvScriptLexer &lexer, uint32_t charClass) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == charClass)
        return true;
    // Putting the token back lets the caller test the same token for something else, as intersect
    // does with the comma and the closing parenthesis.
    lexer.ungetToken();
    return false;
}

// Records the error and returns 0, the failure result of parse, so that a parse method can report
// and leave in a single return statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// The chunk is stored in the caller's member before it is parsed. If parsing fails halfway, the
// node still owns the chunk and its destructor frees it, so callers need no cleanup on the failure
// path.
bool ParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(false);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

// The old content has to be released while kind and slot still describe it; once they are
// overwritten, a reference held there could no longer be given back.
void PutBool(KvTaggedValue &r_value, bool value) {
    KvTaggedValueRelease(r_value);
    r_value.kind = kKvTaggedValueKindBool;
    r_value.slot.boolValue = value;
}

// Stores the reference without retaining it, so the caller's reference passes to r_value. A caller
// that holds only a shared constant must retain it first, as the selected functions do with
// kKvEmptyString.
void PutValue(KvTaggedValue &r_value, KvTaggedValueKind kind, KvValueRef value) {
    KvTaggedValueRelease(r_value);
    r_value.kind = kind;
    r_value.slot.valueRef = value;
}

// exists(object): the chunk is handed over unresolved.
class KvExistsFunction : public KvExpressionNode {
public:
    ~KvExistsFunction() override { delete m_object; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken)
            return FailAt(lexer, kParseOpenParen);
        // The quoted literal test keeps a string that happens to read "of" or "on" from being
        // taken for the keyword. After the keyword the chunk stands alone, with no closing
        // parenthesis to look for.
        if (type == kKvCharClassWord && !lexer.isQuotedLiteral() && (lexer.tokenIs("of") || lexer.tokenIs("on")))
            return ParseChunk(lexer, m_object) ? 1 : FailAt(lexer, kParseObject);
        if (type == kKvCharClassLeftParen) {
            if (!ParseChunk(lexer, m_object))
                return FailAt(lexer, kParseObject);
            return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
        }
        lexer.ungetToken();
        return FailAt(lexer, kParseOpenParen);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        bool result = false;
        // Only a node that never parsed has no object.
        if (m_object == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        // The functions below resolve their chunk first and treat a failure as an error. Doing
        // that here would turn a missing object into an error before the question of its existence
        // had been asked.
        KvInterfaceEvalExists(context, *m_object, result);
        if (!context.isFailed())
            PutBool(r_value, result);
    }

private:
    KvChunk *m_object = nullptr;
};

// the mouse, mouse(button): down or up.
class KvMouseFunction : public KvExpressionNode {
public:
    ~KvMouseFunction() override { delete m_button; }
    uint32_t parse(KvScriptLexer &lexer) override {
        // The argument may be left out, in which case m_button stays nullptr and eval has to cope
        // with that.
        return parseOneArgument(lexer, afterThe, m_button) ? 1 : FailAt(lexer, kParseMouse);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        uint32_t button = 0;
        // Evaluating through the optional form, with 0 to fall back on, covers the node without an
        // argument. A false return means the error is already recorded, so r_value is left alone.
        if (!context.evaluateOptionalNodeAsUnsigned(m_button, 0, kExecMouseButton, button))
            return;
        KvNameRef state = nullptr;
        KvInterfaceEvalMouse(context, button, state);
        // A null state leaves r_value as it was; otherwise the reference that KvInterfaceEvalMouse
        // gave passes to r_value.
        if (state != nullptr)
            PutValue(r_value, kKvTaggedValueKindName, state);
    }

private:
    KvExpressionNode *m_button = nullptr;
};

// Serves both screenRect and screenRects. The factory sets m_plural from the function code, and
// eval passes it on as the one argument in which the two differ.
class KvScreenRectFunction : public KvExpressionNode {
public:
    explicit KvScreenRectFunction(bool plural) : m_plural(plural) {}
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // After "the" the function is complete and no token is read. In the other form
        // parseNoArguments has to accept what follows, and the short circuit keeps it from running
        // in the first case.
        return afterThe || parseNoArguments(lexer, false) ? 1 : 0;
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvStringRef text = nullptr;
        KvInterfaceEvalScreenRects(context, false, m_plural, false, text);
        if (text != nullptr)
            PutValue(r_value, kKvTaggedValueKindString, text);
    }

private:
    bool m_plural;
};

// the topStack, topStack(n).
class KvTopStackFunction : public KvExpressionNode {
public:
    ~KvTopStackFunction() override { delete m_index; }
    uint32_t parse(KvScriptLexer &lexer) override {
        return parseOneArgument(lexer, afterThe, m_index) ? 1 : FailAt(lexer, kParseTopStack);
    }
    // The presence of m_index, not its value, picks the routine: topStack(0) still goes to
    // KvInterfaceEvalTopStackOf with 0, while the topStack goes to KvInterfaceEvalTopStack.
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvStringRef text = nullptr;
        if (m_index == nullptr) {
            KvInterfaceEvalTopStack(context, text);
        } else {
            uint32_t index = 0;
            if (!context.evaluateNodeAsUnsigned(m_index, kExecTopStack, index))
                return;
            KvInterfaceEvalTopStackOf(context, index, text);
        }
        // A routine that produces no text leaves r_value untouched, whether or not it failed.
        if (text != nullptr)
            PutValue(r_value, kKvTaggedValueKindString, text);
    }

private:
    KvExpressionNode *m_index = nullptr;
};

// within(object, point).
class KvWithinFunction : public KvExpressionNode {
public:
    // Both operands belong to the node. Either may still be nullptr when parse stopped early,
    // which delete accepts.
    ~KvWithinFunction() override {
        delete m_object;
        delete m_point;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!NextIs(lexer, kKvCharClassLeftParen))
            return FailAt(lexer, kParseOpenParen);
        if (!ParseChunk(lexer, m_object))
            return FailAt(lexer, kParseWithinObject);
        // The expression is read only once the comma has been taken. A missing comma and an
        // unreadable point are both reported as a bad point.
        if (!NextIs(lexer, kKvCharClassComma) || lexer.parseExpression(true, false, m_point) != 1)
            return FailAt(lexer, kParseWithinPoint);
        return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // A chunk that does not resolve and one that resolves to no object end in the same error.
        // The object is settled before the point is evaluated, so a bad object hides any error in
        // the point.
        if (m_object == nullptr || !m_object->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecWithinObject);
            return;
        }
        KvPoint point;
        if (!context.evaluateNodeAsPoint(m_point, kExecWithinPoint, point))
            return;
        bool result = false;
        KvInterfaceEvalWithin(context, object, point, result);
        // The answer is written only if the routine did not fail, so that a failed call cannot
        // pass for a plain false.
        if (!context.isFailed())
            PutBool(r_value, result);
    }

private:
    KvChunk *m_object = nullptr;
    KvExpressionNode *m_point = nullptr;
};

// intersect(object, object [, threshold]).
class KvIntersectFunction : public KvExpressionNode {
public:
    ~KvIntersectFunction() override {
        delete m_first;
        delete m_second;
        delete m_threshold;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!NextIs(lexer, kKvCharClassLeftParen))
            return FailAt(lexer, kParseOpenParen);
        // Both objects and the comma between them share one error code. The tests run from left to
        // right, and the first to fail stops the reading there.
        if (!ParseChunk(lexer, m_first) || !NextIs(lexer, kKvCharClassComma) || !ParseChunk(lexer, m_second))
            return FailAt(lexer, kParseIntersect);
        // The threshold is optional. For intersect(a, b) this test meets the closing parenthesis,
        // puts it back and yields false, and the next line reads that same token again. For
        // intersect(a, b, t) the comma is taken and an expression must follow.
        if (NextIs(lexer, kKvCharClassComma) && lexer.parseExpression(false, false, m_threshold) != 1)
            return FailAt(lexer, kParseIntersect);
        return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvObject *first = nullptr;
        KvObject *second = nullptr;
        uint32_t firstPart = 0;
        uint32_t secondPart = 0;
        // The second object is resolved only after the first one is known to exist. The error does
        // not tell which of the two was missing.
        if (m_first == nullptr || m_second == nullptr || !m_first->resolveToObject(context, first, firstPart) ||
            first == nullptr || !m_second->resolveToObject(context, second, secondPart) || second == nullptr) {
            context.throwError(kExecIntersectObject);
            return;
        }
        bool result = false;
        // No threshold is a case of its own with its own routine, not a default value passed to
        // the other one.
        if (m_threshold == nullptr) {
            KvInterfaceEvalIntersect(context, first, second, result);
        } else {
            KvAutoString threshold;
            // The threshold is evaluated as text and passed on as such; how it is to be read is
            // left to KvInterfaceEvalIntersectWithThreshold.
            if (!context.evaluateNodeAsString(m_threshold, kExecIntersectThreshold, threshold.OutRef()))
                return;
            KvInterfaceEvalIntersectWithThreshold(context, first, second, threshold, result);
        }
        if (!context.isFailed())
            PutBool(r_value, result);
    }

private:
    KvChunk *m_first = nullptr;
    KvChunk *m_second = nullptr;
    // Stays nullptr when the script gives no third argument, which eval reads as the plain form.
    KvExpressionNode *m_threshold = nullptr;
};

// Takes the next token only if it is the given word, unquoted, and otherwise puts it back.
// Optional words can therefore be tried one after another against the same token.
bool NextIsWord(KvScriptLexer &lexer, const char *word) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == kKvCharClassWord && !lexer.isQuotedLiteral() && lexer.tokenIs(word))
        return true;
    lexer.ungetToken();
    return false;
}

// Hands the caller's reference to r_value. A null text is let through quietly and leaves r_value
// as it was, so callers need no check of their own.
void PutString(KvTaggedValue &r_value, KvStringRef text) {
    if (text != nullptr)
        PutValue(r_value, kKvTaggedValueKindString, text);
}

// An object argument: "of" (or "on") and a chunk, or "(" chunk ")"; an
// optional one may be absent in the "the" form or written "()".
uint32_t ParseObjectArgument(KvScriptLexer &lexer, bool afterThe, bool required, KvChunk *&r_chunk) {
    uint32_t type;
    if (lexer.nextToken(type) == kKvLexerToken) {
        // This test has to come first: if the optional form after "the" returned before it, the
        // selectedText of field 1 would end at selectedText and leave "of field 1" unread.
        if (type == kKvCharClassWord && !lexer.isQuotedLiteral() && (lexer.tokenIs("of") || lexer.tokenIs("on")))
            return ParseChunk(lexer, r_chunk) ? 1 : FailAt(lexer, kParseObject);
        lexer.ungetToken();
    }
    // An optional argument after "the" ends here with r_chunk still nullptr. An opening
    // parenthesis that follows is left in the lexer for whoever parses on.
    if (!required && afterThe)
        return 1;
    if (!NextIs(lexer, kKvCharClassLeftParen))
        return FailAt(lexer, kParseOpenParen);
    // Empty parentheses are accepted only for an optional argument. r_chunk stays nullptr, which
    // KvSelectedFunction takes to mean the active field.
    if (!required && NextIs(lexer, kKvCharClassRightParen))
        return 1;
    if (!ParseChunk(lexer, r_chunk))
        return FailAt(lexer, kParseObject);
    return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
}

// owner(object), the owner of object.
class KvOwnerFunction : public KvExpressionNode {
public:
    ~KvOwnerFunction() override { delete m_object; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        return ParseObjectArgument(lexer, afterThe, true, m_object);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // Returns without adding an error of its own when the chunk does not resolve. Only a
        // resolution that succeeds but yields no object sets the status, below.
        if (m_object == nullptr || !m_object->resolveToObject(context, object, partId))
            return;
        if (object == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        KvStringRef owner = nullptr;
        // The part number found while resolving goes along with the object, since both together
        // say what the chunk named.
        KvInterfaceEvalOwnerOfObject(context, object, partId, owner);
        PutString(r_value, owner);
    }

private:
    KvChunk *m_object = nullptr;
};

// the target and target() name the target; the bare word gives a field
// target's text.
class KvTargetFunction : public KvExpressionNode {
public:
    // Three spellings are told apart here: the target reads nothing more, target() must close its
    // parentheses, and the bare word sets m_text, which makes eval ask for the text instead of the
    // name.
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (afterThe)
            return 1;
        // For the bare word, the token after it is put back by NextIs, because it belongs to the
        // surrounding expression.
        if (!NextIs(lexer, kKvCharClassLeftParen)) {
            m_text = true;
            return 1;
        }
        return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvStringRef text = nullptr;
        if (m_text)
            KvEngineEvalTargetText(context, text);
        else
            KvEngineEvalTarget(context, text);
        PutString(r_value, text);
    }

private:
    bool m_text = false;
};

// The selected chunk, line, location and text: of the active field, or of
// a given button or field.
class KvSelectedFunction : public KvExpressionNode {
public:
    explicit KvSelectedFunction(uint32_t code) : m_code(code) {}
    ~KvSelectedFunction() override { delete m_object; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        return ParseObjectArgument(lexer, afterThe, false, m_object);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        // Starts from the active field, which may be none. A given object replaces it during
        // resolution below, so the rest of the method need not know where the object came from.
        KvObject *object = KvObjectHandleGet(g_activeField);
        uint32_t partId = 0;
        // Having no object in the script and no active field is an ordinary state, answered with
        // an empty string. The constant is retained because PutString takes over a reference.
        if (m_object == nullptr && object == nullptr) {
            PutString(r_value, KvRetain(kKvEmptyString));
            return;
        }
        // An object that was named but cannot be found is an error; there is no falling back to
        // the active field.
        if (m_object != nullptr && (!m_object->resolveToObject(context, object, partId) || object == nullptr)) {
            context.throwError(kExecSelectedObject);
            return;
        }
        if (KvButton *button = KvButtonCast(object)) {
            KvStringRef text = nullptr;
            // A button has no location form, so the last branch gives an empty text. It is made
            // with KvStringCopy so that text holds a reference to hand over, as in the other
            // branches.
            bool made = m_code == kFunctionSelectedChunk  ? button->getSelectedChunk(text)
                        : m_code == kFunctionSelectedLine ? button->getSelectedLine(text)
                        : m_code == kFunctionSelectedText ? button->getSelectedText(text)
                                                          : KvStringCopy(kKvEmptyString, text);
            if (!made) {
                context.status = kKvEngineStatusError;
                return;
            }
            PutString(r_value, text);
            return;
        }
        if (KvField *field = KvFieldCast(object)) {
            // Every code that is not chunk, line or text becomes the location form. A new code
            // sent to this class by the factory would silently act as selectedLoc unless it is
            // added here and in the button branch.
            KvField::ChunkForm form = m_code == kFunctionSelectedChunk  ? KvField::kFormChunk
                                      : m_code == kFunctionSelectedLine ? KvField::kFormLine
                                      : m_code == kFunctionSelectedText ? KvField::kFormText
                                                                        : KvField::kFormLocation;
            KvStringRef text = nullptr;
            if (!field->getSelectedText(form, text)) {
                context.status = kKvEngineStatusError;
                return;
            }
            PutString(r_value, text);
            return;
        }
        // Reached for an object that is neither a button nor a field, with the same error as an
        // object that does not resolve.
        context.throwError(kExecSelectedObject);
    }

private:
    uint32_t m_code;
    KvChunk *m_object = nullptr;
};

// selectedButton of [card | background] family n [of object]: the family's
// hilited button on the card (a stack's current card; the default stack's
// by default).
class KvSelectedButtonFunction : public KvExpressionNode {
public:
    ~KvSelectedButtonFunction() override {
        delete m_family;
        delete m_object;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // The leading "of" or "on" is required even after "the", and there is no form with
        // parentheses.
        if (!NextIsWord(lexer, "of") && !NextIsWord(lexer, "on"))
            return FailAt(lexer, kParseSelectedButtonOf);
        // The kind of family is optional. If "background" is not there, "card" is skipped when
        // present and its result ignored, since m_background is already false and means card. Both
        // "of family 2" and "of card family 2" therefore parse alike.
        m_background = NextIsWord(lexer, "background");
        if (!m_background)
            NextIsWord(lexer, "card");
        if (!NextIsWord(lexer, "family"))
            return FailAt(lexer, kParseSelectedButtonFamily);
        if (lexer.parseExpression(true, false, m_family) != 1)
            return FailAt(lexer, kParseSelectedButtonFamilyNumber);
        // Without a second "of" the node is complete and m_object stays nullptr, which makes eval
        // use the default stack.
        if (NextIsWord(lexer, "of") && !ParseChunk(lexer, m_object))
            return FailAt(lexer, kParseSelectedButtonObject);
        return 1;
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        int32_t family = 0;
        if (m_family == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        if (!context.evaluateNodeAsInteger(m_family, kExecSelectedButtonFamily, family))
            return;
        // The default stack stands in until a named object replaces it. It can be nullptr, which
        // the card test below turns into an empty result.
        KvObject *object = KvObjectHandleGet(g_defaultStack);
        if (m_object != nullptr) {
            uint32_t partId = 0;
            if (!m_object->resolveToObject(context, object, partId) || object == nullptr ||
                (object->getType() != kKvObjectTypeCard && object->getType() != kKvObjectTypeStack)) {
                context.throwError(kExecSelectedButtonObject);
                return;
            }
        }
        // Brings both accepted kinds down to a card: a stack gives its current card, a card is
        // used as it is. After a named object this cannot see any other type, because those have
        // been refused above.
        KvObject *card = object != nullptr && object->getType() == kKvObjectTypeStack ? object->getCurrentCard() : object;
        KvStringRef text = nullptr;
        // No default stack, or a stack without a current card, gives an empty string and no error.
        if (card == nullptr || card->getType() != kKvObjectTypeCard) {
            PutString(r_value, KvRetain(kKvEmptyString));
            return;
        }
        if (!static_cast<KvCard *>(card)->describeHilitedButtonOfFamily(family, m_background, text)) {
            context.status = kKvEngineStatusError;
            return;
        }
        PutString(r_value, text);
    }

private:
    KvExpressionNode *m_family = nullptr;
    KvChunk *m_object = nullptr;
    bool m_background = false;
};

// controlAtLoc(point) on the default stack's card; controlAtScreenLoc(point)
// in the stack window at that screen point.
class KvControlAtLocFunction : public KvExpressionNode {
public:
    explicit KvControlAtLocFunction(bool screen) : m_screen(screen) {}
    ~KvControlAtLocFunction() override { delete m_point; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // Unlike the mouse and the topStack, the argument is required here, so a node that parsed
        // has a point to evaluate.
        return parseExactlyOneArgument(lexer, afterThe, m_point) ? 1 : FailAt(lexer, kParseControlAtLoc);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvPoint point;
        // Only a node that never parsed has no point.
        if (m_point == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        if (!context.evaluateNodeAsPoint(m_point, kExecControlAtLocPoint, point))
            return;
        KvStringRef text = nullptr;
        if (m_screen)
            KvInterfaceEvalControlAtScreenLoc(context, point, text);
        else
            KvInterfaceEvalControlAtLoc(context, point, text);
        PutString(r_value, text);
    }

private:
    // Fixed by the factory from the function code. It decides which routine receives the point,
    // and so whether the coordinates are taken as the card's or the screen's.
    bool m_screen;
    KvExpressionNode *m_point = nullptr;
};

// textHeightSum(object): the object's formatted height.
class KvTextHeightSumFunction : public KvExpressionNode {
public:
    ~KvTextHeightSumFunction() override { delete m_object; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        return ParseObjectArgument(lexer, afterThe, true, m_object);
    }
    // The result comes straight from getProperty, which is given r_value to fill. That is why this
    // method, unlike its neighbours, has no step that stores a value.
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        if (m_object == nullptr || !m_object->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecTextHeightSumObject);
            return;
        }
        // An object without the property reports the property's error.
        if (!object->getProperty(context, partId, kPropertyFormattedHeight, nullptr, false, r_value) &&
            !context.isFailed())
            context.status = kKvEngineStatusError;
    }

private:
    KvChunk *m_object = nullptr;
};

} // namespace

// Builds the unparsed node for a function code; the caller owns it and must parse it before use.
// The result is nullptr both for a code not handled here and when memory runs out, so the two
// cannot be told apart from the result.
KvExpressionNode *KvInterfaceFunctionCreate(uint32_t code) {
    switch (code) {
    case kFunctionExists:
        return new (std::nothrow) KvExistsFunction();
    case kFunctionMouse:
        return new (std::nothrow) KvMouseFunction();
    case kFunctionScreenRect:
    case kFunctionScreenRects:
        // Two codes share this class, and the comparison turns the code into the constructor's
        // switch. controlAtLoc and controlAtScreenLoc below are handled the same way.
        return new (std::nothrow) KvScreenRectFunction(code == kFunctionScreenRects);
    case kFunctionTopStack:
        return new (std::nothrow) KvTopStackFunction();
    case kFunctionWithin:
        return new (std::nothrow) KvWithinFunction();
    case kFunctionOwner:
        return new (std::nothrow) KvOwnerFunction();
    case kFunctionTarget:
        return new (std::nothrow) KvTargetFunction();
    case kFunctionSelectedChunk:
    case kFunctionSelectedLine:
    case kFunctionSelectedLoc:
    case kFunctionSelectedText:
        // The four selected functions differ only in the code they keep, which eval turns into a
        // form of the text.
        return new (std::nothrow) KvSelectedFunction(code);
    case kFunctionSelectedButton:
        return new (std::nothrow) KvSelectedButtonFunction();
    case kFunctionControlAtLoc:
    case kFunctionControlAtScreenLoc:
        return new (std::nothrow) KvControlAtLocFunction(code == kFunctionControlAtScreenLoc);
    case kFunctionTextHeightSum:
        return new (std::nothrow) KvTextHeightSumFunction();
    case kFunctionIntersect:
        return new (std::nothrow) KvIntersectFunction();
    default:
        return nullptr;
    }
}
