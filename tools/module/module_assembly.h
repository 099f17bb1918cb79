// One module being assembled: its tables as bytes, and what the text's
// names stand for (definitions, dependencies, pooled values, types).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/module/module_encoder.h"
#include "tools/module/module_line_parser.h"

// A line of the module and where it stands in its file.
struct KvModuleTextLine {
    uint32_t number;
    std::vector<KvModuleToken> tokens;
};

class KvModuleAssembly {
public:
    std::string header = std::string("OX\x02\x00", 4);
    uint32_t kind = 0;
    std::string name;

    // The tables, in file order, each an entry count and the entries' bytes.
    struct Table {
        uint32_t count = 0;
        KvModuleByteWriter bytes;
    };
    Table dependencies, values, types, exports, imports, definitions, names, files, positions;
    KvModuleByteWriter bytecode;

    // Filled by the first pass over the module's lines.
    std::vector<std::string> dependencyNames;
    std::vector<std::string> definitionNames; // "" for a definition without one
    std::map<std::string, uint32_t> definitionIndex;
    bool namesDefinitions = false; // a definition has a name of its own
    bool namesNumbered = false;    // "name N = NAME" lines make the names table
    bool namesNone = false;        // "names none": the names table stays empty
    uint32_t currentLine = 0;      // for errors

    // The index of the value, pooled: an equal literal takes the same entry.
    uint32_t PooledValue(const KvModuleTextValue &value);
    // A type expression; an equal type takes the same entry.
    uint32_t TypeExpression(KvModuleLineParser &parser);
    // (MODE NAME as TYPE, ...) returns TYPE, as a handler (kind 3) or foreign
    // handler (kind 5) type; the parameter names come back.
    uint32_t Signature(KvModuleLineParser &parser, uint32_t typeKind, std::vector<std::string> *r_names);
    // A definition by name or #N.
    uint32_t DefinitionReference(KvModuleLineParser &parser);
    uint32_t DependencyReference(KvModuleLineParser &parser);
    uint32_t SourceFile(const std::string &file);
    void AddPosition(uint32_t address, uint32_t file, uint32_t line);

    // Appends a definition record (kind and body).
    void AddDefinition(uint32_t kind, const KvModuleByteWriter &body);

    // The module's bytes, tables in file order.
    void Emit(KvModuleByteWriter &out);

private:
    uint32_t InternType(const std::string &key, const KvModuleByteWriter &record);
    std::map<std::string, uint32_t> m_pooledValues;
    std::map<std::string, uint32_t> m_typeKeys;
    std::map<std::string, uint32_t> m_sourceFiles;
};

// A handler's body lines, assembled into the module's bytecode: its locals,
// labels, instructions, raw bytes and positions.
struct KvModuleHandlerShape {
    std::vector<std::string> parameterNames;
    std::vector<uint32_t> localTypes;
    std::vector<std::string> localNames;
    uint32_t start = 0;
    uint32_t finish = 0;
};
void KvModuleAssembleHandlerBody(KvModuleAssembly &module, const std::vector<KvModuleTextLine> &body,
                                 KvModuleHandlerShape &x_shape);

extern const char *const kKvModuleOpcodeNames[13];
extern const char *const kKvModuleDefinitionKindWords[11];
// True for the words that open a definition of the named form ("event",
// "unsafe" ...): a name spelled so is written quoted where a line may
// begin with either.
bool KvModuleIsNamedDefinitionWord(const std::string &word);
