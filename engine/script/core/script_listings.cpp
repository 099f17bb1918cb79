// Constants as literal nodes and the name listings of handlers, for the
// parser and for the engine's script description.
#include <new>

#include "engine/script/core/expression_parser.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

// False means the node could not be allocated; r_node is then null, since the nothrow new has
// already been stored in it.
bool LiteralOf(KvValueRef value, KvExpressionNode *&r_node) {
    r_node = new (std::nothrow) KvLiteralNode(value);
    return r_node != nullptr;
}

// Names handed out one at a time by name(index), into a new proper list.
template <typename NameAt>
bool NameList(uint32_t count, NameAt name, KvProperListRef &r_names) {
    // The names gather in a local list and r_names is written only by the closing copy, so a
    // failure halfway hands out no partial list.
    KvAutoProperList list;
    if (!KvProperListCreateMutable(list.OutRef()))
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (!KvProperListPushElementOntoBack(list, name(i)))
            return false;
    return KvProperListCopy(list, r_names);
}

// Appends "a,b,c" from the names, then a line feed unless last.
template <typename NameAt>
bool AppendLine(KvStringRef list, uint32_t count, NameAt name, bool last) {
    // The comma goes before each name but the first. A count of zero adds no names but still gets
    // its line feed, which keeps the later lines at their fixed positions.
    for (uint32_t i = 0; i < count; i++)
        if (!KvStringAppendFormat(list, i == 0 ? "%@" : ",%@", name(i)))
            return false;
    return last || KvStringAppendFormat(list, "\n");
}

} // namespace

// False covers both an unknown name and a failed allocation; for an unknown name r_node is left
// untouched.
bool KvParsedScript::findConstant(KvNameRef name, KvExpressionNode *&r_node) const {
    KvValueRef value = nullptr;
    return findConstantValue(name, value) && LiteralOf(value, r_node);
}

bool KvScriptHandler::findConstant(KvNameRef name, KvExpressionNode *&r_node) const {
    KvValueRef value = nullptr;
    // The handler's own constant hides one of the same name in the script. Once it is found the
    // answer is final: a failed allocation does not fall through to the script.
    if (findConstantValue(name, value))
        return LiteralOf(value, r_node);
    return m_script != nullptr && m_script->findConstant(name, r_node);
}

// Builds the lines in a fixed order: parameters, locals, the script's own listing, then globals if
// asked for. With parameters a and b, no locals, a script listing of "s" and a global g, the text
// is "a,b", an empty line, "s" and "g".
bool KvScriptHandler::listVariables(bool includeGlobals, KvStringRef &r_list) const {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()) ||
        !AppendLine(list, m_parameterCount, [this](uint32_t i) { return m_parameters[i].name; }, false) ||
        !AppendLine(list, m_localCount, [this](uint32_t i) { return m_locals[i].name; }, false))
        return false;
    KvAutoString scriptLocals;
    if (m_script != nullptr && !m_script->listVariables(scriptLocals.OutRef()))
        return false;
    // Without a script nothing was put in scriptLocals, so this test skips the append and the line
    // stays empty.
    if (scriptLocals && !KvStringAppendFormat(list, "%@", scriptLocals.Get()))
        return false;
    if (!includeGlobals)
        return KvStringCopy(list, r_list);
    // This line feed ends the script's line, which was appended without one; without globals the
    // text stops before it.
    if (!KvStringAppendFormat(list, "\n") ||
        !AppendLine(list, m_globalCount, [this](uint32_t i) { return m_globals[i]->name; }, true))
        return false;
    // A comma is due before the script's first global only if the handler has already written some
    // of its own.
    bool first = m_globalCount == 0;
    for (uint32_t i = 0; m_script != nullptr && i < m_script->getGlobalCount(); i++) {
        KvScriptVariable *global = m_script->getGlobal(i);
        bool named = false;
        // Globals are matched by variable, not by name, so one declared in both places is listed
        // once: handler g1 with script g1 and g2 gives "g1,g2".
        for (uint32_t j = 0; j < m_globalCount && !named; j++)
            named = m_globals[j] == global;
        if (named)
            continue;
        if (!KvStringAppendFormat(list, first ? "%@" : ",%@", global->name))
            return false;
        first = false;
    }
    return KvStringCopy(list, r_list);
}

bool KvScriptHandler::copyParameterNames(KvProperListRef &r_names) const {
    return NameList(m_parameterCount, [this](uint32_t i) { return m_parameters[i].name; }, r_names);
}

// Locals added by "do" during a run are counted in m_localCount, so they are listed until
// runActivated removes them.
bool KvScriptHandler::copyLocalNames(KvProperListRef &r_names) const {
    return NameList(m_localCount, [this](uint32_t i) { return m_locals[i].name; }, r_names);
}

// Lists the handler's own globals only, whereas listVariables also merges in those of the script.
bool KvScriptHandler::copyGlobalNames(KvProperListRef &r_names) const {
    return NameList(m_globalCount, [this](uint32_t i) { return m_globals[i]->name; }, r_names);
}

bool KvScriptHandler::copyConstantNames(KvProperListRef &r_names) const {
    return NameList(m_constantCount, [this](uint32_t i) { return m_constants[i].name; }, r_names);
}

bool KvParsedScript::copyConstants(KvArrayRef &r_constants) const {
    KvAutoArray constants;
    if (!KvArrayCreateMutable(constants.OutRef()))
        return false;
    for (uint32_t i = 0; i < m_constantCount; i++)
        if (!KvArrayStoreValue(constants, false, m_constants[i].name, m_constants[i].value))
            return false;
    return KvArrayCopy(constants, r_constants);
}

bool KvParsedScript::copyScriptLocalNames(KvProperListRef &r_names) const {
    return NameList(m_scriptLocalCount, [this](uint32_t i) { return getScriptLocal(i)->name; }, r_names);
}

bool KvParsedScript::copyGlobalNames(KvProperListRef &r_names) const {
    return NameList(m_globalCount, [this](uint32_t i) { return m_globals[i]->name; }, r_names);
}
