// The buffered record streams of objects' extended blocks.
#include "engine/core/object_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/stack_file_charset.h"
#include "engine/core/stack_file_io_internal.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Frees a foundation buffer on scope exit.
struct BufferHolder {
    // A function that hands the block to its caller must set this to null first, as
    // readNativeBytes does.
    char *bytes = nullptr;
    ~BufferHolder() { KvMemoryDeallocate(bytes); }
};

// Buffers for text whose size the input cannot vouch for grow in steps of
// this size, so a damaged count costs no more memory than the data holds.
constexpr uint64_t kGrowthStep = 1 << 20;

// Makes room for the needed bytes, doubling small buffers and adding at most one step to large
// ones. From 100 bytes, a need of 150 gives 200; from 4 MiB, a need of one more byte gives 5 MiB.
// A need of 0 allocates nothing, so the holder may stay null.
bool Grow(BufferHolder &holder, uint64_t &x_capacity, uint64_t needed) {
    if (needed <= x_capacity)
        return true;
    uint64_t capacity = std::max(needed, std::min<uint64_t>(x_capacity * 2, x_capacity + kGrowthStep));
    void *block = nullptr;
    // The extra byte is room for a terminating zero and is not counted in the capacity.
    if (!KvMemoryReallocate(holder.bytes, capacity + 1, &block))
        return false;
    holder.bytes = static_cast<char *>(block);
    x_capacity = capacity;
    return true;
}

KvIoStatus StringFrom(const char *bytes, uint32_t count, KvTextEncoding encoding, KvStringRef &r_string) {
    // Empty text may come with a null pointer, since no buffer was ever grown for it. The retain
    // gives the caller a reference of its own, as a newly created string would.
    if (count == 0) {
        r_string = KvRetain(kKvEmptyString);
        return kKvIoStatusNormal;
    }
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), count, encoding, false, r_string)
               ? kKvIoStatusNormal
               : kKvIoStatusError;
}

} // namespace

// --- input --------------------------------------------------------------------

KvObjectInputStream::KvObjectInputStream(KvIoHandle *handle, uint32_t blockLength, bool flag,
                                         const KvStackFileReadState &state)
    : m_handle(handle), m_remaining(blockLength), m_flag(flag), m_translate(state.translateCharset) {}

KvObjectInputStream::~KvObjectInputStream() {
    KvMemoryDeallocate(m_buffer);
}

KvObjectInputStream *KvObjectInputStreamCreate(KvIoHandle *handle, uint32_t blockLength, bool flag,
                                               const KvStackFileReadState &state) {
    return new (std::nothrow) KvObjectInputStream(handle, blockLength, flag, state);
}

// Moves the unread bytes to the front of the buffer, then tops it up from the handle without
// passing the end of the block. A 40000-byte block read straight through arrives in loads of
// 16384, 16384 and 7232 bytes.
KvIoStatus KvObjectInputStream::fill() {
    if (m_remaining == 0)
        return kKvIoStatusEndOfFile;
    // Allocated on the first load, so a stream that is never read costs no buffer.
    if (m_buffer == nullptr && !KvMemoryAllocate(kKvObjectStreamBufferSize, reinterpret_cast<void **>(&m_buffer)))
        return kKvIoStatusError;
    uint32_t kept = m_fill - m_position;
    // The two ranges may overlap, which memcpy does not allow.
    memmove(m_buffer, m_buffer + m_position, kept);
    m_fill -= m_position;
    m_end -= m_position;
    // Shifted by the same amount as the position, so their difference still counts the bytes
    // consumed since the mark. skipToEnd depends on that.
    m_mark -= m_position;
    m_position = 0;
    uint32_t load = static_cast<uint32_t>(std::min<uint64_t>(m_remaining, kKvObjectStreamBufferSize - kept));
    KvIoStatus status = KvStackFileReadExact(m_buffer + kept, load, m_handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The counters move only after a full load, so a failed one adds no bytes to the readable
    // range.
    m_fill += load;
    m_end += load;
    m_remaining -= load;
    return kKvIoStatusNormal;
}

// Crosses buffer loads as needed. When the block ends early, the bytes already copied stay in the
// target and stay consumed.
KvIoStatus KvObjectInputStream::read(void *buffer, uint32_t count) {
    uint8_t *target = static_cast<uint8_t *>(buffer);
    while (count > 0) {
        if (m_position == m_end) {
            KvIoStatus status = fill();
            if (status != kKvIoStatusNormal)
                return status;
        }
        uint32_t step = std::min(count, m_end - m_position);
        if (target != nullptr) {
            memcpy(target, m_buffer + m_position, step);
            target += step;
        }
        m_position += step;
        count -= step;
    }
    return kKvIoStatusNormal;
}

// The short header is one word: a clear top bit, 23 bits of length and 8 bits of tag. 0x00000A05
// is tag 5 with a payload of 10 bytes.
KvIoStatus KvObjectInputStream::readTag(uint32_t &r_tag, uint32_t &r_length, uint32_t &r_headerSize) {
    uint32_t first;
    KvIoStatus status = readUInt32(first);
    if (status != kKvIoStatusNormal)
        return status;
    uint32_t length = (first >> 8) & 0x7FFFFF;
    uint32_t tag = first & 0xFF;
    if ((first & 0x80000000u) == 0) {
        r_tag = tag;
        r_length = length;
        r_headerSize = 4;
        return kKvIoStatusNormal;
    }
    uint32_t second;
    status = readUInt32(second);
    if (status != kKvIoStatusNormal)
        return status;
    // The second word carries the tag's upper 24 bits in its low part and length bits 23 to 30 in
    // its top byte. Words 0x80000102 and 0x01000001 give tag 0x102 and length 0x800001.
    r_tag = tag | ((second & 0xFFFFFF) << 8);
    r_length = length | ((second >> 24) << 23);
    r_headerSize = 8;
    return kKvIoStatusNormal;
}

void KvObjectInputStream::mark() {
    m_mark = m_position;
}

KvIoStatus KvObjectInputStream::skipToEnd(uint32_t payloadLength) {
    // With a payload of 20, the mark at 4 and the position at 16, 12 bytes are consumed and 8 are
    // left. The sum is signed so that reading past the payload shows as a negative number.
    int64_t left = int64_t(payloadLength) + m_mark - int64_t(m_position);
    if (left < 0)
        return kKvIoStatusError;
    while (left > 0) {
        uint32_t step = static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX));
        // A null target skips the bytes but still loads them through the buffer, so the position
        // stays right.
        KvIoStatus status = read(nullptr, step);
        if (status != kKvIoStatusNormal)
            return status;
        left -= step;
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvObjectInputStream::readUInt8(uint8_t &r_value) {
    return read(&r_value, 1);
}

KvIoStatus KvObjectInputStream::readInt8(int8_t &r_value) {
    return read(&r_value, 1);
}

// Like the wider readers below, this assembles the value from local bytes and assigns it only when
// all have arrived, so a failed read leaves the caller's variable as it was. Bytes 12 34 give
// 0x1234.
KvIoStatus KvObjectInputStream::readUInt16(uint16_t &r_value) {
    uint8_t bytes[2];
    KvIoStatus status = read(bytes, 2);
    if (status == kKvIoStatusNormal)
        r_value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return status;
}

KvIoStatus KvObjectInputStream::readInt16(int16_t &r_value) {
    uint16_t value;
    KvIoStatus status = readUInt16(value);
    // The same bits taken as signed: 0xFFFE becomes -2.
    if (status == kKvIoStatusNormal)
        r_value = static_cast<int16_t>(value);
    return status;
}

KvIoStatus KvObjectInputStream::readUInt32(uint32_t &r_value) {
    uint8_t bytes[4];
    KvIoStatus status = read(bytes, 4);
    if (status == kKvIoStatusNormal)
        r_value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return status;
}

KvIoStatus KvObjectInputStream::readInt32(int32_t &r_value) {
    uint32_t value;
    KvIoStatus status = readUInt32(value);
    if (status == kKvIoStatusNormal)
        r_value = static_cast<int32_t>(value);
    return status;
}

KvIoStatus KvObjectInputStream::readUInt64(uint64_t &r_value) {
    uint32_t high, low;
    // High word first, matching writeUInt64.
    KvIoStatus status = readUInt32(high);
    if (status == kKvIoStatusNormal)
        status = readUInt32(low);
    if (status == kKvIoStatusNormal)
        r_value = (uint64_t(high) << 32) | low;
    return status;
}

KvIoStatus KvObjectInputStream::readFloat32(float &r_value) {
    uint32_t bits;
    KvIoStatus status = readUInt32(bits);
    if (status == kKvIoStatusNormal)
        memcpy(&r_value, &bits, 4);
    return status;
}

KvIoStatus KvObjectInputStream::readFloat64(double &r_value) {
    uint64_t bits;
    KvIoStatus status = readUInt64(bits);
    if (status == kKvIoStatusNormal)
        memcpy(&r_value, &bits, 8);
    return status;
}

KvIoStatus KvObjectInputStream::readColor(KvColor &r_color) {
    // Filled locally, so the caller's color changes only when all three channels have been read.
    KvColor color;
    KvIoStatus status = readUInt16(color.red);
    if (status == kKvIoStatusNormal)
        status = readUInt16(color.green);
    if (status == kKvIoStatusNormal)
        status = readUInt16(color.blue);
    if (status == kKvIoStatusNormal)
        r_color = color;
    return status;
}

// Collects bytes up to a zero, which may lie several buffer loads ahead. The count leaves out the
// zero, and the caller must free the bytes. An empty string gives a null pointer and a count of 0.
KvIoStatus KvObjectInputStream::readNativeBytes(char *&r_bytes, uint32_t &r_count) {
    BufferHolder holder;
    uint64_t capacity = 0;
    uint64_t count = 0;
    for (;;) {
        if (m_position == m_end) {
            KvIoStatus status = fill();
            // A block that ends before the zero is an error for the caller, and the holder frees
            // what was gathered.
            if (status != kKvIoStatusNormal)
                return status;
        }
        const uint8_t *start = m_buffer + m_position;
        uint32_t available = m_end - m_position;
        const void *zero = memchr(start, 0, available);
        uint32_t step = zero == nullptr ? available : static_cast<uint32_t>(static_cast<const uint8_t *>(zero) - start);
        // The sum is made in 64 bits, so the limit is tested before the count is narrowed to 32
        // bits at the end.
        if (count + step > UINT32_MAX || !Grow(holder, capacity, count + step))
            return kKvIoStatusError;
        // While nothing has been gathered the holder may be null, and memcpy must not get a null
        // pointer even for zero bytes.
        if (step > 0)
            memcpy(holder.bytes + count, start, step);
        count += step;
        m_position += step;
        if (zero != nullptr) {
            // The zero is consumed but not stored, leaving the next read at the following field.
            ++m_position;
            break;
        }
    }
    if (holder.bytes != nullptr)
        holder.bytes[count] = '\0';
    r_bytes = holder.bytes;
    // Ownership has passed to the caller; without this the holder would free the bytes on return.
    holder.bytes = nullptr;
    r_count = static_cast<uint32_t>(count);
    return kKvIoStatusNormal;
}

KvIoStatus KvObjectInputStream::readString(KvStringRef &r_string, bool utf8) {
    BufferHolder holder;
    uint32_t count = 0;
    if (!utf8) {
        // The bytes land in this function's holder, which frees them once the string has been
        // made.
        KvIoStatus status = readNativeBytes(holder.bytes, count);
        if (status != kKvIoStatusNormal)
            return status;
        return StringFrom(holder.bytes, count, KvTextEncodingGetNative(), r_string);
    }
    KvIoStatus status = readUInt32(count);
    if (status != kKvIoStatusNormal)
        return status;
    // A count larger than the rest of the block is refused before any memory is taken for it.
    if (count > getUnreadCount())
        return kKvIoStatusEndOfFile;
    uint64_t capacity = 0;
    uint64_t done = 0;
    while (done < count) {
        // Each step must be read in full before the buffer grows again. A count of 3 MiB grows to
        // 1, 2 and then 3 MiB, so input that ends early stops the growth.
        uint64_t step = std::min<uint64_t>(count - done, kGrowthStep);
        if (!Grow(holder, capacity, done + step))
            return kKvIoStatusError;
        status = read(holder.bytes + done, static_cast<uint32_t>(step));
        if (status != kKvIoStatusNormal)
            return status;
        done += step;
    }
    return StringFrom(holder.bytes, count, kKvTextEncodingUTF8, r_string);
}

KvIoStatus KvObjectInputStream::readName(KvNameRef &r_name, bool utf8) {
    KvStringRef string;
    KvIoStatus status = readString(string, utf8);
    if (status != kKvIoStatusNormal)
        return status;
    // The string's reference goes to this call, so it is not released again here.
    return KvNameCreateAndRelease(string, r_name) ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvObjectInputStream::readTranslatedString(KvStringRef &r_string) {
    BufferHolder holder;
    uint32_t count = 0;
    KvIoStatus status = readNativeBytes(holder.bytes, count);
    if (status != kKvIoStatusNormal)
        return status;
    // Works in place on the raw bytes, so it has to run before they are decoded into a string.
    if (m_translate)
        KvStackFileTranslateNativeText(reinterpret_cast<uint8_t *>(holder.bytes), count);
    return StringFrom(holder.bytes, count, KvTextEncodingGetNative(), r_string);
}

// The handle is already past the buffered bytes, so only the part not yet loaded needs a seek.
// After one load of a 40000-byte block, that is 23616 bytes.
KvIoStatus KvObjectInputStream::flush() {
    m_position = m_end;
    if (m_remaining == 0)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoHandleSeekCur(m_handle, static_cast<int64_t>(m_remaining));
    // Cleared only when the seek worked. From then on the stream counts as fully read and further
    // reads report the end.
    if (status == kKvIoStatusNormal)
        m_remaining = 0;
    return status;
}

// --- output -------------------------------------------------------------------

KvObjectOutputStream::KvObjectOutputStream(KvIoHandle *handle) : m_handle(handle) {
    // A constructor cannot return a status, so failure is kept as a null buffer, which isValid and
    // write test.
    if (!KvMemoryAllocate(kKvObjectStreamBufferSize, reinterpret_cast<void **>(&m_buffer)))
        m_buffer = nullptr;
}

KvObjectOutputStream::~KvObjectOutputStream() {
    KvMemoryDeallocate(m_buffer);
}

KvObjectOutputStream *KvObjectOutputStreamCreate(KvIoHandle *handle) {
    KvObjectOutputStream *stream = new (std::nothrow) KvObjectOutputStream(handle);
    // Callers get either a usable stream or null, never one without a buffer.
    if (stream != nullptr && !stream->isValid()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

KvIoStatus KvObjectOutputStream::flush() {
    if (m_fill == 0)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoHandleWrite(m_buffer, 1, m_fill, m_handle);
    // Emptied even when the write failed, so a second flush does not send the same bytes again.
    // The status returned here is the only sign of the loss.
    m_fill = 0;
    return status;
}

// The buffer goes out only when it is full and more bytes are waiting. Writing 20000 bytes to an
// empty stream sends 16384 and keeps 3616 until a later write or flush.
KvIoStatus KvObjectOutputStream::write(const void *bytes, uint32_t count) {
    if (m_buffer == nullptr)
        return kKvIoStatusError;
    const uint8_t *source = static_cast<const uint8_t *>(bytes);
    while (count > 0) {
        if (m_fill == kKvObjectStreamBufferSize) {
            KvIoStatus status = flush();
            if (status != kKvIoStatusNormal)
                return status;
        }
        uint32_t step = std::min(count, kKvObjectStreamBufferSize - m_fill);
        memcpy(m_buffer + m_fill, source, step);
        m_fill += step;
        source += step;
        count -= step;
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvObjectOutputStream::writeTag(uint32_t tag, uint32_t payloadLength) {
    // The length must stay within 23 bits here, because the next bit up marks the long form. Tag 5
    // with length 10 gives 0x00000A05.
    if (tag < 256 && payloadLength <= 0x7FFFFF)
        return writeUInt32((payloadLength << 8) | tag);
    // The long form has 23 + 8 = 31 bits for the length.
    if (payloadLength > 0x7FFFFFFF)
        return kKvIoStatusError;
    KvIoStatus status = writeUInt32(0x80000000u | ((payloadLength & 0x7FFFFF) << 8) | (tag & 0xFF));
    if (status == kKvIoStatusNormal)
        status = writeUInt32(((payloadLength >> 23) << 24) | (tag >> 8));
    return status;
}

KvIoStatus KvObjectOutputStream::writeUInt8(uint8_t value) {
    return write(&value, 1);
}

KvIoStatus KvObjectOutputStream::writeUInt16(uint16_t value) {
    // Each cast keeps the low 8 bits, so 0x1234 goes out as 12 34 whatever the machine's byte
    // order.
    uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    return write(bytes, 2);
}

KvIoStatus KvObjectOutputStream::writeUInt32(uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return write(bytes, 4);
}

KvIoStatus KvObjectOutputStream::writeUInt64(uint64_t value) {
    KvIoStatus status = writeUInt32(static_cast<uint32_t>(value >> 32));
    if (status == kKvIoStatusNormal)
        status = writeUInt32(static_cast<uint32_t>(value));
    return status;
}

KvIoStatus KvObjectOutputStream::writeFloat32(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return writeUInt32(bits);
}

KvIoStatus KvObjectOutputStream::writeFloat64(double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    return writeUInt64(bits);
}

KvIoStatus KvObjectOutputStream::writeColor(const KvColor &color) {
    KvIoStatus status = writeUInt16(color.red);
    if (status == kKvIoStatusNormal)
        status = writeUInt16(color.green);
    if (status == kKvIoStatusNormal)
        status = writeUInt16(color.blue);
    return status;
}

KvIoStatus KvObjectOutputStream::writeString(KvStringRef string, bool utf8) {
    if (string == nullptr)
        string = kKvEmptyString;
    BufferHolder holder;
    uint32_t count = 0;
    if (utf8) {
        if (!KvStringConvertToUTF8(string, holder.bytes, count))
            return kKvIoStatusError;
        // The count is of encoded bytes, not characters: a lone "é" is written as 00 00 00 02 C3
        // A9.
        KvIoStatus status = writeUInt32(count);
        if (status == kKvIoStatusNormal)
            status = write(holder.bytes, count);
        return status;
    }
    if (!KvStringConvertToNative(string, holder.bytes, count))
        return kKvIoStatusError;
    KvIoStatus status = write(holder.bytes, count);
    if (status == kKvIoStatusNormal)
        status = writeUInt8(0);
    return status;
}

KvIoStatus KvObjectOutputStream::writeName(KvNameRef name, bool utf8) {
    // A null name is passed on as a null string, which writeString turns into the empty one.
    return writeString(name == nullptr ? nullptr : KvNameGetString(name), utf8);
}

// Must agree with writeString, since a payload length is written ahead of the payload. "abc"
// measures 4 in native form, with its zero, and 7 in UTF-8, with its count word. Null measures as
// the empty string.
uint32_t KvObjectOutputStream::measureString(KvStringRef string, bool utf8) {
    if (string == nullptr)
        return utf8 ? 4 : 1;
    if (!utf8)
        return KvStringGetLength(string) + 1;
    BufferHolder holder;
    uint32_t count = 0;
    // No status can be returned from here; writeString makes the same conversion and reports its
    // failure.
    if (!KvStringConvertToUTF8(string, holder.bytes, count))
        return 4;
    return count + 4;
}
