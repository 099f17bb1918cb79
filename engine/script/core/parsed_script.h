// The parsed form of one object's script: its handlers, kept per kind in
// arrays sorted by the caseless name key so that the message routine finds
// them by binary search, and its script-level constants.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExpressionNode;
class KvObject;
class KvScriptHandler;
class KvScriptLexer;
class KvScriptVariable;
class KvVariableReferenceNode;
enum KvEngineStatus : uint32_t;

class KvParsedScript {
public:
    KvParsedScript();
    ~KvParsedScript();
    KvParsedScript(const KvParsedScript &) = delete;
    KvParsedScript &operator=(const KvParsedScript &) = delete;

    // Deletes every handler and declaration (preserved locals stay pending).
    void clear();
    // UTF-16 text ending in one 0 unit; false with the errors listed.
    bool parse(KvObject *object, KvDataRef text);
    bool parseText(KvObject *object, KvStringRef text);

    // Caseless linear search (valid before the arrays are sorted).
    bool hasHandler(uint32_t kind, KvNameRef name) const;
    // Appends and keeps the kind's array sorted; false when memory ran out.
    bool addHandler(uint32_t kind, KvScriptHandler *handler);
    uint32_t getHandlerCount(uint32_t kind) const;
    KvScriptHandler *getHandler(uint32_t kind, uint32_t index) const;

    // Script locals (skipImplicit passes over locals still holding their own
    // name), the script's globals, "msg", a "$" environment global. A new
    // node owned by the caller; false when the name is unknown.
    bool findVariable(KvNameRef name, bool skipImplicit, KvVariableReferenceNode *&r_node);
    // Appends a script local. Without define, a preserved local of the name
    // is taken over with its value; otherwise a new one holds the initial
    // value (null: its name as an unquoted literal).
    bool newLocal(KvNameRef name, KvValueRef initialValue, KvVariableReferenceNode *&r_node, bool define);
    // The global of the name, found or made, unless already declared here.
    bool declareGlobal(KvNameRef name);
    uint16_t getScriptLocalCount() const { return m_scriptLocalCount; }
    // The script local at a position; null beyond the list.
    KvScriptVariable *getScriptLocal(uint32_t index) const;
    // Script-local names, and global names, joined by commas.
    bool listVariables(KvStringRef &r_list) const;
    bool listGlobals(KvStringRef &r_list) const;
    uint16_t getGlobalCount() const { return m_globalCount; }
    KvScriptVariable *getGlobal(uint32_t index) const { return m_globals[index]; }

    // A parse brackets its run with these when variables are preserved: the
    // locals move to a pending list that "local" declarations take over
    // from; what no declaration took is then deleted.
    void preserveLocals();
    void dropPreservedLocals();

    bool addConstant(KvNameRef name, KvValueRef value);
    // Borrowed; false when not declared.
    bool findConstantValue(KvNameRef name, KvValueRef &r_value) const;
    // A literal node of the constant, owned by the caller; false when not
    // declared.
    bool findConstant(KvNameRef name, KvExpressionNode *&r_node) const;
    // Constant names joined by commas.
    bool listConstants(KvStringRef &r_list) const;
    // For the engine's script description: the constants (name to value),
    // the script-local names and the global names.
    bool copyConstants(KvArrayRef &r_constants) const;
    bool copyScriptLocalNames(KvProperListRef &r_names) const;
    bool copyGlobalNames(KvProperListRef &r_names) const;

    // One line per handler, "[P]<kind letter> <name> <first> <last>", kinds
    // in order; the first line ends with the object's long id when asked.
    bool listHandlers(bool includePrivate, bool withObject, KvStringRef &r_lines) const;

    KvObject *getObject() const { return m_object; }
    // A handler of the script is running.
    bool isRunning() const;

private:
    struct HandlerArray {
        uint32_t count;
        KvScriptHandler **handlers;
    };
    struct Constant {
        KvNameRef name;
        KvValueRef value;
    };

    bool parseWithPreservation(KvObject *object, KvScriptLexer &lexer);
    bool parseTopLevel(KvObject *object, KvScriptLexer &lexer);
    bool appendScriptLocal(KvScriptVariable *variable, KvValueRef initialValue);
    void sortHandlers();

    HandlerArray m_handlers[6];
    KvObject *m_object;
    Constant *m_constants;
    uint16_t m_constantCount;
    // In declaration order; the initial values run parallel.
    KvScriptVariable *m_scriptLocals;
    KvScriptVariable *m_lastScriptLocal;
    KvValueRef *m_scriptLocalInitialValues;
    uint16_t m_scriptLocalCount;
    KvScriptVariable **m_globals;
    uint16_t m_globalCount;
    KvScriptVariable **m_preservedLocals;
    uint16_t m_preservedCount;
};

// 1 found (the handler given), 11 not found.
KvEngineStatus KvParsedScriptFindHandler(const KvParsedScript *script, uint32_t kind, KvNameRef name,
                                         KvScriptHandler *&r_handler);
// A non-private message handler, or a before or after handler, of the name.
bool KvParsedScriptHandlesMessage(const KvParsedScript *script, KvNameRef name);
bool KvParsedScriptIsRunning(const KvParsedScript *script);
// Calls back for each handler, kinds in order, until the callback answers
// false.
bool KvParsedScriptForEachHandler(const KvParsedScript *script,
                                  bool (*callback)(void *context, uint32_t kind, KvScriptHandler *handler),
                                  void *context);
