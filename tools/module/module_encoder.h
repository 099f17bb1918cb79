// The toolchain's own byte encoder for module files: varints, strings as
// the bytes given, tagged values and typeinfos. Unlike the pickle writer it
// writes any tag and any bytes, so that refused files can be made too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A value of the text form, before it is encoded.
struct KvModuleTextValue {
    enum class Kind { Null, True, False, Integer, Real, Name, String, Data, List, Array, TypeInfo };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;                 // name, string, data; a typeinfo's name
    std::vector<KvModuleTextValue> items; // list elements; a typeinfo's inner types (return last)
    std::vector<std::string> keys;     // array keys, beside items
    uint8_t typeTag = 0;               // typeinfo: its pickle tag
    std::vector<uint8_t> modes;        // handler typeinfo: one mode byte per parameter
    bool longReal = false;             // real: always the 8-byte form, even for 0, 1 and -1
};

class KvModuleByteWriter {
public:
    void Byte(uint8_t byte) { m_bytes.push_back(byte); }
    void Bytes(const std::string &bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void Varint(uint32_t value);
    void String(const std::string &bytes); // varint length, then the bytes
    void Value(const KvModuleTextValue &value);
    void Append(const std::vector<uint8_t> &bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> &Get() { return m_bytes; }
    const std::vector<uint8_t> &Get() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    void TypeInfo(const KvModuleTextValue &value);
    std::vector<uint8_t> m_bytes;
};

// The pickle tags of tagged typeinfos.
enum : uint8_t {
    kKvModuleTypeTagAlias = 17,
    kKvModuleTypeTagNamed = 18,
    kKvModuleTypeTagOptional = 19,
    kKvModuleTypeTagAny = 20,
    kKvModuleTypeTagRecord = 29,
    kKvModuleTypeTagHandler = 30,
    kKvModuleTypeTagError = 31,
};
// Builtin typeinfo words in tag order from 20 (any) to 28 (list), then
// record (29) and error (31), which read as no typeinfo.
const char *KvModuleBuiltinTypeWord(uint8_t tag);
