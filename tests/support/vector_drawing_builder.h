// Writes vector drawing programs for tests: floats go to the operand
// array, opcodes and byte arguments to the opcode stream, and the
// container is assembled around them (fields may be spoilt afterwards).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct VectorDrawingBuilder {
    float width = 10, height = 10;
    std::vector<float> operands;
    std::vector<uint8_t> opcodes;

    VectorDrawingBuilder &op(std::initializer_list<int> bytes) {
        for (int byte : bytes)
            opcodes.push_back(uint8_t(byte));
        return *this;
    }
    VectorDrawingBuilder &floats(std::initializer_list<float> values) {
        operands.insert(operands.end(), values);
        return *this;
    }
    // Below 64 one byte; above, six bits a byte, 0x40 on all but the last.
    VectorDrawingBuilder &count(uint32_t n) {
        std::vector<uint8_t> groups;
        do {
            groups.insert(groups.begin(), uint8_t(n & 0x3F));
            n >>= 6;
        } while (n != 0);
        for (size_t i = 0; i + 1 < groups.size(); i++)
            groups[i] |= 0x40;
        opcodes.insert(opcodes.end(), groups.begin(), groups.end());
        return *this;
    }
    // Paint kind 1 for the fill (opcode 2) or the stroke (opcode 5).
    VectorDrawingBuilder &solid(int opcode, float red, float green, float blue, float alpha = 1) {
        return op({opcode, 1}).floats({red, green, blue, alpha});
    }
    VectorDrawingBuilder &rect(float x, float y, float w, float h) { return op({13}).floats({x, y, w, h}); }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = {'O', 'X', 'D', 0};
        put(out, width);
        put(out, height);
        put(out, uint32_t(operands.size()));
        for (float f : operands)
            put(out, f);
        put(out, uint32_t(opcodes.size()));
        out.insert(out.end(), opcodes.begin(), opcodes.end());
        return out;
    }

private:
    template <typename T> static void put(std::vector<uint8_t> &out, T value) {
        uint8_t raw[4];
        memcpy(raw, &value, 4);
        out.insert(out.end(), raw, raw + 4);
    }
};
