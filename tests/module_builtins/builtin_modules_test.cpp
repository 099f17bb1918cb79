// The builtin modules the program carries, walked after start-up: each
// module's dependencies, its definitions and exports by kind, and the rows
// its foreign handlers bind to, against the tables of their interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_record.h"
#include "modules/widget/kv_widget_kernel.h"
#include "tools/module/module_text.h"

// These tests start the module runtime, collect the builtin modules through Builtins() and compare
// their records with fixed expectations. Rows() reads function names from a text list, while
// RowShapes() works out from the module records how each foreign handler is called. Both are keyed
// by row number, which is also the index into the shim table declared here, so the three views can
// be checked against one another. Module records are read between KvScriptInitialize and
// KvScriptFinalize: the fixture brackets the interface and row tests, and the lifecycle tests make
// those calls themselves.
extern const KvScriptShim kKvScriptBuiltinShimTable[];

namespace {

// Definitions by kind: types, constants, variables, handlers, foreign
// handlers, syntax, groups; exports the same, then re-exported imports.
struct Interface {
    const char *name;
    // Compared as a whole vector, so the order of the names matters as much as the names.
    std::vector<std::string> dependencies;
    // Seven counts, one for each of the first seven entries of kKinds. The arithmetic module's {0,
    // 0, 0, 0, 60, 25, 0} means 60 foreign handlers and 25 syntax definitions and nothing else.
    std::vector<uint32_t> definitions;
    // Eight counts: the seven kinds again, then externals. An export count below its definition
    // count means some definitions stay private, as with the emscripten module's four foreign
    // handlers, of which it exports none.
    std::vector<uint32_t> exports;
};

// The order of the rows is itself an expectation: it is the registration order, oldest first, and
// the first test checks the walk against it. A new module therefore needs its row at its place of
// registration, and the lifecycle test also compares the number of rows with the number of
// modules.
const Interface kInterfaces[] = {
    {"__builtin__", {}, {14, 0, 0, 0, 6, 0, 0}, {14, 0, 0, 0, 6, 0, 0, 0}},
    {"com.ombrelix.arithmetic", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 60, 25, 0}, {0, 0, 0, 0, 60, 25, 0, 0}},
    {"com.ombrelix.array", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 11, 10, 0}, {0, 0, 0, 0, 11, 10, 0, 0}},
    {"com.ombrelix.assert", {"__builtin__"}, {0, 0, 0, 2, 1, 2, 0}, {0, 0, 0, 2, 1, 2, 0, 0}},
    {"com.ombrelix.binary", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0, 0}},
    {"com.ombrelix.bitwise", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 6, 6, 0}, {0, 0, 0, 0, 6, 6, 0, 0}},
    {"com.ombrelix.byte", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 24, 23, 0}, {0, 0, 0, 0, 24, 23, 0, 0}},
    {"com.ombrelix.canvas", {"com.ombrelix.foreign", "__builtin__"}, {15, 0, 0, 0, 259, 170, 0}, {15, 0, 0, 0, 259, 170, 0, 0}},
    {"com.ombrelix.char", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 25, 24, 0}, {0, 0, 0, 0, 25, 24, 0, 0}},
    {"com.ombrelix.codeunit", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 20, 13, 0}, {0, 0, 0, 0, 20, 13, 0, 0}},
    {"com.ombrelix.date", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 3, 3, 0}, {0, 0, 0, 0, 3, 3, 0, 0}},
    {"com.ombrelix.emscripten", {"com.ombrelix.foreign", "__builtin__"}, {2, 0, 0, 5, 4, 0, 0}, {2, 0, 0, 5, 0, 0, 0, 0}},
    {"com.ombrelix.engine", {"com.ombrelix.foreign", "__builtin__"}, {3, 0, 0, 0, 36, 20, 0}, {3, 0, 0, 0, 36, 20, 0, 0}},
    {"com.ombrelix.extensions.webtrellis", {"com.ombrelix.foreign", "__builtin__", "com.ombrelix.list", "com.ombrelix.logic", "com.ombrelix.engine", "com.ombrelix.arithmetic", "com.ombrelix.binary", "com.ombrelix.string", "com.ombrelix.type", "com.ombrelix.array", "com.ombrelix.byte", "com.ombrelix.char"}, {16, 45, 1, 8, 54, 0, 13}, {16, 42, 0, 7, 54, 0, 0, 0}},
    {"com.ombrelix.file", {"__builtin__"}, {0, 0, 0, 0, 6, 5, 0}, {0, 0, 0, 0, 6, 5, 0, 0}},
    {"com.ombrelix.foreign", {}, {51, 0, 0, 0, 0, 0, 0}, {51, 0, 0, 0, 0, 0, 0, 0}},
    {"com.ombrelix.java", {"com.ombrelix.foreign", "__builtin__"}, {11, 0, 0, 7, 7, 0, 0}, {11, 0, 0, 7, 0, 0, 0, 0}},
    {"com.ombrelix.list", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 43, 34, 0}, {0, 0, 0, 0, 43, 34, 0, 0}},
    {"com.ombrelix.logic", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 7, 7, 0}, {0, 0, 0, 0, 7, 7, 0, 0}},
    {"com.ombrelix.math", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 13, 42, 22, 0}, {0, 0, 0, 13, 42, 22, 0, 0}},
    {"com.ombrelix.mathfoundation", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 9, 5, 0}, {0, 0, 0, 0, 9, 5, 0, 0}},
    {"com.ombrelix.objc", {"com.ombrelix.foreign", "__builtin__", "com.ombrelix.arithmetic", "com.ombrelix.binary", "com.ombrelix.list", "com.ombrelix.logic", "com.ombrelix.string", "com.ombrelix.type", "com.ombrelix.array"}, {9, 3, 1, 21, 26, 0, 3}, {8, 0, 0, 20, 0, 0, 0, 0}},
    {"com.ombrelix.sort", {"__builtin__"}, {1, 0, 0, 0, 11, 11, 0}, {1, 0, 0, 0, 11, 11, 0, 0}},
    {"com.ombrelix.stream", {"__builtin__"}, {1, 0, 0, 0, 3, 3, 0}, {1, 0, 0, 0, 3, 3, 0, 0}},
    {"com.ombrelix.string", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 12, 12, 0}, {0, 0, 0, 0, 12, 12, 0, 0}},
    {"com.ombrelix.system", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 2, 8, 8, 0}, {0, 0, 0, 2, 7, 8, 0, 0}},
    {"com.ombrelix.type", {"com.ombrelix.foreign", "__builtin__"}, {0, 0, 0, 0, 16, 10, 0}, {0, 0, 0, 0, 16, 10, 0, 0}},
    {"com.ombrelix.typeconvert", {"__builtin__"}, {0, 0, 0, 0, 2, 2, 0}, {0, 0, 0, 0, 2, 2, 0, 0}},
    // Its fifteen groups are left out: nothing says which handlers they hold.
    {"com.ombrelix.unittest.__impl", {"com.ombrelix.foreign", "__builtin__", "com.ombrelix.arithmetic", "com.ombrelix.logic", "com.ombrelix.char", "com.ombrelix.list", "com.ombrelix.byte", "com.ombrelix.binary", "com.ombrelix.string", "com.ombrelix.typeconvert", "com.ombrelix.array", "com.ombrelix.type", "com.ombrelix.stream"}, {0, 0, 0, 4, 2, 0, 0}, {0, 0, 0, 4, 0, 0, 0, 0}},
    {"com.ombrelix.unittest", {"__builtin__", "com.ombrelix.unittest.__impl"}, {0, 0, 0, 10, 0, 12, 0}, {0, 0, 0, 10, 0, 12, 0, 2}},
    {"com.ombrelix.widget", {"com.ombrelix.foreign", "__builtin__", "com.ombrelix.engine", "com.ombrelix.canvas"}, {1, 0, 0, 0, 70, 49, 0}, {1, 0, 0, 0, 70, 49, 0, 0}},
};

// The position here is the column in Interface, so the order must match the count vectors.
// External stands last because the definition count stops after seven kinds and only the export
// count goes on to the eighth.
const uint32_t kKinds[] = {kKvScriptDefinitionKindType,     kKvScriptDefinitionKindConstant,
                           kKvScriptDefinitionKindVariable, kKvScriptDefinitionKindHandler,
                           kKvScriptDefinitionKindForeignHandler, kKvScriptDefinitionKindSyntax,
                           kKvScriptDefinitionKindGroup,    kKvScriptDefinitionKindExternal};

std::string Text(KvNameRef name) {
    return KvStringToStdUtf8(KvNameGetString(name));
}

// Gives the modules in the order of the walk, last registered first. It may also be called after
// the runtime has stopped, where the walk visits nothing and the vector is empty.
std::vector<KvScriptModuleRef> Builtins() {
    std::vector<KvScriptModuleRef> modules;
    // The lambda captures nothing so that it can convert to a plain function pointer; the vector
    // reaches it through the context argument instead.
    KvScriptForEachBuiltinModule(
        [](void *context, KvScriptModuleRef module) {
            static_cast<std::vector<KvScriptModuleRef> *>(context)->push_back(module);
            return true;
        },
        &modules);
    return modules;
}

// The row list's functions by row.
std::map<uint32_t, std::string> Rows() {
    std::map<uint32_t, std::string> rows;
    // The path is a macro set by the build. If the file can't be opened, the first getline fails
    // and the map comes back empty, which the caller asserts against.
    std::ifstream file(HALVEX_BUILTIN_ROWS);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string word, function;
        uint32_t row = 0;
        // Only a line whose first word is "row" and which goes on with a number and a name is
        // kept: "row 12 Name" gives rows[12] = "Name". Other lines are skipped, words after the
        // name are ignored, and a repeated row number keeps the last name.
        if (words >> word && word == "row" && words >> row >> function)
            rows[row] = function;
    }
    return rows;
}

// A type's name as declared (through optional types); empty for others.
std::string DeclaredName(const KvScriptModuleRecord &stored, uint32_t index) {
    // Each pass either returns or steps through one optional type. The depth limit ends the loop
    // even if optional types refer to each other in a circle, since a chain without repeats can't
    // be longer than the type list.
    for (uint32_t depth = 0; index < stored.typeCount && depth < stored.typeCount; ++depth) {
        const KvScriptType *type = stored.types[index];
        if (uint32_t(type->kind) == kKvScriptTypeKindOptional) {
            // The index now names the wrapped type, so an optional gets the name of what it wraps,
            // and its range is checked again by the loop condition.
            index = reinterpret_cast<const KvScriptOptionalType *>(type)->type;
            continue;
        }
        // Types written out in place have no declared name. The empty string they give becomes a
        // pointer word in Representation().
        if (uint32_t(type->kind) != kKvScriptTypeKindDefined)
            return std::string();
        // This index counts definitions, not types, so it must not be fed back into the type list.
        uint32_t definition = reinterpret_cast<const KvScriptDefinedType *>(type)->index;
        const KvScriptDefinition *defined = stored.definitions[definition];
        // A type that comes from another module has its name in the import record, which is
        // reached through the external definition's own index.
        if (uint32_t(defined->kind) == kKvScriptDefinitionKindExternal)
            return Text(stored.importedDefinitions[reinterpret_cast<const KvScriptExternalDefinition *>(defined)->index]
                            .name);
        // The name list may be shorter than the definition list. Past its end only the export list
        // can still give a name, and a definition found in neither gives the empty string.
        if (definition < stored.definitionNameCount)
            return Text(stored.definitionNames[definition]);
        for (uint32_t i = 0; i < stored.exportedDefinitionCount; ++i)
            if (stored.exportedDefinitions[i].index == definition)
                return Text(stored.exportedDefinitions[i].name);
        return std::string();
    }
    return std::string();
}

// How a declared type crosses a shim: a byte, a 32-bit integer, a float,
// a double, nothing, or else a pointer word.
char Representation(const std::string &name) {
    // The names that cross by value or not at all. A scalar type missing from this table would
    // count as a pointer word and shift the shape counts tested below.
    static const std::map<std::string, char> kNamed = {
        {"CBool", 'b'},   {"Bool", 'b'},    {"bool", 'b'},    {"UInt8", 'b'},   {"OXSInt", 'i'},  {"OXUInt", 'i'},
        {"OXInt", 'i'},   {"OXIndex", 'i'}, {"OXUIndex", 'i'}, {"CInt", 'i'},   {"CSInt", 'i'},   {"UInt32", 'i'},
        {"sint", 'i'},    {"uint", 'i'},    {"Float32", 'f'}, {"Float64", 'd'}, {"CDouble", 'd'}, {"double", 'd'},
        {"nothing", '-'}, {"undefined", '-'}};
    auto found = kNamed.find(name);
    // The fallback covers declared types that aren't listed as well as the empty name
    // DeclaredName() gives for types without one.
    return found != kNamed.end() ? found->second : 'p';
}

// Each row's shim shape, "ARGUMENTS>RESULT": a typeinfo row takes nothing
// and gives a pointer; out and inout arguments are pointer words.
std::map<uint32_t, std::string> RowShapes() {
    std::map<uint32_t, std::string> shapes;
    for (KvScriptModuleRef module : Builtins()) {
        const KvScriptModuleRecord &stored = module->stored;
        // Turns a binding made up only of decimal digits into its row number and gives -1 for
        // anything else, the empty string included. The result is 64 bits wide so that -1 can't be
        // mistaken for a 32-bit row. The digit test comes first because stoul would throw on a
        // text without a number.
        auto row = [](KvStringRef binding) {
            std::string text = KvStringToStdUtf8(binding);
            return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                       ? int64_t(std::stoul(text))
                       : int64_t(-1);
        };
        // Foreign types are found in the type list rather than among the definitions. Their rows
        // have a fixed shape, so nothing has to be worked out from a signature.
        for (uint32_t i = 0; i < stored.typeCount; ++i)
            if (uint32_t(stored.types[i]->kind) == kKvScriptTypeKindForeign) {
                int64_t index = row(reinterpret_cast<const KvScriptForeignType *>(stored.types[i])->binding);
                if (index >= 0)
                    shapes[uint32_t(index)] = ">p";
            }
        // Looks at every foreign handler definition, exported or not, so the rows of private
        // handlers such as those of the emscripten module are included.
        for (uint32_t i = 0; i < stored.definitionCount; ++i) {
            if (uint32_t(stored.definitions[i]->kind) != kKvScriptDefinitionKindForeignHandler)
                continue;
            auto definition = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(stored.definitions[i]);
            int64_t index = row(definition->binding);
            if (index < 0)
                continue;
            auto type = reinterpret_cast<const KvScriptHandlerType *>(stored.types[definition->type]);
            std::string shape;
            // One letter for each parameter in declared order. Mode 0 passes the value itself and
            // takes the letter of its type; the other modes pass an address. Two CInt values
            // followed by an out parameter, with no result, make "iip>-".
            for (uint32_t k = 0; k < type->parameterCount; ++k)
                shape += type->parameters[k].mode == 0 ? Representation(DeclaredName(stored, type->parameters[k].type))
                                                       : 'p';
            shape += '>';
            shape += Representation(DeclaredName(stored, type->returnType));
            // Two modules may bind the same row, as 531 shows below. The row still counts once,
            // with the shape from the module walked last.
            shapes[uint32_t(index)] = shape;
        }
    }
    return shapes;
}

class BuiltinModules : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, though TearDown still runs.
    void SetUp() override { ASSERT_TRUE(KvScriptInitialize()); }
    void TearDown() override { KvScriptFinalize(); }
};

// Turns each module's name into its position in kInterfaces and requires the positions to fall
// along the walk. A module absent from the walk isn't noticed here; the lifecycle test compares
// the full count.
TEST_F(BuiltinModules, RegisteredInInterfaceOrderAndListedLastFirst) {
    std::vector<std::string> order;
    for (const Interface &interface : kInterfaces)
        order.push_back(interface.name);
    std::vector<KvScriptModuleRef> modules = Builtins();
    ASSERT_FALSE(modules.empty());
    // Each later in the list was registered earlier.
    size_t previous = order.size();
    for (KvScriptModuleRef module : modules) {
        auto at = std::find(order.begin(), order.end(), Text(KvScriptGetNameOfModule(module)));
        // Must stop the test, since a name that isn't found has no position to compare.
        ASSERT_NE(at, order.end()) << Text(KvScriptGetNameOfModule(module));
        size_t index = size_t(at - order.begin());
        // The comparison is strict, so a module listed twice fails too. The first module passes at
        // any position because previous starts at 31, one past the last index.
        EXPECT_LT(index, previous) << *at;
        previous = index;
    }
    EXPECT_EQ(Text(KvScriptGetNameOfModule(modules.back())), "__builtin__");
}

TEST_F(BuiltinModules, EachHasTheDependenciesAndDefinitionsOfItsInterface) {
    for (KvScriptModuleRef module : Builtins()) {
        const KvScriptModuleRecord &stored = module->stored;
        std::string name = Text(stored.name);
        SCOPED_TRACE(name);
        // Stays null when no row has the module's name, and the assertion after the search then
        // ends the test before it is used.
        const Interface *interface = nullptr;
        for (const Interface &candidate : kInterfaces)
            if (name == candidate.name)
                interface = &candidate;
        ASSERT_NE(interface, nullptr);
        EXPECT_NE(module->flags & kKvScriptModuleFlagUsable, 0u);
        EXPECT_EQ(stored.moduleKind, 0u);
        std::vector<std::string> dependencies;
        for (uint32_t i = 0; i < stored.dependencyCount; ++i)
            dependencies.push_back(Text(stored.dependencies[i].name));
        EXPECT_EQ(dependencies, interface->dependencies);
        // Definitions have no eighth counter: imported definitions share the definition list with
        // the module's own but aren't part of its interface counts.
        std::vector<uint32_t> definitions(7, 0), exports(8, 0);
        for (uint32_t i = 0; i < stored.definitionCount; ++i) {
            uint32_t kind = uint32_t(stored.definitions[i]->kind);
            // Properties and events have no column in kKinds, so without these two checks they
            // would drop out of the counts unnoticed.
            EXPECT_NE(kind, kKvScriptDefinitionKindProperty);
            EXPECT_NE(kind, kKvScriptDefinitionKindEvent);
            // Adds the result of the comparison, 1 or 0, so at most one counter moves for each
            // definition.
            for (size_t k = 0; k < 7; ++k)
                definitions[k] += kind == kKinds[k];
        }
        for (uint32_t i = 0; i < stored.exportedDefinitionCount; ++i) {
            // An export is an index into the definition list, so its kind is read there. When a
            // module passes on an import, the entry is an external one; com.ombrelix.unittest has
            // two.
            uint32_t kind = uint32_t(stored.definitions[stored.exportedDefinitions[i].index]->kind);
            for (size_t k = 0; k < 8; ++k)
                exports[k] += kind == kKinds[k];
        }
        EXPECT_EQ(definitions, interface->definitions);
        EXPECT_EQ(exports, interface->exports);
    }
}

// A foreign handler exported under a native function's name binds to that
// function's row; the row list names only rows some module binds.
TEST_F(BuiltinModules, ForeignHandlersNamedAfterAFunctionSitOnItsRow) {
    std::map<uint32_t, std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    // Collects module names in walk order, last registered first. That is why com.ombrelix.string
    // comes before com.ombrelix.assert in the check of row 531, although assert stands higher in
    // kInterfaces.
    std::map<uint32_t, std::vector<std::string>> bound;
    for (KvScriptModuleRef module : Builtins()) {
        const KvScriptModuleRecord &stored = module->stored;
        for (uint32_t i = 0; i < stored.exportedDefinitionCount; ++i) {
            const KvScriptDefinition *definition = stored.definitions[stored.exportedDefinitions[i].index];
            if (uint32_t(definition->kind) != kKvScriptDefinitionKindForeignHandler)
                continue;
            std::string name = Text(stored.exportedDefinitions[i].name);
            std::string binding =
                KvStringToStdUtf8(reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition)->binding);
            ASSERT_FALSE(binding.empty());
            // Ends the test before stoul could meet a binding that isn't a plain number, and names
            // the handler at fault.
            ASSERT_EQ(binding.find_first_not_of("0123456789"), std::string::npos) << name << " " << binding;
            uint32_t row = uint32_t(std::stoul(binding));
            bound[row].push_back(Text(stored.name));
            // Tests for the prefix only; a handler with any other name isn't compared with the row
            // list. A row missing from the list reads as an empty name here and so fails the
            // comparison.
            if (name.rfind("Kv", 0) == 0)
                EXPECT_EQ(rows[row], name) << Text(stored.name) << " row " << row;
        }
    }
    // One row, two modules.
    EXPECT_EQ(bound[531], (std::vector<std::string>{"com.ombrelix.string", "com.ombrelix.assert"}));
    // Each named row must have a shim, because the row number is used directly as the index into
    // the table.
    for (const auto &row : rows)
        EXPECT_NE(kKvScriptBuiltinShimTable[row.first], nullptr) << row.first;
    // 822 rows, then the end.
    EXPECT_EQ(rows.rbegin()->first, 821u);
    // Rows are numbered from 0, so the last of 822 is 821 and the null entry that ends the table
    // has index 822.
    EXPECT_EQ(kKvScriptBuiltinShimTable[822], nullptr);
}

// The rows foreign types bind, which give typeinfos: the 67 of the table.
TEST_F(BuiltinModules, TypeinfoRowsAreThoseOfTheTable) {
    std::vector<uint32_t> expected;
    // Both ends of each range are included: 14 + 14 + 1 + 1 + 1 + 31 + 1 + 4 = 67. Only the first
    // pair needs its type spelled out, since the element type is deduced from it and the bare
    // braces convert to it.
    for (auto range : {std::pair<uint32_t, uint32_t>{0, 13}, {20, 33}, {293, 293}, {330, 330}, {455, 455},
                       {624, 654}, {774, 774}, {814, 817}})
        for (uint32_t row = range.first; row <= range.second; ++row)
            expected.push_back(row);
    std::vector<uint32_t> typeinfoRows;
    // The map is walked in ascending row order, which is what lets the result be compared with the
    // ranges as a plain vector. A foreign handler that takes nothing and gives a pointer would
    // have the same shape, so the match also shows there is none outside these ranges.
    for (const auto &row : RowShapes())
        if (row.second == ">p")
            typeinfoRows.push_back(row.first);
    EXPECT_EQ(expected.size(), 67u);
    EXPECT_EQ(typeinfoRows, expected);
}

// The shims fall into 62 shapes; the commonest six and the 67 typeinfo
// rows are counted by the table's own description.
TEST_F(BuiltinModules, RowsFallIntoTheShapesOfTheTable) {
    std::map<uint32_t, std::string> shapes = RowShapes();
    // A row that no module binds would be missing from the map and lower this number.
    EXPECT_EQ(shapes.size(), 822u);
    std::map<std::string, uint32_t> counts;
    for (const auto &row : shapes)
        ++counts[row.second];
    // Must come before the lookups below: indexing the map with a shape that isn't there would add
    // it and change the size. The six shapes checked next cover 546 of the 822 rows, which leaves
    // 276 rows for the other 56 shapes.
    EXPECT_EQ(counts.size(), 62u);
    EXPECT_EQ(counts["pp>-"], 250u);
    EXPECT_EQ(counts["p>-"], 101u);
    EXPECT_EQ(counts["ppp>-"], 78u);
    EXPECT_EQ(counts[">p"], 67u);
    EXPECT_EQ(counts["fp>-"], 25u);
    EXPECT_EQ(counts["iip>-"], 25u);
}

// Start, stop and start again: stop leaves no builtin module loaded.
TEST(BuiltinModuleLifecycle, StopReleasesThemAndStartReadsThemAgain) {
    // The second round shows that a stop leaves the runtime in a state from which it can start
    // again and find its modules.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(KvScriptInitialize());
        // This walk also gives the stop something to release, since the modules are only read once
        // something asks for them.
        EXPECT_FALSE(Builtins().empty());
        KvScriptFinalize();
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
        EXPECT_TRUE(Builtins().empty());
    }
}

// The program's records wait for their first use: start runs their natives
// only, and the first ask for a module reads and links every one of them,
// listed as start once listed them.
TEST(BuiltinModuleLifecycle, NativesStartWithTheRuntimeAndTheModulesOnFirstAsk) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(KvScriptInitialize());
        // Asked before any module is looked up, so the typeinfo can only come from the start of
        // the natives.
        EXPECT_NE(KvWidgetTypeInfo(), nullptr);
        KvScriptModuleRef widget = nullptr;
        // The capitals are deliberate: the lookup finds com.ombrelix.widget whatever the case of
        // the letters.
        ASSERT_TRUE(KvScriptLookupModule(KvNAME("COM.ombrelix.Widget"), widget));
        EXPECT_NE(widget->flags & kKvScriptModuleFlagUsable, 0);
        std::vector<KvScriptModuleRef> builtins = Builtins();
        // All 31 modules are there although only one was asked for by name. The exact count is
        // needed because the order test accepts a shorter list.
        ASSERT_EQ(builtins.size(), std::size(kInterfaces));
        for (KvScriptModuleRef module : builtins)
            EXPECT_NE(module->flags & kKvScriptModuleFlagUsable, 0) << Text(KvScriptGetNameOfModule(module));
        // Read newest registered first, so listed oldest first.
        std::vector<KvScriptModuleRef> listed;
        for (KvScriptModuleRef at = KvScriptGetFirstLoadedModule(); at != nullptr; at = KvScriptGetNextLoadedModule(at))
            listed.push_back(at);
        // The loaded list runs opposite to the builtin walk, so it begins with __builtin__ and
        // ends with the module registered last.
        EXPECT_EQ(listed, std::vector<KvScriptModuleRef>(builtins.rbegin(), builtins.rend()));
        KvScriptFinalize();
        // A start and stop with no ask for a module stops the natives too.
        EXPECT_EQ(KvWidgetTypeInfo(), nullptr);
    }
}

// A module read as the first ask meets the builtin modules already there.
TEST(BuiltinModuleLifecycle, AReadModuleComesAfterTheBuiltinModules) {
    struct Case {
        const char *name;
        // Whether the runtime should accept the module.
        bool read;
    };
    // The first name differs from a builtin module only in the case of one letter and must be
    // refused as a duplicate; the second is new. Each case gets its own start and stop, so that
    // creating the module is the first ask in both.
    for (const Case &c : {Case{"com.ombrelix.Canvas", false}, Case{"t.after", true}}) {
        ASSERT_TRUE(KvScriptInitialize());
        std::vector<uint8_t> bytes;
        std::string error;
        // Builds the bytes of an empty module from source text, so the test needs no stored module
        // file.
        ASSERT_TRUE(KvModuleAssemble(std::string("module ") + c.name + "\nend module\n", "case.hma", bytes, error))
            << error;
        KvAutoData data;
        ASSERT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        KvScriptModuleRef module = nullptr;
        // This call is what makes the builtin modules load. The refusal of the canvas name shows
        // they are in place before the new module's name is checked.
        EXPECT_EQ(KvScriptCreateModuleFromData(data, module), c.read) << c.name;
        if (c.read) {
            // A newly read module goes to the front of the loaded list, directly before
            // __builtin__, which heads the builtin modules.
            EXPECT_EQ(KvScriptGetFirstLoadedModule(), module);
            EXPECT_EQ(Text(KvScriptGetNameOfModule(KvScriptGetNextLoadedModule(module))), "__builtin__");
            // The test gives back the module it created before the runtime stops.
            KvScriptReleaseModule(module);
        } else {
            KvAutoError refused;
            ASSERT_TRUE(KvErrorCatch(refused.OutRef()));
            // The message is checked so that a refusal for some other reason, such as bad bytes,
            // doesn't pass for this one.
            EXPECT_EQ(KvStringToStdUtf8(KvErrorGetMessage(refused)), "module already loaded");
        }
        KvScriptFinalize();
    }
}

} // namespace
