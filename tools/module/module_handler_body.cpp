// A handler's body: locals, labels, instructions with named operands, raw
// bytes and source positions, laid out until every jump's size settles.
#include <map>

#include "tools/module/module_assembly.h"

namespace {

using Parser = KvModuleLineParser;
// Assembles one handler's text lines into bytecode and records the result in its shape. Run reads
// the lines twice, first for locals and labels and then for the items in source order; Layout
// gives the items their offsets and fills in the jump operands, and Emit appends the bytes to the
// module's bytecode. The order matters: operands can name labels defined further down, and jump
// values are not final until Layout returns. Text errors are thrown through Parser::Fail.
constexpr uint32_t kLongestOperandList = 270;
// The operand count shares a byte with the opcode and has four bits there. The value 15 is kept to
// mark the long form, so 14 is the highest count that fits directly.
constexpr uint32_t kShortOperandLimit = 15;
// Jump sizes depend on the offsets they span and the offsets on the sizes:
// the layout is redone until no jump changes, and refused if it never does.
constexpr int kLayoutRounds = 64;

// For a jump, value stays 0 until Layout computes it; for other operands it is final once parsed.
struct Operand {
    uint32_t value = 0;
    std::string label; // a jump to it when not empty
};

// One step of the body. Which fields matter depends on kind; a Label or Line item takes up no
// bytes but still gets an offset, that of whatever follows it.
struct Item {
    enum class Kind { Instruction, Bytes, Label, Line } kind = Kind::Instruction;
    uint32_t opcode = 0;
    std::vector<Operand> operands;
    std::string bytes;  // raw bytes
    std::string label;  // the label a Label item defines
    uint32_t file = 0;  // a Line item's position
    uint32_t line = 0;
    uint32_t offset = 0; // from the handler's start, settled by the layout
};

Item MakeItem(Item::Kind kind) {
    Item item;
    item.kind = kind;
    return item;
}

// Must agree with KvModuleByteWriter::Varint, or the offsets of the layout would differ from the
// bytes emitted: 127 takes one byte, 128 takes two.
uint32_t VarintSize(uint32_t value) {
    uint32_t size = 1;
    while (value >= 0x80)
        value >>= 7, ++size;
    return size;
}

// One head byte, or two from 15 operands on, plus the operands' varints. This mirrors what Emit
// writes.
uint32_t InstructionSize(const Item &item) {
    uint32_t size = item.operands.size() < kShortOperandLimit ? 1 : 2;
    for (const Operand &operand : item.operands)
        size += VarintSize(operand.value);
    return size;
}

// Zigzag: forward even, backward odd.
uint32_t JumpOperand(int64_t delta) {
    // Forward 5 becomes 10 and backward 3 becomes 7. A distance of 63 gives 126 and fits one
    // varint byte, while 64 gives 128 and needs two, which is why jump sizes vary.
    return delta >= 0 ? uint32_t(delta * 2) : uint32_t(-delta * 2 + 1);
}

class BodyAssembler {
public:
    // Parameters take the first registers, from 0, so the shape's parameterNames must be filled
    // before this runs.
    BodyAssembler(KvModuleAssembly &module, KvModuleHandlerShape &shape) : m_module(module), m_shape(shape) {
        for (uint32_t i = 0; i < shape.parameterNames.size(); ++i)
            m_registers.emplace(shape.parameterNames[i], i);
    }

    void Run(const std::vector<KvModuleTextLine> &body) {
        // Locals and labels first: any instruction may name them.
        for (const KvModuleTextLine &line : body) {
            // Set before parsing in both passes, so that it holds the line at hand when a failure
            // is thrown.
            m_module.currentLine = line.number;
            Parser parser(line.tokens);
            if (parser.TakeWord("local")) {
                std::string name = parser.Name();
                parser.Word("as");
                uint32_t type = m_module.TypeExpression(parser);
                parser.ExpectEnd();
                m_shape.localNames.push_back(name);
                m_shape.localTypes.push_back(type);
                // Locals are numbered on from the parameters. The name has already been pushed,
                // hence the - 1: with two parameters the first local gets 2 + 1 - 1 = 2. The
                // emplace leaves an existing entry alone, so a name already taken keeps its
                // earlier register.
                m_registers.emplace(name, uint32_t(m_shape.parameterNames.size() + m_shape.localNames.size() - 1));
            } else if (IsLabel(line.tokens) && !m_labels.emplace(line.tokens[0].text, 0).second) {
                Parser::Fail("label '" + line.tokens[0].text + "' defined twice");
            }
        }
        uint32_t file = 0;
        // A separate flag, because file is 0 before it is set and that value alone could not tell
        // the two states apart.
        bool fileSet = false;
        for (const KvModuleTextLine &line : body) {
            m_module.currentLine = line.number;
            Parser parser(line.tokens);
            if (parser.PeekWord("local"))
                continue;
            // Tested before the first word is read as a directive or instruction, so a label may
            // share a word such as "file" with them.
            if (IsLabel(line.tokens)) {
                Item item = MakeItem(Item::Kind::Label);
                item.label = line.tokens[0].text;
                m_items.push_back(item);
                continue;
            }
            std::string word = parser.AnyWord();
            if (word == "file") {
                // Adds no item; the file applies to the 'line' entries that follow, until the next
                // 'file'.
                file = m_module.SourceFile(parser.Name());
                fileSet = true;
            } else if (word == "line") {
                if (!fileSet)
                    Parser::Fail("'line' before any 'file'");
                Item item = MakeItem(Item::Kind::Line);
                item.file = file;
                item.line = parser.Unsigned();
                m_items.push_back(item);
            } else if (word == "bytes") {
                Item item = MakeItem(Item::Kind::Bytes);
                item.bytes = parser.Hex();
                m_items.push_back(item);
            } else {
                m_items.push_back(Instruction(parser, word));
            }
            parser.ExpectEnd();
        }
        // Needs the complete item list, since a forward jump depends on the sizes of the items
        // after it.
        Layout();
        Emit();
    }

private:
    static bool IsLabel(const std::vector<KvModuleToken> &tokens) {
        return tokens.size() == 2 && tokens[0].kind == KvModuleTokenKind::Word &&
               tokens[1].kind == KvModuleTokenKind::Punct && tokens[1].text == ":";
    }

    Item Instruction(Parser &parser, const std::string &word) {
        Item item = MakeItem(Item::Kind::Instruction);
        // 'op N' gives the opcode by number and so reaches 13 to 15, for which the name table is
        // not consulted. In the lookup by name, 13 can therefore stand for "not found".
        if (word == "op") {
            item.opcode = parser.Unsigned();
            if (item.opcode > 15)
                Parser::Fail("an opcode is 0 to 15");
        } else {
            item.opcode = 13;
            for (uint32_t i = 0; i < 13; ++i)
                if (word == kKvModuleOpcodeNames[i])
                    item.opcode = i;
            if (item.opcode == 13)
                Parser::Fail("unknown instruction '" + word + "'");
        }
        while (!parser.AtEnd()) {
            item.operands.push_back(OperandOf(parser));
            // The result is ignored, so operands may be separated by a comma or just by a space.
            parser.TakePunct(',');
        }
        // 270 is 15 + 255: the long form stores the count less 15 in one byte.
        if (item.operands.size() > kLongestOperandList)
            Parser::Fail("at most 270 operands");
        return item;
    }

    // A register (rN or a parameter or local name), a label, a definition
    // by name, #N as written, or a literal value, pooled.
    Operand OperandOf(Parser &parser) {
        Operand operand;
        if (parser.PeekRaw()) {
            operand.value = parser.RawNumber();
            return operand;
        }
        // Not null here, because Instruction asks for an operand only when tokens remain.
        const KvModuleToken *token = parser.Peek();
        // Value words go to the value parser below, even when a local, label or definition has the
        // same name. Other words are tried as rN, then as a named register, a label and a
        // definition, and the first match wins.
        if (token->kind == KvModuleTokenKind::Word && !IsValueWord(token->text)) {
            std::string name = parser.AnyWord();
            if (IsRegisterWord(name, operand.value))
                return operand;
            auto named = m_registers.find(name);
            if (named != m_registers.end()) {
                operand.value = named->second;
                return operand;
            }
            if (m_labels.count(name) != 0) {
                operand.label = name;
                return operand;
            }
            auto definition = m_module.definitionIndex.find(name);
            if (definition == m_module.definitionIndex.end())
                Parser::Fail("'" + name + "' is no register, label or definition");
            operand.value = definition->second;
            return operand;
        }
        // The operand is the index the pool returns, not the value itself.
        operand.value = m_module.PooledValue(parser.Value());
        return operand;
    }

    static bool IsValueWord(const std::string &word) {
        return word == "null" || word == "true" || word == "false" || word == "name" || word == "typeinfo" ||
               word == "real";
    }

    static bool IsRegisterWord(const std::string &word, uint32_t &r_register) {
        // "r12" is register 12, while "r" and "rx" are ordinary names. The output is written only
        // when the word matches.
        if (word.size() < 2 || word[0] != 'r' || word.find_first_not_of("0123456789", 1) != std::string::npos)
            return false;
        unsigned long long value = std::stoull(word.substr(1));
        if (value > UINT32_MAX)
            Parser::Fail("register out of range: " + word);
        r_register = uint32_t(value);
        return true;
    }

    // Jump operands start at 0 and so count as one byte in the first round. Take a jump with one
    // operand, 70 raw bytes and then its label: round one puts the label at 72 and the operand
    // becomes 144, which needs two bytes; round two gives 73 and 146; round three changes nothing
    // and ends the loop.
    void Layout() {
        for (int round = 0; round < kLayoutRounds; ++round) {
            uint32_t offset = 0;
            for (Item &item : m_items) {
                item.offset = offset;
                if (item.kind == Item::Kind::Label)
                    m_labels[item.label] = offset;
                else if (item.kind == Item::Kind::Bytes)
                    offset += uint32_t(item.bytes.size());
                else if (item.kind == Item::Kind::Instruction)
                    offset += InstructionSize(item);
            }
            bool changed = false;
            // A separate loop, because labels further down have this round's offsets only after
            // the first loop is done.
            for (Item &item : m_items)
                for (Operand &operand : item.operands)
                    if (!operand.label.empty()) {
                        // The distance runs from the start of the jump instruction itself, not
                        // from its end.
                        uint32_t value = JumpOperand(int64_t(m_labels[operand.label]) - int64_t(item.offset));
                        changed |= value != operand.value;
                        operand.value = value;
                    }
            // With no operand changed, the offsets just computed belong to the values Emit will
            // write.
            if (!changed)
                return;
        }
        Parser::Fail("the jumps' sizes do not settle");
    }

    void Emit() {
        KvModuleByteWriter &out = m_module.bytecode;
        // Taken before the first byte goes out. Item offsets count from here, and start up to but
        // not including finish is the handler's range; an empty body leaves the two equal.
        m_shape.start = uint32_t(out.Size());
        for (const Item &item : m_items) {
            switch (item.kind) {
            case Item::Kind::Instruction: {
                uint32_t count = uint32_t(item.operands.size());
                if (count < kShortOperandLimit) {
                    // Opcode 3 with two operands gives 0x23.
                    out.Byte(uint8_t(item.opcode | count << 4));
                } else {
                    out.Byte(uint8_t(0xF0 | item.opcode));
                    // With 15 operands this byte is 0, with 270 it is 255.
                    out.Byte(uint8_t(count - kShortOperandLimit));
                }
                for (const Operand &operand : item.operands)
                    out.Varint(operand.value);
                break;
            }
            case Item::Kind::Bytes:
                out.Bytes(item.bytes);
                break;
            case Item::Kind::Line:
                // At the next instruction's offset: where the code stands now.
                m_module.AddPosition(m_shape.start + item.offset, item.file, item.line);
                break;
            case Item::Kind::Label:
                break;
            }
        }
        m_shape.finish = uint32_t(out.Size());
    }

    KvModuleAssembly &m_module;
    KvModuleHandlerShape &m_shape;
    std::map<std::string, uint32_t> m_registers;
    // Entries are made in Run's first pass with offset 0, so a name's presence shows that it is a
    // label; Layout stores the real offsets.
    std::map<std::string, uint32_t> m_labels;
    // In source order, which is also the order of emission.
    std::vector<Item> m_items;
};

} // namespace

void KvModuleAssembleHandlerBody(KvModuleAssembly &module, const std::vector<KvModuleTextLine> &body,
                                 KvModuleHandlerShape &x_shape) {
    BodyAssembler(module, x_shape).Run(body);
}
