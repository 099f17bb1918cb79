// Stream values over C runtime streams: file streams and the process's
// standard input, output and error.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/kv_memory.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_value.h"
#include "foundation/system_internal.h"
#include "foundation/system_platform.h"

namespace {

// The last transfer, so that the stream is repositioned when an update
// stream turns from writing to reading or back, as the C runtime requires.
enum Direction : uint8_t { kDirectionNone, kDirectionRead, kDirectionWrite };

// Adapts C runtime streams to the engine's stream values through a table of callbacks, with this
// state held in each value's extra bytes. Reads and writes pass through TurnTo, which keeps the
// recorded direction in step with the C stream, then loop until the full count is moved or an
// error is thrown. The three standard streams are made on first request and cached until
// StandardStreamsRelease.
struct StdioState {
    FILE *file;
    Direction direction;
};

StdioState &State(KvStreamRef stream) {
    return *static_cast<StdioState *>(KvStreamGetExtraBytesPtr(stream));
}

// Seeking by zero keeps the position but meets the C runtime's rule for changing direction. The
// first transfer and repeats in the same direction need no seek.
void TurnTo(StdioState &state, Direction direction) {
    if (state.direction != kDirectionNone && state.direction != direction)
        fseeko(state.file, 0, SEEK_CUR);
    state.direction = direction;
}

void StdioDestroy(KvStreamRef stream) {
    StdioState &state = State(stream);
    if (state.file != nullptr)
        fclose(state.file);
    state.file = nullptr;
}

// The end-of-file flag is set by a read that runs into the end, so a stream standing exactly at
// its end is not finished until a read has asked for more.
bool StdioIsFinished(KvStreamRef stream, bool &r_finished) {
    r_finished = feof(State(stream).file) != 0;
    return true;
}

bool StdioReadInto(StdioState &state, uint8_t *buffer, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        errno = 0;
        filled += fread(buffer + filled, 1, count - filled, state.file);
        if (filled == count)
            break;
        if (ferror(state.file)) {
            // The number is saved before any other call can change errno. After an interruption
            // the loop resumes at filled, so bytes already received are kept.
            int error_number = errno;
            clearerr(state.file);
            if (error_number == EINTR)
                continue;
            return kv_system_shared::ThrowStreamError("Failed to read from stream: %{description}", error_number);
        }
        // A short read without an error is the end of the file.
        return kv_system_shared::ThrowStreamEndOfFile();
    }
    return true;
}

bool StdioRead(KvStreamRef stream, void *r_buffer, size_t count) {
    StdioState &state = State(stream);
    TurnTo(state, kDirectionRead);
    // The caller's buffer is filled only once every byte has arrived.
    uint8_t small[256];
    // Up to 256 bytes are staged on the stack; larger reads allocate a block, freed below on both
    // outcomes.
    uint8_t *scratch = small;
    if (count > sizeof small) {
        void *block = nullptr;
        if (!KvMemoryAllocate(count, &block))
            return false;
        scratch = static_cast<uint8_t *>(block);
    }
    bool ok = StdioReadInto(state, scratch, count);
    // A failed read leaves the caller's buffer untouched, but the bytes already taken from the C
    // stream are not put back.
    if (ok)
        memcpy(r_buffer, scratch, count);
    if (scratch != small)
        KvMemoryDeallocate(scratch);
    return ok;
}

bool StdioWrite(KvStreamRef stream, const void *bytes, size_t count) {
    StdioState &state = State(stream);
    TurnTo(state, kDirectionWrite);
    const uint8_t *next = static_cast<const uint8_t *>(bytes);
    size_t written = 0;
    while (written < count) {
        errno = 0;
        written += fwrite(next + written, 1, count - written, state.file);
        if (written == count)
            break;
        int error_number = errno;
        bool failed = ferror(state.file) != 0;
        clearerr(state.file);
        if (failed && error_number == EINTR)
            continue;
        // A short write that left errno at zero is reported as EIO, so the error carries a real
        // description.
        return kv_system_shared::ThrowStreamError("Failed to write to stream: %{description}",
                                                  error_number != 0 ? error_number : EIO);
    }
    return true;
}

bool StdioTell(KvStreamRef stream, size_t &r_position) {
    off_t position = ftello(State(stream).file);
    if (position < 0)
        return kv_system_shared::ThrowStreamError("Failed to get position in stream: %{description}", errno);
    r_position = size_t(position);
    return true;
}

bool StdioSeek(KvStreamRef stream, size_t position) {
    StdioState &state = State(stream);
    const char kSeekFailed[] = "Failed to seek in stream: %{description}";
    // Larger positions would turn negative in the signed offset type.
    if (position > size_t(INT64_MAX))
        return kv_system_shared::ThrowStreamError(kSeekFailed, EINVAL);
    if (fseeko(state.file, off_t(position), SEEK_SET) != 0)
        return kv_system_shared::ThrowStreamError(kSeekFailed, errno);
    // A successful seek itself allows either direction next, so TurnTo need not seek again.
    state.direction = kDirectionNone;
    return true;
}

const KvStreamCallbacks kStdioStreamCallbacks = {
    StdioDestroy, StdioIsFinished, nullptr, StdioRead, nullptr, StdioWrite, nullptr, nullptr, nullptr,
    StdioTell,    StdioSeek,
};

// The cached standard streams, each with the C stream it was made over.
struct StandardStream {
    KvStreamRef value;
    // Compared with the current C stream, so that a reassigned stdout, stdin or stderr gets a new
    // value.
    FILE *file;
};
StandardStream s_standard_output;
StandardStream s_standard_input;
StandardStream s_standard_error;

bool StandardStreamGet(StandardStream &cached, FILE *current, KvStreamRef &r_stream) {
    if (cached.value == nullptr || cached.file != current) {
        setvbuf(current, nullptr, _IONBF, 0);
        KvValueRelease(cached.value);
        // Emptied before the new value is made, so a failure leaves no pointer to a released one.
        cached.value = nullptr;
        KvStreamRef made = nullptr;
        if (!kv_system_shared::StdioStreamCreate(current, made))
            return false;
        cached.value = made;
        cached.file = current;
    }
    // The cache keeps its own reference and the caller receives another to release.
    r_stream = static_cast<KvStreamRef>(KvValueRetain(cached.value));
    return true;
}

void StandardStreamRelease(StandardStream &cached) {
    KvValueRelease(cached.value);
    cached = StandardStream{nullptr, nullptr};
}

} // namespace

namespace kv_system_shared {

// Ownership of the C stream passes only on success; after a failure the caller still has to close
// it.
bool StdioStreamCreate(FILE *file, KvStreamRef &r_stream) {
    KvStreamRef stream = nullptr;
    if (!KvStreamCreate(&kStdioStreamCallbacks, sizeof(StdioState), stream))
        return false;
    State(stream) = StdioState{file, kDirectionNone};
    r_stream = stream;
    return true;
}

// Overwrites the pointers without releasing them, so it belongs before the first stream is cached.
void StandardStreamsClear() {
    s_standard_output = StandardStream{nullptr, nullptr};
    s_standard_input = StandardStream{nullptr, nullptr};
    s_standard_error = StandardStream{nullptr, nullptr};
}

// If the cache holds the last reference to a value, destroying it also closes the process's C
// stream.
void StandardStreamsRelease() {
    StandardStreamRelease(s_standard_output);
    StandardStreamRelease(s_standard_input);
    StandardStreamRelease(s_standard_error);
}

} // namespace kv_system_shared

bool KvSStreamGetStandardOutput(KvStreamRef &r_stream) {
    return StandardStreamGet(s_standard_output, stdout, r_stream);
}

bool KvSStreamGetStandardInput(KvStreamRef &r_stream) {
    return StandardStreamGet(s_standard_input, stdin, r_stream);
}

bool KvSStreamGetStandardError(KvStreamRef &r_stream) {
    return StandardStreamGet(s_standard_error, stderr, r_stream);
}
