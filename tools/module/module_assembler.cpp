// Text to module bytes. Each module's lines are read twice: the first pass
// numbers the definitions and dependencies so that any line may name them,
// the second encodes every line into its table in text order.
#include <sstream>

#include "tools/module/module_assembly.h"
#include "tools/module/module_text.h"

// An opcode's number is its position here: the assembler looks words up in this array and
// KvModuleOpcodeName reads it back, so the order is part of the byte format. LoadConstant, for
// instance, is 3.
const char *const kKvModuleOpcodeNames[13] = {
    "Goto",     "GotoIfFalse",     "GotoIfTrue", "LoadConstant", "CopyRegister", "Return",        "Call",
    "CallIndirect", "LoadDefinition", "StoreDefinition", "MakeList", "MakeArray", "ResetRegisters"};
// Position is the kind number written before each definition body. The numeric literals passed to
// AddDefinition, such as 5 for a handler, must keep matching this order.
const char *const kKvModuleDefinitionKindWords[11] = {
    "unknown", "external", "type", "constant", "variable", "handler", "foreign_handler", "property", "event",
    "syntax",  "group"};

namespace {

using Parser = KvModuleLineParser;
// The longest list the instruction header can describe: 15 from the escape value plus 255 from the
// extra count byte.
constexpr uint32_t kLongestOperandList = 270;
constexpr uint32_t kShortOperandLimit = 15;
const char *const kModuleKindWords[] = {"module", "1", "library", "widget"};
const char *const kDefinitionWords[] = {"type", "constant", "variable", "handler", "foreign", "property",
                                        "event", "syntax", "group"};

// The token kind is checked as well as the text, so a quoted string that happens to spell "type"
// is not taken for a keyword. A null token, meaning the line has ended, gives false.
bool IsDefinitionWord(const KvModuleToken *token) {
    if (token == nullptr || token->kind != KvModuleTokenKind::Word)
        return false;
    for (const char *word : kDefinitionWords)
        if (token->text == word)
            return true;
    return false;
}

// A numbered table line: "WORD N = ..." with N the table's next index.
void TableIndex(Parser &parser, uint32_t expected) {
    // The written index is only a check, since entries are appended in text order. With two
    // entries already in the table, the line must say 2; a gap or a repeat fails.
    uint32_t index = parser.Unsigned();
    if (index != expected)
        Parser::Fail("entry " + std::to_string(index) + " out of order: the next is " + std::to_string(expected));
    parser.Punct('=');
}

// Items are collected before anything is written because their count goes first: a list of 4 and 9
// becomes the varints 2, 4, 9.
void UnsignedArray(Parser &parser, KvModuleByteWriter &out) {
    std::vector<uint32_t> items;
    parser.List([&] { items.push_back(parser.Unsigned()); });
    out.Varint(uint32_t(items.size()));
    for (uint32_t item : items)
        out.Varint(item);
}

void NameArray(Parser &parser, KvModuleByteWriter &out) {
    std::vector<std::string> items;
    parser.List([&] { items.push_back(parser.Name()); });
    out.Varint(uint32_t(items.size()));
    for (const std::string &item : items)
        out.String(item);
}

// "(MODE TYPE, ...) returns TYPE [names (...)]" with type indices.
void NumberedSignature(Parser &parser, KvModuleByteWriter &out) {
    // Parameters go to a side buffer because their number, known only after the list is read, must
    // precede them.
    KvModuleByteWriter parameters;
    uint32_t count = 0;
    parser.List([&] {
        parameters.Varint(parser.WordOrNumber(kKvModuleModeWords, 3, "mode"));
        parameters.Varint(parser.Unsigned());
        ++count;
    });
    out.Varint(count);
    out.Append(parameters.Get());
    parser.Word("returns");
    out.Varint(parser.Unsigned());
    // The names list is optional in the text but not in the bytes: without the clause a zero count
    // is still written, so the record keeps its shape.
    if (parser.TakeWord("names"))
        NameArray(parser, out);
    else
        out.Varint(0);
}

void NumberedType(Parser &parser, KvModuleAssembly &module) {
    TableIndex(parser, module.types.count);
    KvModuleByteWriter &out = module.types.bytes;
    // The raw form takes the kind number and then hex copied as it stands, which allows records
    // the forms below cannot express. It still counts as one entry.
    if (parser.TakeWord("raw")) {
        out.Varint(parser.Unsigned());
        out.Bytes(parser.Hex());
    } else if (parser.TakeWord("defined")) {
        // The leading number is the type kind, 0 to 5 across these branches.
        // KvModuleAssembly::TypeExpression and Signature write the same kinds, so a change to a
        // layout has to be made in both places.
        out.Varint(0), out.Varint(parser.Unsigned());
    } else if (parser.TakeWord("foreign")) {
        out.Varint(1), out.String(parser.String());
    } else if (parser.TakeWord("optional")) {
        out.Varint(2), out.Varint(parser.Unsigned());
    } else if (parser.TakeWord("handler")) {
        out.Varint(3), NumberedSignature(parser, out);
    } else if (parser.TakeWord("record")) {
        KvModuleByteWriter fields;
        uint32_t count = 0;
        parser.List([&] {
            fields.String(parser.Name());
            fields.Varint(parser.Unsigned());
            ++count;
        });
        out.Varint(4), out.Varint(count), out.Append(fields.Get());
    } else if (parser.TakeWord("foreign_handler")) {
        out.Varint(5), NumberedSignature(parser, out);
    } else {
        Parser::Fail("unknown type form");
    }
    // Numbered entries are appended without being entered in the interning map, so a later type
    // expression with an equal record gets an entry of its own.
    ++module.types.count;
}

void NumberedDefinition(Parser &parser, KvModuleAssembly &module) {
    TableIndex(parser, module.definitions.count);
    KvModuleByteWriter body;
    if (parser.TakeWord("raw")) {
        uint32_t kind = parser.Unsigned();
        body.Bytes(parser.Hex());
        module.AddDefinition(kind, body);
        return;
    }
    // The word becomes its position in the kind table, which is also the case label below:
    // "handler" gives 5.
    uint32_t kind = parser.WordOrNumber(kKvModuleDefinitionKindWords, 11, "definition kind");
    switch (kind) {
    case 1: case 2: case 3: case 4: case 8:
        body.Varint(parser.Unsigned());
        break;
    case 5: {
        // The handler record is type, local types, local names, code start, code finish,
        // attributes. ModuleAssembler::Handler writes the same sequence for the named form.
        body.Varint(parser.Unsigned());
        parser.Word("locals");
        UnsignedArray(parser, body);
        parser.Word("names");
        NameArray(parser, body);
        parser.Word("code");
        body.Varint(parser.Unsigned());
        body.Varint(parser.Unsigned());
        uint32_t attributes = 0;
        // "unsafe" is shorthand for attribute value 1; "attributes N" can write other values. With
        // neither word the field is still written, as 0.
        if (parser.TakeWord("unsafe"))
            attributes = 1;
        else if (parser.TakeWord("attributes"))
            attributes = parser.Unsigned();
        body.Varint(attributes);
        break;
    }
    case 6:
        body.Varint(parser.Unsigned());
        body.String(parser.String());
        break;
    case 7:
        // Getter and setter are written exactly as given, while the named form stores a definition
        // index plus one. To mean definition 2 here, the text must say 3, and 0 stands for an
        // absent accessor.
        body.Varint(parser.Unsigned());
        body.Varint(parser.Unsigned());
        break;
    case 9: {
        body.Varint(parser.Unsigned());
        parser.Word("methods");
        // Each method is a number followed by its own counted array. The buffer holds them back
        // until the number of methods is known.
        KvModuleByteWriter methods;
        uint32_t count = 0;
        parser.List([&] {
            methods.Varint(parser.Unsigned());
            UnsignedArray(parser, methods);
            ++count;
        });
        body.Varint(count), body.Append(methods.Get());
        break;
    }
    case 10:
        UnsignedArray(parser, body);
        break;
    default:
        Parser::Fail("definition kind " + std::to_string(kind) + " has no text form; use 'raw'");
    }
    module.AddDefinition(kind, body);
}

// "LoadConstant 0 1": every operand as the number written.
void NumberedInstruction(Parser &parser, const std::string &word, KvModuleByteWriter &out) {
    // Hex goes straight into the bytecode, with no opcode lookup and no operand encoding.
    if (word == "bytes") {
        out.Bytes(parser.Hex());
        return;
    }
    // 13 is one past the last named opcode and marks a word that was not found. The "op" branch
    // skips that test, so it can still write the unnamed opcodes 13 to 15.
    uint32_t opcode = 13;
    if (word == "op") {
        opcode = parser.Unsigned();
        // The opcode has to fit the low four bits of the instruction byte; a larger one would
        // spill into the operand count.
        if (opcode > 15)
            Parser::Fail("an opcode is 0 to 15");
    } else {
        for (uint32_t i = 0; i < 13; ++i)
            if (word == kKvModuleOpcodeNames[i])
                opcode = i;
        if (opcode == 13)
            Parser::Fail("unknown instruction '" + word + "'");
    }
    std::vector<uint32_t> operands;
    while (!parser.AtEnd())
        operands.push_back(parser.Unsigned());
    if (operands.size() > kLongestOperandList)
        Parser::Fail("at most 270 operands");
    uint32_t count = uint32_t(operands.size());
    // Fewer than 15 operands fit in the high four bits: LoadConstant, opcode 3, with two operands
    // gives the byte 0x23.
    if (count < kShortOperandLimit) {
        out.Byte(uint8_t(opcode | count << 4));
    } else {
        // A high nibble of 15 says that the count continues in the next byte, less 15.
        // LoadConstant with 20 operands starts with 0xF3 and 5; the limit of 270 gives 255, the
        // most that byte can hold.
        out.Byte(uint8_t(0xF0 | opcode));
        out.Byte(uint8_t(count - kShortOperandLimit));
    }
    for (uint32_t operand : operands)
        out.Varint(operand);
}

// The index may refer to a definition that is not in the table yet: a definition marked "export"
// is exported before its own body is assembled.
void Export(KvModuleAssembly &module, const std::string &name, uint32_t index) {
    module.exports.bytes.String(name);
    module.exports.bytes.Varint(index);
    ++module.exports.count;
}

// --- the second pass: one line or block at a time -----------------------------

class ModuleAssembler {
public:
    ModuleAssembler(KvModuleAssembly &module, const std::vector<KvModuleTextLine> &lines)
        : m_module(module), m_lines(lines) {}

    void Run() {
        // Must come first: it fills the name lists that references are resolved against, so a
        // handler can name a definition further down the text.
        FirstPass();
        for (m_at = 0; m_at < m_lines.size(); ++m_at)
            Line();
        // A names table is generated only if some definition has a name and the text neither
        // numbers its names nor says "names none". It has one entry per definition, with an empty
        // string for an unnamed one, so that positions match definition indices.
        if (m_module.namesDefinitions && !m_module.namesNumbered && !m_module.namesNone) {
            for (const std::string &name : m_module.definitionNames)
                m_module.names.bytes.String(name);
            m_module.names.count = uint32_t(m_module.definitionNames.size());
        }
    }

private:
    // Setting currentLine here is what lets a failure thrown later by the parser be reported
    // against the right source line.
    Parser ParserAt(size_t at) {
        m_module.currentLine = m_lines[at].number;
        return Parser(m_lines[at].tokens);
    }

    // The lines of a block up to its "end WORD", which m_at then names.
    std::vector<KvModuleTextLine> Block(const char *word) {
        std::vector<KvModuleTextLine> body;
        // The opening position is kept because m_at runs to the end of the lines when the
        // terminator is absent; the error should point at the line that began the block.
        size_t opening = m_at;
        for (++m_at; m_at < m_lines.size(); ++m_at) {
            const std::vector<KvModuleToken> &tokens = m_lines[m_at].tokens;
            if (tokens.size() == 2 && tokens[0].text == "end" && tokens[0].kind == KvModuleTokenKind::Word &&
                tokens[1].text == word)
                return body;
            body.push_back(m_lines[m_at]);
        }
        m_module.currentLine = m_lines[opening].number;
        Parser::Fail(std::string("missing 'end ") + word + "'");
    }

    // Numbers every definition, and names the high-level ones and the
    // dependencies, before any line refers to them.
    void FirstPass() {
        // Block moves m_at as well, so the lines inside handler and bytecode blocks are skipped
        // and a word such as "variable" in a body is not counted as a definition.
        for (m_at = 0; m_at < m_lines.size(); ++m_at) {
            Parser parser = ParserAt(m_at);
            std::string word = parser.AnyWord();
            if (word == "use") {
                m_module.dependencyNames.push_back(parser.Name());
            } else if (word == "definition") {
                // A numbered definition has no name but still takes a slot; otherwise later named
                // definitions would get indices that are too low.
                NameDefinition("");
            } else if (word == "import" && !parser.PeekKind(KvModuleTokenKind::Number)) {
                // Read only to step over the kind and reach the name. An unnumbered import also
                // creates a definition, so it needs an index here; a numbered import does not.
                parser.WordOrNumber(kKvModuleDefinitionKindWords, 11, "definition kind");
                NameDefinition(parser.Name());
            } else if (word == "name" && parser.PeekKind(KvModuleTokenKind::Number)) {
                m_module.namesNumbered = true;
            } else if (word == "names") {
                m_module.namesNone = true;
            } else if (word == "bytecode") {
                Block("bytecode");
            } else if (word == "export" || word == "unsafe" || IsDefinitionWord(&m_lines[m_at].tokens[0])) {
                FirstPassDefinition(parser, word);
            }
        }
    }

    // This must register exactly the lines for which Definition later adds an entry, and in the
    // same order. If the two disagree, references by name resolve to the wrong index.
    void FirstPassDefinition(Parser &parser, std::string word) {
        if (word == "export") {
            if (!IsDefinitionWord(parser.Peek()) && !parser.PeekWord("unsafe"))
                return; // "export NAME = N" or "export DEF as NAME"
            word = parser.AnyWord();
        }
        if (word == "unsafe")
            word = parser.AnyWord();
        if (word == "type" && parser.PeekKind(KvModuleTokenKind::Number))
            return; // a numbered type
        // The word stays "foreign" after "handler" is consumed, so the test below does not look
        // for an "end handler": a foreign handler has no body.
        if (word == "foreign")
            parser.Word("handler");
        NameDefinition(parser.Name());
        if (word == "handler")
            Block("handler");
    }

    void NameDefinition(const std::string &name) {
        // The list's size before the push is the new index: the third definition gets 2, which is
        // also what definitions.count will be when the second pass reaches it.
        uint32_t index = uint32_t(m_module.definitionNames.size());
        m_module.definitionNames.push_back(name);
        if (name.empty())
            return;
        m_module.namesDefinitions = true;
        // emplace does not replace an existing key, so a repeated name shows up as a failed
        // insertion. Imports share this map, so an import and a local handler cannot have the same
        // name.
        if (!m_module.definitionIndex.emplace(name, index).second)
            Parser::Fail("two definitions are named '" + name + "'");
    }

    void Line() {
        Parser parser = ParserAt(m_at);
        std::string word = parser.AnyWord();
        if (word == "bytecode") {
            // Checked here because this branch returns before the shared check at the end, and
            // before Block moves on to other lines.
            parser.ExpectEnd();
            for (const KvModuleTextLine &line : Block("bytecode")) {
                // Instructions are parsed from copied lines without ParserAt, so the line number
                // for errors has to be set by hand.
                m_module.currentLine = line.number;
                Parser instruction(line.tokens);
                NumberedInstruction(instruction, instruction.AnyWord(), m_module.bytecode);
            }
            return;
        }
        if (word == "use") {
            m_module.dependencies.bytes.String(parser.Name());
            // The number after the name is optional and is written as 0 when left out.
            m_module.dependencies.bytes.Varint(parser.AtEnd() ? 0 : parser.Unsigned());
            ++m_module.dependencies.count;
        } else if (word == "value") {
            TableIndex(parser, m_module.values.count);
            m_module.values.bytes.Value(parser.Value());
            ++m_module.values.count;
        } else if (word == "type" && parser.PeekKind(KvModuleTokenKind::Number)) {
            NumberedType(parser, m_module);
        } else if (word == "definition") {
            NumberedDefinition(parser, m_module);
        } else if (word == "import") {
            Import(parser);
        } else if (word == "export" && !IsDefinitionWord(parser.Peek()) && !parser.PeekWord("unsafe")) {
            // This test mirrors the early return in FirstPassDefinition: an export of something
            // already defined adds an export entry but no definition.
            ExportLine(parser);
        } else if (word == "name" || word == "file") {
            KvModuleAssembly::Table &table = word == "name" ? m_module.names : m_module.files;
            TableIndex(parser, table.count);
            table.bytes.String(parser.Name());
            ++table.count;
        } else if (word == "names") {
            parser.Word("none");
            if (m_module.namesNumbered)
                Parser::Fail("'names none' with numbered names");
        } else if (word == "position") {
            // The three numbers are address, file index and line, in the layout AddPosition uses
            // for generated positions.
            for (int i = 0; i < 3; ++i)
                m_module.positions.bytes.Varint(parser.Unsigned());
            ++m_module.positions.count;
        } else if (word == "export" || word == "unsafe" || IsDefinitionWord(&m_lines[m_at].tokens[0])) {
            Definition(parser, word);
        } else {
            Parser::Fail("unknown line '" + word + "'");
        }
        // Leftover tokens are an error. For a handler this still looks at the opening line, since
        // the parser keeps that line even though m_at has moved to "end handler".
        parser.ExpectEnd();
    }

    void Import(Parser &parser) {
        KvModuleAssembly::Table &imports = m_module.imports;
        // The numbered form adds only the import entry. The text gives kind and name before the
        // dependency, but the record starts with the dependency, so both are held until it has
        // been read.
        if (parser.PeekKind(KvModuleTokenKind::Number)) {
            TableIndex(parser, imports.count);
            uint32_t kind = parser.WordOrNumber(kKvModuleDefinitionKindWords, 11, "definition kind");
            std::string name = parser.Name();
            parser.Word("from");
            imports.bytes.Varint(parser.Unsigned());
            imports.bytes.Varint(kind);
            imports.bytes.String(name);
            ++imports.count;
            return;
        }
        // The import and the external definition that stands for it.
        uint32_t kind = parser.WordOrNumber(kKvModuleDefinitionKindWords, 11, "definition kind");
        std::string name = parser.Name();
        parser.Word("from");
        imports.bytes.Varint(m_module.DependencyReference(parser));
        imports.bytes.Varint(kind);
        imports.bytes.String(name);
        KvModuleByteWriter body;
        // The body is the index of the import just written, and the increment then counts it. The
        // first import writes 0 and leaves the count at 1.
        body.Varint(imports.count++);
        m_module.AddDefinition(1, body);
    }

    // "export NAME = N" (numbered) or "export DEF as NAME".
    void ExportLine(Parser &parser) {
        // Both forms begin with a name, so the second token decides: "export run = 3" has '='
        // there, "export run as start" does not.
        const KvModuleToken *second = parser.PeekSecond();
        if (second != nullptr && second->kind == KvModuleTokenKind::Punct && second->text == "=") {
            std::string name = parser.Name();
            parser.Punct('=');
            Export(m_module, name, parser.Unsigned());
            return;
        }
        // Resolved before "as" because the tokens are consumed from left to right.
        uint32_t index = m_module.DefinitionReference(parser);
        parser.Word("as");
        Export(m_module, parser.Name(), index);
    }

    void Definition(Parser &parser, std::string word) {
        // The modifiers are accepted in one order, "export" before "unsafe", the same order
        // FirstPassDefinition reads them in.
        bool exported = word == "export";
        if (exported)
            word = parser.AnyWord();
        bool unsafe = word == "unsafe";
        if (unsafe) {
            word = parser.AnyWord();
            if (word != "handler")
                Parser::Fail("only a handler is unsafe");
        }
        if (word == "foreign")
            parser.Word("handler");
        std::string name = parser.Name();
        // Both passes count definitions in text order, so the current count equals the index the
        // first pass gave this name.
        uint32_t index = m_module.definitions.count;
        if (exported)
            Export(m_module, name, index);
        KvModuleByteWriter body;
        if (word == "type") {
            parser.Word("is");
            // Reading the expression may append entries to the types table; the body stores just
            // the resulting index.
            body.Varint(m_module.TypeExpression(parser));
            m_module.AddDefinition(2, body);
        } else if (word == "constant") {
            parser.Word("is");
            body.Varint(m_module.PooledValue(parser.Value()));
            m_module.AddDefinition(3, body);
        } else if (word == "variable" || word == "event") {
            parser.Word("as");
            body.Varint(m_module.TypeExpression(parser));
            m_module.AddDefinition(word == "variable" ? 4 : 8, body);
        } else if (word == "handler") {
            Handler(parser, unsafe);
        } else if (word == "foreign") {
            body.Varint(m_module.Signature(parser, 5, nullptr));
            parser.Word("binds");
            parser.Word("to");
            body.String(parser.String());
            m_module.AddDefinition(6, body);
        } else if (word == "property") {
            uint32_t getter = 0, setter = 0;
            // Indices are stored plus one so that 0 can mean no accessor: definition 0 is written
            // as 1. "get" has to come before "set" when both are present.
            if (parser.TakeWord("get"))
                getter = m_module.DefinitionReference(parser) + 1;
            if (parser.TakeWord("set"))
                setter = m_module.DefinitionReference(parser) + 1;
            body.Varint(getter), body.Varint(setter);
            m_module.AddDefinition(7, body);
        } else if (word == "syntax") {
            body.Varint(parser.Unsigned());
            parser.Word("methods");
            KvModuleByteWriter methods;
            uint32_t count = 0;
            parser.List([&] {
                methods.Varint(m_module.DefinitionReference(parser));
                UnsignedArray(parser, methods);
                ++count;
            });
            body.Varint(count), body.Append(methods.Get());
            m_module.AddDefinition(9, body);
        } else {
            std::vector<uint32_t> handlers;
            // The word left for this branch is "group". Handlers are resolved into a list first
            // because the count precedes them.
            parser.List([&] { handlers.push_back(m_module.DefinitionReference(parser)); });
            body.Varint(uint32_t(handlers.size()));
            for (uint32_t handler : handlers)
                body.Varint(handler);
            m_module.AddDefinition(10, body);
        }
    }

    // "handler NAME(PARAMETERS) returns TYPE [code START FINISH]", its body,
    // "end handler".
    void Handler(Parser &parser, bool unsafe) {
        KvModuleHandlerShape shape;
        // The signature is read before the body so that the parameter names are already in the
        // shape when the instructions are assembled.
        uint32_t type = m_module.Signature(parser, 3, &shape.parameterNames);
        bool fixed = parser.TakeWord("code");
        uint32_t fixedStart = fixed ? parser.Unsigned() : 0;
        uint32_t fixedFinish = fixed ? parser.Unsigned() : 0;
        parser.ExpectEnd();
        // Leaves m_at on "end handler", so the loop in Run continues with the line after it.
        std::vector<KvModuleTextLine> body = Block("handler");
        KvModuleAssembleHandlerBody(m_module, body, shape);
        KvModuleByteWriter record;
        record.Varint(type);
        record.Varint(uint32_t(shape.localTypes.size()));
        for (uint32_t local : shape.localTypes)
            record.Varint(local);
        record.Varint(uint32_t(shape.localNames.size()));
        for (const std::string &local : shape.localNames)
            record.String(local);
        // A written "code START FINISH" replaces the range found while assembling the body; the
        // body's instructions are assembled either way.
        record.Varint(fixed ? fixedStart : shape.start);
        record.Varint(fixed ? fixedFinish : shape.finish);
        record.Varint(unsafe ? 1 : 0);
        m_module.AddDefinition(5, record);
    }

    KvModuleAssembly &m_module;
    const std::vector<KvModuleTextLine> &m_lines;
    size_t m_at = 0;
};

enum class Place { TopLevel, InModule };

} // namespace

const char *KvModuleOpcodeName(uint32_t opcode) {
    // Gives null for 13 and above, including 13 to 15, which the assembler accepts through "op".
    // Callers must handle null.
    return opcode < 13 ? kKvModuleOpcodeNames[opcode] : nullptr;
}

bool KvModuleAssemble(const std::string &text, const std::string &file, std::vector<uint8_t> &r_bytes,
                      std::string &r_error) {
    KvModuleByteWriter out;
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    Place place = Place::TopLevel;
    // The explicit length matters: the header ends in a zero byte, and building the string from
    // the literal alone would stop there and keep three bytes.
    std::string header = std::string("OX\x02\x00", 4);
    KvModuleAssembly module;
    std::vector<KvModuleTextLine> moduleLines;
    uint32_t moduleLine = 0;
    try {
        while (std::getline(lines, line)) {
            // Blank lines are counted too, before they are skipped, so that reported numbers match
            // the source text.
            ++number;
            module.currentLine = number;
            std::vector<KvModuleToken> tokens;
            std::string error;
            if (!KvModuleTokenizeLine(line, tokens, error))
                Parser::Fail(error);
            if (tokens.empty())
                continue;
            Parser parser(tokens);
            if (place == Place::InModule) {
                if (tokens.size() == 2 && tokens[0].text == "end" && tokens[1].text == "module") {
                    ModuleAssembler(module, moduleLines).Run();
                    module.Emit(out);
                    // A fresh object empties the tables and the sharing maps together, so the next
                    // module's indices start from 0 again.
                    module = KvModuleAssembly();
                    moduleLines.clear();
                    place = Place::TopLevel;
                } else {
                    moduleLines.push_back({number, std::move(tokens)});
                }
            } else if (parser.TakeWord("module")) {
                // A "header" line applies to the next module only; the default is restored once it
                // has been used.
                module.header = header;
                header = std::string("OX\x02\x00", 4);
                module.name = parser.Name();
                if (parser.TakeWord("kind"))
                    module.kind = parser.WordOrNumber(kModuleKindWords, 4, "module kind");
                parser.ExpectEnd();
                moduleLine = number;
                place = Place::InModule;
            } else if (parser.TakeWord("header")) {
                header = parser.Hex();
                parser.ExpectEnd();
            } else if (parser.TakeWord("bytes")) {
                // Raw bytes go directly to the output, so they land between the modules in text
                // order.
                out.Bytes(parser.Hex());
                parser.ExpectEnd();
            } else {
                Parser::Fail("expected 'module', 'header' or 'bytes'");
            }
        }
        if (place != Place::TopLevel) {
            // By now currentLine is the last line read; the error is moved back to the "module"
            // line that was left open.
            module.currentLine = moduleLine;
            Parser::Fail("missing 'end module'");
        }
    } catch (const KvModuleTextFailure &failure) {
        r_error = file + ":" + std::to_string(module.currentLine) + ": " + failure.message;
        return false;
    }
    // Assigned only on success: after a failure r_bytes keeps what it held and r_error has the
    // file, line and message.
    r_bytes = std::move(out.Get());
    return true;
}

// Unlike IsDefinitionWord this takes plain text and also accepts "unsafe", which can begin a
// definition without being a kind of one.
bool KvModuleIsNamedDefinitionWord(const std::string &word) {
    if (word == "unsafe")
        return true;
    for (const char *definition : kDefinitionWords)
        if (word == definition)
            return true;
    return false;
}
