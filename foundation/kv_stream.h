// Streams: values through which bytes are read or written in sequence. A
// stream is a custom value of kKvStreamTypeInfo whose payload is a pointer to
// a static callback table and the creator's zero-filled state bytes.
//
// Generic operations answer false, with no error pending, when the stream
// lacks the callback; otherwise the callback's answer. Typed reads and writes
// are big-endian, one read or write each.
#pragma once

#include "foundation/kv_base.h"

struct KvStreamCallbacks {
    void (*destroy)(KvStreamRef stream);
    bool (*isFinished)(KvStreamRef stream, bool &r_finished);
    bool (*getAvailableForRead)(KvStreamRef stream, size_t &r_available);
    // Reads exactly count bytes or fails.
    bool (*read)(KvStreamRef stream, void *r_buffer, size_t count);
    bool (*getAvailableForWrite)(KvStreamRef stream, size_t &r_available);
    // Writes exactly count bytes or fails.
    bool (*write)(KvStreamRef stream, const void *bytes, size_t count);
    bool (*skip)(KvStreamRef stream, size_t count);
    bool (*mark)(KvStreamRef stream, size_t limit);
    bool (*reset)(KvStreamRef stream);
    bool (*tell)(KvStreamRef stream, size_t &r_position);
    bool (*seek)(KvStreamRef stream, size_t position);
};

// "ombrelix.lang.Stream": streams are distinct, equal only to themselves,
// hashed by address and have no description.
extern "C" KV_EXPORT KvTypeInfoRef kKvStreamTypeInfo;
KV_API KvTypeInfoRef KvStreamTypeInfo(void);

// --- creation and access ----------------------------------------------------

// A stream with room for extraBytes zero-filled state bytes.
KV_API bool KvStreamCreate(const KvStreamCallbacks *callbacks, size_t extraBytes, KvStreamRef &r_stream);
KV_API const KvStreamCallbacks *KvStreamGetCallbacks(KvStreamRef stream);
KV_API void *KvStreamGetExtraBytesPtr(KvStreamRef stream);

// Readable, markable and seekable over borrowed bytes, which must outlive the
// stream unchanged.
KV_API bool KvMemoryInputStreamCreate(const void *bytes, size_t length, KvStreamRef &r_stream);
// Collects written bytes in memory.
KV_API bool KvMemoryOutputStreamCreate(KvStreamRef &r_stream);
// Hands the collected bytes to the caller (who frees them with free) and
// empties the stream; only for memory output streams. Always true.
KV_API bool KvMemoryOutputStreamFinish(KvStreamRef stream, void *&r_buffer, size_t &r_length);

// --- capabilities and generic operations ------------------------------------

KV_API bool KvStreamIsReadable(KvStreamRef stream);
KV_API bool KvStreamIsWritable(KvStreamRef stream);
KV_API bool KvStreamIsMarkable(KvStreamRef stream);
KV_API bool KvStreamIsSeekable(KvStreamRef stream);

KV_API bool KvStreamGetAvailableForRead(KvStreamRef stream, size_t &r_available);
KV_API bool KvStreamRead(KvStreamRef stream, void *r_buffer, size_t count);
KV_API bool KvStreamGetAvailableForWrite(KvStreamRef stream, size_t &r_available);
KV_API bool KvStreamWrite(KvStreamRef stream, const void *bytes, size_t count);
// Uses skip, or else tell and seek.
KV_API bool KvStreamSkip(KvStreamRef stream, size_t count);
KV_API bool KvStreamMark(KvStreamRef stream, size_t limit);
KV_API bool KvStreamReset(KvStreamRef stream);
KV_API bool KvStreamTell(KvStreamRef stream, size_t &r_position);
KV_API bool KvStreamSeek(KvStreamRef stream, size_t position);

// --- typed reads and writes (big-endian) ------------------------------------

KV_API bool KvStreamReadUInt8(KvStreamRef stream, uint8_t &r_value);
KV_API bool KvStreamReadInt8(KvStreamRef stream, int8_t &r_value);
KV_API bool KvStreamReadUInt16(KvStreamRef stream, uint16_t &r_value);
KV_API bool KvStreamReadInt16(KvStreamRef stream, int16_t &r_value);
KV_API bool KvStreamReadUInt32(KvStreamRef stream, uint32_t &r_value);
KV_API bool KvStreamReadInt32(KvStreamRef stream, int32_t &r_value);
KV_API bool KvStreamReadUInt64(KvStreamRef stream, uint64_t &r_value);
KV_API bool KvStreamReadInt64(KvStreamRef stream, int64_t &r_value);
// The double's bits as a big-endian 64-bit integer.
KV_API bool KvStreamReadDouble(KvStreamRef stream, double &r_value);

KV_API bool KvStreamWriteUInt8(KvStreamRef stream, uint8_t value);
KV_API bool KvStreamWriteInt8(KvStreamRef stream, int8_t value);
KV_API bool KvStreamWriteUInt16(KvStreamRef stream, uint16_t value);
KV_API bool KvStreamWriteInt16(KvStreamRef stream, int16_t value);
KV_API bool KvStreamWriteUInt32(KvStreamRef stream, uint32_t value);
KV_API bool KvStreamWriteInt32(KvStreamRef stream, int32_t value);
KV_API bool KvStreamWriteUInt64(KvStreamRef stream, uint64_t value);
KV_API bool KvStreamWriteInt64(KvStreamRef stream, int64_t value);
KV_API bool KvStreamWriteDouble(KvStreamRef stream, double value);

// --- value reads (new references for the caller) ----------------------------
// A read that fails part-way releases what it built. Counts larger than the
// stream can still give fail without allocating for them.

// One byte: non-zero is kKvTrue.
KV_API bool KvStreamReadBoolean(KvStreamRef stream, KvBooleanRef &r_value);
// A flag byte: 0 then a 32-bit integer, otherwise an 8-byte double.
KV_API bool KvStreamReadNumber(KvStreamRef stream, KvNumberRef &r_number);
// A 32-bit byte count, then native 8-bit text.
KV_API bool KvStreamReadString(KvStreamRef stream, KvStringRef &r_string);
KV_API bool KvStreamReadName(KvStreamRef stream, KvNameRef &r_name);
// A 32-bit count of {name, tagged value} pairs, keys matched case-sensitively;
// the result is immutable.
KV_API bool KvStreamReadArray(KvStreamRef stream, KvArrayRef &r_array);
// A 32-bit count of 32-bit words, taken as they lie in the stream.
KV_API bool KvStreamReadSet(KvStreamRef stream, KvSetRef &r_set);
// A tag byte: 0 null, 1 true, 2 false, 3 integer, 4 string, 5 name, 6 set.
KV_API bool KvStreamReadValue(KvStreamRef stream, KvValueRef &r_value);
