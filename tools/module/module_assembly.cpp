// The module tables' shared entries: pooled values, types by expression,
// references by name.
#include "tools/module/module_assembly.h"

namespace {

using Parser = KvModuleLineParser;

// The encoded bytes serve as the map key. Building from iterators keeps zero bytes, which are
// common in varints and would cut a C string short.
std::string Key(const KvModuleByteWriter &record) {
    return std::string(record.Get().begin(), record.Get().end());
}

} // namespace

uint32_t KvModuleAssembly::PooledValue(const KvModuleTextValue &value) {
    KvModuleByteWriter encoded;
    encoded.Value(value);
    // The count is the index a new entry would get. If the key exists, emplace leaves it alone and
    // the earlier index is returned. Values from numbered "value" lines are not in this map, so
    // they are not shared.
    auto [entry, added] = m_pooledValues.emplace(Key(encoded), values.count);
    if (added) {
        values.bytes.Append(encoded.Get());
        ++values.count;
    }
    return entry->second;
}

// Types made from expressions share an entry when their records are equal;
// numbered type lines always add one.
uint32_t KvModuleAssembly::InternType(const std::string &key, const KvModuleByteWriter &record) {
    auto [entry, added] = m_typeKeys.emplace(key, types.count);
    if (added) {
        types.bytes.Append(record.Get());
        ++types.count;
    }
    return entry->second;
}

uint32_t KvModuleAssembly::TypeExpression(Parser &parser) {
    // A raw number is used as the type index itself and creates no entry.
    if (parser.PeekRaw())
        return parser.RawNumber();
    KvModuleByteWriter record;
    if (parser.TakeWord("optional")) {
        // The inner type is interned first because the outer record needs its index. In an empty
        // table, an optional of definition 4 gives entry 0 as (0, 4) and entry 1 as (2, 0).
        uint32_t inner = TypeExpression(parser);
        record.Varint(2), record.Varint(inner);
    } else if (parser.PeekWord("foreign") && parser.PeekSecond() != nullptr &&
               parser.PeekSecond()->kind == KvModuleTokenKind::String) {
        parser.Word("foreign");
        record.Varint(1), record.String(parser.String());
    } else if (parser.PeekWord("handler") || parser.PeekWord("foreign")) {
        bool foreign = parser.TakeWord("foreign");
        parser.Word("handler");
        // Signature interns its own record, so its index is returned without passing through
        // InternType again.
        return Signature(parser, foreign ? 5 : 3, nullptr);
    } else if (parser.TakeWord("record")) {
        // Field types may append entries of their own while the list is read, so this record stays
        // in buffers and reaches the table only once it is complete.
        KvModuleByteWriter fields;
        uint32_t count = 0;
        parser.List([&] {
            std::string field = parser.Name();
            parser.Word("as");
            uint32_t type = TypeExpression(parser);
            fields.String(field);
            fields.Varint(type);
            ++count;
        });
        record.Varint(4), record.Varint(count), record.Append(fields.Get());
    } else {
        uint32_t definition = DefinitionReference(parser);
        record.Varint(0), record.Varint(definition);
    }
    return InternType(Key(record), record);
}

uint32_t KvModuleAssembly::Signature(Parser &parser, uint32_t typeKind, std::vector<std::string> *r_names) {
    std::vector<std::pair<uint32_t, uint32_t>> parameters;
    std::vector<std::string> names;
    parser.List([&] {
        uint32_t mode = parser.WordOrNumber(kKvModuleModeWords, 3, "mode");
        names.push_back(parser.Name());
        parser.Word("as");
        parameters.emplace_back(mode, TypeExpression(parser));
    });
    parser.Word("returns");
    uint32_t returned = TypeExpression(parser);
    KvModuleByteWriter record;
    record.Varint(typeKind);
    record.Varint(uint32_t(parameters.size()));
    for (auto [mode, type] : parameters)
        record.Varint(mode), record.Varint(type);
    record.Varint(returned);
    // Parameter names are part of the record and so of its key: two signatures with equal modes
    // and types but different names become separate entries.
    record.Varint(uint32_t(names.size()));
    for (const std::string &name : names)
        record.String(name);
    // Callers that need only the type index pass null; Handler passes a vector to get the
    // parameter names for its body.
    if (r_names != nullptr)
        *r_names = names;
    return InternType(Key(record), record);
}

uint32_t KvModuleAssembly::DefinitionReference(Parser &parser) {
    if (parser.PeekRaw())
        return parser.RawNumber();
    std::string name = parser.Name();
    // The map was filled by the first pass, so definitions later in the text are found as well.
    auto found = definitionIndex.find(name);
    if (found == definitionIndex.end())
        Parser::Fail("no definition named '" + name + "'");
    return found->second;
}

uint32_t KvModuleAssembly::DependencyReference(Parser &parser) {
    if (parser.PeekRaw())
        return parser.RawNumber();
    std::string name = parser.Name();
    // The position in the list is the dependency's index, because "use" lines are appended in text
    // order in both passes. If a name occurs twice, the first one is returned.
    for (uint32_t i = 0; i < dependencyNames.size(); ++i)
        if (dependencyNames[i] == name)
            return i;
    Parser::Fail("no dependency named '" + name + "'");
}

uint32_t KvModuleAssembly::SourceFile(const std::string &file) {
    // Each distinct file name gets one entry, and repeated requests return the same index for use
    // in positions.
    auto [entry, added] = m_sourceFiles.emplace(file, files.count);
    if (added) {
        files.bytes.String(file);
        ++files.count;
    }
    return entry->second;
}

void KvModuleAssembly::AddPosition(uint32_t address, uint32_t file, uint32_t line) {
    positions.bytes.Varint(address);
    positions.bytes.Varint(file);
    positions.bytes.Varint(line);
    ++positions.count;
}

// The kind goes before the body, so callers pass the body without it. The new definition's index
// is the count before this call.
void KvModuleAssembly::AddDefinition(uint32_t kind, const KvModuleByteWriter &body) {
    definitions.bytes.Varint(kind);
    definitions.bytes.Append(body.Get());
    ++definitions.count;
}

void KvModuleAssembly::Emit(KvModuleByteWriter &out) {
    out.Bytes(header);
    out.Varint(kind);
    out.String(name);
    // The order of the tables is the layout of the module, each with its entry count in front.
    for (Table *table : {&dependencies, &values, &types, &exports, &imports, &definitions}) {
        out.Varint(table->count);
        out.Append(table->bytes.Get());
    }
    // Bytecode is preceded by its length in bytes, not by a number of instructions.
    out.Varint(uint32_t(bytecode.Size()));
    out.Append(bytecode.Get());
    for (Table *table : {&names, &files, &positions}) {
        out.Varint(table->count);
        out.Append(table->bytes.Get());
    }
}
