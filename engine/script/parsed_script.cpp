/*
 * Turns script source into handlers, kept in one array per handler kind, and a list of constants,
 * and answers lookups on both. Parsing appends handlers in source order and sorts each array by
 * the caseless key of the name at the end; the binary search in KvParsedScriptFindHandler depends
 * on that order. A parse that returns false has not reached the sort, so search only after one
 * that succeeded. The script owns its handlers and holds references to its constants until clear
 * gives them up.
 */
#include "engine/script/parsed_script.h"

#include <algorithm>
#include <new>

#include "engine/objects/object.h"
#include "engine/script/execution_context.h"
#include "engine/script/keyword_tables.h"
#include "engine/script/lexer.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_handler.h"
#include "engine/script/script_state.h"
#include "engine/script/syntax_nodes.h"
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

// Marks the private prefix in the handler keyword table. It is no handler kind itself; the kind
// comes from the word after it.
constexpr uint32_t kPrivateHandlerCode = 7;
// Indexed by kind - 1, so the letters must keep the order of the handler kinds.
const char kKindLetters[] = "MFGSBA";

// Names that differ only in case share a key, so sorting and searching by key ignore case.
uintptr_t KeyOf(KvNameRef name) { return KvNameGetCaselessSearchKey(name); }

// Guards each use of kind - 1 as an index into m_handlers.
bool ValidKind(uint32_t kind) { return kind >= kKvHandlerKindMessage && kind <= kKvHandlerKindAfter; }

} // namespace

KvParsedScript::KvParsedScript() : m_handlers{}, m_object(nullptr), m_constants(nullptr), m_constantCount(0) {}

KvParsedScript::~KvParsedScript() { clear(); }

// Deletes the handlers, releases the constants and sets counts and pointers back to empty, so the
// script can be filled again. Pointers from getHandler and values from findConstantValue must not
// be used after this.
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
}

// Old parse errors are dropped first, so the list afterwards speaks of this parse alone.
bool KvParsedScript::parse(KvObject *object, KvDataRef text) {
    if (!g_parseErrors->isEmpty())
        g_parseErrors->clear();
    KvScriptLexer lexer(object, this, text);
    return parseTopLevel(object, lexer);
}

// Differs from parse only in the kind of source; null text is read as an empty script.
bool KvParsedScript::parseText(KvObject *object, KvStringRef text) {
    if (!g_parseErrors->isEmpty())
        g_parseErrors->clear();
    KvScriptLexer lexer(object, this, text != nullptr ? text : kKvEmptyString);
    return parseTopLevel(object, lexer);
}

// Each round reads the first word of a top-level line, and the keyword row decides between a
// declaration and a handler. The first error ends the parse. Running out of memory for a handler
// also returns false, but adds no entry to the parse errors.
bool KvParsedScript::parseTopLevel(KvObject *object, KvScriptLexer &lexer) {
    // The former handlers and constants go at once, so a parse that fails does not bring them
    // back.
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
            // The node serves only for its parse and is deleted right after, so whatever a
            // declaration should leave behind must be stored during that call.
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
        // The prefix must be followed by a message or function handler; the other kinds can't be
        // private. The second lookup moves row on to that word, so the kind is read from it again.
        if (kind == kPrivateHandlerCode) {
            isPrivate = true;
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
        // Looked up by kind and name only, so a private handler also shuts out a later public one
        // of the same name, and the other way round.
        bool duplicate = hasHandler(kind, handler->getName());
        void *block = nullptr;
        // The new block goes into a separate variable, so array.handlers still holds the old
        // pointer if the call fails. A duplicate needs no room and skips the call.
        if (!duplicate && !KvMemoryReallocate(array.handlers, (array.count + 1) * sizeof(KvScriptHandler *), &block)) {
            delete handler;
            return false;
        }
        if (duplicate) {
            // The first handler of a name is the one that counts.
            delete handler;
            continue;
        }
        array.handlers = static_cast<KvScriptHandler **>(block);
        array.handlers[array.count++] = handler;
    }
    sortHandlers();
    return true;
}

// The sort is stable, so handlers with equal keys stay in the order they were added.
void KvParsedScript::sortHandlers() {
    for (HandlerArray &array : m_handlers)
        std::stable_sort(array.handlers, array.handlers + array.count,
                         [](KvScriptHandler *a, KvScriptHandler *b) { return KeyOf(a->getName()) < KeyOf(b->getName()); });
}

// Walks the whole array and does not search by key, because parseTopLevel calls it while the array
// is still in source order.
bool KvParsedScript::hasHandler(uint32_t kind, KvNameRef name) const {
    if (!ValidKind(kind))
        return false;
    const HandlerArray &array = m_handlers[kind - 1];
    for (uint32_t i = 0; i < array.count; i++)
        if (KvNameIsEqualToCaseless(array.handlers[i]->getName(), name))
            return true;
    return false;
}

// Does not look for a handler of the same name. On true the script owns the handler and clear
// deletes it; on false it still belongs to the caller. Sorting at once keeps the array ready for
// the binary search.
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

// An invalid kind counts as having no handlers, so loops and searches over it simply end.
uint32_t KvParsedScript::getHandlerCount(uint32_t kind) const {
    return ValidKind(kind) ? m_handlers[kind - 1].count : 0;
}

// The index follows the sorted order, not the order in the source, and adding a handler may shift
// it.
KvScriptHandler *KvParsedScript::getHandler(uint32_t kind, uint32_t index) const {
    if (!ValidKind(kind) || index >= m_handlers[kind - 1].count)
        return nullptr;
    return m_handlers[kind - 1].handlers[index];
}

// Takes its own references to name and value, which clear releases. A repeated name is stored
// again, but findConstantValue stops at the first match, so the earlier value wins.
bool KvParsedScript::addConstant(KvNameRef name, KvValueRef value) {
    void *block;
    if (!KvMemoryReallocate(m_constants, (m_constantCount + 1) * sizeof(Constant), &block))
        return false;
    m_constants = static_cast<Constant *>(block);
    m_constants[m_constantCount++] = Constant{static_cast<KvNameRef>(KvValueRetain(name)), KvValueRetain(value)};
    return true;
}

// The value is lent without a new reference: a caller that keeps it beyond the life of the
// constant must retain it. When nothing matches, r_value is not touched.
bool KvParsedScript::findConstantValue(KvNameRef name, KvValueRef &r_value) const {
    for (uint16_t i = 0; i < m_constantCount; i++)
        if (KvNameIsEqualToCaseless(m_constants[i].name, name)) {
            r_value = m_constants[i].value;
            return true;
        }
    return false;
}

// Names are joined by commas in the order they were added, as in "a,b,c"; no constants give an
// empty list.
bool KvParsedScript::listConstants(KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint16_t i = 0; i < m_constantCount; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", m_constants[i].name))
            return false;
    return KvStringCopy(list, r_list);
}

// Writes a line per handler with letter, name, first and last line: "M mouseUp 3 7", or "PM
// mouseUp 3 7" for a private one. The lines are grouped by kind and follow the sorted order within
// a kind.
bool KvParsedScript::listHandlers(bool includePrivate, bool withObject, KvStringRef &r_lines) const {
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()))
        return false;
    bool first = true;
    for (uint32_t kind = kKvHandlerKindMessage; kind <= kKvHandlerKindAfter; kind++) {
        const HandlerArray &array = m_handlers[kind - 1];
        for (uint32_t i = 0; i < array.count; i++) {
            KvScriptHandler *handler = array.handlers[i];
            if (handler->isPrivate() && !includePrivate)
                continue;
            if (!first && !KvStringAppendFormat(lines, "\n"))
                return false;
            char letter[2] = {kKindLetters[kind - 1], 0};
            const char *privacy = handler->isPrivate() ? "P" : "";
            bool ok;
            // Only the first line written carries the object's long id. A private handler that is
            // left out does not clear the flag, so the id moves on to the next handler listed.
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

// Worth asking before clear, which deletes handlers whether they run or not.
bool KvParsedScript::isRunning() const {
    for (const HandlerArray &array : m_handlers)
        for (uint32_t i = 0; i < array.count; i++)
            if (array.handlers[i]->isRunning())
                return true;
    return false;
}

// Halves the range on the sorted keys. With keys 10, 20, 30, 40 and a search for 40, the middle is
// index 2 (30), low becomes 3, and index 3 matches. A null script or an invalid kind has count 0
// and gives no such handler. r_handler is set only on a match, so check the status before using
// it.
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

// A private message handler does not count, but a before or after handler of that name does.
bool KvParsedScriptHandlesMessage(const KvParsedScript *script, KvNameRef name) {
    KvScriptHandler *handler;
    if (KvParsedScriptFindHandler(script, kKvHandlerKindMessage, name, handler) == kKvEngineStatusNormal &&
        !handler->isPrivate())
        return true;
    return KvParsedScriptFindHandler(script, kKvHandlerKindBefore, name, handler) == kKvEngineStatusNormal ||
           KvParsedScriptFindHandler(script, kKvHandlerKindAfter, name, handler) == kKvEngineStatusNormal;
}

bool KvParsedScriptIsRunning(const KvParsedScript *script) { return script != nullptr && script->isRunning(); }

// Goes through the kinds in order and stops with false as soon as the callback returns false. The
// script must not be null here, unlike in the lookups above. The count is read anew each round,
// but a callback that adds handlers would shift the indexes.
bool KvParsedScriptForEachHandler(const KvParsedScript *script,
                                  bool (*callback)(void *context, uint32_t kind, KvScriptHandler *handler),
                                  void *context) {
    for (uint32_t kind = kKvHandlerKindMessage; kind <= kKvHandlerKindAfter; kind++)
        for (uint32_t i = 0; i < script->getHandlerCount(kind); i++)
            if (!callback(context, kind, script->getHandler(kind, i)))
                return false;
    return true;
}
