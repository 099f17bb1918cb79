// The parts of the pickle codec shared by the record walker and the value
// codec: varints, string encodings, tagged values and tagged typeinfos.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/stream_internal.h"

class KvPickleNameCache;

// One read of a pickle: the stream, how deeply the input has nested so far
// (tagged values, tagged typeinfos and sub-records) and the names it made.
struct KvPickleReader {
    KvStreamRef stream;
    uint32_t depth;
    KvPickleNameCache *names; // may be null
    KvStreamMemoryCursor memory; // the stream's bytes when it reads memory
};

// Enters one level of nesting; false when the input nests too deeply.
bool KvPickleEnter(KvPickleReader &x_reader);
inline void KvPickleLeave(KvPickleReader &x_reader) {
    --x_reader.depth;
}

// At most five bytes; a longer varint fails.
bool KvPickleReadVarint(KvStreamRef stream, uint32_t &r_value);
// The same, over the reader's bytes in memory where it has them.
bool KvPickleReadLongVarint(KvPickleReader &x_reader, uint32_t &r_value);
inline bool KvPickleReadVarint(KvPickleReader &x_reader, uint32_t &r_value) {
    // Most are one byte in memory: counts, indices and kinds.
    uint64_t *position = x_reader.memory.position;
    if (position != nullptr && *position < x_reader.memory.length) {
        uint8_t byte = x_reader.memory.bytes[*position];
        if (byte < 0x80) {
            ++*position;
            r_value = byte;
            return true;
        }
    }
    return KvPickleReadLongVarint(x_reader, r_value);
}
bool KvPickleWriteVarint(KvStreamRef stream, uint32_t value);

bool KvPickleReadString(KvStreamRef stream, KvStringRef &r_string);
bool KvPickleReadString(KvPickleReader &x_reader, KvStringRef &r_string);
bool KvPickleReadName(KvStreamRef stream, KvNameRef &r_name);
// As KvPickleReadName, refusing ill-formed UTF-8. Over bytes in memory the
// reader's name cache answers the names those bytes made before.
bool KvPickleReadStrictName(KvPickleReader &x_reader, KvNameRef &r_name);
bool KvPickleWriteString(KvStreamRef stream, KvStringRef string);

bool KvPickleReadValue(KvPickleReader &x_reader, KvValueRef &r_value);
bool KvPickleWriteValue(KvStreamRef stream, KvValueRef value);

// Tags that stand for a record or an error typeinfo give none: r_typeinfo
// stays null.
bool KvPickleReadTypeInfo(KvPickleReader &x_reader, KvTypeInfoRef &r_typeinfo);
bool KvPickleWriteTypeInfo(KvStreamRef stream, KvTypeInfoRef typeinfo);
