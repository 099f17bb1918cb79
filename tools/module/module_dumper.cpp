// Module bytes to text, read with the module schema alone: the runtime's
// own checks (indices, names already loaded) do not apply here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/runtime/module_record.h"
#include "modules/runtime/module_schema.h"
#include "tools/module/module_encoder.h"
#include "tools/module/module_text.h"
#include "tools/module/module_assembly.h"
#include "tools/module/module_text_lexer.h"

namespace {

// Indexed by definition kind, so the order must follow the kind numbers. Import lines use the same
// words.
const char *const kDefinitionWords[] = {"unknown", "external", "type",   "constant", "variable", "handler",
                                        "foreign_handler", "property", "event", "syntax", "group"};
// Indexed by parameter mode 0 to 2; SignatureText prints a larger mode as its number.
const char *const kModeWords[] = {"in", "out", "inout"};

std::string Quoted(const std::string &bytes) {
    std::string text = "\"";
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, pass the
    // c < 0x20 test and be escaped. As it is, UTF-8 text goes through unchanged, while byte 0x01
    // becomes \x01.
    for (unsigned char c : bytes) {
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", c);
                text += escape;
            } else {
                text += char(c);
            }
        }
    }
    return text + "\"";
}

std::string NameText(KvNameRef name) {
    // A null name is treated as empty bytes, and the lexer's bare-word test then decides whether
    // quotes are needed.
    std::string bytes = name != nullptr ? KvStringToStdUtf8(KvNameGetString(name)) : std::string();
    return KvModuleIsBareWord(bytes) ? bytes : Quoted(bytes);
}

// "export event = 4" would read as the start of an event's definition.
std::string ExportNameText(KvNameRef name) {
    std::string text = NameText(name);
    return KvModuleIsNamedDefinitionWord(text) ? Quoted(text) : text;
}

// The bytes 01 and ab give <01 ab>, and a count of zero gives <>. The pair buffer holds the
// longest piece, a space and two digits, plus its terminator.
std::string HexText(const uint8_t *bytes, size_t count) {
    std::string text = "<";
    for (size_t i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text + ">";
}

std::string RealText(double real) {
    if (std::isnan(real))
        return "nan";
    if (std::isinf(real))
        return real < 0 ? "-inf" : "inf";
    char buffer[40];
    // Seventeen significant digits are enough to read back the same double, at the price of texts
    // such as 0.10000000000000001 for 0.1.
    std::snprintf(buffer, sizeof buffer, "%.17g", real);
    std::string text = buffer;
    // Keeps a whole real from reading as an integer: 3 prints as "3" and becomes "3.0", while
    // 1e+20 already has its exponent.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Renders a parenthesized list by calling item with 0 to count - 1. The item must return a
// std::string, since the separator before it is a plain character pointer. A count of zero gives
// "()".
template <typename Item>
std::string Joined(uint32_t count, Item item) {
    std::string text = "(";
    for (uint32_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : ", ") + item(i);
    return text + ")";
}

std::string TypeInfoText(KvTypeInfoRef typeinfo) {
    // Builtins are matched by pointer identity, and the number beside each is what
    // KvModuleBuiltinTypeWord takes to find its word.
    const std::pair<KvTypeInfoRef, uint8_t> builtins[] = {
        {kKvAnyTypeInfo, 20},    {kKvNullTypeInfo, 21}, {kKvBooleanTypeInfo, 22},    {kKvNumberTypeInfo, 23},
        {kKvNameTypeInfo, 24},   {kKvStringTypeInfo, 25}, {kKvDataTypeInfo, 26},     {kKvArrayTypeInfo, 27},
        {kKvProperListTypeInfo, 28},
    };
    // The builtins are named typeinfos too: they go by their words first.
    for (const auto &builtin : builtins)
        if (builtin.first == typeinfo)
            return KvModuleBuiltinTypeWord(builtin.second);
    if (KvTypeInfoIsAlias(typeinfo))
        return "alias " + NameText(KvAliasTypeInfoGetName(typeinfo)) + " " +
               TypeInfoText(KvAliasTypeInfoGetTarget(typeinfo));
    if (KvTypeInfoIsNamed(typeinfo))
        return "named " + NameText(KvNamedTypeInfoGetName(typeinfo));
    if (KvTypeInfoIsOptional(typeinfo))
        return "optional " + TypeInfoText(KvOptionalTypeInfoGetBaseTypeInfo(typeinfo));
    if (KvTypeInfoIsHandler(typeinfo)) {
        uint32_t count = KvHandlerTypeInfoGetParameterCount(typeinfo);
        // Parameter modes are written as numbers here, unlike the in, out and inout words of
        // SignatureText. Parameter and return types recurse, so nested types are spelled out in
        // full instead of as table indices.
        return "handler " + Joined(count, [&](uint32_t i) {
                   return std::to_string(KvHandlerTypeInfoGetParameterMode(typeinfo, i)) + " " +
                          TypeInfoText(KvHandlerTypeInfoGetParameterType(typeinfo, i));
               }) + " returns " + TypeInfoText(KvHandlerTypeInfoGetReturnType(typeinfo));
    }
    // A typeinfo that matches none of the tests above is also written as "any", so this text does
    // not tell it apart from the builtin.
    return "any";
}

std::string ValueText(KvValueRef value) {
    // The type code picks both the cast and the spelling. Lists and arrays call back into this
    // function for their elements, so nesting in the text follows nesting in the value.
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return "null";
    case kKvValueTypeCodeBoolean:
        return value == kKvTrue ? "true" : "false";
    case kKvValueTypeCodeNumber: {
        KvNumberRef number = static_cast<KvNumberRef>(value);
        if (KvNumberIsInteger(number))
            return std::to_string(KvNumberFetchAsInteger(number));
        // A real 0, 1 or -1 came in the 8-byte form (the short tags read as
        // integers), which only "real" writes again.
        double real = KvNumberFetchAsReal(number);
        // Negative zero compares equal to 0, so it takes this branch and prints as "real -0.0". A
        // nan fails all three comparisons and goes on to RealText.
        if (real == 0 || real == 1 || real == -1)
            return "real " + RealText(real);
        return RealText(real);
    }
    case kKvValueTypeCodeName:
        return "name " + Quoted(KvStringToStdUtf8(KvNameGetString(static_cast<KvNameRef>(value))));
    case kKvValueTypeCodeString:
        return Quoted(KvStringToStdUtf8(static_cast<KvStringRef>(value)));
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        return HexText(KvDataGetBytePtr(data), KvDataGetLength(data));
    }
    case kKvValueTypeCodeProperList: {
        KvProperListRef list = static_cast<KvProperListRef>(value);
        std::string text = "[";
        for (uint32_t i = 0; i < KvProperListGetLength(list); ++i)
            text += (i == 0 ? "" : ", ") + ValueText(KvProperListFetchElementAtIndex(list, i));
        return text + "]";
    }
    case kKvValueTypeCodeArray: {
        // Sorted by the keys' bytes: the array's own order is its hashing's.
        std::vector<std::pair<std::string, KvValueRef>> entries;
        // The cursor carries the iteration's state between calls and has to start at zero.
        uintptr_t cursor = 0;
        KvNameRef key = nullptr;
        KvValueRef element = nullptr;
        while (KvArrayIterate(static_cast<KvArrayRef>(value), cursor, key, element))
            entries.emplace_back(KvStringToStdUtf8(KvNameGetString(key)), element);
        // Sorting makes the dump repeatable: the same array gives the same text whatever order the
        // iteration yields.
        std::sort(entries.begin(), entries.end(),
                  [](const auto &left, const auto &right) { return left.first < right.first; });
        std::string text = "{";
        for (size_t i = 0; i < entries.size(); ++i)
            text += (i == 0 ? "" : ", ") + Quoted(entries[i].first) + ": " + ValueText(entries[i].second);
        return text + "}";
    }
    case kKvValueTypeCodeTypeInfo:
        return "typeinfo " + TypeInfoText(static_cast<KvTypeInfoRef>(value));
    default:
        return "null";
    }
}

std::string UnsignedList(const uint32_t *items, uint32_t count) {
    return Joined(count, [&](uint32_t i) { return std::to_string(items[i]); });
}

std::string NameList(const KvNameRef *names, uint32_t count) {
    return Joined(count, [&](uint32_t i) { return NameText(names[i]); });
}

// The numbers after the modes and after "returns" are type indices, not spelled-out types. Two
// parameters with names give, for example, "(in 2, out 5) returns 7 names (a, b)".
std::string SignatureText(const KvScriptHandlerType &type) {
    std::string text = Joined(type.parameterCount, [&](uint32_t i) {
        uint32_t mode = type.parameters[i].mode;
        return (mode < 3 ? std::string(kModeWords[mode]) : std::to_string(mode)) + " " +
               std::to_string(type.parameters[i].type);
    });
    text += " returns " + std::to_string(type.returnType);
    // The names part is left out when there are none, and its count is separate from the parameter
    // count, so the two lists can differ in length.
    if (type.parameterNameCount != 0)
        text += " names " + NameList(type.parameterNames, type.parameterNameCount);
    return text;
}

std::string TypeText(const KvScriptType *type) {
    // The pointer is to a common head, and the kind read from it decides which full record it is
    // cast to. A new kind needs its own case, because an unlisted one is read as a record type.
    switch (uint32_t(type->kind)) {
    case kKvScriptTypeKindDefined:
        return "defined " + std::to_string(reinterpret_cast<const KvScriptDefinedType *>(type)->index);
    case kKvScriptTypeKindForeign:
        return "foreign " + Quoted(KvStringToStdUtf8(reinterpret_cast<const KvScriptForeignType *>(type)->binding));
    case kKvScriptTypeKindOptional:
        return "optional " + std::to_string(reinterpret_cast<const KvScriptOptionalType *>(type)->type);
    case kKvScriptTypeKindHandler:
        return "handler " + SignatureText(*reinterpret_cast<const KvScriptHandlerType *>(type));
    case kKvScriptTypeKindForeignHandler:
        return "foreign_handler " + SignatureText(*reinterpret_cast<const KvScriptHandlerType *>(type));
    default: {
        auto record = reinterpret_cast<const KvScriptRecordType *>(type);
        return "record " + Joined(record->fieldCount, [&](uint32_t i) {
                   return NameText(record->fields[i].name) + " " + std::to_string(record->fields[i].type);
               });
    }
    }
}

std::string DefinitionText(const KvScriptDefinition *definition) {
    uint32_t kind = uint32_t(definition->kind);
    std::string text = kDefinitionWords[kind];
    // Captures text by reference and returns the kind's word with one number, such as "variable
    // 4". Cases with more fields append to that result.
    auto single = [&](uint32_t value) { return text + " " + std::to_string(value); };
    switch (kind) {
    case kKvScriptDefinitionKindExternal:
        return single(reinterpret_cast<const KvScriptExternalDefinition *>(definition)->index);
    case kKvScriptDefinitionKindType:
        return single(reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type);
    case kKvScriptDefinitionKindConstant:
        return single(reinterpret_cast<const KvScriptConstantDefinition *>(definition)->value);
    case kKvScriptDefinitionKindVariable:
        return single(reinterpret_cast<const KvScriptVariableDefinition *>(definition)->type);
    case kKvScriptDefinitionKindEvent:
        return single(reinterpret_cast<const KvScriptEventDefinition *>(definition)->type);
    case kKvScriptDefinitionKindHandler: {
        auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(definition);
        // A handler of type 3 with two locals reads "handler 3 locals (1, 2) names (a, b) code 0
        // 12", where the last pair is its start and finish address.
        text += " " + std::to_string(handler->type) + " locals " +
                UnsignedList(handler->localTypes, handler->localTypeCount) + " names " +
                NameList(handler->localNames, handler->localNameCount) + " code " +
                std::to_string(handler->startAddress) + " " + std::to_string(handler->finishAddress);
        // The value 1 has a word of its own. Other nonzero values print as a number so that
        // nothing is lost, and zero prints nothing.
        if (handler->attributes == 1)
            text += " unsafe";
        else if (handler->attributes != 0)
            text += " attributes " + std::to_string(handler->attributes);
        return text;
    }
    case kKvScriptDefinitionKindForeignHandler: {
        auto foreign = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition);
        return single(foreign->type) + " " + Quoted(KvStringToStdUtf8(foreign->binding));
    }
    case kKvScriptDefinitionKindProperty: {
        auto property = reinterpret_cast<const KvScriptPropertyDefinition *>(definition);
        return single(property->getter) + " " + std::to_string(property->setter);
    }
    case kKvScriptDefinitionKindSyntax: {
        auto syntax = reinterpret_cast<const KvScriptSyntaxDefinition *>(definition);
        // Each method is its handler's number followed by its own argument list, so lists nest:
        // "syntax 2 methods (5 (0, 1), 6 ())".
        return single(syntax->variableCount) + " methods " + Joined(syntax->methodCount, [&](uint32_t i) {
                   const KvScriptSyntaxMethod &method = syntax->methods[i];
                   return std::to_string(method.handler) + " " +
                          UnsignedList(method.arguments, method.argumentCount);
               });
    }
    // Kinds without a case above are read as a group, so a new kind has to be added before this
    // point.
    default: {
        auto group = reinterpret_cast<const KvScriptGroupDefinition *>(definition);
        return text + " " + UnsignedList(group->handlers, group->handlerCount);
    }
    }
}

// One instruction at the offset, printed only when writing it back gives
// the same bytes; anything else prints as raw bytes.
bool DecodeInstruction(const uint8_t *code, size_t size, size_t at, std::string &r_text, size_t &r_length) {
    // r_text and r_length are written only after every check has passed, so a false return leaves
    // them untouched and the caller can try the next byte.
    size_t next = at;
    uint8_t first = code[next++];
    // The low four bits are the opcode and the high four the operand count. The bytes 23 05 ac 02
    // are opcode 3 with two operands, 5 and 300, and a length of 4.
    uint32_t opcode = first & 0x0F;
    uint32_t count = first >> 4;
    if (count == 15) {
        if (next >= size)
            return false;
        // A count nibble of 15 means a further byte is added to it: f3 02 is opcode 3 with 17
        // operands. The largest count is therefore 15 + 255 = 270.
        count = 15u + code[next++];
    }
    std::vector<uint32_t> operands;
    for (uint32_t i = 0; i < count; ++i) {
        // Wider than an operand, since five groups of seven bits can carry 35 bits; the sum must
        // not wrap before the range check below.
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            // Shift 28 is the fifth byte, the last one a 32-bit operand can need. Running out of
            // code in the middle of an operand fails here as well.
            if (next >= size || shift > 28)
                return false;
            uint8_t byte = code[next++];
            // Groups come lowest first: ac 02 gives 0x2c, which is 44, plus 2 << 7, which is 256,
            // so 300.
            value |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        // A fifth byte of 0x10 sets bit 32 and is refused here instead of being cut down to 32
        // bits.
        if (value > UINT32_MAX)
            return false;
        operands.push_back(uint32_t(value));
    }
    // Encodes the decoded instruction afresh. An operand spelled with more bytes than the writer
    // uses gives a different length or content, so the comparison below sends it to raw bytes.
    KvModuleByteWriter again;
    if (count < 15) {
        again.Byte(uint8_t(opcode | count << 4));
    } else {
        again.Byte(uint8_t(0xF0 | opcode));
        again.Byte(uint8_t(count - 15));
    }
    for (uint32_t operand : operands)
        again.Varint(operand);
    if (again.Size() != next - at || std::memcmp(again.Get().data(), code + at, again.Size()) != 0)
        return false;
    const char *name = KvModuleOpcodeName(opcode);
    // An opcode without a name is still printed as an instruction, in the form "op N".
    r_text = name != nullptr ? name : "op " + std::to_string(opcode);
    for (uint32_t operand : operands)
        r_text += " " + std::to_string(operand);
    r_length = next - at;
    return true;
}

void DumpBytecode(const uint8_t *code, size_t size, std::string &x_text) {
    x_text += "  bytecode\n";
    size_t at = 0;
    // Start of the bytes that have not been printed yet; everything before it is already in
    // x_text.
    size_t rawStart = 0;
    auto flushRaw = [&](size_t end) {
        if (end > rawStart)
            x_text += "    bytes " + HexText(code + rawStart, end - rawStart) + "\n";
    };
    while (at < size) {
        std::string instruction;
        size_t length = 0;
        if (DecodeInstruction(code, size, at, instruction, length)) {
            // Pending raw bytes go out before the instruction, which keeps the lines in code
            // order. If offsets 4 and 5 fail and 6 decodes, this prints two bytes from rawStart 4;
            // with nothing pending it prints nothing.
            flushRaw(at);
            x_text += "    " + instruction + "\n";
            at += length;
            rawStart = at;
        } else {
            // Moves on by one byte and leaves rawStart where it is, so neighbouring failures
            // gather into one "bytes" line.
            ++at;
        }
    }
    // Writes out a raw run that reaches the end of the code, which no later instruction would
    // flush.
    flushRaw(size);
    x_text += "  end bytecode\n";
}

// Appends the tables in a fixed order. The number on a value, type, import or definition line is
// the entry's position in its table, so entries must not be skipped or reordered.
void DumpModule(const KvScriptModuleRecord &module, std::string &x_text) {
    const char *const kinds[] = {nullptr, nullptr, "library", "widget"};
    x_text += "module " + NameText(module.name);
    // Kind 0 prints nothing, 2 and 3 print their words, and others print as numbers: kind 1 passes
    // the range check but has a null entry, so it gives "kind 1".
    if (module.moduleKind != 0)
        x_text += " kind " + (module.moduleKind < 4 && kinds[module.moduleKind] != nullptr
                                  ? std::string(kinds[module.moduleKind])
                                  : std::to_string(module.moduleKind));
    x_text += "\n";
    for (uint32_t i = 0; i < module.dependencyCount; ++i)
        x_text += "  use " + NameText(module.dependencies[i].name) + " " +
                  std::to_string(module.dependencies[i].version) + "\n";
    for (uint32_t i = 0; i < module.valueCount; ++i)
        x_text += "  value " + std::to_string(i) + " = " + ValueText(module.values[i]) + "\n";
    for (uint32_t i = 0; i < module.typeCount; ++i)
        x_text += "  type " + std::to_string(i) + " = " + TypeText(module.types[i]) + "\n";
    for (uint32_t i = 0; i < module.exportedDefinitionCount; ++i)
        x_text += "  export " + ExportNameText(module.exportedDefinitions[i].name) + " = " +
                  std::to_string(module.exportedDefinitions[i].index) + "\n";
    for (uint32_t i = 0; i < module.importedDefinitionCount; ++i) {
        const KvScriptImportedDefinition &import = module.importedDefinitions[i];
        // The range check comes before the table lookup, so an out-of-range kind prints as its
        // number instead of indexing past the words.
        std::string kind = import.kind < kKvScriptDefinitionKindCount ? kDefinitionWords[import.kind]
                                                                        : std::to_string(import.kind);
        x_text += "  import " + std::to_string(i) + " = " + kind + " " + NameText(import.name) + " from " +
                  std::to_string(import.module) + "\n";
    }
    for (uint32_t i = 0; i < module.definitionCount; ++i)
        x_text += "  definition " + std::to_string(i) + " = " + DefinitionText(module.definitions[i]) + "\n";
    if (module.bytecodeSize != 0)
        DumpBytecode(module.bytecode, module.bytecodeSize, x_text);
    for (uint32_t i = 0; i < module.definitionNameCount; ++i)
        x_text += "  name " + std::to_string(i) + " = " + NameText(module.definitionNames[i]) + "\n";
    for (uint32_t i = 0; i < module.sourceFileCount; ++i)
        x_text += "  file " + std::to_string(i) + " = " + NameText(module.sourceFiles[i]) + "\n";
    for (uint32_t i = 0; i < module.positionCount; ++i)
        x_text += "  position " + std::to_string(module.positions[i].address) + " " +
                  std::to_string(module.positions[i].file) + " " + std::to_string(module.positions[i].line) + "\n";
    x_text += "end module\n";
}

bool DumpOne(KvStreamRef stream, std::string &x_text) {
    uint8_t header[4];
    if (!KvStreamRead(stream, header, sizeof header))
        return false;
    // The expected header is the one KvModuleAssembly starts with, so it goes without saying and
    // only a different one gets a line. memcmp is needed because the last byte is zero and would
    // end a string comparison early.
    if (std::memcmp(header, "OX\x02\x00", 4) != 0)
        x_text += "header " + HexText(header, 4) + "\n";
    KvScriptModuleRecord module = {};
    if (!KvPickleRead(stream, &kKvScriptModuleRecordSchema, &module)) {
        // A failed read may come without a pending error. Raising one here means the caller finds
        // a reason behind the false return.
        if (!KvErrorIsPending())
            KvErrorThrowGeneric(KvSTR("error reading module"));
        return false;
    }
    DumpModule(module, x_text);
    // The record can go now because DumpModule has copied what it needs into x_text.
    KvPickleRelease(&kKvScriptModuleRecordSchema, &module);
    return true;
}

} // namespace

bool KvModuleDump(const uint8_t *bytes, size_t count, std::string &r_text) {
    KvAutoStream stream;
    if (!KvMemoryInputStreamCreate(bytes, count, stream.OutRef()))
        return false;
    // The input may hold several modules back to back: each pass reads one header and record, and
    // the stream's position carries over. Empty input succeeds and adds no text.
    for (;;) {
        size_t available = 0;
        if (!KvStreamGetAvailableForRead(stream, available))
            return false;
        if (available == 0)
            return true;
        // Text is appended as it goes, so after a failure r_text still holds the modules dumped
        // before it.
        if (!DumpOne(stream, r_text))
            return false;
    }
}
