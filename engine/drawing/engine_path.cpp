// The engine path record.
#include "engine/drawing/engine_path.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Builds, counts and frees paths that live in one malloc block. The number of coordinates is not
// stored: it follows from the commands through the points each one consumes, so building from data
// and counting both rely on this function. A new path starts with one reference, and the release
// that drops the last one frees the block.
uint32_t KvPathCommandPointCount(uint8_t command) {
    switch (command) {
    case kKvPathCommandMoveTo:
    case kKvPathCommandLineTo:
        return 1;
    case kKvPathCommandCubicTo:
        return 3;
    case kKvPathCommandQuadraticTo:
        return 2;
    default:
        return 0;
    }
}

KvPath *KvPath::retain() {
    referenceCount++;
    return this;
}

void KvPath::release() {
    // Both arrays lie in the same block as the header, so one free covers them.
    if (--referenceCount == 0)
        std::free(this);
}

void KvPath::countCommandsAndPoints(uint32_t &r_commands, uint32_t &r_points) const {
    uint32_t commandCount = 0, pointCount = 0;
    while (commands[commandCount] != kKvPathCommandEnd)
        pointCount += KvPathCommandPointCount(commands[commandCount++]);
    // The end command is counted too: move, line, end gives 3 commands and 2 points.
    r_commands = commandCount + 1;
    r_points = pointCount;
}

KvPath *KvPathAllocate(uint32_t commandCount, uint32_t pointCount) {
    // Header, command bytes rounded up to the coordinates' alignment, then
    // the coordinates.
    size_t commandBytes = (size_t(commandCount) + 3) & ~size_t(3);
    // Five command bytes take up 8, which keeps the coordinates behind them aligned.
    size_t size = sizeof(KvPath) + commandBytes + size_t(pointCount) * 2 * sizeof(int32_t);
    void *memory = std::malloc(size);
    if (memory == nullptr)
        return nullptr;
    KvPath *path = new (memory) KvPath;
    path->referenceCount = 1;
    path->commands = reinterpret_cast<uint8_t *>(path + 1);
    path->coordinates = reinterpret_cast<int32_t *>(path->commands + commandBytes);
    return path;
}

KvPath *KvPathCreateWithData(uint32_t commandCount, const uint8_t *commands, uint32_t valueCount,
                             const int32_t *values) {
    // Only the commands before the first end count, and they must not ask
    // for more points than the values hold.
    uint32_t used = 0, needed = 0;
    while (used < commandCount && commands[used] != kKvPathCommandEnd)
        needed += KvPathCommandPointCount(commands[used++]);
    // Two values make a point, so an odd last value is ignored: 5 values serve 2 points.
    if (needed > valueCount / 2)
        return nullptr;
    commandCount = used;
    uint32_t total = commandCount + 1;
    KvPath *path = KvPathAllocate(total, needed);
    if (path == nullptr)
        return nullptr;
    // With nothing to copy the source pointer may be null, so memcpy is skipped.
    if (commandCount > 0)
        std::memcpy(path->commands, commands, commandCount);
    path->commands[total - 1] = kKvPathCommandEnd;
    if (needed > 0)
        std::memcpy(path->coordinates, values, size_t(needed) * 2 * sizeof(int32_t));
    return path;
}
