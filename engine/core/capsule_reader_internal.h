// The capsule reader's state, shared by the reader and the handle that
// streams a section's body to its callback.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "engine/core/capsule_reader.h"
#include "foundation/kv_md5.h"

enum : uint32_t { kKvCapsuleInputBufferSize = 4096 };

// One queued input: borrowed memory, or a file read through its handle.
struct KvCapsuleInputBlock {
    KvCapsuleInputBlock *next = nullptr;
    const uint8_t *bytes = nullptr;
    KvIoHandle *handle = nullptr;
    bool borrowed = false;
    uint64_t position = 0;
    uint64_t remaining = 0;
};

struct KvCapsuleReader {
    KvCapsuleCallback callback = nullptr;
    void *context = nullptr;

    KvCapsuleInputBlock *queueHead = nullptr;
    KvCapsuleInputBlock *queueTail = nullptr;
    uint64_t queued = 0;
    bool complete = false;
    bool inputFailed = false;

    z_stream stream = {};
    bool streamReady = false;
    bool ended = false;
    uint8_t input[kKvCapsuleInputBufferSize];

    // Inflated bytes not yet consumed lie between outputStart and outputEnd.
    uint8_t *output = nullptr;
    uint64_t outputCapacity = 0;
    uint64_t outputStart = 0;
    uint64_t outputEnd = 0;

    // Covers exactly the inflated bytes consumed so far; digest is its value
    // at the end of the last completed section.
    KvMd5Context md5;
    uint8_t digest[kKvCapsuleDigestSize];

    bool blocked = false;
    bool failed = false;
};

enum class KvCapsuleBuffered { kAvailable, kShort, kFailed };

// Inflates up to capacity bytes into destination, refilling the input as
// needed; false on damaged data or unreadable input. Fewer bytes than asked
// means the input (or the stream) has run out.
bool KvCapsuleInflate(KvCapsuleReader &reader, uint8_t *destination, uint64_t capacity, uint64_t &r_produced);
// Drops count buffered bytes from the front, adding them to the digest.
void KvCapsuleConsumeBuffered(KvCapsuleReader &reader, const uint8_t *bytes, uint64_t count);

// A section's body in complete mode: buffered bytes first, then inflated
// straight into the caller's memory. Every byte taken from the stream goes
// to the digest once, in order.
class KvCapsuleSectionHandle : public KvIoHandle {
public:
    KvCapsuleSectionHandle(KvCapsuleReader &reader, uint32_t length);

    // Consumes the rest of the body and its padding.
    bool skipToPaddedEnd();

    void close() override;
    bool isExhausted() override;
    bool read(void *buffer, uint32_t count, uint32_t &r_read) override;
    bool write(const void *buffer, uint32_t count) override;
    bool seek(int64_t offset, int32_t whence) override;
    bool truncate() override;
    bool sync() override;
    bool flush() override;
    bool putBack(char character) override;
    int64_t tell() override;
    void *getNativeHandle() override;
    int64_t getFileSize() override;
    bool takeBuffer(void *&r_buffer, size_t &r_length) override;

private:
    // Takes count bytes of the section from the stream.
    bool take(uint8_t *destination, uint64_t count);
    bool discard(uint64_t count);
    bool seekForwardTo(uint64_t position);

    KvCapsuleReader &m_reader;
    uint32_t m_length;
    // Bytes of the section (body and padding) taken from the stream.
    uint64_t m_taken = 0;
    bool m_putBack = false;
    bool m_canPutBack = false;
    uint8_t m_lastByte = 0;
    bool m_exhausted = false;
};
