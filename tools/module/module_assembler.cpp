// Text to module bytes: each line is parsed and encoded into its table.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/module/module_encoder.h"
#include "tools/module/module_text.h"
#include "tools/module/module_text_lexer.h"

namespace {

constexpr uint32_t kLongestOperandList = 270;
constexpr uint32_t kShortOperandLimit = 15;

const char *const kOpcodeNames[] = {"Goto",           "GotoIfFalse",     "GotoIfTrue", "LoadConstant", "CopyRegister",
                                    "Return",         "Call",            "CallIndirect", "LoadDefinition",
                                    "StoreDefinition", "MakeList",       "MakeArray",  "ResetRegisters"};
constexpr uint32_t kOpcodeCount = sizeof kOpcodeNames / sizeof kOpcodeNames[0];

const char *const kDefinitionKindWords[] = {"unknown", "external", "type",   "constant", "variable", "handler",
                                            "foreign_handler", "property", "event", "syntax", "group"};
constexpr uint32_t kDefinitionKindWordCount = sizeof kDefinitionKindWords / sizeof kDefinitionKindWords[0];

struct Failure {
    std::string message;
};

// One line's tokens, consumed front to back; a mismatch throws a Failure,
// caught once per line.
class LineParser {
public:
    explicit LineParser(std::vector<KvModuleToken> tokens) : m_tokens(std::move(tokens)) {}

    bool AtEnd() const { return m_at >= m_tokens.size(); }
    void ExpectEnd() const {
        if (!AtEnd())
            Fail("unexpected '" + m_tokens[m_at].text + "'");
    }
    [[noreturn]] static void Fail(const std::string &message) { throw Failure{message}; }

    const KvModuleToken *Peek() const { return AtEnd() ? nullptr : &m_tokens[m_at]; }
    bool PeekWord(const char *word) const {
        const KvModuleToken *token = Peek();
        return token != nullptr && token->kind == KvModuleTokenKind::Word && token->text == word;
    }
    bool PeekPunct(char c) const {
        const KvModuleToken *token = Peek();
        return token != nullptr && token->kind == KvModuleTokenKind::Punct && token->text[0] == c;
    }
    bool TakeWord(const char *word) {
        if (!PeekWord(word))
            return false;
        ++m_at;
        return true;
    }
    void Word(const char *word) {
        if (!TakeWord(word))
            Fail(std::string("expected '") + word + "'");
    }
    std::string AnyWord() {
        const KvModuleToken &token = Next("a word");
        if (token.kind != KvModuleTokenKind::Word)
            Fail("expected a word, found '" + token.text + "'");
        return token.text;
    }
    bool TakePunct(char c) {
        if (!PeekPunct(c))
            return false;
        ++m_at;
        return true;
    }
    void Punct(char c) {
        if (!TakePunct(c))
            Fail(std::string("expected '") + c + "'");
    }
    // A bare word or a quoted string.
    std::string Name() {
        const KvModuleToken &token = Next("a name");
        if (token.kind != KvModuleTokenKind::Word && token.kind != KvModuleTokenKind::String)
            Fail("expected a name, found '" + token.text + "'");
        return token.text;
    }
    std::string String() {
        const KvModuleToken &token = Next("a string");
        if (token.kind != KvModuleTokenKind::String)
            Fail("expected a string");
        return token.text;
    }
    std::string Hex() {
        const KvModuleToken &token = Next("<hex bytes>");
        if (token.kind != KvModuleTokenKind::Hex)
            Fail("expected <hex bytes>");
        return token.text;
    }
    uint32_t Unsigned() {
        const KvModuleToken &token = Next("a number");
        const std::string &text = token.text;
        if (token.kind != KvModuleTokenKind::Number || text.find_first_not_of("0123456789") != std::string::npos)
            Fail("expected an unsigned number, found '" + text + "'");
        errno = 0;
        unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0 || value > UINT32_MAX)
            Fail("number out of range: " + text);
        return uint32_t(value);
    }
    // A word from the table, or a number.
    uint32_t WordOrNumber(const char *const *words, uint32_t count, const char *what) {
        const KvModuleToken *token = Peek();
        if (token != nullptr && token->kind == KvModuleTokenKind::Word) {
            for (uint32_t i = 0; i < count; ++i)
                if (token->text == words[i]) {
                    ++m_at;
                    return i;
                }
            Fail(std::string("unknown ") + what + " '" + token->text + "'");
        }
        return Unsigned();
    }
    // "(" item ("," item)* ")" or "()".
    template <typename Item>
    void List(Item item) {
        Punct('(');
        if (TakePunct(')'))
            return;
        do
            item();
        while (TakePunct(','));
        Punct(')');
    }

    KvModuleTextValue Value();

private:
    const KvModuleToken &Next(const char *what) {
        if (AtEnd())
            Fail(std::string("expected ") + what + " at the end of the line");
        return m_tokens[m_at++];
    }
    KvModuleTextValue Number(const std::string &text);
    KvModuleTextValue TypeInfo();

    std::vector<KvModuleToken> m_tokens;
    size_t m_at = 0;
};

const char *const kModeWords[] = {"in", "out", "inout", "variadic"};

KvModuleTextValue LineParser::Number(const std::string &text) {
    KvModuleTextValue value;
    bool integer = text.find_first_not_of("+-0123456789") == std::string::npos;
    if (integer) {
        errno = 0;
        long long parsed = std::strtoll(text.c_str(), nullptr, 10);
        if (errno != 0 || parsed > int64_t(UINT32_MAX) || parsed < -int64_t(UINT32_MAX))
            Fail("integer out of range: " + text);
        value.kind = KvModuleTextValue::Kind::Integer;
        value.integer = parsed;
        return value;
    }
    value.kind = KvModuleTextValue::Kind::Real;
    if (text == "nan" || text == "+nan" || text == "-nan") {
        value.real = std::nan("");
        return value;
    }
    char *end = nullptr;
    value.real = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0')
        Fail("bad number: " + text);
    return value;
}

KvModuleTextValue LineParser::TypeInfo() {
    KvModuleTextValue value;
    value.kind = KvModuleTextValue::Kind::TypeInfo;
    std::string word = AnyWord();
    for (uint8_t tag = kKvModuleTypeTagAny; tag <= kKvModuleTypeTagError; ++tag) {
        const char *builtin = KvModuleBuiltinTypeWord(tag);
        if (builtin != nullptr && word == builtin) {
            value.typeTag = tag;
            return value;
        }
    }
    if (word == "named") {
        value.typeTag = kKvModuleTypeTagNamed;
        value.bytes = Name();
    } else if (word == "alias") {
        value.typeTag = kKvModuleTypeTagAlias;
        value.bytes = Name();
        value.items.push_back(TypeInfo());
    } else if (word == "optional") {
        value.typeTag = kKvModuleTypeTagOptional;
        value.items.push_back(TypeInfo());
    } else if (word == "handler") {
        value.typeTag = kKvModuleTypeTagHandler;
        List([&] {
            uint32_t mode = WordOrNumber(kModeWords, 4, "mode");
            if (mode > 255)
                Fail("a typeinfo mode is one byte");
            value.modes.push_back(uint8_t(mode));
            value.items.push_back(TypeInfo());
        });
        Word("returns");
        value.items.push_back(TypeInfo());
    } else {
        Fail("unknown typeinfo '" + word + "'");
    }
    return value;
}

KvModuleTextValue LineParser::Value() {
    using Kind = KvModuleTextValue::Kind;
    KvModuleTextValue value;
    const KvModuleToken &token = Next("a value");
    switch (token.kind) {
    case KvModuleTokenKind::Number:
        return Number(token.text);
    case KvModuleTokenKind::String:
        value.kind = Kind::String;
        value.bytes = token.text;
        return value;
    case KvModuleTokenKind::Hex:
        value.kind = Kind::Data;
        value.bytes = token.text;
        return value;
    case KvModuleTokenKind::Word:
        if (token.text == "null")
            return value;
        if (token.text == "true" || token.text == "false") {
            value.kind = token.text == "true" ? Kind::True : Kind::False;
            return value;
        }
        if (token.text == "name") {
            value.kind = Kind::Name;
            value.bytes = Name();
            return value;
        }
        if (token.text == "typeinfo")
            return TypeInfo();
        if (token.text == "real") {
            const KvModuleToken &number = Next("a number");
            if (number.kind != KvModuleTokenKind::Number)
                Fail("expected a number after 'real'");
            KvModuleTextValue parsed = Number(number.text);
            value.kind = Kind::Real;
            value.real = parsed.kind == Kind::Integer ? double(parsed.integer) : parsed.real;
            value.longReal = true;
            return value;
        }
        Fail("unknown value '" + token.text + "'");
    case KvModuleTokenKind::Punct:
        if (token.text == "[") {
            value.kind = Kind::List;
            if (TakePunct(']'))
                return value;
            do
                value.items.push_back(Value());
            while (TakePunct(','));
            Punct(']');
            return value;
        }
        if (token.text == "{") {
            value.kind = Kind::Array;
            if (TakePunct('}'))
                return value;
            do {
                value.keys.push_back(String());
                Punct(':');
                value.items.push_back(Value());
            } while (TakePunct(','));
            Punct('}');
            return value;
        }
        break;
    }
    Fail("expected a value, found '" + token.text + "'");
}

struct Module {
    std::string header = std::string("OX\x02\x00", 4);
    uint32_t kind = 0;
    std::string name;
    KvModuleByteWriter dependencies, values, types, exports, imports, definitions, names, files, positions;
    uint32_t dependencyCount = 0, valueCount = 0, typeCount = 0, exportCount = 0, importCount = 0,
             definitionCount = 0, nameCount = 0, fileCount = 0, positionCount = 0;
    KvModuleByteWriter bytecode;
};

void UnsignedArray(LineParser &parser, KvModuleByteWriter &out) {
    std::vector<uint32_t> items;
    parser.List([&] { items.push_back(parser.Unsigned()); });
    out.Varint(uint32_t(items.size()));
    for (uint32_t item : items)
        out.Varint(item);
}

void NameArray(LineParser &parser, KvModuleByteWriter &out) {
    std::vector<std::string> items;
    parser.List([&] { items.push_back(parser.Name()); });
    out.Varint(uint32_t(items.size()));
    for (const std::string &item : items)
        out.String(item);
}

// "(MODE TYPE, ...) returns TYPE [names (...)]"
void HandlerSignature(LineParser &parser, KvModuleByteWriter &out) {
    KvModuleByteWriter parameters;
    uint32_t count = 0;
    parser.List([&] {
        parameters.Varint(parser.WordOrNumber(kModeWords, 3, "mode"));
        parameters.Varint(parser.Unsigned());
        ++count;
    });
    out.Varint(count);
    out.Append(parameters.Get());
    parser.Word("returns");
    out.Varint(parser.Unsigned());
    if (parser.TakeWord("names"))
        NameArray(parser, out);
    else
        out.Varint(0);
}

void TypeLine(LineParser &parser, Module &module) {
    KvModuleByteWriter &out = module.types;
    if (parser.TakeWord("raw")) {
        out.Varint(parser.Unsigned());
        out.Bytes(parser.Hex());
    } else if (parser.TakeWord("defined")) {
        out.Varint(0), out.Varint(parser.Unsigned());
    } else if (parser.TakeWord("foreign")) {
        out.Varint(1), out.String(parser.String());
    } else if (parser.TakeWord("optional")) {
        out.Varint(2), out.Varint(parser.Unsigned());
    } else if (parser.TakeWord("handler")) {
        out.Varint(3), HandlerSignature(parser, out);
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
        out.Varint(5), HandlerSignature(parser, out);
    } else {
        LineParser::Fail("unknown type form");
    }
    ++module.typeCount;
}

void DefinitionLine(LineParser &parser, Module &module) {
    KvModuleByteWriter &out = module.definitions;
    if (parser.TakeWord("raw")) {
        out.Varint(parser.Unsigned());
        out.Bytes(parser.Hex());
        ++module.definitionCount;
        return;
    }
    uint32_t kind = parser.WordOrNumber(kDefinitionKindWords, kDefinitionKindWordCount, "definition kind");
    out.Varint(kind);
    switch (kind) {
    case 1: case 2: case 3: case 4: case 8:
        out.Varint(parser.Unsigned());
        break;
    case 5: {
        out.Varint(parser.Unsigned());
        parser.Word("locals");
        UnsignedArray(parser, out);
        parser.Word("names");
        NameArray(parser, out);
        parser.Word("code");
        out.Varint(parser.Unsigned());
        out.Varint(parser.Unsigned());
        uint32_t attributes = 0;
        if (parser.TakeWord("unsafe"))
            attributes = 1;
        else if (parser.TakeWord("attributes"))
            attributes = parser.Unsigned();
        out.Varint(attributes);
        break;
    }
    case 6:
        out.Varint(parser.Unsigned());
        out.String(parser.String());
        break;
    case 7:
        out.Varint(parser.Unsigned());
        out.Varint(parser.Unsigned());
        break;
    case 9: {
        out.Varint(parser.Unsigned());
        parser.Word("methods");
        KvModuleByteWriter methods;
        uint32_t count = 0;
        parser.List([&] {
            methods.Varint(parser.Unsigned());
            UnsignedArray(parser, methods);
            ++count;
        });
        out.Varint(count), out.Append(methods.Get());
        break;
    }
    case 10:
        UnsignedArray(parser, out);
        break;
    default:
        LineParser::Fail("definition kind " + std::to_string(kind) + " has no text form; use 'definition raw'");
    }
    ++module.definitionCount;
}

void InstructionLine(LineParser &parser, const std::string &word, KvModuleByteWriter &out) {
    if (word == "bytes") {
        out.Bytes(parser.Hex());
        return;
    }
    uint32_t opcode = kOpcodeCount;
    if (word == "op") {
        opcode = parser.Unsigned();
        if (opcode > 15)
            LineParser::Fail("an opcode is 0 to 15");
    } else {
        for (uint32_t i = 0; i < kOpcodeCount; ++i)
            if (word == kOpcodeNames[i])
                opcode = i;
        if (opcode == kOpcodeCount)
            LineParser::Fail("unknown instruction '" + word + "'");
    }
    std::vector<uint32_t> operands;
    while (!parser.AtEnd())
        operands.push_back(parser.Unsigned());
    if (operands.size() > kLongestOperandList)
        LineParser::Fail("at most 270 operands");
    uint32_t count = uint32_t(operands.size());
    if (count < kShortOperandLimit) {
        out.Byte(uint8_t(opcode | count << 4));
    } else {
        out.Byte(uint8_t(0xF0 | opcode));
        out.Byte(uint8_t(count - kShortOperandLimit));
    }
    for (uint32_t operand : operands)
        out.Varint(operand);
}

const char *const kModuleKindWords[] = {"module", "1", "library", "widget"};

void ModuleLine(LineParser &parser, Module &module) {
    std::string word = parser.AnyWord();
    if (word == "use") {
        module.dependencies.String(parser.Name());
        module.dependencies.Varint(parser.AtEnd() ? 0 : parser.Unsigned());
        ++module.dependencyCount;
    } else if (word == "value") {
        module.values.Value(parser.Value());
        ++module.valueCount;
    } else if (word == "type") {
        TypeLine(parser, module);
    } else if (word == "export") {
        module.exports.String(parser.Name());
        module.exports.Varint(parser.Unsigned());
        ++module.exportCount;
    } else if (word == "import") {
        uint32_t kind = parser.WordOrNumber(kDefinitionKindWords, kDefinitionKindWordCount, "definition kind");
        std::string name = parser.Name();
        parser.Word("from");
        module.imports.Varint(parser.Unsigned());
        module.imports.Varint(kind);
        module.imports.String(name);
        ++module.importCount;
    } else if (word == "definition") {
        DefinitionLine(parser, module);
    } else if (word == "name") {
        module.names.String(parser.Name());
        ++module.nameCount;
    } else if (word == "file") {
        module.files.String(parser.Name());
        ++module.fileCount;
    } else if (word == "position") {
        for (int i = 0; i < 3; ++i)
            module.positions.Varint(parser.Unsigned());
        ++module.positionCount;
    } else {
        LineParser::Fail("unknown line '" + word + "'");
    }
    parser.ExpectEnd();
}

void Table(KvModuleByteWriter &out, uint32_t count, KvModuleByteWriter &items) {
    out.Varint(count);
    out.Append(items.Get());
}

void EmitModule(Module &module, KvModuleByteWriter &out) {
    out.Bytes(module.header);
    out.Varint(module.kind);
    out.String(module.name);
    Table(out, module.dependencyCount, module.dependencies);
    Table(out, module.valueCount, module.values);
    Table(out, module.typeCount, module.types);
    Table(out, module.exportCount, module.exports);
    Table(out, module.importCount, module.imports);
    Table(out, module.definitionCount, module.definitions);
    Table(out, uint32_t(module.bytecode.Size()), module.bytecode);
    Table(out, module.nameCount, module.names);
    Table(out, module.fileCount, module.files);
    Table(out, module.positionCount, module.positions);
}

enum class Place { TopLevel, InModule, InBytecode };

} // namespace

const char *KvModuleOpcodeName(uint32_t opcode) {
    return opcode < kOpcodeCount ? kOpcodeNames[opcode] : nullptr;
}

bool KvModuleAssemble(const std::string &text, const std::string &file, std::vector<uint8_t> &r_bytes,
                      std::string &r_error) {
    KvModuleByteWriter out;
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    Place place = Place::TopLevel;
    std::string header = std::string("OX\x02\x00", 4);
    Module module;
    try {
        while (std::getline(lines, line)) {
            ++number;
            std::vector<KvModuleToken> tokens;
            std::string error;
            if (!KvModuleTokenizeLine(line, tokens, error))
                LineParser::Fail(error);
            if (tokens.empty())
                continue;
            LineParser parser(std::move(tokens));
            if (place == Place::InBytecode) {
                std::string word = parser.AnyWord();
                if (word == "end") {
                    parser.Word("bytecode");
                    parser.ExpectEnd();
                    place = Place::InModule;
                } else {
                    InstructionLine(parser, word, module.bytecode);
                }
            } else if (place == Place::InModule) {
                if (parser.TakeWord("end")) {
                    parser.Word("module");
                    parser.ExpectEnd();
                    EmitModule(module, out);
                    module = Module();
                    place = Place::TopLevel;
                } else if (parser.TakeWord("bytecode")) {
                    parser.ExpectEnd();
                    place = Place::InBytecode;
                } else {
                    ModuleLine(parser, module);
                }
            } else if (parser.TakeWord("module")) {
                module.header = header;
                header = std::string("OX\x02\x00", 4);
                module.name = parser.Name();
                if (parser.TakeWord("kind"))
                    module.kind = parser.WordOrNumber(kModuleKindWords, 4, "module kind");
                parser.ExpectEnd();
                place = Place::InModule;
            } else if (parser.TakeWord("header")) {
                header = parser.Hex();
                parser.ExpectEnd();
            } else if (parser.TakeWord("bytes")) {
                out.Bytes(parser.Hex());
                parser.ExpectEnd();
            } else {
                LineParser::Fail("expected 'module', 'header' or 'bytes'");
            }
        }
        if (place != Place::TopLevel)
            LineParser::Fail(place == Place::InBytecode ? "missing 'end bytecode'" : "missing 'end module'");
    } catch (const Failure &failure) {
        r_error = file + ":" + std::to_string(number) + ": " + failure.message;
        return false;
    }
    r_bytes = std::move(out.Get());
    return true;
}
