// The messages between a script host and its parent: a 32-bit length, then
// a kind byte and its fields (32-bit numbers, counted byte strings). Both
// sides bound what they read by the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

enum KvScriptHostMessage : uint8_t {
    // To the host.
    kKvScriptHostCheck = 1,  // script
    kKvScriptHostDefine = 2, // name, function id
    kKvScriptHostRun = 3,    // script
    kKvScriptHostCall = 4,   // name, count, arguments
    kKvScriptHostGlobal = 5, // name
    kKvScriptHostAnswer = 6, // defined byte, text
    // From the host.
    kKvScriptHostDone = 10,     // ok byte, defined byte, text
    kKvScriptHostCallback = 11, // function id, count, arguments
};

// Frames past this are refused by both sides.
constexpr uint32_t kKvScriptHostMaxFrame = 64u << 20;

class KvScriptHostWriter {
public:
    explicit KvScriptHostWriter(KvScriptHostMessage kind) : m_frame(4, '\0') { m_frame.push_back(char(kind)); }
    KvScriptHostWriter &byte(uint8_t value) {
        m_frame.push_back(char(value));
        return *this;
    }
    KvScriptHostWriter &number(uint32_t value) {
        m_frame.append(reinterpret_cast<const char *>(&value), 4);
        return *this;
    }
    KvScriptHostWriter &text(const std::string &value) {
        number(uint32_t(value.size()));
        m_frame.append(value);
        return *this;
    }
    // The frame with its length in front.
    const std::string &frame() {
        uint32_t length = uint32_t(m_frame.size() - 4);
        std::memcpy(&m_frame[0], &length, 4);
        return m_frame;
    }

private:
    std::string m_frame;
};

class KvScriptHostReader {
public:
    explicit KvScriptHostReader(const std::string &body) : m_body(body) {}
    bool byte(uint8_t &r_value) {
        if (m_position >= m_body.size())
            return false;
        r_value = uint8_t(m_body[m_position++]);
        return true;
    }
    bool number(uint32_t &r_value) {
        if (m_body.size() - m_position < 4)
            return false;
        std::memcpy(&r_value, m_body.data() + m_position, 4);
        m_position += 4;
        return true;
    }
    bool text(std::string &r_value) {
        uint32_t length;
        if (!number(length) || m_body.size() - m_position < length)
            return false;
        r_value.assign(m_body, m_position, length);
        m_position += length;
        return true;
    }

private:
    const std::string &m_body;
    size_t m_position = 0;
};
