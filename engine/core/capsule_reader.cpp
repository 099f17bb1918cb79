/*
 * Inflates a raw deflate stream made of sections and hands each one's type, length and body to a
 * callback, together with the MD5 of all uncompressed bytes before it. Fill calls only queue
 * blocks of memory or file; processing pulls them through the input buffer and the inflater into
 * an output buffer where headers are read. Until the last block is queued, a section is delivered
 * only when wholly buffered; after that, bodies are streamed. A reader is created, filled and
 * processed as often as needed, then destroyed, and a failure is final.
 */
#include "engine/core/capsule_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/capsule_reader_internal.h"

namespace {

// The output buffer grows in steps of this size: a need for 5000 bytes allocates 8192.
enum : uint32_t { kOutputGrowth = 4096 };

// Raw deflate cannot expand a byte of input to more than this many bytes of
// output; a section claiming more than the rest of the input could ever give
// is damaged, and is refused before anyone allocates for it.
constexpr uint64_t kMaximumInflateRatio = 1032;
// The inflater can still hold output when no input is left, so the estimate must not fall to zero
// with the input.
constexpr uint64_t kInflateSlack = 65536;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
uint64_t PaddedToFour(uint64_t count) {
    return (count + 3) & ~uint64_t(3);
}

uint32_t ReadBigEndian32(const uint8_t *bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Closes the file handle of a file block. Memory blocks are borrowed, and their bytes stay with
// the caller.
void FreeBlock(KvCapsuleInputBlock *block) {
    if (!block->borrowed && block->handle != nullptr)
        KvIoHandleClose(block->handle);
    delete block;
}

// Takes ownership of the block. Empty ones are freed at once, so every queued block has bytes
// left, but isLast still counts: an empty fill can end the input.
bool QueueBlock(KvCapsuleReader &reader, KvCapsuleInputBlock *block, bool isLast) {
    if (block->remaining == 0) {
        FreeBlock(block);
    } else {
        if (reader.queueTail != nullptr)
            reader.queueTail->next = block;
        else
            reader.queueHead = block;
        reader.queueTail = block;
        reader.queued += block->remaining;
    }
    reader.complete = isLast;
    return true;
}

// Takes count bytes from the front of the queue.
bool TakeInput(KvCapsuleReader &reader, uint8_t *destination, uint64_t count) {
    // The count must not exceed reader.queued, or the queue would run out within the loop;
    // RefillInput keeps to that.
    while (count != 0) {
        KvCapsuleInputBlock *block = reader.queueHead;
        uint64_t take = std::min(count, block->remaining);
        if (block->bytes != nullptr) {
            memcpy(destination, block->bytes + block->position, take);
        } else {
            uint32_t read = 0;
            // The block tracks its own position, so each read seeks first. A short read counts as
            // failure, since the size was taken when the file was queued.
            if (!block->handle->seek(int64_t(block->position), kKvSeekFromStart) ||
                !block->handle->read(destination, uint32_t(take), read) || read != take)
                return false;
        }
        block->position += take;
        block->remaining -= take;
        // Keeps queued equal to the sum of what remains in all blocks.
        reader.queued -= take;
        destination += take;
        count -= take;
        if (block->remaining == 0) {
            reader.queueHead = block->next;
            if (reader.queueHead == nullptr)
                reader.queueTail = nullptr;
            FreeBlock(block);
        }
    }
    return true;
}

// Fills the empty input buffer with whole four-byte units; false when none is
// queued or the input cannot be read (then inputFailed is set).
bool RefillInput(KvCapsuleReader &reader) {
    // With 10 bytes queued, 8 are taken and 2 wait for the next fill. A remainder after the last
    // fill is left for EndedCleanly to find.
    uint64_t count = std::min<uint64_t>(kKvCapsuleInputBufferSize, reader.queued & ~uint64_t(3));
    if (count == 0)
        return false;
    if (!TakeInput(reader, reader.input, count)) {
        reader.inputFailed = true;
        return false;
    }
    reader.stream.next_in = reader.input;
    reader.stream.avail_in = uInt(count);
    return true;
}

// Makes at least count unread bytes available. It may move or reallocate the buffer, so pointers
// into it from before the call must be worked out again. A short result means the inflater has
// nothing more to give for now.
KvCapsuleBuffered EnsureBuffered(KvCapsuleReader &reader, uint64_t count) {
    while (reader.outputEnd - reader.outputStart < count) {
        if (reader.outputStart != 0) {
            memmove(reader.output, reader.output + reader.outputStart, reader.outputEnd - reader.outputStart);
            reader.outputEnd -= reader.outputStart;
            reader.outputStart = 0;
        }
        if (reader.outputCapacity < count) {
            uint64_t capacity = (count + kOutputGrowth - 1) / kOutputGrowth * kOutputGrowth;
            void *grown = realloc(reader.output, capacity);
            if (grown == nullptr)
                return KvCapsuleBuffered::kFailed;
            reader.output = static_cast<uint8_t *>(grown);
            reader.outputCapacity = capacity;
        }
        // Offers all free space, so more than count bytes may end up buffered; later calls use
        // them first.
        uint64_t produced = 0;
        if (!KvCapsuleInflate(reader, reader.output + reader.outputEnd, reader.outputCapacity - reader.outputEnd,
                              produced))
            return KvCapsuleBuffered::kFailed;
        if (produced == 0)
            return KvCapsuleBuffered::kShort;
        reader.outputEnd += produced;
    }
    return KvCapsuleBuffered::kAvailable;
}

// Everything the rest of the input could inflate to, with what is buffered.
uint64_t MostBytesAvailable(const KvCapsuleReader &reader) {
    // With nothing buffered and 100 bytes of input left, this gives 103200 + 65536 = 168736.
    uint64_t input = reader.stream.avail_in + reader.queued;
    return reader.outputEnd - reader.outputStart + input * kMaximumInflateRatio + kInflateSlack;
}

void TakeDigestSnapshot(KvCapsuleReader &reader) {
    // Finishing a digest ends its context, so it is done on a copy and the running one goes on.
    KvMd5Context snapshot = reader.md5;
    KvMd5Final(snapshot, reader.digest);
}

// kWait means no more can be done with the input at hand; at the end of the input it is also how
// the loop stops.
enum class Step { kDone, kWait, kFailed };

struct SectionHeader {
    uint32_t type;
    uint32_t length;
    uint32_t size;
};

// The top bit of the first byte marks an eight-byte header. Bytes 85 00 01 00 00 00 02 01 (hex)
// give type 5 + (2 << 7) = 261 and length 256 + (1 << 24) = 16777472. Nothing is consumed here, so
// after a wait the header is simply read again.
Step ReadHeader(KvCapsuleReader &reader, SectionHeader &r_header) {
    KvCapsuleBuffered buffered = EnsureBuffered(reader, 4);
    if (buffered != KvCapsuleBuffered::kAvailable)
        return buffered == KvCapsuleBuffered::kFailed ? Step::kFailed : Step::kWait;
    const uint8_t *header = reader.output + reader.outputStart;
    r_header.type = header[0] & 0x7f;
    r_header.length = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    r_header.size = 4;
    if ((header[0] & 0x80) == 0)
        return Step::kDone;
    buffered = EnsureBuffered(reader, 8);
    if (buffered != KvCapsuleBuffered::kAvailable)
        return buffered == KvCapsuleBuffered::kFailed ? Step::kFailed : Step::kWait;
    // The address is worked out afresh because the call above may have moved the buffer.
    uint32_t extension = ReadBigEndian32(reader.output + reader.outputStart + 4);
    r_header.type |= (extension >> 8) << 7;
    r_header.length |= (extension & 0xff) << 24;
    r_header.size = 8;
    return Step::kDone;
}

// While more input may come, a section is read only once it is wholly
// buffered, and none longer than the incremental limit is buffered at all.
Step ProcessBufferedSection(KvCapsuleReader &reader, const SectionHeader &header) {
    if (header.length > kKvCapsuleIncrementalSectionLimit) {
        reader.blocked = true;
        return Step::kWait;
    }
    // Header and body are padded together: a 4-byte header and a 5-byte body take 12 bytes.
    uint64_t total = PaddedToFour(uint64_t(header.size) + header.length);
    KvCapsuleBuffered buffered = EnsureBuffered(reader, total);
    if (buffered != KvCapsuleBuffered::kAvailable)
        return buffered == KvCapsuleBuffered::kFailed ? Step::kFailed : Step::kWait;
    // Reads straight from the output buffer, so the body is closed before those bytes are consumed
    // and the callback must not keep it.
    KvIoHandle *body = KvIoHandleCreateForReading(reader.output + reader.outputStart + header.size, header.length);
    if (body == nullptr)
        return Step::kFailed;
    bool accepted = reader.callback(reader.context, reader.digest, header.type, header.length, body);
    KvIoHandleClose(body);
    if (!accepted)
        return Step::kFailed;
    // Header and padding go into the digest too, not just the body.
    KvCapsuleConsumeBuffered(reader, reader.output + reader.outputStart, total);
    return Step::kDone;
}

// With all input queued, the body streams to the callback and whatever it
// leaves unread is inflated and discarded.
Step ProcessStreamedSection(KvCapsuleReader &reader, const SectionHeader &header) {
    // The header is still buffered, so the estimate is at least its size and the subtraction
    // cannot wrap.
    if (header.length > MostBytesAvailable(reader) - header.size)
        return Step::kFailed;
    // Consumed first, so that the body handle starts at the section's first body byte.
    KvCapsuleConsumeBuffered(reader, reader.output + reader.outputStart, header.size);
    KvCapsuleSectionHandle *body = new (std::nothrow) KvCapsuleSectionHandle(reader, header.length);
    if (body == nullptr)
        return Step::kFailed;
    bool accepted = reader.callback(reader.context, reader.digest, header.type, header.length, body) &&
                    body->skipToPaddedEnd();
    body->close();
    return accepted ? Step::kDone : Step::kFailed;
}

Step ProcessSection(KvCapsuleReader &reader) {
    SectionHeader header;
    Step step = ReadHeader(reader, header);
    if (step != Step::kDone)
        return step;
    step = reader.complete ? ProcessStreamedSection(reader, header) : ProcessBufferedSection(reader, header);
    // Taken only after a finished section, so the callback sees the digest up to the start of its
    // own section.
    if (step == Step::kDone)
        TakeDigestSnapshot(reader);
    return step;
}

// After the last section: nothing half-read, the deflate stream properly
// ended, and what follows it only whole four-byte units of padding.
bool EndedCleanly(const KvCapsuleReader &reader) {
    // Input reaches the inflater in whole units, so what is still queued alone decides whether the
    // padding is whole.
    return reader.outputEnd == reader.outputStart && reader.ended && reader.queued % 4 == 0;
}

}  // namespace

// The bytes must be the front of the unread output; they are hashed before the start moves on.
// Resetting both ends when the buffer empties saves a later memmove.
void KvCapsuleConsumeBuffered(KvCapsuleReader &reader, const uint8_t *bytes, uint64_t count) {
    KvMd5Update(reader.md5, bytes, count);
    reader.outputStart += count;
    if (reader.outputStart == reader.outputEnd)
        reader.outputStart = reader.outputEnd = 0;
}

// Success with nothing produced means the stream ended or the input ran dry. A failed read makes
// this and all later calls return false.
bool KvCapsuleInflate(KvCapsuleReader &reader, uint8_t *destination, uint64_t capacity, uint64_t &r_produced) {
    r_produced = 0;
    if (reader.inputFailed)
        return false;
    reader.stream.next_out = destination;
    // zlib counts in 32 bits, so a larger capacity is served in part and the caller asks again.
    reader.stream.avail_out = uInt(std::min<uint64_t>(capacity, UINT32_MAX));
    uInt offered = reader.stream.avail_out;
    while (reader.stream.avail_out != 0 && !reader.ended) {
        if (reader.stream.avail_in == 0 && !RefillInput(reader))
            break;
        // Z_BUF_ERROR with no input left only means the inflater is starved; the next round
        // refills or leaves the loop.
        int result = inflate(&reader.stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            reader.ended = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && reader.stream.avail_in == 0))
            return false;
    }
    r_produced = offered - reader.stream.avail_out;
    return !reader.inputFailed;
}

bool KvCapsuleCreate(KvCapsuleCallback callback, void *context, KvCapsuleReader *&r_reader) {
    KvCapsuleReader *reader = new (std::nothrow) KvCapsuleReader;
    if (reader == nullptr)
        return false;
    // Negative window bits select raw deflate, without a zlib header or checksum.
    if (inflateInit2(&reader->stream, -MAX_WBITS) != Z_OK) {
        delete reader;
        return false;
    }
    reader->streamReady = true;
    reader->callback = callback;
    reader->context = context;
    KvMd5Init(reader->md5);
    // The first section gets the digest of zero bytes.
    TakeDigestSnapshot(*reader);
    r_reader = reader;
    return true;
}

// The bytes are not copied: they must stay valid until processing has used them or the reader is
// destroyed. Nothing can be added after the block marked last.
bool KvCapsuleFillFromMemory(KvCapsuleReader *reader, const void *bytes, uint32_t length, bool isLast) {
    if (reader->complete || (bytes == nullptr && length != 0))
        return false;
    KvCapsuleInputBlock *block = new (std::nothrow) KvCapsuleInputBlock;
    if (block == nullptr)
        return false;
    block->bytes = static_cast<const uint8_t *>(bytes);
    block->borrowed = true;
    block->remaining = length;
    return QueueBlock(*reader, block, isLast);
}

bool KvCapsuleFillFromFile(KvCapsuleReader *reader, KvStringRef path, uint32_t offset, bool isLast) {
    if (reader->complete)
        return false;
    KvIoHandle *handle = KvSysOpenFile(path, kKvOpenRead, false, false, 0);
    if (handle == nullptr)
        return false;
    int64_t size = handle->getFileSize();
    // An offset past the end of the file is refused. One equal to the size gives an empty block,
    // which is dropped while isLast still takes effect.
    KvCapsuleInputBlock *block = size < int64_t(offset) ? nullptr : new (std::nothrow) KvCapsuleInputBlock;
    if (block == nullptr) {
        KvIoHandleClose(handle);
        return false;
    }
    block->handle = handle;
    block->position = offset;
    block->remaining = uint64_t(size) - offset;
    return QueueBlock(*reader, block, isLast);
}

bool KvCapsuleProcess(KvCapsuleReader *reader) {
    if (reader->failed)
        return false;
    Step step = Step::kDone;
    // A section too long to buffer stops the loop until the last input is queued; from then on it
    // can be streamed and the flag no longer counts.
    while (step == Step::kDone && !(reader->blocked && !reader->complete))
        step = ProcessSection(*reader);
    // With all input queued, a wait can mean a proper end or a cut-off stream, and EndedCleanly
    // tells which. Before that, waiting counts as success and the caller may fill more.
    if (step == Step::kFailed || (reader->complete && !EndedCleanly(*reader))) {
        reader->failed = true;
        return false;
    }
    return true;
}

// Frees blocks never read, which closes their files. Accepts null.
void KvCapsuleDestroy(KvCapsuleReader *reader) {
    if (reader == nullptr)
        return;
    while (reader->queueHead != nullptr) {
        KvCapsuleInputBlock *next = reader->queueHead->next;
        FreeBlock(reader->queueHead);
        reader->queueHead = next;
    }
    if (reader->streamReady)
        inflateEnd(&reader->stream);
    free(reader->output);
    delete reader;
}
