/*
 * Reads one script handler from the lexer and looks after the variables its calls run with. The
 * parser takes the name, the parameters, the "it" variable and then the body in that order,
 * because each step relies on the one before. Statements being parsed ask back here for variable
 * nodes, which hold a position in the parameter or local list rather than a value. At run time
 * each depth of recursion has a frame with the real variables, and a small view of the running
 * frame turns those positions into variables. Frames outlive their call for reuse, so a version
 * number on the local list tells whether a kept frame still fits.
 */
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_handler_run.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// These numbers go into the parse error list together with the token's position, so changing one
// changes what readers of that list see.
enum : uint16_t {
    kErrorBadStatement = 166,
    kErrorEndName = 167,
    kErrorNoEndAfterLine = 168,
    kErrorBadHandlerName = 169,
    kErrorBadParameter = 170,
    kErrorNoHandlerBody = 171,
    kErrorBadToken = 173,
    kErrorNoEndName = 174,
    kErrorNoHandlerName = 175,
    kErrorMisplacedBlockKeyword = 176,
    kErrorDuplicateParameter = 493,
};

// Statement code of the handler keywords, whose node never parses.
constexpr uint32_t kHandlerKeywordStatementCode = 106;
// A line beginning with a word that is no keyword calls a handler of that
// name; the factory's node for codes without a class stands for the call.
constexpr uint32_t kHandlerCallStatementCode = 0;

// Indexed directly by handler kind, so the order must follow KvHandlerKind from 0 to 7.
const char *const kHandlerKindNames[] = {"undefined", "message", "function", "getprop",
                                         "setprop",   "before",  "after",    "private"};

// Makes room for one more element, leaving the caller to fill it and raise its own count. The new
// element is uninitialised, and elements are moved as raw bytes, so T must be a plain struct or
// pointer. On failure the caller's pointer is left as it was.
template <typename T>
bool Grow(T *&x_array, uint32_t count) {
    void *block;
    if (!KvMemoryReallocate(x_array, (count + 1) * sizeof(T), &block))
        return false;
    x_array = static_cast<T *>(block);
    return true;
}

// Words that mean something only inside a block statement; met at the start of a body line they
// are error 176 instead of a handler call.
bool IsBlockKeyword(uint32_t kind) {
    return kind == kKvKeywordKindThen || kind == kKvKeywordKindElse || kind == kKvKeywordKindCase ||
           kind == kKvKeywordKindCatch || kind == kKvKeywordKindDefault || kind == kKvKeywordKindFinally;
}

} // namespace

// Kinds above 7 fall back to "undefined" instead of reading past the table.
const char *KvHandlerKindGetName(uint32_t kind) {
    return kind <= kKvHandlerKindPrivate ? kHandlerKindNames[kind] : kHandlerKindNames[0];
}

// The name starts as a retained empty name, so that parseName and the destructor can release it
// without a check. The locals version starts at 1, because a zero-filled frame has version 0 and
// must not look current. The initialiser of m_bindsRealsInPlace reads m_isPropertyHandler, which
// works because that member is declared earlier in the class.
KvScriptHandler::KvScriptHandler(uint32_t kind, bool isPrivate)
    : m_script(nullptr), m_statements(nullptr), m_lastStatement(nullptr), m_kind(kind), m_isPrivate(isPrivate),
      m_isPropertyHandler(kind == kKvHandlerKindGetProp || kind == kKvHandlerKindSetProp), m_hasKeyParameter(false),
      m_hasReferenceParameter(false), m_bindsRealsInPlace(!m_isPropertyHandler),
      m_realsFrameVersion(kNoFrameVersion), m_quickRetireDepth(kKeptFrames),
      m_name(static_cast<KvNameRef>(KvValueRetain(kKvEmptyName))), m_firstLine(0), m_lastLine(0),
      m_parameters(nullptr), m_parameterCount(0), m_locals(nullptr), m_localCount(0), m_localsVersion(1),
      m_localsReached(false), m_parameterHandOuts(0), m_constants(nullptr),
      m_constantCount(0), m_globals(nullptr), m_globalCount(0), m_itReference(nullptr),
      m_activation{nullptr, nullptr, nullptr, 0, 0}, m_idleParameterVariables(nullptr), m_activationDepth(0),
      m_frames(nullptr), m_frameCapacity(0) {
    // Done in the body because m_localsVersion is declared after m_realsFrameVersion and so has no
    // value yet when that member is initialised.
    bindRealsInPlace(m_bindsRealsInPlace);
}

// Walks the whole frame capacity: a frame that was not made or was already freed is all zero, and
// freeing it does nothing.
KvScriptHandler::~KvScriptHandler() {
    // Activations first: freeing them reads the parameter list.
    for (uint32_t i = 0; i < m_frameCapacity; i++)
        freeActivation(m_frames[i]);
    KvMemoryDeallocateArray(m_frames);
    KvStatementListDelete(m_statements);
    for (uint32_t i = 0; i < m_parameterCount; i++)
        KvValueRelease(m_parameters[i].name);
    for (uint32_t i = 0; i < m_localCount; i++) {
        KvValueRelease(m_locals[i].name);
        KvValueRelease(m_locals[i].initialValue);
    }
    for (uint32_t i = 0; i < m_constantCount; i++) {
        KvValueRelease(m_constants[i].name);
        KvValueRelease(m_constants[i].value);
    }
    KvMemoryDeallocate(m_parameters);
    KvMemoryDeallocate(m_idleParameterVariables);
    KvMemoryDeallocate(m_locals);
    KvMemoryDeallocate(m_constants);
    // Just the array goes: the global variables come from a find-or-create lookup by name and are
    // not this handler's to delete.
    KvMemoryDeallocate(m_globals);
    delete m_itReference;
    KvValueRelease(m_name);
}

// --- parsing ---------------------------------------------------------------

uint32_t KvScriptHandler::parse(KvScriptLexer &lexer, bool isPropertyHandler) {
    m_firstLine = lexer.getLine();
    m_script = lexer.getHandlerList();
    m_isPropertyHandler = isPropertyHandler;
    // Worked out again because the caller's flag may differ from what the constructor derived from
    // the kind. A by-reference parameter declared later turns it off in declareParameter.
    bindRealsInPlace(!m_isPropertyHandler && !m_hasReferenceParameter);
    if (!parseName(lexer) || !parseParameters(lexer, isPropertyHandler))
        return 0;
    // After the parameters, since one of them may be named "it", and before the body, whose
    // statements may ask for the node.
    if (!makeItReference())
        return 0;
    // Leaves the header line; a script that ends here has no body at all.
    if (lexer.skipLine() == kKvLexerEndOfScript) {
        g_parseErrors->addAtToken(kErrorNoHandlerBody, lexer);
        return 0;
    }
    // The lexer names this handler just while the body is parsed. It is reset on failure too, so
    // later parsing does not meet this handler by mistake.
    lexer.setHandler(this);
    uint32_t parsed = parseBody(lexer);
    lexer.setHandler(nullptr);
    return parsed;
}

// Refuses names that would clash with the language: anything but a word, a statement keyword, or a
// built-in function name. "log" is let through the statement check, so a script may declare a
// handler of that name. No token at all is error 175, a refused one 169.
bool KvScriptHandler::parseName(KvScriptLexer &lexer) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken) {
        g_parseErrors->addAtToken(kErrorNoHandlerName, lexer);
        return false;
    }
    const KvKeywordRow *row;
    bool reserved = type != kKvCharClassWord;
    if (!reserved && lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken &&
        row->kind == kKvKeywordKindStatement && !lexer.tokenIs("log"))
        reserved = true;
    if (!reserved && lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken &&
        row->kind == kKvKeywordKindFunction)
        reserved = true;
    if (reserved) {
        g_parseErrors->addAtToken(kErrorBadHandlerName, lexer);
        return false;
    }
    KvNameRef name = lexer.getTokenName();
    if (name == nullptr)
        return false;
    KvValueRelease(m_name);
    m_name = static_cast<KvNameRef>(KvValueRetain(name));
    return true;
}

// Reads the optional "[key]" of a property handler, then names separated by commas. The key is
// declared like a parameter and takes the first place: with "p[k] v", k is at position 0 and v at
// position 1.
bool KvScriptHandler::parseParameters(KvScriptLexer &lexer, bool isPropertyHandler) {
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (isPropertyHandler && result == kKvLexerToken && type == kKvCharClassLeftBracket) {
        if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassWord || !declareParameter(lexer) ||
            lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassRightBracket) {
            g_parseErrors->addAtToken(kErrorBadParameter, lexer);
            return false;
        }
        // Tells bindParameters that the first argument has a place of its own; without it that
        // argument is skipped.
        m_hasKeyParameter = true;
        result = lexer.nextToken(type);
    }
    // Flips between name and comma: "a, b" passes, while "a b" and ", a" are error 170.
    bool expectName = true;
    while (result == kKvLexerToken) {
        if (!expectName && type == kKvCharClassComma) {
            expectName = true;
        } else {
            const KvKeywordRow *row;
            uint32_t constant;
            // A parameter may not take the name of a factor keyword or of a predefined constant.
            if (!expectName || type != kKvCharClassWord ||
                lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken ||
                lexer.findConstant(constant) == kKvLexerToken) {
                g_parseErrors->addAtToken(kErrorBadParameter, lexer);
                return false;
            }
            if (!declareParameter(lexer))
                return false;
            expectName = false;
        }
        result = lexer.nextToken(type);
    }
    // End of line and end of script both finish the list normally; parse then finds out whether a
    // body follows.
    if (result == kKvLexerError)
        return false;
    return true;
}

bool KvScriptHandler::declareParameter(KvScriptLexer &lexer) {
    KvNameRef token = lexer.getTokenName();
    if (token == nullptr)
        return false;
    KvAuto<KvNameRef> name(static_cast<KvNameRef>(KvValueRetain(token)));
    bool byReference = false;
    KvStringRef text = KvNameGetString(token);
    // "@x" is stored as "x" and marked by reference. A lone "@" has length 1 and stays an ordinary
    // name.
    if (KvStringGetLength(text) > 1 && KvStringGetCharAtIndex(text, 0) == u'@') {
        KvAutoString rest;
        if (!KvStringCopySubstring(text, KvIndexRange{1, KvStringGetLength(text) - 1}, rest.OutRef()) ||
            !KvNameCreate(rest, name.OutRef()))
            return false;
        byReference = true;
    }
    // Checked after the "@" is removed and without regard to case, so "x" followed by "@X" counts
    // as a duplicate.
    if (hasParameterNamed(name)) {
        g_parseErrors->addAtToken(kErrorDuplicateParameter, lexer);
        return false;
    }
    // Both arrays grow before the count changes. If the second fails, the first merely has an
    // unused element at its end.
    if (!Grow(m_parameters, m_parameterCount) || !Grow(m_idleParameterVariables, m_parameterCount))
        return false;
    m_idleParameterVariables[m_parameterCount] = nullptr;
    // Growing may have moved the idle places, and parameter reads go through the view, so the view
    // must take the new address. While a call runs the view belongs to its frame and is left
    // alone.
    if (m_activationDepth == 0)
        viewIdle();
    m_parameters[m_parameterCount++] = Parameter{name.Take(), byReference};
    m_hasReferenceParameter = m_hasReferenceParameter || byReference;
    if (m_hasReferenceParameter)
        m_quickRetireDepth = 0;
    // Once off it stays off: a by-value parameter declared after a by-reference one does not turn
    // it back on.
    bindRealsInPlace(m_bindsRealsInPlace && !byReference);
    return true;
}

bool KvScriptHandler::hasParameterNamed(KvNameRef name) const {
    uint32_t index;
    return findParameter(name, index);
}

// Positions count from 0; r_index is left untouched when the name is not found.
bool KvScriptHandler::findParameter(KvNameRef name, uint32_t &r_index) const {
    for (uint32_t i = 0; i < m_parameterCount; i++)
        if (KvNameIsEqualToCaseless(m_parameters[i].name, name)) {
            r_index = i;
            return true;
        }
    return false;
}

// addLocal does not look for duplicates, so of two locals with the same name the earlier one is
// found.
bool KvScriptHandler::findLocal(KvNameRef name, uint32_t &r_index) const {
    for (uint32_t i = 0; i < m_localCount; i++)
        if (KvNameIsEqualToCaseless(m_locals[i].name, name)) {
            r_index = i;
            return true;
        }
    return false;
}

// A parameter named "it" serves as the variable itself. Otherwise a local is added with an empty
// string, not null, as its initial value, because null would make it start out holding its own
// name.
bool KvScriptHandler::makeItReference() {
    uint32_t index;
    bool isParameter = findParameter(g_itName, index);
    if (!isParameter) {
        if (!addLocal(g_itName, kKvEmptyString))
            return false;
        index = m_localCount - 1;
    }
    m_itReference = new (std::nothrow) KvVariableReferenceNode(this, uint16_t(index), isParameter);
    return m_itReference != nullptr;
}

// Takes one statement per round until "end" with the handler's name, the one way to return 1.
// Statements already appended when an error comes stay in the list and are freed with the handler.
uint32_t KvScriptHandler::parseBody(KvScriptLexer &lexer) {
    // Picks the error when the script runs out: 168 between lines, 173 when a statement had begun
    // on the last line. It starts true because parse has just skipped the header line.
    bool afterLineEnd = true;
    for (;;) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfLine) {
            if (lexer.skipLine() == kKvLexerEndOfScript) {
                g_parseErrors->addAtToken(kErrorNoEndAfterLine, lexer);
                return 0;
            }
            afterLineEnd = true;
            continue;
        }
        if (result == kKvLexerEndOfScript) {
            g_parseErrors->addAtToken(afterLineEnd ? kErrorNoEndAfterLine : kErrorBadToken, lexer);
            return 0;
        }
        if (result != kKvLexerToken)
            return 0;
        afterLineEnd = false;

        const KvKeywordRow *row = nullptr;
        bool keyword = lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken;
        // The name after "end" must match the handler's, ignoring case: "end MOUSEUP" closes
        // mouseUp. A different name is error 167, a missing one 174.
        if (keyword && row->kind == kKvKeywordKindEnd) {
            if (lexer.nextToken(type) != kKvLexerToken) {
                g_parseErrors->addAtToken(kErrorNoEndName, lexer);
                return 0;
            }
            KvNameRef endName = lexer.getTokenName();
            if (type != kKvCharClassWord || endName == nullptr || !KvNameIsEqualToCaseless(endName, m_name)) {
                g_parseErrors->addAtToken(kErrorEndName, lexer);
                return 0;
            }
            m_lastLine = lexer.getLine();
            // Moves past the closing line so that whatever follows starts on a fresh one. The
            // result is not looked at, since the script may well end here.
            lexer.skipLine();
            return 1;
        }
        KvStatementNode *statement = nullptr;
        if (keyword && row->kind == kKvKeywordKindStatement) {
            statement = KvStatementFactoryCreate(row->code);
        } else if (keyword && IsBlockKeyword(row->kind)) {
            g_parseErrors->addAtToken(kErrorMisplacedBlockKeyword, lexer);
            return 0;
        } else if (type == kKvCharClassWord && !lexer.isQuotedLiteral()) {
            // A plain word starts a handler call; a quoted literal does not and falls through to
            // error 173.
            statement = KvStatementFactoryCreate(kHandlerCallStatementCode);
        } else {
            g_parseErrors->addAtToken(kErrorBadToken, lexer);
            return 0;
        }
        if (statement == nullptr)
            return 0;
        // row is set only when the lookup succeeded, hence the test on keyword first. A handler
        // keyword inside a body is refused before its node's parse is called.
        bool handlerKeyword = keyword && row->code == kHandlerKeywordStatementCode;
        if (handlerKeyword || statement->parse(lexer) != 1) {
            // Comes after whatever the statement listed itself. The node is not in the list yet,
            // so it must be deleted here.
            g_parseErrors->addAtToken(kErrorBadStatement, lexer);
            delete statement;
            return 0;
        }
        appendStatement(statement);
    }
}

// Takes ownership of the node, which the destructor frees with the list. Clearing next means
// exactly one statement is added, not a chain, and the tail pointer saves walking the list.
void KvScriptHandler::appendStatement(KvStatementNode *statement) {
    statement->next = nullptr;
    if (m_lastStatement != nullptr)
        m_lastStatement->next = statement;
    else
        m_statements = statement;
    m_lastStatement = statement;
}

// The value is retained, not copied. Names are not checked for duplicates; a lookup finds the
// earliest.
bool KvScriptHandler::addConstant(KvNameRef name, KvValueRef value) {
    if (!Grow(m_constants, m_constantCount))
        return false;
    m_constants[m_constantCount++] =
        Constant{static_cast<KvNameRef>(KvValueRetain(name)), KvValueRetain(value)};
    return true;
}

bool KvScriptHandler::findConstantValue(KvNameRef name, KvValueRef &r_value) const {
    for (uint32_t i = 0; i < m_constantCount; i++)
        if (KvNameIsEqualToCaseless(m_constants[i].name, name)) {
            r_value = m_constants[i].value;
            return true;
        }
    return false;
}

// --- variables -------------------------------------------------------------

bool KvScriptHandler::addLocal(KvNameRef name, KvValueRef initialValue) {
    if (!Grow(m_locals, m_localCount))
        return false;
    // Held immutable, so that each activation can take it without a copy.
    KvValueRef initial = nullptr;
    if (initialValue != nullptr && !KvValueCopy(initialValue, initial))
        return false;
    m_locals[m_localCount++] = Local{static_cast<KvNameRef>(KvValueRetain(name)), initial};
    // Frames kept from earlier calls lack a variable for the new local; the version change marks
    // them as out of date.
    changeLocalsVersion();
    return true;
}

bool KvScriptHandler::findVariable(KvNameRef name, KvVariableReferenceNode *&r_node) {
    uint32_t index;
    bool isLocal = findLocal(name, index);
    // Set and never cleared here: a node for a local can write to it, so from now on an ended
    // frame's locals may differ from their declared values.
    m_localsReached = m_localsReached || isLocal;
    if (isLocal || findParameter(name, index)) {
        r_node = new (std::nothrow) KvVariableReferenceNode(this, uint16_t(index), !isLocal);
        return r_node != nullptr;
    }
    for (uint32_t i = 0; i < m_globalCount; i++)
        if (KvNameIsEqualToCaseless(m_globals[i]->name, name)) {
            r_node = m_globals[i]->newReference();
            return r_node != nullptr;
        }
    KvStringRef text = KvNameGetString(name);
    // "$PATH" is found or created, so it is not reported as unknown for lack of a declaration. A
    // lone "$" goes on to the script's lookup.
    if (KvStringGetLength(text) > 1 && KvStringGetCharAtIndex(text, 0) == u'$') {
        KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(name);
        r_node = global != nullptr ? global->newReference() : nullptr;
        return r_node != nullptr;
    }
    return m_script != nullptr && m_script->findVariable(name, false, r_node);
}

// The limit keeps positions within the 16 bits a node stores: the largest one made here is 65534.
bool KvScriptHandler::newLocal(KvNameRef name, KvValueRef initialValue, KvVariableReferenceNode *&r_node) {
    if (m_localCount >= UINT16_MAX || !addLocal(name, initialValue))
        return false;
    uint32_t index = m_localCount - 1;
    m_localsReached = true;
    if (m_activationDepth > 0) {
        // Text parsed while the handler runs ("do", "value") uses the new
        // local at once, so the running activation gets it too.
        KvScriptVariable **grown = new (std::nothrow) KvScriptVariable *[index + 1];
        KvScriptVariable *variable = nullptr;
        if (grown == nullptr || !makeLocalVariable(index, variable)) {
            delete[] grown;
            // Takes the declaration back too, so that the handler does not list a local the
            // running frame has no variable for.
            removeLocalsFrom(index);
            return false;
        }
        Activation &frame = m_frames[m_activationDepth - 1];
        for (uint32_t i = 0; i < frame.localVariableCount; i++)
            grown[i] = frame.localVariables[i];
        // Locals declared by addLocal since this frame was made have no variable in it. Their
        // places become null: a frame with 2 variables that gains position 4 has nulls at 2 and 3.
        // Reads of such a place give null, and retireChanged frees a frame that has one.
        for (uint32_t i = frame.localVariableCount; i < index; i++)
            grown[i] = nullptr;
        grown[index] = variable;
        delete[] frame.localVariables;
        frame.localVariables = grown;
        frame.localVariableCount = index + 1;
        // The frame now counts as current and may be kept for the next call at this depth. Outer
        // activations of the same handler keep their older version and their shorter arrays.
        frame.localsVersion = m_localsVersion;
        // The view still points at the array just deleted, and variable reads go through the view,
        // so it must be refreshed before anything reads a local.
        view(frame);
    }
    r_node = new (std::nothrow) KvVariableReferenceNode(this, uint16_t(index), false);
    return r_node != nullptr;
}

// Declaring the same name again succeeds and changes nothing. The handler borrows the variable.
bool KvScriptHandler::declareGlobal(KvNameRef name) {
    for (uint32_t i = 0; i < m_globalCount; i++)
        if (KvNameIsEqualToCaseless(m_globals[i]->name, name))
            return true;
    KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(name);
    if (global == nullptr || !Grow(m_globals, m_globalCount))
        return false;
    m_globals[m_globalCount++] = global;
    return true;
}

// Removes from the end, so the positions held by existing nodes for the remaining locals stay
// right. The version moves on instead of going back, so a frame made in between does not pass for
// a current one.
void KvScriptHandler::removeLocalsFrom(uint32_t count) {
    while (m_localCount > count) {
        m_localCount -= 1;
        changeLocalsVersion();
        KvValueRelease(m_locals[m_localCount].name);
        KvValueRelease(m_locals[m_localCount].initialValue);
    }
}

void KvScriptHandler::changeLocalsVersion() {
    // 0 is the version of a frame not made.
    m_localsVersion = m_localsVersion + 1 == kNoFrameVersion ? 1 : m_localsVersion + 1;
    // m_realsFrameVersion mirrors the locals version and must follow each change of it.
    bindRealsInPlace(m_bindsRealsInPlace);
}

// Folds two questions into one number: whether reals may go straight into places, and whether a
// frame's locals are current. When binding in place is not allowed the number is one that no frame
// carries, so a single comparison fails in both cases.
void KvScriptHandler::bindRealsInPlace(bool binds) {
    m_bindsRealsInPlace = binds;
    m_realsFrameVersion = binds ? m_localsVersion : kNoFrameVersion;
}

// --- running ---------------------------------------------------------------

KvValueRef KvScriptHandler::getParameter(uint32_t index) const {
    // Positions count from 1 here, unlike getLocal: 1 is the first parameter's place, at array
    // index 0.
    if (index == 0)
        return m_name;
    m_parameterHandOuts += 1;
    // With no activation running the count is 0, so each position from 1 up gives the empty
    // string.
    if (index > m_activation.parameterTargetCount)
        return kKvEmptyString;
    return m_activation.parameterTargets[index - 1]->peekValue();
}

KvValueRef KvScriptHandler::getLocal(uint32_t index) const {
    KvScriptVariable *variable = getLocalVariable(index);
    return variable != nullptr ? variable->getValueRef() : nullptr;
}

// Works on half-made frames as well: the counts cover just the places that were completed.
void KvScriptHandler::freeActivation(Activation &x_activation) const {
    for (uint32_t i = 0; i < x_activation.parameterTargetCount; i++) {
        KvVariableTarget *target = x_activation.parameterTargets[i];
        // Read before the target is deleted, as it is needed afterwards.
        KvScriptVariable *variable = target->variable;
        delete target;
        // Places past the declared parameters hold surplus arguments, which are bound by value and
        // owned by the frame. A by-reference variable is the caller's and must survive.
        if (i >= m_parameterCount || !m_parameters[i].byReference)
            KvScriptVariableDelete(variable);
    }
    for (uint32_t i = 0; i < x_activation.localVariableCount; i++)
        if (x_activation.localVariables[i] != nullptr)
            KvScriptVariableDelete(x_activation.localVariables[i]);
    delete[] x_activation.parameterTargets;
    delete[] x_activation.parameterVariables;
    delete[] x_activation.localVariables;
    // All zero means "not made", so freeing the frame a second time does nothing.
    x_activation = Activation{nullptr, nullptr, nullptr, 0, 0, 0, 0, false};
}

// What the frame holds is dropped, except numbers (nothing to free); the
// locals go back to their declared values, for the next call to keep. A
// by-value place always holds a variable of its own that nothing else
// binds or marks.
void KvScriptHandler::retireChanged(Activation &x_frame, uint32_t depth) {
    // Depths count from 0, so depths 0 to 63 are kept. Null locals mark a frame that was not
    // completely made, which cannot be reused.
    if (depth >= kKeptFrames || x_frame.localVariables == nullptr) {
        freeActivation(x_frame);
        return;
    }
    // Clearing a variable changes nothing of the frame: its shape is read once.
    if (m_hasReferenceParameter) {
        retireReferenceParameters(x_frame);
    } else {
        KvScriptVariable **parameter = x_frame.parameterVariables;
        for (KvScriptVariable **end = parameter + x_frame.parameterTargetCount; parameter != end; ++parameter)
            if (KvTaggedValueHoldsValueRef((*parameter)->value.kind))
                (*parameter)->clear();
    }
    x_frame.placesMayHoldValues = false;
    KvScriptVariable **local = x_frame.localVariables;
    const Local *declared = m_locals;
    for (KvScriptVariable **last = local + x_frame.localVariableCount; local != last; ++local, ++declared) {
        KvScriptVariable *variable = *local;
        // A hole left by newLocal: the frame lacks a variable, so it is freed and made anew next
        // time.
        if (variable == nullptr) {
            freeActivation(x_frame);
            return;
        }
        KvValueRef initial = declared->initialValue;
        if (kv_handler_run::HoldsInitialValue(*variable, initial))
            continue;
        // The same two cases as in makeLocalVariable, so a reused local starts out as a new one
        // does.
        if (initial == nullptr)
            variable->makeUnquotedLiteral();
        else
            variable->resetLocal(initial);
    }
    x_frame.actualParameterCount = 0;
}

void KvScriptHandler::retireReferenceParameters(Activation &x_frame) const {
    for (uint32_t i = 0; i < x_frame.parameterTargetCount; i++) {
        if (i < m_parameterCount && m_parameters[i].byReference) {
            // The target object stays for the next binding but lets go of the caller's variable.
            // The pointer beside it is nulled as well, because that variable may be gone by the
            // next call.
            x_frame.parameterTargets[i]->release();
            x_frame.parameterVariables[i] = nullptr;
            continue;
        }
        KvScriptVariable *variable = x_frame.parameterVariables[i];
        if (KvTaggedValueHoldsValueRef(variable->value.kind))
            variable->clear();
    }
}

bool KvScriptHandler::bindParameters(KvMessageParameter *parameters, Activation &r_activation) {
    uint32_t actual = 0;
    for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
        actual += 1;
    // Counted before any skipping: a property handler without a key parameter, called with a key
    // and a value, reports 2 but binds 1.
    r_activation.actualParameterCount = actual;
    KvMessageParameter *first = parameters;
    uint32_t bound = actual;
    if (m_isPropertyHandler && !m_hasKeyParameter && first != nullptr) {
        first = first->next;
        bound -= 1;
    }
    // The larger of the two: 5 arguments for 3 parameters make 5 places, and 1 argument for 3
    // parameters makes 3, the last two bound to no argument.
    uint32_t count = bound > m_parameterCount ? bound : m_parameterCount;
    // At least one element even for no parameters, because a null array means the frame is not
    // made. The entries start as null.
    r_activation.parameterTargets = new (std::nothrow) KvVariableTarget *[count > 0 ? count : 1]();
    r_activation.parameterVariables = new (std::nothrow) KvScriptVariable *[count > 0 ? count : 1]();
    if (r_activation.parameterTargets == nullptr || r_activation.parameterVariables == nullptr)
        return false;
    KvMessageParameter *parameter = first;
    for (uint32_t i = 0; i < count; i++) {
        if (i < m_parameterCount && m_parameters[i].byReference) {
            // Only a caller's container can be taken by reference.
            if (parameter == nullptr || parameter->reference == nullptr)
                return false;
            KvVariableTarget *target = new (std::nothrow) KvVariableTarget();
            if (target == nullptr)
                return false;
            if (!target->copyFrom(*parameter->reference)) {
                delete target;
                return false;
            }
            r_activation.parameterTargets[i] = target;
            // A reference to an element, one with keys, is no whole variable, so readers get null
            // here and must use the target.
            r_activation.parameterVariables[i] = target->keyCount == 0 ? target->variable : nullptr;
            // Raised only once the place is complete, so that after a failure freeActivation
            // handles exactly the finished ones.
            r_activation.parameterTargetCount = i + 1;
            parameter = parameter->next;
            continue;
        }
        KvScriptVariable *variable =
            KvScriptVariableCreateWithName(i < m_parameterCount ? m_parameters[i].name : kKvEmptyName);
        if (variable == nullptr)
            return false;
        KvVariableTarget *target = new (std::nothrow) KvVariableTarget();
        // A missing argument counts as well as one that is not a real, since its place then holds
        // something other than a number.
        r_activation.placesMayHoldValues = r_activation.placesMayHoldValues || parameter == nullptr ||
                                           !parameter->isReal;
        if (target == nullptr || !kv_handler_run::BindParameterValue(*variable, parameter)) {
            // This place is not counted yet, so freeActivation would not reach it; both objects
            // are deleted here.
            delete target;
            KvScriptVariableDelete(variable);
            return false;
        }
        target->variable = variable;
        r_activation.parameterTargets[i] = target;
        r_activation.parameterVariables[i] = variable;
        r_activation.parameterTargetCount = i + 1;
        if (parameter != nullptr)
            parameter = parameter->next;
    }
    return true;
}

// r_variable is written only on success, so a failed call leaves the caller's slot as it was.
bool KvScriptHandler::makeLocalVariable(uint32_t index, KvScriptVariable *&r_variable) const {
    KvScriptVariable *variable = KvScriptVariableCreateWithName(m_locals[index].name);
    if (variable == nullptr)
        return false;
    // Without an initial value a local holds its own name, as an unquoted
    // word would.
    KvValueRef initial = m_locals[index].initialValue;
    if (initial == nullptr) {
        variable->makeUnquotedLiteral();
    } else if (!variable->setValue(initial)) {
        KvScriptVariableDelete(variable);
        return false;
    }
    r_variable = variable;
    return true;
}

bool KvScriptHandler::makeLocals(Activation &x_activation) {
    // Never a null array, even without locals, since retireChanged takes null as a frame not made.
    x_activation.localVariables = new (std::nothrow) KvScriptVariable *[m_localCount > 0 ? m_localCount : 1]();
    if (x_activation.localVariables == nullptr)
        return false;
    // Records which declarations the variables match; a later change of the version marks this
    // frame as stale.
    x_activation.localsVersion = m_localsVersion;
    for (uint32_t i = 0; i < m_localCount; i++) {
        if (!makeLocalVariable(i, x_activation.localVariables[i]))
            return false;
        x_activation.localVariableCount = i + 1;
    }
    return true;
}

// Doubles from 4: a need for 5 frames gives 8. The array may move, so a reference to a frame must
// not be held across this call. The view is unaffected, as it copies the frame's pointers and not
// its address.
bool KvScriptHandler::growFrames(uint32_t count) {
    size_t capacity = m_frameCapacity > 0 ? m_frameCapacity * 2 : 4;
    while (capacity < count)
        capacity *= 2;
    // The new frames come zero-filled: not made.
    return KvMemoryResizeArray(capacity, m_frames, m_frameCapacity);
}

// To be used only when no call deeper than the kept depth is still running, as the frames beyond
// it are cut off.
void KvScriptHandler::shrinkFrames() {
    // The frames past the kept depth were freed as their calls ended.
    KvMemoryResizeArray(kKeptFrames, m_frames, m_frameCapacity);
}

// Lets a call with bare reals take the general path by chaining them into a parameter list on the
// stack: for two reals the first points to the second, whose next is null. count must not exceed
// kKvRealArgumentLimit, the size of the array. The list is gone on return, so nothing in the frame
// may point into it.
bool KvScriptHandler::activateRealsAsParameters(const double *reals, uint32_t count, Activation &x_frame) {
    KvMessageParameter parameters[kKvRealArgumentLimit];
    for (uint32_t i = 0; i < count; i++)
        parameters[i] = KvMessageParameter{i + 1 < count ? &parameters[i + 1] : nullptr, nullptr, nullptr, true,
                                           reals[i]};
    return activate(count > 0 ? parameters : nullptr, x_frame);
}

// The ordinary function for callers that do not need the call expanded in place.
KvEngineStatus KvScriptHandler::run(KvExecutionContext &context, KvMessageParameter *parameters) {
    return runInline(context, parameters);
}

// Parameters a and b with locals it and x give "a,b", a newline, then "it,x". The newline is there
// even without parameters, so the second line is always the locals. r_list gets a copy of the
// mutable string the text is built in.
bool KvScriptHandler::listVariables(KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint32_t i = 0; i < m_parameterCount; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", m_parameters[i].name))
            return false;
    if (!KvStringAppendFormat(list, "\n"))
        return false;
    for (uint32_t i = 0; i < m_localCount; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", m_locals[i].name))
            return false;
    return KvStringCopy(list, r_list);
}
