// Buffered record streams over an I/O handle: the extended block of an
// object (a byte-counted run of tagged records) and the extended encoding of
// arrays. Scalars and reals are big-endian inside a stream. Every operation
// answers a KvIoStatus.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

constexpr uint32_t kKvObjectStreamBufferSize = 16384;

// Reads one block of a given length; it starts empty and loads lazily.
class KvObjectInputStream {
public:
    // The handle is not owned; the flag is kept for the block's readers. The
    // read state says whether native text is translated.
    KvObjectInputStream(KvIoHandle *handle, uint32_t blockLength, bool flag, const KvStackFileReadState &state);
    virtual ~KvObjectInputStream();
    // Loads more of the block into the buffer; 3 when none is left.
    virtual KvIoStatus fill();

    KvObjectInputStream(const KvObjectInputStream &) = delete;
    KvObjectInputStream &operator=(const KvObjectInputStream &) = delete;

    bool getFlag() const { return m_flag; }
    // Bytes of the block not yet read.
    uint64_t getUnreadCount() const { return m_remaining + (m_end - m_position); }

    // A record header: its tag, payload length and size (4 or 8).
    KvIoStatus readTag(uint32_t &r_tag, uint32_t &r_length, uint32_t &r_headerSize);
    // Remembers the position; call right after readTag.
    void mark();
    // Skips what the record's reader left of the payload; 2 when it read more.
    KvIoStatus skipToEnd(uint32_t payloadLength);
    // Copies count bytes, or skips them when the buffer is null.
    KvIoStatus read(void *buffer, uint32_t count);
    KvIoStatus readUInt8(uint8_t &r_value);
    KvIoStatus readInt8(int8_t &r_value);
    KvIoStatus readUInt16(uint16_t &r_value);
    KvIoStatus readInt16(int16_t &r_value);
    KvIoStatus readUInt32(uint32_t &r_value);
    KvIoStatus readInt32(int32_t &r_value);
    KvIoStatus readUInt64(uint64_t &r_value);
    KvIoStatus readFloat32(float &r_value);
    KvIoStatus readFloat64(double &r_value);
    KvIoStatus readColor(KvColor &r_color);
    // UTF-8: a 32-bit byte count and the bytes; native: bytes up to a zero.
    KvIoStatus readString(KvStringRef &r_string, bool utf8);
    KvIoStatus readName(KvNameRef &r_name, bool utf8);
    // A native zero-terminated string, translated when the read state says so.
    KvIoStatus readTranslatedString(KvStringRef &r_string);
    // Skips the rest of the block, leaving the handle just after it.
    KvIoStatus flush();

private:
    KvIoStatus readNativeBytes(char *&r_bytes, uint32_t &r_count);

    KvIoHandle *m_handle;
    uint64_t m_remaining;
    bool m_flag;
    bool m_translate;
    uint8_t *m_buffer = nullptr;
    uint32_t m_fill = 0;
    uint32_t m_position = 0;
    uint32_t m_end = 0;
    int64_t m_mark = 0;  // may fall before the buffer once compacted
};

// A new input stream; null when memory runs out.
KvObjectInputStream *KvObjectInputStreamCreate(KvIoHandle *handle, uint32_t blockLength, bool flag,
                                               const KvStackFileReadState &state);

// Writes through a buffer; flush before destroying it or the buffered bytes
// are lost.
class KvObjectOutputStream {
public:
    explicit KvObjectOutputStream(KvIoHandle *handle);
    virtual ~KvObjectOutputStream();
    // Writes the buffered bytes to the handle.
    virtual KvIoStatus flush();

    KvObjectOutputStream(const KvObjectOutputStream &) = delete;
    KvObjectOutputStream &operator=(const KvObjectOutputStream &) = delete;

    // False when its buffer could not be allocated (every write then fails).
    bool isValid() const { return m_buffer != nullptr; }

    // The short header when the tag is below 256 and the length at most
    // 0x7FFFFF, else the long one; lengths of 2^31 and above give 2.
    KvIoStatus writeTag(uint32_t tag, uint32_t payloadLength);
    KvIoStatus write(const void *bytes, uint32_t count);
    KvIoStatus writeUInt8(uint8_t value);
    KvIoStatus writeUInt16(uint16_t value);
    KvIoStatus writeUInt32(uint32_t value);
    KvIoStatus writeUInt64(uint64_t value);
    KvIoStatus writeFloat32(float value);
    KvIoStatus writeFloat64(double value);
    KvIoStatus writeColor(const KvColor &color);
    // Null writes the empty string.
    KvIoStatus writeString(KvStringRef string, bool utf8);
    KvIoStatus writeName(KvNameRef name, bool utf8);
    // The bytes writeString produces.
    static uint32_t measureString(KvStringRef string, bool utf8);

private:
    KvIoHandle *m_handle;
    uint8_t *m_buffer = nullptr;
    uint32_t m_fill = 0;
};

// A new output stream with its buffer; null when memory runs out.
KvObjectOutputStream *KvObjectOutputStreamCreate(KvIoHandle *handle);
