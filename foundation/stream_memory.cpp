// Memory streams: reading borrowed bytes, and collecting written bytes.
#include <cstdlib>
#include <cstring>

#include "foundation/kv_stream.h"
#include "foundation/stream_internal.h"

namespace {

// Implements two kinds of stream by filling callback tables whose functions find their state in
// the stream's extra bytes. An input stream moves a position over bytes it does not own, so those
// bytes must outlive it. An output stream appends to a growing heap buffer until the finisher
// hands that buffer to its caller. Other readers can bypass the callbacks through the peek,
// advance and cursor functions, which share the same position.
struct MemoryInputState {
    const uint8_t *bytes;
    uint64_t length;
    uint64_t position;
    uint64_t mark;
};

struct MemoryOutputState {
    uint8_t *buffer; // malloc'd, so that the finisher's caller frees it with free
    uint64_t length;
    uint64_t capacity;
};

constexpr uint64_t kOutputGrowthStep = 65536;
// The largest value a signed 64-bit offset can hold, 2^63 - 1; InputSeek refuses anything above
// it.
constexpr uint64_t kLargestSeekPosition = (uint64_t(1) << 63) - 1;

MemoryInputState &InputState(KvStreamRef stream) {
    return *static_cast<MemoryInputState *>(KvStreamGetExtraBytesPtr(stream));
}

MemoryOutputState &OutputState(KvStreamRef stream) {
    return *static_cast<MemoryOutputState *>(KvStreamGetExtraBytesPtr(stream));
}

// Seeking may leave position beyond length, where a plain subtraction would wrap to a huge count.
// With length 10, position 4 gives 6 and position 12 gives 0.
uint64_t InputRemaining(const MemoryInputState &state) {
    return state.position < state.length ? state.length - state.position : 0;
}

void InputDestroy(KvStreamRef) {}

bool InputIsFinished(KvStreamRef stream, bool &r_finished) {
    const MemoryInputState &state = InputState(stream);
    r_finished = state.position == state.length;
    return true;
}

bool InputGetAvailableForRead(KvStreamRef stream, size_t &r_available) {
    r_available = InputRemaining(InputState(stream));
    return true;
}

bool InputRead(KvStreamRef stream, void *r_buffer, size_t count) {
    MemoryInputState &state = InputState(stream);
    // A short read fails whole: nothing is copied and the position stays, so the caller may still
    // read a smaller count.
    if (InputRemaining(state) < count)
        return false;
    // A zero count may come with null pointers, which memcpy must not be given even for zero
    // bytes.
    if (count != 0)
        std::memcpy(r_buffer, state.bytes + state.position, count);
    state.position += count;
    return true;
}

bool InputSkip(KvStreamRef stream, size_t count) {
    MemoryInputState &state = InputState(stream);
    if (InputRemaining(state) < count)
        return false;
    state.position += count;
    return true;
}

// The limit is ignored because the bytes stay in memory, so a reset can go back over any distance.
// There is a single mark, and a new one replaces it.
bool InputMark(KvStreamRef stream, size_t) {
    MemoryInputState &state = InputState(stream);
    state.mark = state.position;
    return true;
}

bool InputReset(KvStreamRef stream) {
    MemoryInputState &state = InputState(stream);
    state.position = state.mark;
    return true;
}

bool InputTell(KvStreamRef stream, size_t &r_position) {
    r_position = InputState(stream).position;
    return true;
}

// The position is not compared with length: seeking past the end succeeds, and later reads of one
// or more bytes then fail through InputRemaining.
bool InputSeek(KvStreamRef stream, size_t position) {
    if (position > kLargestSeekPosition)
        return false;
    InputState(stream).position = position;
    return true;
}

const KvStreamCallbacks kMemoryInputCallbacks = {
    InputDestroy, InputIsFinished, InputGetAvailableForRead, InputRead, nullptr, nullptr,
    InputSkip,    InputMark,       InputReset,               InputTell, InputSeek,
};

void OutputDestroy(KvStreamRef stream) {
    // After a finish the buffer is null and free does nothing, so the block given to the
    // finisher's caller is not freed twice.
    std::free(OutputState(stream).buffer);
}

bool OutputIsFinished(KvStreamRef, bool &r_finished) {
    r_finished = false;
    return true;
}

bool OutputGetAvailableForWrite(KvStreamRef, size_t &r_available) {
    r_available = SIZE_MAX;
    return true;
}

bool OutputWrite(KvStreamRef stream, const void *bytes, size_t count) {
    MemoryOutputState &state = OutputState(stream);
    if (state.capacity - state.length < count) {
        // Keeps the sum in the rounding below from wrapping to a small capacity, which the copy
        // would then overrun.
        if (count > UINT64_MAX - kOutputGrowthStep - state.length)
            return false;
        // The next multiple of the step strictly above the new length.
        uint64_t capacity = (state.length + count + kOutputGrowthStep) & ~(kOutputGrowthStep - 1);
        // The first write passes a null buffer, which realloc treats as malloc. The result goes
        // into a separate variable so that on failure the old buffer and its text remain in the
        // state.
        void *grown = std::realloc(state.buffer, capacity);
        if (grown == nullptr)
            return false;
        state.buffer = static_cast<uint8_t *>(grown);
        state.capacity = capacity;
    }
    if (count != 0)
        std::memcpy(state.buffer + state.length, bytes, count);
    state.length += count;
    return true;
}

const KvStreamCallbacks kMemoryOutputCallbacks = {
    OutputDestroy, OutputIsFinished, nullptr, nullptr, OutputGetAvailableForWrite, OutputWrite,
    nullptr,       nullptr,          nullptr, nullptr, nullptr,
};

} // namespace

KV_API bool KvMemoryInputStreamCreate(const void *bytes, size_t length, KvStreamRef &r_stream) {
    KvStreamRef stream = nullptr;
    if (!KvStreamCreate(&kMemoryInputCallbacks, sizeof(MemoryInputState), stream))
        return false;
    // Position and mark are not set here, so reading from byte 0 depends on the extra bytes being
    // zero when the stream is created.
    MemoryInputState &state = InputState(stream);
    state.bytes = static_cast<const uint8_t *>(bytes);
    state.length = length;
    r_stream = stream;
    return true;
}

const uint8_t *KvStreamPeekMemory(KvStreamRef stream, size_t &r_remaining) {
    r_remaining = 0;
    // The address of the callback table identifies the kind of stream; only with this table do the
    // extra bytes hold a MemoryInputState.
    if (KvStreamGetCallbacks(stream) != &kMemoryInputCallbacks)
        return nullptr;
    const MemoryInputState &state = InputState(stream);
    r_remaining = size_t(InputRemaining(state));
    // Clamped to the end, so a position past length yields a one-past-the-end pointer along with a
    // remainder of 0.
    return state.bytes + (state.position < state.length ? state.position : state.length);
}

// Checks neither the kind of stream nor the count: call it only after a successful peek and with
// at most the remaining count that peek gave.
void KvStreamAdvanceMemory(KvStreamRef stream, size_t count) {
    InputState(stream).position += count;
}

KvStreamMemoryCursor KvStreamGetMemoryCursor(KvStreamRef stream) {
    if (KvStreamGetCallbacks(stream) != &kMemoryInputCallbacks)
        return {nullptr, 0, nullptr};
    MemoryInputState &state = InputState(stream);
    // The position pointer leads into the stream's own state, so it must not be used after the
    // stream is destroyed, and moving it moves every other reader of the stream.
    return {state.bytes, state.length, &state.position};
}

KV_API bool KvMemoryOutputStreamCreate(KvStreamRef &r_stream) {
    return KvStreamCreate(&kMemoryOutputCallbacks, sizeof(MemoryOutputState), r_stream);
}

KV_API bool KvMemoryOutputStreamFinish(KvStreamRef stream, void *&r_buffer, size_t &r_length) {
    MemoryOutputState &state = OutputState(stream);
    uint8_t *buffer = state.buffer;
    if (buffer != nullptr && state.length != state.capacity) {
        // A failed trim keeps the larger block, which frees just the same.
        void *trimmed = std::realloc(buffer, state.length != 0 ? state.length : 1);
        if (trimmed != nullptr)
            buffer = static_cast<uint8_t *>(trimmed);
    }
    r_buffer = buffer;
    r_length = state.length;
    // Gives up ownership of the buffer and leaves an empty state, so the stream may be written and
    // finished again. A stream with nothing written yields a null buffer and length 0.
    state = MemoryOutputState{};
    return true;
}
