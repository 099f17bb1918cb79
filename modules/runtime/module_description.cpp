// The interface text of a module: its name, its dependencies and its
// exported definitions as declarations, one UTF-8 line each. Nesting is one
// process-wide level, so that a caller's blocks enclose a module's.
#include <string>
#include <vector>

#include "foundation/kv_name.h"
#include "foundation/kv_stream.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_definitions.h"

namespace {

// Limits only the spaces written, to 10 at most; s_level itself goes on counting, so closing
// blocks still match their openings.
constexpr uint32_t kMaxIndentLevel = 5;
// The most bytes one type's text may hold.
constexpr size_t kMaxTypeText = 4096;

// Shared by every InterfaceText, so each Open needs its Close; a missing one would leave all later
// text indented too far.
uint32_t s_level = 0;

// Collects the text in memory. The constructor prepares a text for every type, and the declaration
// methods then append lines that quote those texts by type index. It keeps a reference to the
// module record, which must outlive it.
class InterfaceText {
public:
    explicit InterfaceText(const KvScriptModuleRecord &module) : m_module(module) { MakeTypeTexts(); }

    void Line(const std::string &text) {
        m_text.append(2 * (s_level < kMaxIndentLevel ? s_level : kMaxIndentLevel), ' ');
        m_text += text;
        m_text += '\n';
    }
    // The opening line is written before the level rises, and Close lowers the level before
    // writing, so both lines of a block stand at the same indent.
    void Open(const std::string &text) {
        Line(text);
        ++s_level;
    }
    void Close(const std::string &text) {
        // The level is unsigned; without this test an unmatched Close at 0 would wrap to a huge
        // value.
        if (s_level > 0)
            --s_level;
        Line(text);
    }

    // Kinds without a case, such as externals, properties, events, syntax and groups, add no line.
    void Definition(KvNameRef exported, uint32_t index) {
        std::string name = KvScriptUtf8Of(exported);
        const KvScriptDefinition *definition = m_module.definitions[index];
        switch (uint32_t(definition->kind)) {
        case kKvScriptDefinitionKindType:
            TypeDeclaration(name, reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type);
            break;
        case kKvScriptDefinitionKindConstant:
            Line("constant " + name);
            break;
        case kKvScriptDefinitionKindVariable:
            Line("variable " + name + " as " +
                 TypeText(reinterpret_cast<const KvScriptVariableDefinition *>(definition)->type));
            break;
        case kKvScriptDefinitionKindHandler: {
            auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(definition);
            // The lowest attribute bit selects the "unsafe" prefix. A handler's type text starts
            // with its parenthesis, so it follows the name without a space.
            Line(std::string((handler->attributes & 1) != 0 ? "unsafe handler " : "handler ") + name +
                 TypeText(handler->type));
            break;
        }
        case kKvScriptDefinitionKindForeignHandler:
            Line("foreign handler " + name +
                 TypeText(reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition)->type));
            break;
        default:
            break;
        }
    }

    const std::string &Text() const { return m_text; }

private:
    // Writes the declaration of a named type, which differs from the in-place text: a record here
    // becomes a block with one line per field, while AppendTypeText puts it on a single line.
    void TypeDeclaration(const std::string &name, uint32_t index) {
        const KvScriptType *type = m_module.types[index];
        switch (uint32_t(type->kind)) {
        case kKvScriptTypeKindForeign:
            Line("foreign type " + name);
            break;
        case kKvScriptTypeKindHandler:
            Line("handler type " + name + TypeText(index));
            break;
        case kKvScriptTypeKindForeignHandler:
            Line("foreign handler type " + name + TypeText(index));
            break;
        case kKvScriptTypeKindRecord: {
            auto record = reinterpret_cast<const KvScriptRecordType *>(type);
            Open("record type " + name);
            for (uint32_t i = 0; i < record->fieldCount; ++i)
                Line(KvScriptUtf8Of(record->fields[i].name) + " as " + TypeText(record->fields[i].type));
            Close("end type");
            break;
        }
        default:
            Line("type " + name + " is " + TypeText(index));
            break;
        }
    }

    // The name of an external comes from its import entry, other names from the definition name
    // table.
    KvNameRef DefinitionName(uint32_t index) const {
        const KvScriptDefinition *definition = m_module.definitions[index];
        if (uint32_t(definition->kind) == kKvScriptDefinitionKindExternal) {
            uint32_t import = reinterpret_cast<const KvScriptExternalDefinition *>(definition)->index;
            return m_module.importedDefinitions[import].name;
        }
        return index < m_module.definitionNameCount ? m_module.definitionNames[index] : kKvEmptyName;
    }

    static const char *ModeText(uint32_t mode) {
        // Any mode other than 1 or 2 reads as "in".
        return mode == 1 ? "out" : mode == 2 ? "inout" : "in";
    }

    // Types refer only to lower indices, so every text is made once, in
    // index order, from texts already made.
    void MakeTypeTexts() {
        m_typeTexts.reserve(m_module.typeCount);
        for (uint32_t i = 0; i < m_module.typeCount; ++i) {
            BoundedText text;
            AppendTypeText(text, i);
            // A type whose text outgrew the bound is named by its number instead, such as "#12".
            // Later types then quote that short form and can still be written in full.
            m_typeTexts.push_back(text.full ? "#" + std::to_string(i) : text.text);
        }
    }

    // A text that stops growing at its bound: a module whose types each
    // name the one before twice would double it per type.
    struct BoundedText {
        std::string text;
        bool full = false;
        // A piece is added whole or not at all. At 4090 bytes a piece of 6 still fits, while one
        // of 10 is dropped and sets full, after which shorter pieces are ignored too, so no text
        // has a gap in the middle.
        void Add(const std::string &more) {
            if (full)
                return;
            if (text.size() + more.size() > kMaxTypeText) {
                full = true;
                return;
            }
            text += more;
        }
    };

    // Gives text such as "(in x as number, out y as string) returns nothing". The loop ends early
    // once the text is full, since MakeTypeTexts discards it then.
    void AppendSignature(BoundedText &x_text, const KvScriptHandlerType *type) const {
        x_text.Add("(");
        for (uint32_t i = 0; i < type->parameterCount && !x_text.full; ++i) {
            if (i > 0)
                x_text.Add(", ");
            x_text.Add(ModeText(type->parameters[i].mode));
            x_text.Add(" ");
            x_text.Add(i < type->parameterNameCount ? KvScriptUtf8Of(type->parameterNames[i]) : std::string());
            x_text.Add(" as ");
            x_text.Add(m_typeTexts[type->parameters[i].type]);
        }
        const std::string &result = m_typeTexts[type->returnType];
        x_text.Add(") returns ");
        x_text.Add(result == "undefined" ? std::string("nothing") : result);
    }

    // Foreign and record types used in place are written as the module
    // text form writes them.
    void AppendTypeText(BoundedText &x_text, uint32_t index) const {
        // While text i is being made, m_typeTexts holds just the entries below i, so a reference
        // to i or higher would read past its end. KvScriptModuleIndicesAreValid holds a module's
        // types to this order.
        const KvScriptType *type = m_module.types[index];
        switch (uint32_t(type->kind)) {
        case kKvScriptTypeKindDefined: {
            KvNameRef name = DefinitionName(reinterpret_cast<const KvScriptDefinedType *>(type)->index);
            x_text.Add(KvNameIsEqualToCaseless(name, KvNAME("undefined")) ? "nothing" : KvScriptUtf8Of(name));
            break;
        }
        case kKvScriptTypeKindOptional:
            x_text.Add("optional " + m_typeTexts[reinterpret_cast<const KvScriptOptionalType *>(type)->type]);
            break;
        case kKvScriptTypeKindHandler:
        case kKvScriptTypeKindForeignHandler:
            AppendSignature(x_text, reinterpret_cast<const KvScriptHandlerType *>(type));
            break;
        case kKvScriptTypeKindForeign:
            x_text.Add("foreign \"" + KvScriptUtf8Of(reinterpret_cast<const KvScriptForeignType *>(type)->binding) +
                       "\"");
            break;
        case kKvScriptTypeKindRecord: {
            auto record = reinterpret_cast<const KvScriptRecordType *>(type);
            x_text.Add("record (");
            for (uint32_t i = 0; i < record->fieldCount && !x_text.full; ++i) {
                x_text.Add(i > 0 ? ", " : "");
                x_text.Add(KvScriptUtf8Of(record->fields[i].name) + " as " + m_typeTexts[record->fields[i].type]);
            }
            x_text.Add(")");
            break;
        }
        // An unknown kind leaves the text empty.
        default:
            break;
        }
    }

    const std::string &TypeText(uint32_t index) const {
        return m_typeTexts[index];
    }

    const KvScriptModuleRecord &m_module;
    // Entry i is the text of type i, so exactly one must be pushed per type, even for an empty
    // text.
    std::vector<std::string> m_typeTexts;
    std::string m_text;
};

} // namespace

// The text is finished before a single write sends it, and the result is that write's. Close has
// restored the shared level by then, so a failed write does not disturb the indent of later text.
KV_API bool KvScriptDescribeModule(KvScriptModuleRef module, KvStreamRef stream) {
    const KvScriptModuleRecord &stored = module->stored;
    InterfaceText text(stored);
    text.Open("import module " + KvScriptUtf8Of(stored.name));
    // The builtin module is left out of the "use" lines, whatever the case of its stored name.
    for (uint32_t i = 0; i < stored.dependencyCount; ++i)
        if (!KvNameIsEqualToCaseless(stored.dependencies[i].name, KvNAME("__builtin__")))
            text.Line("use " + KvScriptUtf8Of(stored.dependencies[i].name));
    for (uint32_t i = 0; i < stored.exportedDefinitionCount; ++i)
        text.Definition(stored.exportedDefinitions[i].name, stored.exportedDefinitions[i].index);
    text.Close("end module");
    return KvStreamWrite(stream, text.Text().data(), text.Text().size());
}
