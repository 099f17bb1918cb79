#include "tools/module/shim_generator.h"

#include <memory>
#include <sstream>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "modules/runtime/module_indices.h"
#include "modules/runtime/module_record.h"
#include "modules/runtime/module_schema.h"

namespace {

// How a declared type travels through a shim, by its name; every other
// type is one pointer word.
struct Representation {
    const char *name;
    const char *cxx;
};
const Representation kRepresentations[] = {
    {"CBool", "bool"},      {"Bool", "bool"},         {"bool", "bool"},       {"UInt8", "uint8_t"},
    {"OXSInt", "int32_t"},  {"OXInt", "int32_t"},     {"OXIndex", "int32_t"}, {"CInt", "int32_t"},
    {"CSInt", "int32_t"},   {"sint", "int32_t"},      {"OXUInt", "uint32_t"}, {"OXUIndex", "uint32_t"},
    {"UInt32", "uint32_t"}, {"uint", "uint32_t"},     {"Float32", "float"},   {"Float64", "double"},
    {"CDouble", "double"},  {"double", "double"},
};

// The foundation's values as the API types them.
const Representation kPointerWords[] = {
    {"any", "KvValueRef"},       {"string", "KvStringRef"}, {"number", "KvNumberRef"},
    {"data", "KvDataRef"},       {"list", "KvProperListRef"}, {"array", "KvArrayRef"},
    {"boolean", "KvBooleanRef"}, {"Pointer", "void *"},
};

const char *const kNothingNames[] = {"nothing", "undefined"};

std::string Text(KvNameRef name) {
    return name != nullptr ? KvStringToStdUtf8(KvNameGetString(name)) : std::string();
}

bool IsDecimal(const std::string &text) {
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

struct Module {
    KvScriptModuleRecord record = {};
    std::vector<uint8_t> bytes; // as assembled, header included
    ~Module() { KvPickleRelease(&kKvScriptModuleRecordSchema, &record); }
};

// What the runtime's reader checks beyond the schema: the players read the
// records on first use, trusting this check.
bool IsReadable(const uint8_t (&header)[4], const KvScriptModuleRecord &record) {
    return header[0] == 'O' && header[1] == 'X' && header[2] == 2 && header[3] == 0 &&
           KvScriptModuleIndicesAreValid(record);
}

// Two records of one name: the second would fail to read, as already loaded.
bool NamesAreDistinct(const std::vector<std::unique_ptr<Module>> &modules, std::string &r_error) {
    for (size_t i = 0; i < modules.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (KvNameIsEqualToCaseless(modules[i]->record.name, modules[j]->record.name)) {
                r_error = "two modules named " + Text(modules[i]->record.name);
                return false;
            }
    return true;
}

bool ReadModules(const std::vector<uint8_t> &bytes, std::vector<std::unique_ptr<Module>> &x_modules,
                 std::string &r_error) {
    KvAutoStream stream;
    if (!KvMemoryInputStreamCreate(bytes.data(), bytes.size(), stream.OutRef()))
        return false;
    for (;;) {
        size_t available = 0;
        if (!KvStreamGetAvailableForRead(stream, available))
            return false;
        if (available == 0)
            return true;
        uint8_t header[4];
        auto module = std::make_unique<Module>();
        size_t start = bytes.size() - available;
        if (!KvStreamRead(stream, header, sizeof header) ||
            !KvPickleRead(stream, &kKvScriptModuleRecordSchema, &module->record) ||
            !KvStreamGetAvailableForRead(stream, available)) {
            KvErrorReset();
            r_error = "error reading module";
            return false;
        }
        module->bytes.assign(bytes.begin() + long(start), bytes.end() - long(available));
        if (!IsReadable(header, module->record)) {
            r_error = "module " + Text(module->record.name) + " would not be read by the runtime";
            return false;
        }
        x_modules.push_back(std::move(module));
    }
}

std::string DefinitionName(const KvScriptModuleRecord &module, uint32_t index) {
    std::string name = index < module.definitionNameCount ? Text(module.definitionNames[index]) : std::string();
    for (uint32_t i = 0; name.empty() && i < module.exportedDefinitionCount; ++i)
        if (module.exportedDefinitions[i].index == index)
            name = Text(module.exportedDefinitions[i].name);
    return name;
}

// The name a type index is declared with (through optional types); empty
// for an unnamed type.
std::string TypeName(const KvScriptModuleRecord &module, uint32_t index) {
    for (uint32_t depth = 0; index < module.typeCount && depth < module.typeCount; ++depth) {
        const KvScriptType *type = module.types[index];
        if (uint32_t(type->kind) == kKvScriptTypeKindOptional) {
            index = reinterpret_cast<const KvScriptOptionalType *>(type)->type;
            continue;
        }
        if (uint32_t(type->kind) != kKvScriptTypeKindDefined)
            return std::string();
        uint32_t definition = reinterpret_cast<const KvScriptDefinedType *>(type)->index;
        if (definition >= module.definitionCount)
            return std::string();
        const KvScriptDefinition *defined = module.definitions[definition];
        if (uint32_t(defined->kind) == kKvScriptDefinitionKindExternal) {
            uint32_t import = reinterpret_cast<const KvScriptExternalDefinition *>(defined)->index;
            return import < module.importedDefinitionCount ? Text(module.importedDefinitions[import].name)
                                                           : std::string();
        }
        return DefinitionName(module, definition);
    }
    return std::string();
}

// What a definition says of its row.
struct Claim {
    std::string where; // module.definition
    bool typeinfo = false;
    std::string prototype; // the function pointer's declarator, "(*function)" standing in for the name
    std::string body;      // the shim's statements
    bool usesArguments = false;
    bool usesResult = false;
    bool direct = false; // FUNCTION is called by name, not through a pointer of the prototype
};

class Generator {
public:
    Generator(const KvShimRowList &rows, std::string &r_error) : m_rows(rows), m_error(r_error) {}

    bool Collect(const KvScriptModuleRecord &module) {
        std::string moduleName = Text(module.name);
        for (uint32_t i = 0; i < module.definitionCount; ++i) {
            const KvScriptDefinition *definition = module.definitions[i];
            std::string where = moduleName + "." + DefinitionName(module, i);
            if (uint32_t(definition->kind) == kKvScriptDefinitionKindForeignHandler) {
                auto handler = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition);
                std::string binding = KvStringToStdUtf8(handler->binding);
                if (IsDecimal(binding) && !ClaimHandler(module, handler, where, uint32_t(std::stoul(binding))))
                    return false;
            } else if (uint32_t(definition->kind) == kKvScriptDefinitionKindType) {
                uint32_t type = reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type;
                if (type >= module.typeCount || uint32_t(module.types[type]->kind) != kKvScriptTypeKindForeign)
                    continue;
                std::string binding =
                    KvStringToStdUtf8(reinterpret_cast<const KvScriptForeignType *>(module.types[type])->binding);
                if (IsDecimal(binding) && !ClaimTypeInfo(where, uint32_t(std::stoul(binding))))
                    return false;
            }
        }
        return true;
    }

    bool Write(const std::string &table, std::string &r_source) {
        for (const auto &row : m_rows.rows)
            if (m_claims.find(row.first) == m_claims.end())
                return Refuse("row " + std::to_string(row.first) + " (" + row.second + "): no definition names it");
        std::ostringstream out;
        out << "// Generated by halvex-shim-generator: do not edit.\n";
        out << "#include <cstdint>\n\n#include \"foundation/kv_error.h\"\n#include \"foundation/kv_string.h\"\n"
               "#include \"modules/runtime/module_record.h\"\n";
        for (const std::string &include : m_rows.includes)
            out << "#include \"" << include << "\"\n";
        out << "\nnamespace {\n\n";
        out << "// The storage of an out or inout argument, handed to a function that takes\n"
               "// a C pointer: any pointee of the storage's size.\n"
               "template <typename Storage>\nstruct KvShimOutCell {\n    void *cell;\n"
               "    template <typename T>\n    operator T *() const {\n"
               "        static_assert(sizeof(T) == sizeof(Storage), \"out storage of another size\");\n"
               "        return *static_cast<T **>(cell);\n    }\n};\n\n";
        uint32_t last = m_rows.rows.empty() ? 0 : m_rows.rows.rbegin()->first;
        if (m_rows.rows.size() != size_t(last) + 1)
            out << "// An index the row list leaves out names no function.\n"
                   "void ShimOfNoRow(void *, void **) {\n"
                   "    KvErrorThrowGeneric(KvSTR(\"no builtin function at this shim index\"));\n}\n\n";
        for (const auto &row : m_rows.rows) {
            const Claim &claim = m_claims[row.first];
            if (m_rows.later.count(row.first) != 0) {
                WritePlaceholder(out, row.first, row.second, claim);
                continue;
            }
            out << "void Shim" << row.first << "(void *" << (claim.usesResult ? "result" : "") << ", void **"
                << (claim.usesArguments ? "arguments" : "") << ") {\n";
            if (!claim.direct)
                out << "    " << claim.prototype << " = " << row.second << ";\n";
            out << claim.body << "}\n\n";
        }
        out << "} // namespace\n\nextern const KvScriptShim " << table << "[] = {\n";
        for (uint32_t i = 0; !m_rows.rows.empty() && i <= last; ++i) {
            bool listed = m_rows.rows.count(i) != 0;
            out << "    " << (listed ? "Shim" + std::to_string(i) : std::string("ShimOfNoRow")) << ",\n";
        }
        out << "    nullptr,\n};\n";
        r_source = out.str();
        return true;
    }

private:
    // Never a weak reference: in a static program a weak symbol pulls no
    // archive member in, so a function built later would stay unbound.
    static void WritePlaceholder(std::ostringstream &out, uint32_t row, const std::string &function,
                                 const Claim &claim) {
        if (claim.typeinfo) {
            out << "void Shim" << row << "(void *result, void **) {\n"
                << "    *static_cast<KvTypeInfoRef *>(result) = nullptr;\n}\n\n";
            return;
        }
        out << "void Shim" << row << "(void *, void **) {\n"
            << "    KvErrorThrowGeneric(KvSTR(\"" << function << " is not built yet\"));\n}\n\n";
    }

    bool Refuse(const std::string &message) {
        m_error = message;
        return false;
    }

    // A definition naming a row the list leaves out binds to no function
    // (past the last row, its digits are a C name).
    bool Listed(uint32_t row) const { return m_rows.rows.count(row) != 0; }

    bool Record(uint32_t row, Claim claim) {
        auto found = m_claims.find(row);
        if (found == m_claims.end()) {
            m_claims.emplace(row, std::move(claim));
            return true;
        }
        const Claim &first = found->second;
        if (first.typeinfo != claim.typeinfo) {
            const Claim &type = first.typeinfo ? first : claim;
            return Refuse(type.where + " is a foreign type naming row " + std::to_string(row) +
                          ", which is not a typeinfo row");
        }
        if (first.prototype != claim.prototype)
            return Refuse("row " + std::to_string(row) + ": " + first.where + " and " + claim.where +
                          " disagree (" + first.prototype + " against " + claim.prototype + ")");
        return true;
    }

    bool ClaimTypeInfo(const std::string &where, uint32_t row) {
        if (!Listed(row))
            return true;
        Claim claim;
        claim.where = where;
        claim.typeinfo = true;
        claim.prototype = "KvTypeInfoRef (*function)(void)";
        claim.body = "    *static_cast<KvTypeInfoRef *>(result) = function();\n";
        claim.usesResult = true;
        return Record(row, std::move(claim));
    }

    // The C++ type a declared type travels as; false (refused) when none.
    bool CxxTypeOf(const KvScriptModuleRecord &module, uint32_t type, uint32_t row, std::string &r_cxx) {
        std::string name = TypeName(module, type);
        for (const Representation &representation : kRepresentations)
            if (name == representation.name) {
                r_cxx = representation.cxx;
                return true;
            }
        auto listed = m_rows.pointerTypes.find(name);
        if (listed != m_rows.pointerTypes.end()) {
            r_cxx = listed->second;
            return true;
        }
        for (const Representation &word : kPointerWords)
            if (name == word.name) {
                r_cxx = word.cxx;
                return true;
            }
        return Refuse("row " + std::to_string(row) + ": no C++ type for the declared type '" + name +
                      "' (give it a type line)");
    }

    bool ClaimHandler(const KvScriptModuleRecord &module, const KvScriptForeignHandlerDefinition *handler,
                      const std::string &where, uint32_t row) {
        if (!Listed(row))
            return true;
        const KvScriptType *type = handler->type < module.typeCount ? module.types[handler->type] : nullptr;
        if (type == nullptr || (uint32_t(type->kind) != kKvScriptTypeKindForeignHandler &&
                                uint32_t(type->kind) != kKvScriptTypeKindHandler))
            return Refuse(where + ": its type is no handler type");
        auto signature = reinterpret_cast<const KvScriptHandlerType *>(type);
        bool direct = m_rows.direct.count(row) != 0;
        Claim claim;
        claim.where = where;
        claim.direct = direct;
        std::string parameters, arguments;
        for (uint32_t i = 0; i < signature->parameterCount; ++i) {
            const KvScriptHandlerTypeParameter &parameter = signature->parameters[i];
            if (parameter.mode > 2)
                return Refuse("row " + std::to_string(row) + ": " + where +
                              " has a parameter a shim cannot pass (mode " + std::to_string(parameter.mode) + ")");
            std::string cxx;
            if (!CxxTypeOf(module, parameter.type, row, cxx))
                return false;
            std::string index = std::to_string(i);
            if (i != 0) {
                parameters += ", ";
                arguments += ", ";
            }
            if (parameter.mode == 0) {
                parameters += cxx;
                arguments += "*static_cast<" + cxx + " *>(arguments[" + index + "])";
            } else if (direct) {
                parameters += cxx + " *";
                arguments += "KvShimOutCell<" + cxx + ">{arguments[" + index + "]}";
            } else {
                parameters += cxx + " &";
                arguments += "**static_cast<" + cxx + " **>(arguments[" + index + "])";
            }
        }
        claim.usesArguments = signature->parameterCount != 0;
        std::string returnName = TypeName(module, signature->returnType);
        bool nothing = false;
        for (const char *name : kNothingNames)
            nothing = nothing || returnName == name;
        std::string result = "void";
        if (!nothing && !CxxTypeOf(module, signature->returnType, row, result))
            return false;
        claim.prototype = result + " (*function)(" + (parameters.empty() ? "void" : parameters) + ")";
        std::string callee = direct ? m_rows.rows.at(row) : std::string("function");
        if (nothing) {
            claim.body = "    " + callee + "(" + arguments + ");\n";
        } else {
            claim.body = "    *static_cast<" + result + " *>(result) = " + callee + "(" + arguments + ");\n";
            claim.usesResult = true;
        }
        return Record(row, std::move(claim));
    }

    const KvShimRowList &m_rows;
    std::string &m_error;
    std::map<uint32_t, Claim> m_claims;
};

// Splits a line into words; a quoted word keeps its spaces.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        if (line[at] == '#')
            break;
        size_t end = at;
        if (line[at] == '"') {
            end = line.find('"', at + 1);
            if (end == std::string::npos)
                end = line.size();
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
            continue;
        }
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// A C++ literal of the UTF-8 text. Escapes are three octal digits: a
// hexadecimal one would take in the digits after it.
std::string CString(const std::string &text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            literal += char(c);
            continue;
        }
        const char digits[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
        literal += digits;
    }
    return literal + "\"";
}

// The modules' bytes and records, registered in input order: the registry
// then lists them last first. Each record carries its module's name and its
// dependencies' names, so that the runtime reads only the records asked for.
bool WriteRecords(const std::vector<std::unique_ptr<Module>> &modules, const KvShimRowList &rows,
                  const std::string &table, std::string &x_source, std::string &r_error) {
    std::ostringstream out;
    out << "\n#include \"modules/kv_script.h\"\n\nnamespace {\n\n";
    std::set<std::string> named;
    for (size_t i = 0; i < modules.size(); ++i) {
        std::string name = Text(modules[i]->record.name);
        named.insert(name);
        out << "// " << name << "\nconst uint8_t kModule" << i << "[] = {";
        const std::vector<uint8_t> &bytes = modules[i]->bytes;
        for (size_t at = 0; at < bytes.size(); ++at)
            out << (at % 20 == 0 ? "\n    " : " ") << unsigned(bytes[at]) << ",";
        out << "\n};\n";
        const KvScriptModuleRecord &record = modules[i]->record;
        if (record.dependencyCount != 0) {
            out << "const char *const kDependencies" << i << "[] = {";
            for (uint32_t d = 0; d < record.dependencyCount; ++d)
                out << (d == 0 ? "" : ", ") << CString(Text(record.dependencies[d].name));
            out << "};\n";
        }
        out << "\n";
    }
    for (const auto &natives : rows.natives)
        if (named.count(natives.first) == 0) {
            r_error = "natives of " + natives.first + ", which no input defines";
            return false;
        }
    out << "KvScriptBuiltinModule s_records[] = {\n";
    for (size_t i = 0; i < modules.size(); ++i) {
        auto natives = rows.natives.find(Text(modules[i]->record.name));
        std::string start = natives != rows.natives.end() && !natives->second.start.empty() ? natives->second.start
                                                                                            : "nullptr";
        std::string stop =
            natives != rows.natives.end() && !natives->second.stop.empty() ? natives->second.stop : "nullptr";
        const KvScriptModuleRecord &record = modules[i]->record;
        std::string dependencies = record.dependencyCount != 0 ? "kDependencies" + std::to_string(i) : "nullptr";
        out << "    {.next = nullptr, .module = nullptr, .bytecode = kModule" << i << ", .size = sizeof kModule" << i << ", .initializer = " << start
            << ", .finalizer = " << stop << ", .shimTable = " << table << ", .registered = false, .checkedByBuild = true, .moduleName = "
            << CString(Text(record.name)) << ", .dependencyNames = " << dependencies
            << ", .dependencyCount = " << record.dependencyCount << "},\n";
    }
    out << "};\n\n"
        << "// Before the entry point, as the program's start-up expects; this file\n"
        << "// is linked as an object, so nothing needs to reference it.\n"
        << "[[maybe_unused]] const bool s_registered = [] {\n"
        << "    for (KvScriptBuiltinModule &record : s_records)\n"
        << "        KvScriptRegisterBuiltinModule(&record);\n"
        << "    return true;\n}();\n\n} // namespace\n";
    x_source += out.str();
    return true;
}

} // namespace

bool KvShimReadRowList(const std::string &text, const std::string &file, KvShimRowList &r_rows,
                       std::string &r_error) {
    std::istringstream lines(text);
    std::string line;
    for (uint32_t number = 1; std::getline(lines, line); ++number) {
        std::vector<std::string> words = Words(line);
        std::string where = file + ":" + std::to_string(number) + ": ";
        if (words.empty())
            continue;
        if (words[0] == "include" && words.size() == 2) {
            r_rows.includes.push_back(words[1]);
        } else if (words[0] == "type" && words.size() >= 3) {
            std::string cxx = words[2];
            for (size_t i = 3; i < words.size(); ++i)
                cxx += " " + words[i];
            r_rows.pointerTypes[words[1]] = cxx;
        } else if (words[0] == "row" &&
                   (words.size() == 3 || (words.size() == 4 && (words[3] == "later" || words[3] == "direct"))) &&
                   IsDecimal(words[1])) {
            uint32_t row = uint32_t(std::stoul(words[1]));
            if (!r_rows.rows.emplace(row, words[2]).second) {
                r_error = where + "row " + words[1] + " is listed twice";
                return false;
            }
            if (words.size() == 4)
                (words[3] == "later" ? r_rows.later : r_rows.direct).insert(row);
        } else if (words[0] == "native" && words.size() == 4) {
            KvShimNatives natives = {words[2] == "-" ? std::string() : words[2],
                                     words[3] == "-" ? std::string() : words[3]};
            if (!r_rows.natives.emplace(words[1], natives).second) {
                r_error = where + "module " + words[1] + " has natives twice";
                return false;
            }
        } else {
            r_error = where +
                      "expected include \"HEADER\", type NAME CXXTYPE, row N FUNCTION [later|direct] or native MODULE "
                      "START STOP";
            return false;
        }
    }
    return true;
}

void KvShimOverlayRowList(const KvShimRowList &list, KvShimRowList &x_rows) {
    x_rows.includes.insert(x_rows.includes.end(), list.includes.begin(), list.includes.end());
    for (const auto &type : list.pointerTypes)
        x_rows.pointerTypes[type.first] = type.second;
    for (const auto &row : list.rows) {
        x_rows.rows[row.first] = row.second;
        x_rows.later.erase(row.first);
        x_rows.direct.erase(row.first);
        if (list.later.count(row.first) != 0)
            x_rows.later.insert(row.first);
        if (list.direct.count(row.first) != 0)
            x_rows.direct.insert(row.first);
    }
    for (const auto &natives : list.natives)
        x_rows.natives[natives.first] = natives.second;
}

bool KvShimGenerate(const std::vector<std::vector<uint8_t>> &modules, const KvShimRowList &rows,
                    const std::string &table, bool records, std::string &r_source, std::string &r_error) {
    std::vector<std::unique_ptr<Module>> read;
    for (const std::vector<uint8_t> &bytes : modules)
        if (!ReadModules(bytes, read, r_error))
            return false;
    Generator generator(rows, r_error);
    for (const auto &module : read)
        if (!generator.Collect(module->record))
            return false;
    if (!generator.Write(table, r_source))
        return false;
    if (records && (!NamesAreDistinct(read, r_error) || !WriteRecords(read, rows, table, r_source, r_error)))
        return false;
    return true;
}
