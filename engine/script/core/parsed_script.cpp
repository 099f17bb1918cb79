/*
 * Turns a script's text into handlers, script locals, globals and constants, and answers lookups
 * on them. A parse sets the old locals aside when variables are preserved, clears the rest, reads
 * declarations and handlers to the end of the text, then sorts each kind's handlers by name key,
 * which the binary search in KvParsedScriptFindHandler depends on. The script owns its handlers,
 * locals and constants but only points to globals. The list of locals, their initial values and
 * the index in a reference node share one order, so locals are only ever added at the end.
 */
#include "engine/script/core/parsed_script.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_lookup.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorLexer = 163,
    kErrorBadHandler = 165,
    kErrorBadDeclaration = 172,
};

// Not a kind of its own and no index into m_handlers: parseTopLevel replaces it with the code of
// the keyword that follows.
constexpr uint32_t kPrivateHandlerCode = 7;
// Indexed by kind - 1, in the same order as m_handlers.
const char kKindLetters[] = "MFGSBA";

// Sorting and searching must both use this key, or the binary search misses handlers that are
// there.
uintptr_t KeyOf(KvNameRef name) { return KvNameGetCaselessSearchKey(name); }

// Guards the kind - 1 index in the methods that are handed a kind by their caller.
bool ValidKind(uint32_t kind) { return kind >= kKvHandlerKindMessage && kind <= kKvHandlerKindAfter; }

} // namespace

KvParsedScript::KvParsedScript()
    : m_handlers{}, m_object(nullptr), m_constants(nullptr), m_constantCount(0), m_scriptLocals(nullptr),
      m_lastScriptLocal(nullptr), m_scriptLocalInitialValues(nullptr), m_scriptLocalCount(0), m_globals(nullptr),
      m_globalCount(0), m_preservedLocals(nullptr), m_preservedCount(0) {}

// Both calls are needed, since clear does not touch the preserved locals.
KvParsedScript::~KvParsedScript() {
    clear();
    dropPreservedLocals();
}

// Leaves the counts at 0 and the array pointers null, so that parsing can append afresh and a
// second call finds nothing to free.
void KvParsedScript::clear() {
    for (HandlerArray &array : m_handlers) {
        for (uint32_t i = 0; i < array.count; i++)
            delete array.handlers[i];
        KvMemoryDeallocate(array.handlers);
        array = HandlerArray{0, nullptr};
    }
    for (uint16_t i = 0; i < m_constantCount; i++) {
        KvValueRelease(m_constants[i].name);
        KvValueRelease(m_constants[i].value);
    }
    KvMemoryDeallocate(m_constants);
    m_constants = nullptr;
    m_constantCount = 0;
    while (m_scriptLocals != nullptr) {
        // Read before the delete, because the link is stored in the variable itself.
        KvScriptVariable *next = m_scriptLocals->next;
        KvScriptVariableDelete(m_scriptLocals);
        m_scriptLocals = next;
    }
    // Runs on the old count, so the count may be reset only after this loop.
    for (uint16_t i = 0; i < m_scriptLocalCount; i++)
        KvValueRelease(m_scriptLocalInitialValues[i]);
    KvMemoryDeallocate(m_scriptLocalInitialValues);
    m_scriptLocalInitialValues = nullptr;
    m_lastScriptLocal = nullptr;
    m_scriptLocalCount = 0;
    // Only the array of pointers is freed. The globals come from
    // KvScriptVariableFindOrCreateGlobal, by name, and are not this script's to delete.
    KvMemoryDeallocate(m_globals);
    m_globals = nullptr;
    m_globalCount = 0;
}

// Moves the variables themselves, so they keep their current values. When the block cannot be
// allocated the locals stay in the list and the clear that starts the parse deletes them: their
// values are lost, but the parse still goes ahead.
void KvParsedScript::preserveLocals() {
    // Locals pending from an earlier call are deleted first; otherwise the new array would replace
    // the only pointers to them, and the count below has to start from 0.
    dropPreservedLocals();
    if (m_scriptLocalCount == 0)
        return;
    void *block;
    if (!KvMemoryAllocate(m_scriptLocalCount * sizeof(KvScriptVariable *), &block))
        return;
    m_preservedLocals = static_cast<KvScriptVariable **>(block);
    for (KvScriptVariable *local = m_scriptLocals; local != nullptr; local = local->next)
        m_preservedLocals[m_preservedCount++] = local;
    // Each link is cut because appendScriptLocal will chain the variable in its new place. The
    // initial values go too, as a new declaration brings its own.
    for (uint16_t i = 0; i < m_preservedCount; i++) {
        m_preservedLocals[i]->next = nullptr;
        KvValueRelease(m_scriptLocalInitialValues[i]);
    }
    KvMemoryDeallocate(m_scriptLocalInitialValues);
    m_scriptLocalInitialValues = nullptr;
    // The list must be emptied here, or clear would delete the variables that the pending array
    // now holds.
    m_scriptLocals = nullptr;
    m_lastScriptLocal = nullptr;
    m_scriptLocalCount = 0;
}

// A null slot is a local that newLocal took over; it belongs to the script's list again and must
// not be deleted here.
void KvParsedScript::dropPreservedLocals() {
    for (uint16_t i = 0; i < m_preservedCount; i++)
        if (m_preservedLocals[i] != nullptr)
            KvScriptVariableDelete(m_preservedLocals[i]);
    KvMemoryDeallocate(m_preservedLocals);
    m_preservedLocals = nullptr;
    m_preservedCount = 0;
}

// The order matters: parseTopLevel starts with clear, which would delete any locals not yet set
// aside. The drop afterwards also runs when parsing failed, so no pending local outlasts the
// parse.
bool KvParsedScript::parseWithPreservation(KvObject *object, KvScriptLexer &lexer) {
    if (g_preserveVariables)
        preserveLocals();
    bool parsed = parseTopLevel(object, lexer);
    dropPreservedLocals();
    return parsed;
}

// Walks the list from the start, so the cost grows with the index. An index equal to the count
// already gives null.
KvScriptVariable *KvParsedScript::getScriptLocal(uint32_t index) const {
    KvScriptVariable *local = m_scriptLocals;
    for (uint32_t i = 0; local != nullptr && i < index; i++)
        local = local->next;
    return local;
}

// The reallocation is the only step that can fail and comes first, so on false the variable is not
// linked and the caller still owns it.
bool KvParsedScript::appendScriptLocal(KvScriptVariable *variable, KvValueRef initialValue) {
    void *block;
    if (!KvMemoryReallocate(m_scriptLocalInitialValues, (m_scriptLocalCount + 1) * sizeof(KvValueRef), &block))
        return false;
    m_scriptLocalInitialValues = static_cast<KvValueRef *>(block);
    // A null initial value takes up an entry as well, or the later entries would no longer line up
    // with the list.
    m_scriptLocalInitialValues[m_scriptLocalCount++] = initialValue != nullptr ? KvValueRetain(initialValue) : nullptr;
    variable->next = nullptr;
    if (m_lastScriptLocal != nullptr)
        m_lastScriptLocal->next = variable;
    else
        m_scriptLocals = variable;
    m_lastScriptLocal = variable;
    return true;
}

// The first match wins: a script local hides a declared global of the same name, and either of
// them hides the built-in msg and each.
bool KvParsedScript::findVariable(KvNameRef name, bool skipImplicit, KvVariableReferenceNode *&r_node) {
    uint16_t index = 0;
    // The index counts skipped locals too, because it is the position in the whole list. With
    // locals a, b and c, of which a is skipped, c still gets index 2.
    for (KvScriptVariable *local = m_scriptLocals; local != nullptr; local = local->next, index++) {
        if (skipImplicit && local->holdsOwnName())
            continue;
        if (KvNameIsEqualToCaseless(local->name, name)) {
            r_node = new (std::nothrow) KvVariableReferenceNode(local, index);
            return r_node != nullptr;
        }
    }
    KvScriptVariable *found = nullptr;
    for (uint16_t i = 0; i < m_globalCount && found == nullptr; i++)
        if (KvNameIsEqualToCaseless(m_globals[i]->name, name))
            found = m_globals[i];
    if (found == nullptr && KvNameIsEqualToCaseless(name, g_msgName))
        found = KvScriptVariableGetMessageBox();
    // The engine's "each", which sort and filter expressions read.
    if (found == nullptr && KvNameIsEqualToCaseless(name, g_eachName))
        found = KvScriptVariableFindOrCreateGlobal(g_eachName);
    // A lone "$" does not count as an environment name; at least one character has to follow it.
    KvStringRef text = KvNameGetString(name);
    if (found == nullptr && KvStringGetLength(text) > 1 && KvStringGetCharAtIndex(text, 0) == u'$')
        found = KvScriptVariableFindOrCreateGlobal(name);
    // The last resort, after every name this script can see itself; its answer is passed on
    // unchanged.
    if (found == nullptr)
        return KvParsedScriptFindInRunningContext(this, name, r_node);
    r_node = found->newReference();
    return r_node != nullptr;
}

// On success the script's list owns the variable and r_node holds a new node that refers to it by
// pointer and position.
bool KvParsedScript::newLocal(KvNameRef name, KvValueRef initialValue, KvVariableReferenceNode *&r_node,
                              bool define) {
    // Keeps the 16-bit count from wrapping round to 0.
    if (m_scriptLocalCount == UINT16_MAX)
        return false;
    KvScriptVariable *variable = nullptr;
    // With define set the preserved locals are passed over, so the name gets a fresh variable
    // holding the initial value.
    if (!define)
        for (uint16_t i = 0; i < m_preservedCount && variable == nullptr; i++)
            if (m_preservedLocals[i] != nullptr && KvNameIsEqualToCaseless(m_preservedLocals[i]->name, name)) {
                // The variable keeps its current value. If x held 5 and is now declared with the
                // initial value 1, x stays 5 and the 1 is only recorded among the initial values.
                variable = m_preservedLocals[i];
                // Emptying the slot hands over ownership; otherwise dropPreservedLocals would
                // delete a variable that is in use again.
                m_preservedLocals[i] = nullptr;
            }
    if (variable == nullptr) {
        variable = KvScriptVariableCreateWithName(name);
        if (variable == nullptr)
            return false;
        if (initialValue == nullptr) {
            variable->makeUnquotedLiteral();
        } else if (!variable->setValue(initialValue)) {
            KvScriptVariableDelete(variable);
            return false;
        }
    }
    // Taken before the append, which raises the count: the first local gets index 0.
    uint16_t index = m_scriptLocalCount;
    // A local taken over from the pending list is deleted here as well, since its slot is already
    // null and nothing else points to it.
    if (!appendScriptLocal(variable, initialValue)) {
        KvScriptVariableDelete(variable);
        return false;
    }
    // If only the node cannot be made, the local stays in the list and clear deletes it later.
    r_node = new (std::nothrow) KvVariableReferenceNode(variable, index);
    return r_node != nullptr;
}

// Declaring a name twice, in whatever case, succeeds and adds no second entry.
bool KvParsedScript::declareGlobal(KvNameRef name) {
    for (uint16_t i = 0; i < m_globalCount; i++)
        if (KvNameIsEqualToCaseless(m_globals[i]->name, name))
            return true;
    KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(name);
    void *block;
    if (global == nullptr || m_globalCount == UINT16_MAX ||
        !KvMemoryReallocate(m_globals, (m_globalCount + 1) * sizeof(KvScriptVariable *), &block))
        return false;
    m_globals = static_cast<KvScriptVariable **>(block);
    m_globals[m_globalCount++] = global;
    return true;
}

// Names come in declaration order: locals a and b give "a,b", and a script without locals gives an
// empty string.
bool KvParsedScript::listVariables(KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    bool first = true;
    for (KvScriptVariable *local = m_scriptLocals; local != nullptr; local = local->next, first = false)
        if (!KvStringAppendFormat(list, first ? "%@" : ",%@", local->name))
            return false;
    return KvStringCopy(list, r_list);
}

bool KvParsedScript::listGlobals(KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint16_t i = 0; i < m_globalCount; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", m_globals[i]->name))
            return false;
    return KvStringCopy(list, r_list);
}

// The shared error list is emptied first, so that errors from an earlier parse are not taken for
// errors of this one.
bool KvParsedScript::parse(KvObject *object, KvDataRef text) {
    if (!g_parseErrors->isEmpty())
        g_parseErrors->clear();
    KvScriptLexer lexer(object, this, text);
    KvScriptParseScope parsing;
    return parseWithPreservation(object, lexer);
}

bool KvParsedScript::parseText(KvObject *object, KvStringRef text) {
    if (!g_parseErrors->isEmpty())
        g_parseErrors->clear();
    // A null text is replaced so that the lexer is handed a string in either case.
    KvScriptLexer lexer(object, this, text != nullptr ? text : kKvEmptyString);
    KvScriptParseScope parsing;
    return parseWithPreservation(object, lexer);
}

// Stops at the first error, so on false the text after that point has not been read. Every handler
// is stored only once it has parsed completely.
bool KvParsedScript::parseTopLevel(KvObject *object, KvScriptLexer &lexer) {
    clear();
    m_object = object;
    for (;;) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfScript)
            break;
        if (result == kKvLexerError) {
            g_parseErrors->addAtToken(kErrorLexer, lexer);
            return false;
        }
        const KvKeywordRow *row = nullptr;
        if (result == kKvLexerEndOfLine ||
            lexer.lookupKeyword(kKvKeywordTableHandlers, row) != kKvLexerToken) {
            // Text outside handlers is ignored.
            if (lexer.skipLine() == kKvLexerEndOfScript)
                break;
            continue;
        }
        if (row->kind == kKvKeywordKindDeclaration) {
            // The node serves only for parsing and is deleted whether or not that worked, so
            // whatever a declaration is to leave behind must not be owned by the node.
            KvStatementNode *declaration = KvStatementFactoryCreate(row->code);
            bool parsed = declaration != nullptr && declaration->parse(lexer) == 1;
            delete declaration;
            if (!parsed) {
                g_parseErrors->addAtToken(kErrorBadDeclaration, lexer);
                return false;
            }
            continue;
        }
        bool isPrivate = false;
        uint32_t kind = row->code;
        if (kind == kPrivateHandlerCode) {
            isPrivate = true;
            // Only a message or function keyword may follow. The lookup overwrites row, so the
            // kind used below comes from this second keyword; the private code itself would index
            // past the end of m_handlers.
            if (lexer.nextToken(type) != kKvLexerToken ||
                lexer.lookupKeyword(kKvKeywordTableHandlers, row) != kKvLexerToken ||
                row->kind != kKvKeywordKindHandler ||
                (row->code != kKvHandlerKindMessage && row->code != kKvHandlerKindFunction)) {
                g_parseErrors->addAtToken(kErrorBadHandler, lexer);
                return false;
            }
            kind = row->code;
        }
        KvScriptHandler *handler = new (std::nothrow) KvScriptHandler(kind, isPrivate);
        if (handler == nullptr)
            return false;
        bool propertyHandler = kind == kKvHandlerKindGetProp || kind == kKvHandlerKindSetProp;
        if (handler->parse(lexer, propertyHandler) != 1) {
            delete handler;
            g_parseErrors->addAtToken(kErrorBadHandler, lexer);
            return false;
        }
        HandlerArray &array = m_handlers[kind - 1];
        // The name is known only after parsing, so a repeated handler is parsed in full and then
        // dropped. Kinds are checked separately: a function may have the same name as a message
        // handler.
        bool duplicate = hasHandler(kind, handler->getName());
        void *block = nullptr;
        if (!duplicate && !KvMemoryReallocate(array.handlers, (array.count + 1) * sizeof(KvScriptHandler *), &block)) {
            delete handler;
            return false;
        }
        if (duplicate) {
            // The first handler of a name is the one that counts.
            delete handler;
            continue;
        }
        // Must stay after the duplicate exit, because block is still null when nothing was
        // reallocated.
        array.handlers = static_cast<KvScriptHandler **>(block);
        array.handlers[array.count++] = handler;
    }
    // Up to here the arrays are in script order, which is why the duplicate check above searches
    // linearly.
    sortHandlers();
    return true;
}

// Puts all kinds in key order. Handlers with equal keys keep the order in which they were added.
void KvParsedScript::sortHandlers() {
    for (HandlerArray &array : m_handlers)
        std::stable_sort(array.handlers, array.handlers + array.count,
                         [](KvScriptHandler *a, KvScriptHandler *b) { return KeyOf(a->getName()) < KeyOf(b->getName()); });
}

bool KvParsedScript::hasHandler(uint32_t kind, KvNameRef name) const {
    if (!ValidKind(kind))
        return false;
    const HandlerArray &array = m_handlers[kind - 1];
    for (uint32_t i = 0; i < array.count; i++)
        if (KvNameIsEqualToCaseless(array.handlers[i]->getName(), name))
            return true;
    return false;
}

// The script takes over the handler only on true; on false it still belongs to the caller. A name
// that is already present is not detected here, so hasHandler has to be asked first where that
// matters.
bool KvParsedScript::addHandler(uint32_t kind, KvScriptHandler *handler) {
    if (!ValidKind(kind))
        return false;
    HandlerArray &array = m_handlers[kind - 1];
    void *block;
    if (!KvMemoryReallocate(array.handlers, (array.count + 1) * sizeof(KvScriptHandler *), &block))
        return false;
    array.handlers = static_cast<KvScriptHandler **>(block);
    array.handlers[array.count++] = handler;
    sortHandlers();
    return true;
}

uint32_t KvParsedScript::getHandlerCount(uint32_t kind) const {
    return ValidKind(kind) ? m_handlers[kind - 1].count : 0;
}

// Once sorted, the index follows the name key and says nothing about the place in the script. An
// invalid kind or an index past the end gives null.
KvScriptHandler *KvParsedScript::getHandler(uint32_t kind, uint32_t index) const {
    if (!ValidKind(kind) || index >= m_handlers[kind - 1].count)
        return nullptr;
    return m_handlers[kind - 1].handlers[index];
}

// Name and value are both retained here and released by clear.
bool KvParsedScript::addConstant(KvNameRef name, KvValueRef value) {
    void *block;
    if (!KvMemoryReallocate(m_constants, (m_constantCount + 1) * sizeof(Constant), &block))
        return false;
    m_constants = static_cast<Constant *>(block);
    m_constants[m_constantCount++] = Constant{static_cast<KvNameRef>(KvValueRetain(name)), KvValueRetain(value)};
    return true;
}

// The first constant of a name wins, as addConstant does not look for duplicates. The value is not
// retained for the caller and may be gone after the next clear or parse.
bool KvParsedScript::findConstantValue(KvNameRef name, KvValueRef &r_value) const {
    for (uint16_t i = 0; i < m_constantCount; i++)
        if (KvNameIsEqualToCaseless(m_constants[i].name, name)) {
            r_value = m_constants[i].value;
            return true;
        }
    return false;
}

bool KvParsedScript::listConstants(KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint16_t i = 0; i < m_constantCount; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", m_constants[i].name))
            return false;
    return KvStringCopy(list, r_list);
}

bool KvParsedScript::listHandlers(bool includePrivate, bool withObject, KvStringRef &r_lines) const {
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()))
        return false;
    bool first = true;
    for (uint32_t kind = kKvHandlerKindMessage; kind <= kKvHandlerKindAfter; kind++) {
        // The array is sorted by name key, an address: list in script order
        // so the answer is the same every run.
        const HandlerArray &array = m_handlers[kind - 1];
        // Sorts a copy, since reordering the array itself by line would break the binary search.
        std::vector<KvScriptHandler *> inOrder(array.handlers, array.handlers + array.count);
        std::stable_sort(inOrder.begin(), inOrder.end(), [](KvScriptHandler *a, KvScriptHandler *b) {
            return a->getFirstLine() < b->getFirstLine();
        });
        for (KvScriptHandler *handler : inOrder) {
            // Skipped before first is looked at, so the separator and the long id go by the first
            // handler that is really listed, not the first one in the script.
            if (handler->isPrivate() && !includePrivate)
                continue;
            if (!first && !KvStringAppendFormat(lines, "\n"))
                return false;
            char letter[2] = {kKindLetters[kind - 1], 0};
            const char *privacy = handler->isPrivate() ? "P" : "";
            bool ok;
            if (first && withObject && m_object != nullptr) {
                KvAutoString id;
                ok = m_object->getLongId(id.OutRef()) &&
                     KvStringAppendFormat(lines, "%s%s %@ %d %d %@", privacy, letter, handler->getName(),
                                          int32_t(handler->getFirstLine()), int32_t(handler->getLastLine()), id.Get());
            } else {
                ok = KvStringAppendFormat(lines, "%s%s %@ %d %d", privacy, letter, handler->getName(),
                                          int32_t(handler->getFirstLine()), int32_t(handler->getLastLine()));
            }
            if (!ok)
                return false;
            first = false;
        }
    }
    return KvStringCopy(lines, r_lines);
}

bool KvParsedScript::isRunning() const {
    for (const HandlerArray &array : m_handlers)
        for (uint32_t i = 0; i < array.count; i++)
            if (array.handlers[i]->isRunning())
                return true;
    return false;
}

// Searches the range from low up to, but not including, high. With keys 10, 20 and 30, looking for
// 30 tries 20, moves low to 2 and finds it there; looking for 25 then tries 30, sets high to 2 and
// ends. A null script or an invalid kind has a count of 0 and so finds nothing, and r_handler is
// left as it was.
KvEngineStatus KvParsedScriptFindHandler(const KvParsedScript *script, uint32_t kind, KvNameRef name,
                                         KvScriptHandler *&r_handler) {
    uint32_t count = script != nullptr ? script->getHandlerCount(kind) : 0;
    uintptr_t key = KeyOf(name);
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        KvScriptHandler *handler = script->getHandler(kind, middle);
        uintptr_t middleKey = KeyOf(handler->getName());
        if (middleKey == key) {
            r_handler = handler;
            return kKvEngineStatusNormal;
        }
        if (middleKey < key)
            low = middle + 1;
        else
            high = middle;
    }
    return kKvEngineStatusNoSuchHandler;
}

// Privacy is checked for message handlers alone, because parsing accepts private only before
// message and function handlers.
bool KvParsedScriptHandlesMessage(const KvParsedScript *script, KvNameRef name) {
    KvScriptHandler *handler;
    if (KvParsedScriptFindHandler(script, kKvHandlerKindMessage, name, handler) == kKvEngineStatusNormal &&
        !handler->isPrivate())
        return true;
    return KvParsedScriptFindHandler(script, kKvHandlerKindBefore, name, handler) == kKvEngineStatusNormal ||
           KvParsedScriptFindHandler(script, kKvHandlerKindAfter, name, handler) == kKvEngineStatusNormal;
}

bool KvParsedScriptIsRunning(const KvParsedScript *script) { return script != nullptr && script->isRunning(); }

// Unlike the lookups above, this needs a script that is not null. Within a kind the order is that
// of the sorted array. The callback must not add handlers, since addHandler sorts again and would
// shift the positions being walked. A script without handlers answers true.
bool KvParsedScriptForEachHandler(const KvParsedScript *script,
                                  bool (*callback)(void *context, uint32_t kind, KvScriptHandler *handler),
                                  void *context) {
    for (uint32_t kind = kKvHandlerKindMessage; kind <= kKvHandlerKindAfter; kind++)
        for (uint32_t i = 0; i < script->getHandlerCount(kind); i++)
            if (!callback(context, kind, script->getHandler(kind, i)))
                return false;
    return true;
}
